#include "markdown/inline_pass.h"

namespace brevane {

// Placeholder until the inline parser lands: inline content stays unparsed.
void runInlinePass(ParseDocument &, NodeList &) {}

std::vector<InlineSyntaxPtr> gfmInlineSyntaxes()
{
    return {};
}

} // namespace brevane
