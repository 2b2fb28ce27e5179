#include "markdown/inline_pass.h"

#include "markdown/inline_rules.h"

namespace brevane {

void runInlinePass(ParseDocument &document, NodeList &nodes)
{
    const InlinePassContext context = InlinePassContext::fromDocument(document);
    // Depth-first in document order, without recursion: each frame rebuilds one list.
    struct Frame {
        NodeList *list;
        NodeList out;
        std::size_t next = 0;
    };
    std::vector<Frame> frames;
    frames.push_back(Frame{&nodes, {}, 0});
    while (!frames.empty()) {
        Frame &frame = frames.back();
        if (frame.next >= frame.list->size()) {
            *frame.list = std::move(frame.out);
            frames.pop_back();
            continue;
        }
        NodePtr node = std::move((*frame.list)[frame.next++]);
        if (UnparsedInlineNode *unparsed = node->asUnparsedInline()) {
            if (context.isPlainText(unparsed->text)) {
                if (!unparsed->text.isEmpty())
                    frame.out.push_back(makeText(std::move(unparsed->text)));
                continue;
            }
            InlineReader reader(std::move(unparsed->text), document, &context);
            for (NodePtr &parsed : reader.parse())
                frame.out.push_back(std::move(parsed));
            continue;
        }
        ElementNode *el = node->asElement();
        frame.out.push_back(std::move(node));
        if (el && el->children && !el->children->empty())
            frames.push_back(Frame{&*el->children, {}, 0});
    }
}

std::vector<InlineSyntaxPtr> gfmInlineSyntaxes()
{
    return {inlineHtmlRule(), strikethroughRule(), autolinkExtensionRule()};
}

} // namespace brevane
