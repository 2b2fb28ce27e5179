/*
 * Runs the inline reader over emphasis and strikethrough delimiters and compares the printed
 * trees. Delimiters that find no partner must come back as text, joined with their neighbours into
 * one node.
 */
#include "inline_test_support.h"

#include <gtest/gtest.h>

namespace brevane {
namespace {

using test::TreeCase;

TEST(InlineEmphasis, DelimiterRunsPairByTheirRules)
{
    // Leftover delimiters stay outside the pair: **a* gives a star and then em, and ~~~a~~~ keeps
    // one tilde on either side. An underscore inside a word neither opens nor closes. The literal
    // after \x80 is split because a is a hex digit and would otherwise be read as part of the
    // escape.
    const TreeCase cases[] = {
        {"*a*", R"x(em("a"))x"},
        {"**a**", R"x(strong("a"))x"},
        {"***a***", R"x(em(strong("a")))x"},
        {"*a **b** c*", R"x(em("a " strong("b") " c"))x"},
        {"**a *b* c**", R"x(strong("a " em("b") " c"))x"},
        {"a*b*c", R"x("a" em("b") "c")x"},
        {"a_b_c", R"x("a_b_c")x"},
        {"_a_b_", R"x(em("a_b"))x"},
        {"_foo_bar", R"x("_foo_bar")x"},
        {"__a__", R"x(strong("a"))x"},
        {"**a*", R"x("*" em("a"))x"},
        {"*a", R"x("*a")x"},
        {"a *", R"x("a *")x"},
        {"*(*a*)*", R"x(em("(" em("a") ")"))x"},
        {"~~a~~", R"x(del("a"))x"},
        {"~a~", R"x("~a~")x"},
        {"~~~a~~~", R"x("~" del("a") "~")x"},
        {"a~~b~~c", R"x("a" del("b") "c")x"},
        // Bookkeeping on current lengths with three bottoms per character.
        {"*_*_a_", R"x(em("_") "_a_")x"},
        {"*a**b** c**", R"x("*a" strong("b") " c**")x"},
        // Punctuation and white space around runs, including Unicode ones.
        {"*\xE3\x80\x80" "a*", R"x("*　a*")x"},
        {"\xE2\x80\x9C*a*\xE2\x80\x9D", R"x("“" em("a") "”")x"},
    };
    test::expectInlineTrees(cases);
}

TEST(InlineEmphasis, PlainTextComesOutAsOneNode)
{
    const TreeCase cases[] = {
        {"plain text only", R"x("plain text only")x"},
        {"中文 text, mixed. 和标点！", R"x("中文 text, mixed. 和标点！")x"},
        {"", ""},
    };
    test::expectInlineTrees(cases);
}

TEST(InlineEmphasis, DeepNestingNeitherRecursesNorLosesText)
{
    // Fifty thousand nested levels would be likely to exhaust the call stack if the reader went
    // down one call per level.
    const int depth = 50000;
    const QString text = QStringLiteral("*a ").repeated(depth) + QStringLiteral("b") + QStringLiteral(" a*").repeated(depth);
    ParseDocument doc = test::inlineTestDocument();
    InlineReader reader(text, doc);
    NodeList nodes = reader.parse();
    ASSERT_EQ(nodes.size(), 1u);
    int levels = 0;
    for (const ElementNode *el = nodes[0]->asElement(); el;) {
        ASSERT_EQ(el->tag, u"em");
        ++levels;
        const NodeList &children = *el->children;
        // An outer em holds text, em, text. The innermost holds the single text "a b a", so its
        // child count of 1 ends the walk after it has been counted.
        el = children.size() == 3 ? children[1]->asElement() : nullptr;
    }
    EXPECT_EQ(levels, depth);
}

} // namespace
} // namespace brevane
