"""C++ source text helpers shared by the table generators."""


def cxx_u16(text):
    """A u"..." literal of the text: printable ASCII as is, everything else as \\u or \\U escapes."""
    out = []
    for ch in text:
        cp = ord(ch)
        if 0x20 <= cp < 0x7F and ch not in '"\\?':
            out.append(ch)
        elif cp > 0xFFFF:
            out.append('\\U%08X' % cp)
        else:
            out.append('\\u%04X' % cp)
    return 'u"' + ''.join(out) + '"'
