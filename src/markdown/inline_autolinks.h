#pragma once

#include "markdown/inline_reader.h"

#include <QStringView>

#include <memory>

namespace brevane {

/// The autolink "<local@domain>", linked to "mailto:".
std::shared_ptr<const InlineRule> emailAutolinkRule();
/// The autolink "<scheme:...>".
std::shared_ptr<const InlineRule> urlAutolinkRule();
/// Bare web and mail addresses.
std::shared_ptr<const InlineRule> autolinkExtensionRule();

/// The number of leading characters of a bare web address to keep as the link.
qsizetype trailingCut(QStringView address);

} // namespace brevane
