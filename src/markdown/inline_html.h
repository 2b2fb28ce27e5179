#pragma once

#include "markdown/inline_reader.h"

#include <memory>

namespace brevane {

/// Inline HTML: kept as plain text, hidden from the other rules.
std::shared_ptr<const InlineRule> inlineHtmlRule();

} // namespace brevane
