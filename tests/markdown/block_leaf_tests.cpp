/*
 * Checks blocks that hold text and no other blocks: headings, breaks and code. Each table row
 * gives a source and its expected printed tree, where U marks raw inline text and plain quotes
 * mark literal text such as code. Many rows come in near pairs that differ by one character, to
 * pin the point where a line stops being one kind of block and becomes another.
 */
#include "markdown/test_tree_printer.h"

#include <gtest/gtest.h>

namespace brevane {
namespace {


// Closing hashes are dropped only when a space stands before them, so "# b#" keeps its hash. Seven
// hashes make a paragraph.
TEST(BlockLeaf, AtxHeadings)
{
    test::expectBlockTrees({
        {"# a", R"(h1(U"a"))"},
        {"#", R"(h1(U""))"},
        {"####### a", R"(p(U"####### a"))"},
        {"#a", R"(p(U"#a"))"},
        {"## b ##", R"(h2(U"b"))"},
        {"## b ##   ", R"(h2(U"b"))"},
        {"# b #x", R"(h1(U"b #x"))"},
        {"# b#", R"(h1(U"b#"))"},
        {"### ###", R"(h3())"},
        {"#  #", R"(h1(U""))"},
        {"   ###### six", R"(h6(U"six"))"},
        {"    # code", R"(pre(code("# code\n")))"},
        {"#\t tab", R"(h1(U"tab"))"},
        {"# a \\#", R"(h1(U"a \\#"))"},
    });
}

// "---" underlines an open paragraph but is a break after a blank line. Below a quote it cannot
// reach the quoted paragraph and becomes a break outside, whereas "===" joins that paragraph as
// text.
TEST(BlockLeaf, SetextHeadingsAndBreaks)
{
    test::expectBlockTrees({
        {"a\n===", R"(h1(U"a"))"},
        {"a\nb\n---", R"(h2(U"a\nb"))"},
        {"===", R"(p(U"==="))"},
        {"a\n\n---", R"(p(U"a") hr)"},
        {"---", "hr"},
        {"* * *", "hr"},
        {"_\t_ _ _", "hr"},
        {"--", R"(p(U"--"))"},
        {"    ---", R"(pre(code("---\n")))"},
        {"a\n  ===  ", R"(h1(U"a"))"},
        {"a\n= =", R"(p(U"a\n= ="))"},
        {"> a\n---", R"(blockquote(p(U"a")) hr)"},
        {"> a\nb\n===", R"(blockquote(p(U"a\nb\n===")))"},
    });
}

// Four columns are removed and the rest kept, so six spaces leave two. Blank lines survive between
// code lines but not at the end.
TEST(BlockLeaf, IndentedCode)
{
    test::expectBlockTrees({
        {"    a\n    b", R"(pre(code("a\nb\n")))"},
        {"    a\n\n\n    b\n\n", R"(pre(code("a\n\n\nb\n")))"},
        {"    a\n\nb", R"(pre(code("a\n")) p(U"b"))"},
        {"\tx", R"(pre(code("x\n")))"},
        {"  \tx", R"(pre(code("x\n")))"},
        {"      six", R"(pre(code("  six\n")))"},
        {"a\n    b", R"(p(U"a\n    b"))"},
    });
}

// A closing fence uses the same character, is at least as long as the opening one and has nothing
// after it. The opening indent is taken off the content: behind a fence indented by two, "    a"
// becomes "  a".
TEST(BlockLeaf, FencedCode)
{
    test::expectBlockTrees({
        {"```\na\n```", R"(pre(code("a\n")))"},
        {"```js extra\nx\n```", R"(pre(code{class=language-js}("x\n")))"},
        {"```\n```", R"(pre(code("")))"},
        {"```\na\n\n", R"(pre(code("a\n")))"},
        {"```\na\n", R"(pre(code("a\n")))"},
        {"```\na\n~~~\n```", R"(pre(code("a\n~~~\n")))"},
        {"```\na\n````", R"(pre(code("a\n")))"},
        {"````\na\n```\n````", R"(pre(code("a\n```\n")))"},
        {"```\na\n``` x\n```", R"(pre(code("a\n``` x\n")))"},
        {"~~~ ruby `x`\nb\n~~~", R"(pre(code{class=language-ruby}("b\n")))"},
        {"``` `x`\nb", R"(p(U"``` `x`\nb"))"},
        {"  ```\n    a\n  b\n```", R"(pre(code("  a\nb\n")))"},
        {"```f&ouml;o\n```", R"(pre(code{class=language-föo}("")))"},
        {"```\\*x\n```", R"(pre(code{class=language-*x}("")))"},
        {"```\n\n```x", R"(pre(code("\n```x\n")))"},
        {"a\n```\nb\n```", R"(p(U"a") pre(code("b\n")))"},
    });
}

} // namespace
} // namespace brevane
