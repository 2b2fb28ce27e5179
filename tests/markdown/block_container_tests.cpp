/*
 * Checks how quotes, lists and task items nest, by pairing Markdown source with the printed form
 * of the tree it must give. In that form a tag is followed by its attributes in braces and its
 * children in parentheses, and U marks text whose inline syntax is still raw. Rows are
 * independent, so a new case needs only its source and tree.
 */
#include "markdown/test_tree_printer.h"

#include <gtest/gtest.h>

namespace brevane {
namespace {


// The marker takes at most one following space: ">  a" keeps " a", and five spaces leave the four
// that make indented code. Up to three spaces may precede it. A line without a marker can continue
// an open paragraph, but not indented code.
TEST(BlockContainer, BlockQuotes)
{
    test::expectBlockTrees({
        {"> a\n> b", R"(blockquote(p(U"a\nb")))"},
        {">", "blockquote()"},
        {"> a\nb", R"(blockquote(p(U"a\nb")))"},
        {"> a\n```", R"(blockquote(p(U"a")) pre(code("")))"},
        {"> a\n\nb", R"(blockquote(p(U"a")) p(U"b"))"},
        {"> > a", R"(blockquote(blockquote(p(U"a"))))"},
        {">\ta", R"(blockquote(p(U"a")))"},
        {">  a", R"(blockquote(p(U" a")))"},
        {"> # h\nlazy", R"(blockquote(h1(U"h") p(U"lazy")))"},
        {"> - a\n> - b", R"(blockquote(ul(li(U"a") li(U"b"))))"},
        {">     code\n    more", R"(blockquote(pre(code("code\n"))) pre(code("more\n")))"},
        {"   > a", R"(blockquote(p(U"a")))"},
        {"    > a", R"(pre(code("> a\n")))"},
    });
}

// start is printed only when it differs from 1, and later numbers are ignored. Changing the marker
// character starts a new list, and a blank line between the parts of a list wraps its text in p.
// Tabs count as columns: in "-\t\tfoo" the content starts at column 2 and foo at column 8, so code
// takes four of the six columns and two spaces remain.
TEST(BlockContainer, Lists)
{
    test::expectBlockTrees({
        {"- a\n- b", R"(ul(li(U"a") li(U"b")))"},
        {"3. a\n4. b", R"(ol{start=3}(li(U"a") li(U"b")))"},
        {"1. a\n7. b", R"(ol(li(U"a") li(U"b")))"},
        {"007. a", R"(ol{start=7}(li(U"a")))"},
        {"- a\n+ b", R"(ul(li(U"a")) ul(li(U"b")))"},
        {"1. a\n1) b", R"(ol(li(U"a")) ol(li(U"b")))"},
        {"- a\n\n- b", R"(ul(li(p(U"a")) li(p(U"b"))))"},
        {"- a\n  b", R"(ul(li(U"a\nb")))"},
        {"- a\nb", R"(ul(li(U"a\nb")))"},
        {"- a\n\n  b", R"(ul(li(p(U"a") p(U"b"))))"},
        {"- a\n  > b", R"(ul(li(U"a" blockquote(p(U"b")))))"},
        {"- # h\n  text", R"(ul(li(h1(U"h") "\n" U"text")))"},
        {"-\n  foo", R"(ul(li(U"foo")))"},
        {"-\n\n  foo", R"(ul(li()) p(U"  foo"))"},
        {"a\n2. b", R"(p(U"a\n2. b"))"},
        {"a\n1. b", R"(p(U"a") ol(li(U"b")))"},
        {"a\n-", R"(h2(U"a"))"},
        {"a\n- ", R"(h2(U"a"))"},
        {"a\n---\n-|-", R"(h2(U"a") p(U"-|-"))"},
        {"1. a\n5. b", R"(ol(li(U"a") li(U"b")))"},
        {"- a\n  2. b", R"(ul(li(U"a" ol{start=2}(li(U"b")))))"},
        {"- a\n# h", R"(ul(li(U"a")) h1(U"h"))"},
        {"- a\n- - -", R"(ul(li(U"a")) hr)"},
        {"- a\n\nb", R"(ul(li(U"a")) p(U"b"))"},
        {"- a\n  - b\n    - c", R"(ul(li(U"a" ul(li(U"b" ul(li(U"c")))))))"},
        {"-\tfoo", R"(ul(li(U"foo")))"},
        {"-\t\tfoo", R"(ul(li(pre(code("  foo\n")))))"},
        {"-     code", R"(ul(li(pre(code("code\n")))))"},
        {"1234567890. a", R"(p(U"1234567890. a"))"},
        {"-a", R"(p(U"-a"))"},
        {"- a\n\n\n- b", R"(ul(li(p(U"a")) li(p(U"b"))))"},
        // The inner list ends at "c" after a blank line and makes the outer item loose.
        {"- a\n  - b\n\n  c", R"(ul(li(p(U"a") ul(li(U"b")) p(U"c"))))"},
    });
}

// A box needs a space, x or X between the brackets and a space after them, otherwise it stays
// text. One task item is enough to give the list its class, while plain items beside it stay
// unmarked. In a loose item the input stands before the p, not inside it.
TEST(BlockContainer, TaskItems)
{
    test::expectBlockTrees({
        {"- [x] a\n- [ ] b\n- c",
         R"(ul{class=contains-task-list}(li{class=task-list-item}(input{type=checkbox,checked=true}() U"a") )"
         R"(li{class=task-list-item}(input{type=checkbox}() U"b") li(U"c")))"},
        {"- [X] a", R"(ul{class=contains-task-list}(li{class=task-list-item}(input{type=checkbox,checked=true}() U"a")))"},
        {"- [x]a", R"(ul(li(U"[x]a")))"},
        {"- [y] a", R"(ul(li(U"[y] a")))"},
        {"3. [ ] a", R"(ol{start=3,class=contains-task-list}(li{class=task-list-item}(input{type=checkbox}() U"a")))"},
        {"- [ ] a\n\n- [x] b",
         R"(ul{class=contains-task-list}(li{class=task-list-item}(input{type=checkbox}() p(U"a")) )"
         R"(li{class=task-list-item}(input{type=checkbox,checked=true}() p(U"b"))))"},
        {"- [ ] # h\n  text", R"(ul{class=contains-task-list}(li{class=task-list-item}(input{type=checkbox}() h1(U"h") U"text")))"},
        {"-\n  [x] a", R"(ul{class=contains-task-list}(li{class=task-list-item}(input{type=checkbox,checked=true}() U"a")))"},
    });
}

} // namespace
} // namespace brevane
