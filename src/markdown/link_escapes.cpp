/*
 * Rewrites the backslash escapes of link text, one character pair at a time.
 */
#include "markdown/link_escapes.h"

namespace brevane {

void appendEscape(QString &out, QChar escaped, std::u16string_view dropped)
{
    if (escaped != u'\\' && dropped.find(escaped.unicode()) == std::u16string_view::npos)
        out += u'\\';
    out += escaped;
}

QString unescapeOnly(QStringView text, std::u16string_view dropped)
{
    QString out;
    out.reserve(text.size());
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        // Skipping the escaped character keeps a second backslash from opening another escape; a
        // lone backslash at the end is copied as it is.
        if (c == u'\\' && i + 1 < n)
            appendEscape(out, text[++i], dropped);
        else
            out += c;
    }
    return out;
}

} // namespace brevane
