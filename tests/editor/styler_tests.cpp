// Inline rules, line tags and line splitting of the source pane's styling.
#include <gtest/gtest.h>

#include "editor/editor_styler.h"

#include <QString>

using namespace brevane;

namespace {

// The rule's style name stands in for its index here, so the tables stay valid when rules are
// reordered.
struct ExpectedRun {
    int start;
    int length;
    QString style; // empty: no rule
};

// Styles one line and turns each StyledRun into an ExpectedRun. A negative rule index becomes an
// empty style, so the rule table is never indexed with it.
std::vector<ExpectedRun> runsOf(const QString &line)
{
    static const HighlightRuleSet rules = HighlightRuleSet::markdownRules();
    std::vector<ExpectedRun> out;
    for (const StyledRun &r : styleLineRuns(rules, line))
        out.push_back({r.start, r.length, r.rule < 0 ? QString() : rules.rules()[std::size_t(r.rule)].styleName});
    return out;
}

// Only the stretches that a rule paints are listed, markers included: "a **b** c *d*" gives (2, 5)
// and (10, 3), and nothing for the text around them.
struct InlineCase {
    const char *line;
    std::vector<ExpectedRun> expected;
};

} // namespace

TEST(EditorStyler, InlineRulesPaintTheirMatches)
{
    const InlineCase cases[] = {
        {"**x**", {{0, 5, "bold"}}},
        {"__x__", {{0, 5, "bold"}}},
        {"***x***", {{0, 7, "bold&italic"}}},
        {"*x*", {{0, 3, "italic"}}},
        {"_x_", {{0, 3, "italic"}}},
        {"~~x~~", {{0, 5, "del"}}},
        {"a `code` b", {{2, 6, "code"}}},
        {"``", {}},
        {"==x==", {{0, 5, "mark"}}},
        {"==a b==", {}},
        {"[t](u)", {{0, 6, "a"}}},
        {"![t](u)", {{0, 7, "a"}}},
        {"mail <a@b.c> now", {{5, 7, "a"}}},
        {"<b>no at</b>", {}},
        {"a **b** c *d*", {{2, 5, "bold"}, {10, 3, "italic"}}},
        {"a*b", {}},
        {"plain text", {}},
        {"", {}},
    };
    for (const InlineCase &c : cases) {
        const std::vector<ExpectedRun> got = runsOf(QString::fromUtf8(c.line));
        // The loop below indexes c.expected by the size of got, so the sizes must agree first; a
        // mismatch ends the test here.
        ASSERT_EQ(got.size(), c.expected.size()) << c.line;
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].start, c.expected[i].start) << c.line;
            EXPECT_EQ(got[i].length, c.expected[i].length) << c.line;
            EXPECT_EQ(got[i].style, c.expected[i].style) << c.line;
        }
    }
}

// ruleForMatch gets the matched text and its line but no position, and returns an index into the
// rule list. The numbers 3 and 4 therefore pin the places of bold and italic in markdownRules().
TEST(EditorStyler, TieBreakIsByMatchedText)
{
    const HighlightRuleSet rules = HighlightRuleSet::markdownRules();
    // "*a*" is matched by the italic rule only; "**b**" by bold before italic.
    EXPECT_EQ(ruleForMatch(rules, u"*a*", u"*a* **b**"), 4);
    EXPECT_EQ(ruleForMatch(rules, u"**b**", u"*a* **b**"), 3);
    // A text that no rule matches by itself keeps the line style.
    EXPECT_EQ(ruleForMatch(rules, u"zzz", u"*a* zzz"), -1);
}

TEST(EditorStyler, LongLineStylesEveryMatch)
{
    QString line;
    const int repeats = 20000; // 120 KB
    for (int i = 0; i < repeats; ++i)
        line += QStringLiteral("**a** ");
    const std::vector<ExpectedRun> runs = runsOf(line);
    ASSERT_EQ(int(runs.size()), repeats);
    // Each repeat is six characters, so the last run starts at 19999 * 6 = 119994; the space after
    // it gives no run of its own.
    EXPECT_EQ(runs.back().start, (repeats - 1) * 6);
    for (const ExpectedRun &r : runs)
        ASSERT_EQ(r.style, QStringLiteral("bold"));
}

