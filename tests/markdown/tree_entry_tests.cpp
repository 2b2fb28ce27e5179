/*
 * Checks the entry points that turn text or ready-made lines into a tree: line splitting, blank
 * input, source ranges, the blocks-only mode, replacement of lone surrogates and the setup of a
 * document's syntaxes. Most tests parse with a newly made document and compare the printed tree,
 * so a change to the printer's format shows up here as well.
 */
#include "markdown/parse.h"
#include "markdown/test_tree_printer.h"

#include <gtest/gtest.h>

namespace brevane {
namespace {

using test::printRanges;
using test::printTree;

TEST(TreeEntry, SplitsAtEveryTerminator)
{
    // "\r\n" counts as one terminator and a lone "\r" as another, so "\r\r\n" holds two empty
    // lines. A terminator at the very end opens no further line: "\n" is one line, not two.
    const struct {
        QString text;
        std::vector<QString> lines;
    } cases[] = {
        {QStringLiteral("a\r\nb\rc\n"), {u"a"_qs, u"b"_qs, u"c"_qs}},
        {QString(), {}},
        {QStringLiteral("\n"), {QString()}},
        {QStringLiteral("\r\n\r\n"), {QString(), QString()}},
        {QStringLiteral("\r\r\n"), {QString(), QString()}},
        {QStringLiteral("a\n\nb"), {u"a"_qs, QString(), u"b"_qs}},
        {QStringLiteral("x"), {u"x"_qs}},
        {QStringLiteral(" \t\n"), {u" \t"_qs}},
    };
    for (const auto &c : cases) {
        const auto lines = splitSourceLines(c.text);
        // Fatal on purpose, as the loop below indexes both lists with the same counter.
        ASSERT_EQ(lines.size(), c.lines.size()) << c.text.toStdString();
        for (std::size_t i = 0; i < lines.size(); ++i) {
            EXPECT_EQ(lines[i].content, c.lines[i]);
            EXPECT_EQ(lines[i].tabRemainder, 0);
            EXPECT_EQ(lines[i].isBlank, isBlankText(c.lines[i]));
        }
    }
}

TEST(TreeEntry, EmptyTextsGiveNoNodes)
{
    // Covers no lines at all, one empty line, and lines of only spaces and tabs, each with and
    // without the inline pass.
    for (const QString &text : {QString(), QStringLiteral("\n"), QStringLiteral("  \n\t\n")}) {
        ParseDocument doc = initParseDocument(gfmExtensionSet());
        EXPECT_TRUE(parseMarkdownLines(doc, text).empty());
        EXPECT_TRUE(parseMarkdownLines(doc, text, true).empty());
    }
}

TEST(TreeEntry, RangesOfTopLevelBlocks)
{
    // A range is the zero-based first line and the line after the last, so "# a" is 0,1. An
    // underlined heading reports just its underline: in "x\n\na\nb\n---" that is 4,5. A list also
    // takes in the blank lines after it, a link definition leaves no node, and the HTML block has
    // no range and prints as "-".
    const struct {
        const char *input;
        const char *ranges;
    } cases[] = {
        {"# a\n\nb", "0,1 2,3"},
        {"a\n===", "1,2"},
        {"x\n\na\nb\n---", "0,1 4,5"},
        {"> a\n> b", "0,2"},
        {"> a\n> b\n\nc", "0,2 3,4"},
        {"a\nb\n\nc", "0,2 3,4"},
        {"- a\n\n\nb", "0,3 3,4"},
        {"- a\n- b\n\n", "0,3"},
        {"a|b\n-|-\nc\n\nd", "0,3 4,5"},
        {"<div>\n\np", "- 2,3"},
        {"[a]: /u\n---", "1,2"},
        {"```\nx\n```\n***\n    code", "0,3 3,4 4,5"},
        {"a\r\nb\r\rc", "0,2 3,4"},
    };
    for (const auto &c : cases) {
        ParseDocument doc = initParseDocument(gfmExtensionSet());
        EXPECT_EQ(printRanges(parseMarkdownLines(doc, QString::fromUtf8(c.input), true)), c.ranges) << c.input;
    }
}

TEST(TreeEntry, NestedBlocksCarryNoRange)
{
    ParseDocument doc = initParseDocument(gfmExtensionSet());
    // Ranges are printed here, so their absence inside the quote comes from the tree and not from
    // the printer.
    EXPECT_EQ(printTree(parseMarkdownLines(doc, QStringLiteral("> a\n> - b"), true), true),
              R"(blockquote{range=0,2}(p(U"a") ul(li(U"b"))))");
}

TEST(TreeEntry, BlocksOnlyKeepsInlineTextUnparsed)
{
    ParseDocument doc = initParseDocument(gfmExtensionSet());
    // The two trailing spaces are already gone although the inline markup is untouched.
    EXPECT_EQ(printTree(parseMarkdownLines(doc, QStringLiteral("some *em* and `code`  \n"), true)),
              R"(p(U"some *em* and `code`"))");
}

TEST(TreeEntry, LoneSurrogatesBecomeReplacementCharacters)
{
    QString text = QStringLiteral("a?b");
    text[1] = QChar(0xD800);
    ParseDocument doc = initParseDocument(gfmExtensionSet());
    // The literal is split because "b" is a hex digit and would otherwise be read as part of the
    // last escape.
    EXPECT_EQ(printTree(parseMarkdownLines(doc, text, true)), "p(U\"a\xEF\xBF\xBD" "b\")");
    const QString valid = QStringLiteral("\U0001F600");
    EXPECT_EQ(sanitizeUtf16(valid), valid);
    // Both halves are present but in the wrong order, so they form no pair and each is replaced
    // separately.
    QString lowFirst = QStringLiteral("??");
    lowFirst[0] = QChar(0xDC00);
    lowFirst[1] = QChar(0xD800);
    EXPECT_EQ(sanitizeUtf16(lowFirst), QStringLiteral("\uFFFD\uFFFD"));
    // Wherever the lone surrogate sits (inside a run of units read together, at a line end, on a
    // later line, beside a valid pair), the tree is the one of the text with U+FFFD in its place.
    for (const qsizetype at : {0, 5, 11, 12, 24, 34, 37}) {
        // Offsets 11 and 12 overwrite the "\r" and the "\n" of the first line end, leaving the
        // other to end the line; 34 and 37 are the spaces on either side of the emoji.
        QString multi = QStringLiteral("# title one\r\nsome longer paragraph \U0001F600 text\n");
        QString expected = multi;
        multi[at] = QChar(0xDC01);
        expected[at] = QChar(0xFFFD);
        ParseDocument a = initParseDocument(gfmExtensionSet());
        ParseDocument b = initParseDocument(gfmExtensionSet());
        EXPECT_EQ(printTree(parseMarkdownLines(a, multi, false)), printTree(parseMarkdownLines(b, expected, false))) << at;
    }
    // Lines given by a caller are cleaned too, each keeping its tab remainder.
    const QString code = QStringLiteral("    x");
    // The empty line ends the paragraph so that indented code can start. Four spaces plus a
    // remainder of 2 make six columns; the code indent uses four, which leaves the two spaces
    // expected below.
    const std::vector<SourceLine> lines{SourceLine(text), SourceLine(QStringView()), SourceLine(code, 2)};
    ParseDocument given = initParseDocument(gfmExtensionSet());
    EXPECT_EQ(printTree(parseSourceLines(given, lines, true)),
              "p(U\"a\xEF\xBF\xBD" "b\") pre(code(\"  x\\n\"))");
}

TEST(TreeEntry, DocumentSetsSyntaxesInOrderWithoutDuplicates)
{
    const ExtensionSet &gfm = gfmExtensionSet();
    EXPECT_EQ(&gfm, &gfmExtensionSet());
    ASSERT_EQ(gfm.blockSyntaxes.size(), 5u);
    // Three entries with one repeated must come out as two; the second list, left empty, must
    // leave the custom inline flag unset.
    ExtensionSet twice{{gfm.blockSyntaxes[0], gfm.blockSyntaxes[0], gfm.blockSyntaxes[1]}, {}};
    const ParseDocument doc = initParseDocument(twice);
    EXPECT_EQ(doc.blockSyntaxes.size(), 2u);
    EXPECT_FALSE(doc.hasCustomInlineSyntaxes);
}

} // namespace
} // namespace brevane
