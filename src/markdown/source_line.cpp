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
    : content(content), tabRemainder(tabRemainder), isBlank(isBlankText(content))
{
}

} // namespace brevane
