#pragma once

// Backslash escapes in the parts of a link (label, destination, title): where a part that an
// escape cannot close ends, and what its text keeps of each escape.

#include <QString>
#include <QStringView>

#include <string_view>

namespace brevane {

/// Index of the first `close` at or after `from` that no backslash escapes, or -1 when the text
/// ends first, when a character of `refused` comes first, or when more than `maxLength`
/// characters (an escape counting as one) come first; a negative maxLength sets no bound.
inline qsizetype unescapedCloseAt(QStringView text, qsizetype from, char16_t close, std::u16string_view refused = {},
                                  qsizetype maxLength = -1)
{
    qsizetype count = 0;
    for (qsizetype i = from; i < text.size();) {
        const char16_t c = text[i].unicode();
        if (c == close)
            return i;
        if (count == maxLength)
            return -1;
        if (c == u'\\') {
            i += 2;
            ++count;
            continue;
        }
        if (refused.find(c) != std::u16string_view::npos)
            return -1;
        ++i;
        ++count;
    }
    return -1;
}

/// Appends the escape of `escaped` as a link part keeps it: the character alone when it is a
/// backslash or one of `dropped`, else the backslash and the character.
void appendEscape(QString &out, QChar escaped, std::u16string_view dropped);

/// text with each of its escapes as appendEscape keeps it.
QString unescapeOnly(QStringView text, std::u16string_view dropped);

} // namespace brevane
