#pragma once

#include <QString>
#include <QStringView>

namespace brevane {

/// Percent-encodes `text` as a URI component: UTF-8 bytes, upper-case hex digits; ASCII
/// letters, digits and - _ . ! ~ * ' ( ) stay as they are.
QString encodeUriComponent(QStringView text);

/// Removes the backslash before every ASCII punctuation character.
QString unescapePunctuation(QStringView text);

/// ASCII character classes.
inline bool isAsciiDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}
inline bool isAsciiLetter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}
inline bool isAsciiAlnum(QChar c)
{
    return isAsciiLetter(c) || isAsciiDigit(c);
}

/// True for the ASCII punctuation characters.
bool isAsciiPunctuation(QChar c);

/// True for the white space of JavaScript patterns (\s): ASCII space, tab, LF, VT, FF, CR and
/// the Unicode spaces.
bool isJsSpace(char16_t c);
inline bool isJsSpace(QChar c)
{
    return isJsSpace(c.unicode());
}

/// True for the white space that trimming removes (Unicode white space and U+FEFF).
inline bool isTrimSpace(QChar c)
{
    return c.isSpace() || c.unicode() == 0xFEFF;
}

/// `text` without white space (isTrimSpace) at its end.
QStringView trimmedEnd(QStringView text);
/// `text` without white space (isTrimSpace) at both ends.
QStringView trimmedBoth(QStringView text);

} // namespace brevane
