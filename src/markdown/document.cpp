#include "markdown/document.h"

#include "markdown/block_syntaxes.h"
#include "markdown/inline_pass.h"

#include <algorithm>

namespace brevane {

namespace {

template <typename P>
void appendUnique(std::vector<P> &set, const P &item)
{
    if (std::find(set.begin(), set.end(), item) == set.end())
        set.push_back(item);
}

} // namespace

const ExtensionSet &gfmExtensionSet()
{
    static const ExtensionSet set = [] {
        ExtensionSet s;
        s.blockSyntaxes = gfmBlockSyntaxes();
        s.inlineSyntaxes = gfmInlineSyntaxes();
        return s;
    }();
    return set;
}

ParseDocument initParseDocument(const ExtensionSet &extensions, const std::vector<InlineSyntaxPtr> &extraInlineSyntaxes)
{
    ParseDocument doc;
    for (const InlineSyntaxPtr &s : extraInlineSyntaxes)
        appendUnique(doc.inlineSyntaxes, s);
    for (const BlockSyntaxPtr &s : extensions.blockSyntaxes)
        appendUnique(doc.blockSyntaxes, s);
    for (const InlineSyntaxPtr &s : extensions.inlineSyntaxes)
        appendUnique(doc.inlineSyntaxes, s);
    doc.hasCustomInlineSyntaxes = !extraInlineSyntaxes.empty() || !extensions.inlineSyntaxes.empty();
    return doc;
}

} // namespace brevane
