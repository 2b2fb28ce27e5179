#include "markdown/inline_pass.h"

#include "markdown/inline_autolinks.h"
#include "markdown/inline_html.h"
#include "markdown/inline_rules.h"

namespace brevane {

namespace {

// One list being worked through. Its inline texts are replaced in place while each becomes one
// node; from the first that becomes none or several, the list is rebuilt into `out`.
struct Frame {
    NodeList *list;
    std::size_t next = 0;
    bool rebuilt = false;
    NodeList out = {};

    void rebuild(std::size_t upTo)
    {
        if (rebuilt)
            return;
        rebuilt = true;
        out.reserve(list->size() + 4);
        for (std::size_t j = 0; j < upTo; ++j)
            out.push_back(std::move((*list)[j]));
    }

    void place(std::size_t index, NodePtr node)
    {
        if (rebuilt)
            out.push_back(std::move(node));
        else
            (*list)[index] = std::move(node);
    }
};

} // namespace

void runInlinePass(ParseDocument &document, NodeList &nodes)
{
    const InlinePassContext context = InlinePassContext::fromDocument(document);
    // Depth-first in document order, without recursion.
    std::vector<Frame> frames;
    frames.push_back(Frame{&nodes});
    while (!frames.empty()) {
        Frame &frame = frames.back();
        NodeList &list = *frame.list;
        if (frame.next >= list.size()) {
            if (frame.rebuilt)
                list = std::move(frame.out);
            frames.pop_back();
            continue;
        }
        const std::size_t i = frame.next++;
        if (i + 1 < list.size())
            detail::prefetchNode(list[i + 1].get());
        UnparsedInlineNode *unparsed = list[i]->asUnparsedInline();
        if (!unparsed) {
            ElementNode *el = list[i]->asElement();
            if (frame.rebuilt)
                frame.out.push_back(std::move(list[i]));
            // Code blocks hold final text only: their subtrees stay out of the cache.
            if (el && el->children && !el->children->empty() && el->tag != u"pre")
                frames.push_back(Frame{&*el->children});
            continue;
        }
        if (context.isPlainText(unparsed->text)) {
            if (unparsed->text.isEmpty())
                frame.rebuild(i);
            else
                frame.place(i, textInPlaceOf(std::move(list[i])));
            continue;
        }
        InlineReader reader(std::move(unparsed->text), document, &context);
        NodeList parsed = reader.parse();
        if (parsed.size() == 1) {
            frame.place(i, std::move(parsed.front()));
        } else if (list.size() == 1) {
            list = std::move(parsed);
            frame.next = list.size();
        } else {
            frame.rebuild(i);
            for (NodePtr &node : parsed)
                frame.out.push_back(std::move(node));
        }
    }
}

std::vector<InlineSyntaxPtr> gfmInlineSyntaxes()
{
    return {inlineHtmlRule(), strikethroughRule(), autolinkExtensionRule()};
}

} // namespace brevane
