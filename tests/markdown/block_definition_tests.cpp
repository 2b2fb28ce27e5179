/*
 * Checks definitions, which are stored beside the tree instead of showing up where they were
 * written. Link references end up in doc.linkReferences, keyed by normalised label. Footnotes
 * first become li items in the block pass, and finishFootnotes then uses the label counts and
 * reference order in the ParseDocument to build the closing section. Since that state lives in the
 * document and survives a parse, tests that need a clean start create a new one.
 */
#include "markdown/block_parser.h"
#include "markdown/footnotes.h"
#include "markdown/labels.h"
#include "markdown/parse.h"
#include "markdown/test_tree_printer.h"

#include <gtest/gtest.h>

namespace brevane {
namespace {

using test::printTree;

// One source text with the tree and the stored reference it must give. When label is nullptr,
// destination and title are not read.
struct DefinitionCase {
    const char *input;
    const char *blocks;      // what remains in the tree
    const char *label;       // normalised key, or nullptr when nothing is stored
    const char *destination;
    const char *title;       // nullptr: no title
};

// Where the junk stands decides what is lost. After a title on the same line it voids the whole
// definition, so everything stays a paragraph. When the title is on the next line, the definition
// ends before it: "[a]: /u" is stored and only "'title' junk" remains. A definition cannot
// interrupt a paragraph.
TEST(BlockDefinition, LinkReferenceDefinitions)
{
    const DefinitionCase cases[] = {
        {"[a]: /url", "", "a", "/url", nullptr},
        {"[a]: /url\n[a]", R"(p(U"[a]"))", "a", "/url", nullptr},
        {"[A b]: /u 'ti tle'", "", "a b", "/u", "ti tle"},
        {"[a]: /u \"t\"", "", "a", "/u", "t"},
        {"[a]: /u (t)", "", "a", "/u", "t"},
        {"[a]: /u 'title' junk", R"(p(U"[a]: /u 'title' junk"))", nullptr, nullptr, nullptr},
        {"[a]: /u junk", R"(p(U"[a]: /u junk"))", nullptr, nullptr, nullptr},
        {"[a]: /u\n'title' junk", R"(p(U"'title' junk"))", "a", "/u", nullptr},
        {"[a]: /u\n'unclosed\nmore", R"(p(U"'unclosed\nmore"))", "a", "/u", nullptr},
        {"[a]: /u\n'multi\nline'", "", "a", "/u", "multi\nline"},
        {"[w]: https://en.wikipedia.org/wiki/Foo_(bar)_baz", "", "w", "https://en.wikipedia.org/wiki/Foo_(bar)_baz",
         nullptr},
        {"[a]:\n/url", "", "a", "/url", nullptr},
        {"[a]: <my url>", "", "a", "my url", nullptr},
        {"[a]: <bad\n>", R"(p(U"[a]: <bad") blockquote())", nullptr, nullptr, nullptr},
        {"[\nfoo\n]: /u", "", "foo", "/u", nullptr},
        {"[ ]: /u", R"(p(U"[ ]: /u"))", nullptr, nullptr, nullptr},
        {"[a] /u", R"(p(U"[a] /u"))", nullptr, nullptr, nullptr},
        {"[a\\]b]: /u", "", "a\\]b", "/u", nullptr},
        {"[a]: /u\n# h", R"(h1(U"h"))", "a", "/u", nullptr},
        {"[ẞ]: /u", "", "ss", "/u", nullptr},
        {"   [a]: /u", "", "a", "/u", nullptr},
        {"para\n[a]: /u", R"(p(U"para\n[a]: /u"))", nullptr, nullptr, nullptr},
    };
    for (const DefinitionCase &c : cases) {
        // References pile up in the document, so each case needs its own; otherwise the check for
        // an empty store would see earlier cases.
        ParseDocument doc = initParseDocument(gfmExtensionSet());
        const QString input = QString::fromUtf8(c.input);
        EXPECT_EQ(printTree(parseMarkdownLines(doc, input, true)), c.blocks) << c.input;
        if (!c.label) {
            EXPECT_TRUE(doc.linkReferences.empty()) << c.input;
            continue;
        }
        const LinkReference *ref = doc.linkReferences.find(QString::fromUtf8(c.label));
        // A fatal check, because the lines below dereference ref.
        ASSERT_NE(ref, nullptr) << c.input;
        EXPECT_EQ(ref->destination, QString::fromUtf8(c.destination)) << c.input;
        // A missing title is an empty optional, which this keeps apart from a stored one.
        EXPECT_EQ(ref->title.has_value(), c.title != nullptr) << c.input;
        if (c.title && ref->title) {
            EXPECT_EQ(*ref->title, QString::fromUtf8(c.title)) << c.input;
        }
    }
}

// Whitespace at both ends is trimmed, including U+3000 and U+FEFF, and inner runs shrink to one
// space, though a no-break space inside is kept. Case folding can lengthen the key: U+1E9E becomes
// "ss" and U+0130 becomes i plus a combining dot.
TEST(BlockDefinition, LabelNormalisation)
{
    const struct {
        const char16_t *label;
        const char16_t *key;
    } cases[] = {
        {u"  Foo \n\t Bar  ", u"foo bar"},
        {u"\u3000x\uFEFF", u"x"},
        {u"\u1E9E", u"ss"},
        {u"\u0130", u"i\u0307"},
        {u"\u0391\u0393\u03A9", u"\u03B1\u03B3\u03C9"},
        {u"a\u00A0b", u"a\u00A0b"},
        {u"ABC", u"abc"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(normalizeLabel(QString::fromUtf16(c.label)), QString::fromUtf16(c.key));
}

// The same document is parsed into twice, so "/one" has to survive both a duplicate in its own
// text and one in a later text.
TEST(BlockDefinition, FirstDefinitionWinsAcrossParses)
{
    ParseDocument doc = initParseDocument(gfmExtensionSet());
    parseMarkdownLines(doc, QStringLiteral("[a]: /one\n[a]: /two\n[b]: /b\n[c]: /c"), true);
    parseMarkdownLines(doc, QStringLiteral("[a]: /three"), true);
    // Four definitions in the first text and one in the second leave three entries, as repeated
    // labels add none.
    ASSERT_EQ(doc.linkReferences.size(), 3);
    EXPECT_EQ(doc.linkReferences.find(QStringLiteral("a"))->destination, u"/one");
    // entries() keeps the order of definition, so index 2 is "c".
    EXPECT_EQ(doc.linkReferences.entries()[2].first, u"c");
}

// 999 characters is the longest label accepted. At 1000 nothing is stored and the line stays in
// the tree as a single node.
TEST(BlockDefinition, LabelLengthLimit)
{
    for (const int length : {999, 1000}) {
        ParseDocument doc = initParseDocument(gfmExtensionSet());
        const QString text = u'[' + QString(length, u'x') + QStringLiteral("]: /u");
        const NodeList nodes = parseMarkdownLines(doc, text, true);
        EXPECT_EQ(doc.linkReferences.size(), length <= 999 ? 1 : 0) << length;
        EXPECT_EQ(nodes.size(), length <= 999 ? 0u : 1u) << length;
    }
}

// Footnote items are taken out by the post-process, so these look at the block pass alone.
std::string blockPass(ParseDocument &doc, const QString &text, bool withRange = false)
{
    const auto lines = splitSourceLines(text);
    BlockParser parser(lines, doc);
    return printTree(parser.parseLines(), withRange);
}

// Text after a blank line belongs to the note only when indented by four spaces, while an
// unindented line right after it continues its paragraph. A label with a space in it makes no
// footnote. The id is percent-encoded UTF-8, so ü becomes %C3%BC.
TEST(BlockDefinition, FootnoteDefinitions)
{
    const struct {
        const char *input;
        const char *expected;
    } cases[] = {
        {"[^1]: note", R"(li{id=fn-1}(p(U"note")))"},
        {"[^1]: a\n\n    b", R"(li{id=fn-1}(p(U"a") p(U"b")))"},
        {"[^1]: a\n\nb", R"(li{id=fn-1}(p(U"a")) p(U"b"))"},
        {"[^1]: a\n# h", R"(li{id=fn-1}(p(U"a")) h1(U"h"))"},
        {"[^1]: a\nlazy", R"(li{id=fn-1}(p(U"a\nlazy")))"},
        {"[^1]: a\n[^2]: b", R"(li{id=fn-1}(p(U"a")) li{id=fn-2}(p(U"b")))"},
        {"[^é x]: a", ""},
        {"[^ü]:", R"(li{id=fn-%C3%BC}())"},
        {"para\n[^n]: a", R"(p(U"para") li{id=fn-n}(p(U"a")))"},
    };
    for (const auto &c : cases) {
        ParseDocument doc = initParseDocument(gfmExtensionSet());
        EXPECT_EQ(blockPass(doc, QString::fromUtf8(c.input)), c.expected) << c.input;
    }
}

TEST(BlockDefinition, FootnoteLabelsAndInnerRanges)
{
    ParseDocument doc = initParseDocument(gfmExtensionSet());
    // Any count other than 0 will do here, so that the reset at the end can be seen.
    doc.footnoteLabels[QStringLiteral("x")] = 5;
    EXPECT_EQ(blockPass(doc, QStringLiteral("text\n\n[^x]: a\n\n    b"), true),
              R"(p{range=0,1}(U"text") li{id=fn-x,range=2,5}(p{range=0,1}(U"a") p{range=2,3}(U"b")))");
    // Each block pass sets the count of every defined label back to 0.
    EXPECT_EQ(*doc.footnoteLabels.find(QStringLiteral("x")), 0);
}

TEST(BlockDefinition, FootnotePostProcess)
{
    ParseDocument doc = initParseDocument(gfmExtensionSet());
    const auto lines = splitSourceLines(QStringLiteral("[^b]: second\n[^a]: first\n[^c]: unused\n\ntext"));
    BlockParser parser(lines, doc);
    NodeList nodes = parser.parseLines();
    // These counts must be set after parseLines(), which puts them back to 0. "c" keeps its 0 and
    // is left out of the result.
    doc.footnoteLabels[QStringLiteral("a")] = 1;
    doc.footnoteLabels[QStringLiteral("b")] = 2;
    // The order of references decides the order of the notes, so "a" comes first although "b" is
    // defined first. The count of 2 gives "b" two back links, the second with the suffix -2 and a
    // visible number.
    doc.footnoteReferences = {QStringLiteral("a"), QStringLiteral("b")};
    const NodeList result = finishFootnotes(doc, std::move(nodes));
    EXPECT_EQ(printTree(result),
              R"(p(U"text") section{class=footnotes}(ol()"
              R"(li{id=fn-a}(p(U"first" " " a{href=#fnref-a,class=footnote-backref}("↩"))) )"
              R"(li{id=fn-b}(p(U"second" " " a{href=#fnref-b,class=footnote-backref}("↩") )"
              R"(" " a{href=#fnref-b-2,class=footnote-backref}("↩" sup{class=footnote-ref}("2")))))))");
}

// Both notes are kept, with the same id, but only the first gets the back links. Its count of 2
// gives two of them.
TEST(BlockDefinition, DuplicateFootnoteLabelsLinkBackOnce)
{
    ParseDocument doc = initParseDocument(gfmExtensionSet());
    const auto lines = splitSourceLines(QStringLiteral("[^a]: one\n\n[^a]: two"));
    BlockParser parser(lines, doc);
    NodeList nodes = parser.parseLines();
    doc.footnoteLabels[QStringLiteral("a")] = 2;
    doc.footnoteReferences = {QStringLiteral("a")};
    EXPECT_EQ(printTree(finishFootnotes(doc, std::move(nodes))),
              R"(section{class=footnotes}(ol(li{id=fn-a}(p(U"one" " " a{href=#fnref-a,class=footnote-backref}("↩") )"
              R"(" " a{href=#fnref-a-2,class=footnote-backref}("↩" sup{class=footnote-ref}("2")))) )"
              R"(li{id=fn-a}(p(U"two")))))");
}

// What the list ends with decides where the links go: loose text is wrapped in a p together with
// them, an empty list gets them bare, and after an hr nothing is added. A closing p takes them
// inside, as the post-process tests show.
TEST(BlockDefinition, BackrefsAfterTextAndEmptyItems)
{
    NodeList text;
    text.push_back(makeText(QStringLiteral("t")));
    appendBackrefs(text, QStringLiteral("k"), 1);
    EXPECT_EQ(printTree(text), R"(p("t" " " a{href=#fnref-k,class=footnote-backref}("↩")))");

    NodeList empty;
    appendBackrefs(empty, QStringLiteral("k"), 1);
    EXPECT_EQ(printTree(empty), R"(" " a{href=#fnref-k,class=footnote-backref}("↩"))");

    NodeList rule;
    rule.push_back(makeVoidElement(QStringLiteral("hr")));
    appendBackrefs(rule, QStringLiteral("k"), 1);
    EXPECT_EQ(printTree(rule), "hr");
}

// The note leaves the tree, yet its label stays registered in the document, and the reference in
// the paragraph remains raw text.
TEST(BlockDefinition, BlocksOnlyDropsFootnotes)
{
    ParseDocument doc = initParseDocument(gfmExtensionSet());
    const NodeList nodes = parseMarkdownLines(doc, QStringLiteral("a[^1]\n\n[^1]: note"), true);
    EXPECT_EQ(printTree(nodes), R"(p(U"a[^1]"))");
    EXPECT_TRUE(doc.footnoteLabels.contains(QStringLiteral("1")));
}

} // namespace
} // namespace brevane
