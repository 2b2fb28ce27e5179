// Marked text between double equals signs, through the preview's parse document.
#include <gtest/gtest.h>

#include "editor/mark_syntax.h"
#include "markdown/inline_pass.h"
#include "markdown/parse.h"

namespace brevane {
namespace {

// A compact form of a paragraph's inline nodes: text as is, elements as <tag>children</tag>.
QString shape(const NodeList &nodes)
{
    QString out;
    for (const NodePtr &n : nodes) {
        if (const TextNode *t = n->asText()) {
            out += t->text;
        } else if (const ElementNode *e = n->asElement()) {
            // Only the tag is written, never attributes, and text is not escaped, so a literal
            // angle bracket in the markdown would look like a tag here.
            out += u'<' + e->tag + u'>';
            // Children may be null; such an element still gets its opening and closing tag.
            if (e->children)
                out += shape(*e->children);
            out += QStringLiteral("</") + e->tag + u'>';
        }
    }
    return out;
}

// Gives the shape of the first block's children only: the block's own tag is dropped and later
// blocks are ignored, so each case must fit in one block.
QString parseInline(const QString &text)
{
    ParseDocument document = initParseDocument(gfmExtensionSet(), {emojiShortcodeSyntax(), markSyntax()});
    const NodeList nodes = parseMarkdownLines(document, text);
    // The emptiness check has to come first, since front() on an empty list is undefined. No
    // usable block gives an empty string, which matches none of the expected shapes below.
    if (nodes.empty() || !nodes.front()->asElement() || !nodes.front()->asElement()->children)
        return {};
    return shape(*nodes.front()->asElement()->children);
}

TEST(MarkSyntax, MarksTextWithoutSpacesOrEquals)
{
    struct Case {
        const char *markdown;
        const char *shape;
    };
    const Case cases[] = {
        {"==a==", "<mark>a</mark>"},
        {"前==高亮==后", "前<mark>高亮</mark>后"},
        {"==a== and ==b==", "<mark>a</mark> and <mark>b</mark>"},
        {"== a ==", "== a =="},
        {"==a b==", "==a b=="},
        {"====", "===="},
        {"==a=b==", "==a=b=="},
        {"==a===", "<mark>a</mark>="},
        {"==a", "==a"},
        {"x == y", "x == y"},
        {"**==a==**", "<strong><mark>a</mark></strong>"},
        {"==**a**==", "<mark>**a**</mark>"},   // the marked text is kept as written
        {"`==a==`", "<code>==a==</code>"},
        {"==:smile:==", "<mark>:smile:</mark>"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.markdown);
        // EXPECT rather than ASSERT lets the remaining cases run after a mismatch.
        EXPECT_EQ(parseInline(QString::fromUtf8(c.markdown)), QString::fromUtf8(c.shape));
    }
}

} // namespace
} // namespace brevane
