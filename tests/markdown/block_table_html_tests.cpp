/*
 * Compares the block parser's output with printed trees, one Markdown source per case, for pipe
 * tables and for raw HTML blocks. In the expected trees U"..." is text that the inline pass has
 * not read yet, so escapes and line breaks still stand in it, while a bare "..." is raw HTML
 * passed through. test::expectBlockTrees takes the whole list of pairs, so a new rule is covered
 * by adding a row.
 */
#include "markdown/test_tree_printer.h"

#include <gtest/gtest.h>

namespace brevane {
namespace {


TEST(BlockTable, RowsCellsAndAlignment)
{
    // The header fixes the column count. Under a|b the row c|d|e|f loses its last two cells, while
    // a lone c gains an empty td. A delimiter row with another count, such as -|-|- under a|b,
    // makes no table at all. An escaped pipe stays inside its cell and loses the backslash; \*
    // keeps its own, because that escape belongs to the inline pass. A second delimiter row is
    // ordinary data.
    test::expectBlockTrees({
        {"a|b\n-|-\nc|d", R"(table(thead(tr(th(U"a") th(U"b"))) tbody(tr(td(U"c") td(U"d")))))"},
        {"| a | b | c |\n|:-|:-:|-:|\n| x |",
         R"(table(thead(tr(th{align=left}(U"a") th{align=center}(U"b") th{align=right}(U"c"))) )"
         R"(tbody(tr(td{align=left}(U"x") td() td()))))"},
        {"a|b\n-|-|-", R"(p(U"a|b\n-|-|-"))"},
        {"a|b\n-|-\nc|d|e|f", R"(table(thead(tr(th(U"a") th(U"b"))) tbody(tr(td(U"c") td(U"d")))))"},
        {"a\\|b|c\n-|-", R"(table(thead(tr(th(U"a|b") th(U"c")))))"},
        {"a\\*|b\n-|-", R"(table(thead(tr(th(U"a\\*") th(U"b")))))"},
        {"a\n---", R"(h2(U"a"))"},
        {"a|b\n-|-\nc\n\nd", R"(table(thead(tr(th(U"a") th(U"b"))) tbody(tr(td(U"c") td()))) p(U"d"))"},
        {"p\na|b\n-|-", R"(p(U"p") table(thead(tr(th(U"a") th(U"b")))))"},
        {"a|b\n-|-\nc|d\n-|-", R"(table(thead(tr(th(U"a") th(U"b"))) tbody(tr(td(U"c") td(U"d")) tr(td(U"-") td(U"-")))))"},
        {"a|b\n-|-\n# h", R"(table(thead(tr(th(U"a") th(U"b")))) h1(U"h"))"},
        {"|a|\n|-|\n|b \\", R"(table(thead(tr(th(U"a"))) tbody(tr(td(U"b \\")))))"},
        {"|a|\n|-|\n|b \\|", R"(table(thead(tr(th(U"a"))) tbody(tr(td(U"b |")))))"},
        {"a | b\n--- | ---\n  x  |  y  ", R"(table(thead(tr(th(U"a") th(U"b"))) tbody(tr(td(U"x") td(U"y")))))"},
        // No header row: a blank line is none, so the rows stay a paragraph.
        {"text\n\n|---|\n| a |", R"(p(U"text") p(U"|---|\n| a |"))"},
        {"|---|\n| a |", R"(p(U"|---|\n| a |"))"},
        {"x\n \t\n-|-\na|b", R"(p(U"x") p(U"-|-\na|b"))"},
    });
}

TEST(BlockTable, DelimiterRowNeedsAPipe)
{
    // One pipe after the dashes is enough for a single column, as in "-|" under a. An empty column
    // (-||-), any other character (-|-x) or an indent of four spaces turns both lines back into a
    // paragraph.
    test::expectBlockTrees({
        {"a\n:-:", R"(p(U"a\n:-:"))"},
        {"a\n|-", R"(p(U"a\n|-"))"},
        {"a\n-|", R"(table(thead(tr(th(U"a")))))"},
        {"a\n    |-|", R"(p(U"a\n    |-|"))"},
        {"a|b\n-|-x", R"(p(U"a|b\n-|-x"))"},
        {"a|b\n-||-", R"(p(U"a|b\n-||-"))"},
    });
}

TEST(BlockHtml, StartAndEndConditions)
{
    // How a block starts decides where it ends: <DIV> runs to a blank line, a comment to the line
    // with its end marker, <pre> to a closing tag in either letter case. <div> may interrupt a
    // paragraph, <span> may not. A name like divx has to be a complete tag alone on its line, so
    // "<divx> y" is a paragraph although "<hr/>x" is HTML.
    test::expectBlockTrees({
        {"<DIV>\na\n\nb", R"("<DIV>\na" p(U"b"))"},
        {"<!-- a\nb\nc\nd -->\ne", R"("<!-- a\nb\nc\nd -->" p(U"e"))"},
        {"<!-- a\nb", R"("<!-- a\nb")"},
        {"<span>\nx", R"("<span>\nx")"},
        {"a\n<span>", R"(p(U"a\n<span>"))"},
        {"a\n<div>", R"(p(U"a") "\n<div>")"},
        {"\n<span>", R"("\n<span>")"},
        {"<!-- a -->\n<div>\nb", R"("<!-- a -->\n<div>\nb")"},
        {"- <div>", R"(ul(li("\n<div>\n")))"},
        {"> <div>", R"(blockquote("\n<div>"))"},
        {"<pre>\ncode\n</PRE>\nafter", R"("<pre>\ncode\n</PRE>" p(U"after"))"},
        {"<script>", R"("<script>")"},
        {"<?php\n?>x", R"("<?php\n?>x")"},
        {"<!DOCTYPE html>", R"("<!DOCTYPE html>")"},
        {"<![CDATA[\nx\n]]>", R"("<![CDATA[\nx\n]]>")"},
        {"<a href=\"x\" b='y' c=z d>", R"("<a href=\"x\" b='y' c=z d>")"},
        {"<a href=\"x>", R"(p(U"<a href=\"x>"))"},
        {"</td>  ", R"("</td>")"},
        {"<br/>", R"("<br/>")"},
        {"<hr/>x", R"("<hr/>x")"},
        {"<divx>", R"("<divx>")"},
        {"<divx> y", R"(p(U"<divx> y"))"},
        {"    <div>", R"(pre(code("<div>\n")))"},
    });
}

} // namespace
} // namespace brevane
