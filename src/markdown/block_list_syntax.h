#pragma once

#include "markdown/document.h"

namespace brevane {

/// The list block syntax: bullet and ordered lists, their items' lines and tightness; with
/// `taskItems` an item that starts with a checkbox becomes a task item.
BlockSyntaxPtr makeListSyntax(bool taskItems);

} // namespace brevane
