#pragma once

#include "markdown/document.h"

namespace brevane {

/// The table block syntax: a header row, a delimiter row with the column alignments, and body
/// rows up to a line that another block syntax interrupts with.
BlockSyntaxPtr makeTableSyntax();

} // namespace brevane
