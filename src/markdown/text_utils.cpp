/*
 * Percent-encodes, classifies, unescapes and trims text. The trimming functions return views into
 * their argument, which must outlive the result; the encoding and unescaping functions return
 * strings of their own.
 */
#include "markdown/text_utils.h"

namespace brevane {

QString encodeUriComponent(QStringView text)
{
    static const char hex[] = "0123456789ABCDEF";
    const QByteArray utf8 = text.toUtf8();
    QString out;
    out.reserve(utf8.size());
    // Encoding goes by UTF-8 byte, not by character: é is the bytes C3 A9 and comes out as %C3%A9,
    // the high four bits of each byte giving the first digit.
    for (const char ch : utf8) {
        const auto b = static_cast<unsigned char>(ch);
        const bool keep = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '-'
                          || b == '_' || b == '.' || b == '!' || b == '~' || b == '*' || b == '\'' || b == '('
                          || b == ')';
        if (keep) {
            out += QChar(b);
        } else {
            out += u'%';
            out += QChar(hex[b >> 4]);
            out += QChar(hex[b & 15]);
        }
    }
    return out;
}

bool isAsciiPunctuation(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x21 && u <= 0x2F) || (u >= 0x3A && u <= 0x40) || (u >= 0x5B && u <= 0x60) || (u >= 0x7B && u <= 0x7E);
}

bool isJsSpace(char16_t c)
{
    switch (c) {
    case u'\t': case u'\n': case u'\v': case u'\f': case u'\r': case u' ':
    case 0x00A0: case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000: case 0xFEFF:
        return true;
    default:
        return c >= 0x2000 && c <= 0x200A;
    }
}

QString unescapePunctuation(QStringView text)
{
    if (!text.contains(u'\\'))
        return text.toString();
    QString out;
    out.reserve(text.size());
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        // Only the backslash is skipped and the next character is copied unseen, so two
        // backslashes before a star give one backslash and the star. A backslash at the end stays.
        if (text[i] == u'\\' && i + 1 < n && isAsciiPunctuation(text[i + 1]))
            ++i;
        out += text[i];
    }
    return out;
}

QStringView trimmedEnd(QStringView text)
{
    qsizetype e = text.size();
    while (e > 0 && isTrimSpace(text[e - 1]))
        --e;
    return text.first(e);
}

QStringView trimmedBoth(QStringView text)
{
    // With the end cut first, text of white space alone is already empty when the loop starts.
    text = trimmedEnd(text);
    qsizetype s = 0;
    while (s < text.size() && isTrimSpace(text[s]))
        ++s;
    return text.sliced(s);
}

} // namespace brevane
