/*
 * Puts the block parser under unusual load: syntaxes that fail or never advance, extreme nesting,
 * very long runs, random input and trees that cross threads. Custom syntaxes are added through the
 * blockSyntaxes list of a ParseDocument, which the parser consults for each line. Most checks look
 * at the shape or size of the result, and the rest at which exception comes out.
 */
#include "markdown/block_parser.h"
#include "markdown/parse.h"
#include "markdown/test_tree_printer.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <thread>

namespace brevane {
namespace {

using test::printBlocks;

// The first line looks like both a link definition and a table header, but it has no colon after
// the label and its two cells do not match the one column of "|-|". Both attempts fail and the
// lines fall through to a paragraph.
TEST(BlockRobustness, TwoFailingSyntaxesAtOneLineDoNotStopTheParse)
{
    EXPECT_EQ(printBlocks(QStringLiteral("[a] | b\n|-|")), R"(p(U"[a] | b\n|-|"))");
    EXPECT_EQ(printBlocks(QStringLiteral("x\n\n[a] | b\n|-|\nc")), R"(p(U"x") p(U"[a] | b\n|-|\nc"))");
}

// A syntax that claims every line and never consumes one.
class StuckSyntax final : public BlockSyntax {
public:
    StuckSyntax() : BlockSyntax(Kind::Paragraph) {}
    bool patternMatches(QStringView) const override { return true; }
    // Returning nullptr without moving the parser is what leaves it stuck on the line.
    NodePtr parse(BlockParser &) const override { return nullptr; }
};

TEST(BlockRobustness, GuardFiresWhenNothingAdvances)
{
    ParseDocument doc = initParseDocument(gfmExtensionSet());
    // Placed at the front so they are tried before the built-in syntaxes. Two failures at one line
    // are tolerated, as the test above shows, so three are used here.
    doc.blockSyntaxes.insert(doc.blockSyntaxes.begin(),
                             {std::make_shared<StuckSyntax>(), std::make_shared<StuckSyntax>(),
                              std::make_shared<StuckSyntax>()});
    try {
        parseMarkdownLines(doc, QStringLiteral("text"));
        FAIL() << "no error";
    } catch (const MarkdownParseError &e) {
        EXPECT_STREQ(e.what(), "BlockParser.parseLines is not advancing");
    }
}

// A syntax that never matches; it may start at any line.
class NeverSyntax final : public BlockSyntax {
public:
    NeverSyntax() : BlockSyntax(Kind::HtmlBlock) {}
    bool patternMatches(QStringView) const override { return false; }
    NodePtr parse(BlockParser &) const override { return nullptr; }
};

// The syntaxes are picked by the lead character of a line, and past 64 syntaxes every one is
// tried in order: both give the same trees.
TEST(BlockRobustness, ExtraSyntaxesChangeNoTree)
{
    const QString text = QStringLiteral(
        "# h\n\ntext\n===\n\n- a\n  > q\n1. b\n\n```c\nx\n```\n\n    code\n\n| a | b |\n|---|:-:|\n| c | d |\n\n"
        "<div>\nraw\n</div>\n\n[r]: /u\n[^n]: note\n\n***\n  \tlazy\n");
    ParseDocument plain = initParseDocument(gfmExtensionSet());
    // Ranges are printed too, so the extra syntaxes may not shift any line numbers either.
    const std::string expected = test::printTree(parseMarkdownLines(plain, text, true), true);
    // 70 passes the limit of 64 by itself, whatever the number of built-in syntaxes.
    for (const int extra : {3, 70}) {
        ParseDocument doc = initParseDocument(gfmExtensionSet());
        for (int k = 0; k < extra; ++k)
            doc.blockSyntaxes.insert(doc.blockSyntaxes.begin() + 1, std::make_shared<NeverSyntax>());
        EXPECT_EQ(test::printTree(parseMarkdownLines(doc, text, true), true), expected) << extra;
    }
}

// Looking past the last line is an ordinary case and gives nullptr, while a negative offset is a
// caller's error and throws.
TEST(BlockRobustness, PeekRejectsNegativeOffsets)
{
    ParseDocument doc = initParseDocument(gfmExtensionSet());
    const auto lines = splitSourceLines(QStringLiteral("a\nb"));
    BlockParser parser(lines, doc);
    EXPECT_EQ(parser.peek(1)->content, u"b");
    EXPECT_EQ(parser.peek(2), nullptr);
    try {
        parser.peek(-1);
        FAIL() << "no error";
    } catch (const std::invalid_argument &e) {
        EXPECT_STREQ(e.what(), "Invalid linesAhead: -1; must be >= 0.");
    }
}

// Follows the first child at each level and counts quotes and lists. An li is passed through
// without counting, so ul(li(ul(li(...)))) has depth 2. It stops at any other node, and it loops
// instead of recursing because the trees may be very deep.
int nestingDepth(const NodeList &nodes)
{
    int depth = 0;
    const NodeList *level = &nodes;
    while (!level->empty()) {
        const ElementNode *el = level->front()->asElement();
        if (!el || !el->children || (el->tag != u"blockquote" && el->tag != u"ul" && el->tag != u"li"))
            break;
        if (el->tag != u"li")
            ++depth;
        level = &*el->children;
    }
    return depth;
}

TEST(BlockRobustness, DeepNestingIsCappedAndKeepsTheText)
{
    const int n = 20000;
    {
        ParseDocument doc = initParseDocument(gfmExtensionSet());
        const NodeList nodes = parseMarkdownLines(doc, QStringLiteral("> ").repeated(n) + u'a');
        EXPECT_EQ(nestingDepth(nodes), kMaxBlockNesting);
    }
    {
        ParseDocument doc = initParseDocument(gfmExtensionSet());
        // The run of blank lines after the text makes the parser handle them with all the nested
        // lists still open.
        const QString text = QStringLiteral("- ").repeated(n) + u'x' + QString(n, u'\n');
        const NodeList nodes = parseMarkdownLines(doc, text);
        EXPECT_EQ(nestingDepth(nodes), kMaxBlockNesting);
    }
    {
        ParseDocument doc = initParseDocument(gfmExtensionSet());
        QString text;
        // Each quote is indented one column further than the last, up to 299. Only the survival of
        // some output is checked.
        for (int i = 0; i < 300; ++i)
            text += QString(i, u' ') + QStringLiteral("> q\n");
        EXPECT_FALSE(parseMarkdownLines(doc, text).empty());
    }
    // Ordinary depths keep their tree.
    EXPECT_EQ(printBlocks(QStringLiteral("> > > a")), R"(blockquote(blockquote(blockquote(p(U"a")))))");
}

TEST(BlockRobustness, DeepTreesAreFreedWithoutRecursion)
{
    // Every element and the text at the bottom share their texts with these: once the tree is
    // gone, they are the only holders left.
    const QString tag = QString::fromLatin1("blockquote");
    // fromLatin1 allocates a reference-counted buffer. A QStringLiteral would point at static
    // data, whose isDetached() could not show when the last other holder is gone.
    const QString leaf = QString::fromLatin1("bottom");
    ASSERT_TRUE(tag.isDetached());
    auto root = makeElement(tag);
    ElementNode *tip = root.get();
    for (int i = 0; i < 200000; ++i) {
        auto child = makeElement(tag);
        // The raw pointer is taken before the move, since child is empty afterwards. The parent
        // then owns the node and keeps the pointer valid.
        ElementNode *next = child.get();
        tip->appendChild(std::move(child));
        tip = next;
    }
    tip->appendChild(makeText(leaf));
    // Proves that the nodes really share these buffers; otherwise the checks after the reset would
    // hold without anything being freed.
    ASSERT_FALSE(tag.isDetached());
    ASSERT_FALSE(leaf.isDetached());
    root.reset();
    EXPECT_TRUE(tag.isDetached());
    EXPECT_TRUE(leaf.isDetached());
}

// The document dies with the worker's lambda, so the nodes must not depend on it. join() makes the
// worker's writes visible here before the nodes are read.
TEST(BlockRobustness, TreesMadeOnOneThreadAreFreedOnAnother)
{
    const QString text = QStringLiteral("# h\n\n- a\n- b\n\n> q\n\n|x|y|\n|-|-|\n|1|2|\n").repeated(50);
    for (int round = 0; round < 20; ++round) {
        NodeList nodes;
        std::thread worker([&] {
            ParseDocument doc = initParseDocument(gfmExtensionSet());
            nodes = parseMarkdownLines(doc, text, true);
        });
        worker.join();
        // Each of the 50 repeats gives four top-level blocks: heading, list, quote and table.
        ASSERT_EQ(nodes.size(), 200u);
        nodes.clear();
        // Parsing again on this thread makes it allocate nodes right after freeing those of the
        // worker.
        ParseDocument doc = initParseDocument(gfmExtensionSet());
        EXPECT_EQ(parseMarkdownLines(doc, text, true).size(), 200u);
    }
}

// The counts are of top-level nodes, so each long run must stay one block. arg(0) is applied
// before the repetition, so the definition row holds 20000 copies of "[l0]: /u" and leaves no node
// at all.
TEST(BlockRobustness, LongRunsParseWhole)
{
    const struct {
        QString text;
        std::size_t nodes;
    } cases[] = {
        {QStringLiteral("    a") + QStringLiteral("\n").repeated(50000) + QStringLiteral("    b"), 1},
        {QStringLiteral("[l%1]: /u\n").repeated(1).arg(0).repeated(20000), 0},
        {QStringLiteral("| --- ").repeated(2000) + QStringLiteral(" oops"), 1},
        {u'#' + QString(20000, u' ') + u'x', 1},
        {QStringLiteral("<div>\n") + QStringLiteral("x\n").repeated(20000), 1},
        {QStringLiteral("a|b\n-|-\n") + QStringLiteral("c|d\n").repeated(20000), 1},
    };
    for (const auto &c : cases) {
        ParseDocument doc = initParseDocument(gfmExtensionSet());
        EXPECT_EQ(parseMarkdownLines(doc, c.text, true).size(), c.nodes) << c.text.left(20).toStdString();
    }
}

TEST(BlockRobustness, RandomLineSoupNeverFails)
{
    const char *fragments[] = {
        "a", "[a] | b", "|-|", "-|-", "| --- |", "[a]: /u", "[a]:", "'t'", "> q", ">", "- x", "-", "1. y", "2) z",
        "* [ ] t", "```", "~~~ js", "    code", "\tcode", "# h", "===", "---", "***", "<div>", "<!--", "-->",
        "<span>", "[^f]: n", "    more", "", " ", "\\|", "a\\", "<?", "?>", "]]>", "<![CDATA[",
    };
    const int count = int(sizeof(fragments) / sizeof(fragments[0]));
    // The fixed seed gives the same texts on every run, so a failure can be reproduced.
    QRandomGenerator rng(1234);
    for (int round = 0; round < 3000; ++round) {
        QString text;
        const int lines = 1 + int(rng.bounded(12));
        for (int i = 0; i < lines; ++i) {
            // Indents run from 0 to 4 spaces, which reaches both sides of the four-column limit
            // for code.
            text += QString(int(rng.bounded(5)), u' ');
            text += QString::fromUtf8(fragments[rng.bounded(count)]);
            text += u'\n';
        }
        ParseDocument doc = initParseDocument(gfmExtensionSet());
        EXPECT_NO_THROW(parseMarkdownLines(doc, text, true)) << text.toStdString();
        // The same document is used again, so this parse also meets the definitions stored by the
        // first.
        EXPECT_NO_THROW(parseMarkdownLines(doc, text, false)) << text.toStdString();
    }
}

} // namespace
} // namespace brevane
