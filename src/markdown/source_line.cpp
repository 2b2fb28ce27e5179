/*
 * Stops at the first character that is neither space nor tab; empty text is blank.
 */
#include "markdown/source_line.h"

namespace brevane {

bool isBlankText(QStringView text)
{
    for (QChar c : text)
        if (c != u' ' && c != u'\t')
            return false;
    return true;
}

} // namespace brevane
