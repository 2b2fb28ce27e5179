#pragma once

#include "markdown/ast.h"
#include "markdown/document.h"
#include "markdown/inline_reader.h"

#include <vector>

namespace brevane {

/// Replaces, in place and at every depth, each UnparsedInlineNode of `nodes` by the nodes
/// parsed from its text.
void runInlinePass(ParseDocument &document, NodeList &nodes);

/// The inline syntaxes of the GFM extension set, in order: inline HTML, strikethrough,
/// autolink extension.
std::vector<InlineSyntaxPtr> gfmInlineSyntaxes();

/// The emoji shortcode syntax (":name:" from the GitHub shortcode table), for the extra
/// inline syntaxes of a document.
InlineSyntaxPtr emojiShortcodeSyntax();

} // namespace brevane
