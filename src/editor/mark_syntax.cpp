/*
 * Parses a highlighted run such as "==ab==" into a mark element, or returns false before touching
 * the reader.
 */
#include "editor/mark_syntax.h"

#include "markdown/ast.h"

namespace brevane {

bool MarkSyntax::tryAt(InlineReader &reader) const
{
    const QString &src = reader.source();
    const qsizetype pos = reader.pos();
    const qsizetype n = src.size();
    // Only the second character is tested, so the reader must already stand on the first "=".
    if (pos + 1 >= n || src.at(pos + 1) != u'=')
        return false;
    qsizetype end = pos + 2;
    while (end < n) {
        const char16_t c = src.at(end).unicode();
        if (c == u'=' || isJsSpace(c))
            break;
        ++end;
    }
    // Rejects "====", "==a b==" and "==a=b==".
    if (end == pos + 2 || end + 1 >= n || src.at(end) != u'=' || src.at(end + 1) != u'=')
        return false;
    reader.flushText();
    reader.addNode(textElement(QStringLiteral("mark"), src.sliced(pos + 2, end - pos - 2)));
    reader.takeMatched(end + 2 - pos);
    return true;
}

InlineSyntaxPtr markSyntax()
{
    static const InlineSyntaxPtr rule = std::make_shared<const MarkSyntax>();
    return rule;
}

} // namespace brevane
