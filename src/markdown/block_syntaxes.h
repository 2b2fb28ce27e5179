#pragma once

#include "markdown/document.h"

#include <QStringView>

#include <vector>

namespace brevane {

/// The block syntaxes of the GFM extension set, in order: fenced code, table, list with task
/// items, a second list with task items, footnote definition.
std::vector<BlockSyntaxPtr> gfmBlockSyntaxes();

/// The eleven default block syntaxes, in order: blank line, HTML block, setext heading, ATX
/// heading, indented code, block quote, thematic break, list, second list, link reference
/// definition, paragraph.
const std::vector<BlockSyntaxPtr> &defaultBlockSyntaxes();

} // namespace brevane