TEST(EditorStyler, StyleTable)
{
    const auto h1 = editorHighlightStyle(QStringLiteral("h6"));
    ASSERT_TRUE(h1);
    EXPECT_EQ(h1->color, 0xFF1C00CFu);
    EXPECT_EQ(h1->weight, 700);
    EXPECT_EQ(editorHighlightStyle(QStringLiteral("pre"))->family, QStringLiteral("Roboto"));
    EXPECT_EQ(editorHighlightStyle(QStringLiteral("code"))->background, 0x4D9E9E9Eu);
    EXPECT_EQ(editorHighlightStyle(QStringLiteral("mark"))->background, 0x4DFFEB3Bu);
    EXPECT_EQ(editorHighlightStyle(QStringLiteral("bold&italic"))->italic, true);
    EXPECT_FALSE(editorHighlightStyle(QStringLiteral("p")));

    // Merging keeps what the upper style leaves unset.
    const HighlightStyle merged = editorHighlightStyle(QStringLiteral("bold"))->mergedOver(*editorHighlightStyle(QStringLiteral("pre")));
    // Bold is the upper style: its colour wins over that of pre, while the family comes from pre
    // because bold sets none.
    EXPECT_EQ(merged.color, 0xFFAA0D91u);
    EXPECT_EQ(merged.weight, 700);
    EXPECT_EQ(merged.family, QStringLiteral("Roboto"));
}

// Texts and terminators alternate, so n line breaks give 2n + 1 parts, and joining the parts
// restores the text. A carriage return followed by a line feed counts as one break, which is why
// the last case has three breaks and seven parts, ending in an empty line.
TEST(EditorStyler, SplitLines)
{
    const struct {
        QString text;
        QStringList parts;
    } cases[] = {
        {QString(), {QString()}},
        {QStringLiteral("\r\n"), {QString(), QStringLiteral("\r\n"), QString()}},
        {QStringLiteral("a\rb"), {QStringLiteral("a"), QStringLiteral("\r"), QStringLiteral("b")}},
        {QStringLiteral("a\n\nb"), {QStringLiteral("a"), QStringLiteral("\n"), QString(), QStringLiteral("\n"), QStringLiteral("b")}},
        {QStringLiteral("a\r\r\nb\n"), {QStringLiteral("a"), QStringLiteral("\r"), QString(), QStringLiteral("\r\n"), QStringLiteral("b"), QStringLiteral("\n"), QString()}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(splitLines(c.text), c.parts) << c.text.toStdString();
}

namespace {

// A null range leaves the attribute out, while an empty one sets it to an empty string. The tests
// below depend on the difference: the first covers no line, the second is an error.
NodePtr element(const char *tag, const char *range)
{
    auto e = makeElement(QString::fromLatin1(tag));
    if (range)
        e->attributes.set(QStringLiteral("range"), QString::fromLatin1(range));
    return e;
}

} // namespace

TEST(EditorStyler, LineTagsFromBlockRanges)
{
    using T = LineTag;
    NodeList blocks;
    blocks.push_back(element("h1", "0,1"));
    blocks.push_back(makeText(QStringLiteral("<div>")));
    blocks.push_back(element("p", "2,3"));
    blocks.push_back(element("blockquote", nullptr)); // no range: covers nothing
    blocks.push_back(element("pre", "4,7"));
    blocks.push_back(element("hr", "7,9"));           // past the last line
    EXPECT_EQ(lineTagsFromBlocks(blocks, 8),
              (std::vector<T>{T::H1, T::None, T::Other, T::None, T::Pre, T::Pre, T::Pre, T::Hr}));

    // The first element covering a line wins.
    NodeList overlapping;
    overlapping.push_back(element("h2", "0,2"));
    overlapping.push_back(element("pre", "1,3"));
    EXPECT_EQ(lineTagsFromBlocks(overlapping, 3), (std::vector<T>{T::H2, T::H2, T::Pre}));

    EXPECT_EQ(lineTagName(T::Blockquote), QStringLiteral("blockquote"));
    EXPECT_EQ(lineTagName(T::Other), QString());
}

TEST(EditorStyler, MalformedRangeIsAnError)
{
    for (const char *range : {"1", "1,2,3", ""}) {
        NodeList blocks;
        blocks.push_back(element("p", range));
        try {
            lineTagsFromBlocks(blocks, 3);
            // Reached only when nothing was thrown; an exception of another type passes the
            // handler and fails the test by itself.
            ADD_FAILURE() << range;
        } catch (const RangeFormatError &e) {
            EXPECT_STREQ(e.what(), "Pattern matching error");
        }
    }
}
