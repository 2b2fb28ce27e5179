#include "markdown/source_line.h"

namespace brevane {

bool isBlankText(QStringView text)
{
    for (QChar c : text)
        if (c != u' ' && c != u'\t')
            return false;
    return true;
}

SourceLine::SourceLine(QStringView content, std::optional<int> tabRemainder)
    : content(content), tabRemainder(tabRemainder)
{
    qsizetype i = 0;
    while (i < 3 && i < content.size() && content[i] == u' ')
        ++i;
    lead = i < content.size() ? content[i] : QChar();
    isBlank = i == content.size() || ((lead == u' ' || lead == u'\t') && isBlankText(content.sliced(i)));
}

} // namespace brevane
