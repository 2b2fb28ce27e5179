/*
 * Covers the inline rules that produce leaves: bare and angle-bracketed addresses, code spans,
 * escapes, line breaks, entities, emoji and inline HTML. It also checks that the shortcut for
 * plain text agrees with the full reader, and that a syntax supplied from outside can take part in
 * the same pass. Most tests compare printed trees; the trailing cut of an address is tested
 * directly.
 */
#include "inline_test_support.h"

#include "markdown/inline_autolinks.h"

#include <gtest/gtest.h>

namespace brevane {
namespace {

using test::TreeCase;

TEST(InlineLeaves, BareAddresses)
{
    const TreeCase cases[] = {
        {"foo http://example.com.", R"x("foo " a{href=http://example.com}("http://example.com") ".")x"},
        {"www.example.com", R"x(a{href=http://www.example.com}("www.example.com"))x"},
        {"Www.example.com", R"x(a{href=Www.example.com}("Www.example.com"))x"},
        {"(www.a.com/b)", R"x("(" a{href=http://www.a.com/b}("www.a.com/b") ")")x"},
        {"x http://a.b/c(d))", R"x("x " a{href=http://a.b/c(d)}("http://a.b/c(d)") ")")x"},
        {"x http://a.b/c))", R"x("x " a{href=http://a.b/c}("http://a.b/c") "))")x"},
        {"see www.a.com/x&amp;", R"x("see " a{href=http://www.a.com/x}("www.a.com/x") "&")x"},
        {"see www.a.com/x&AMP;", R"x("see " a{href=http://www.a.com/x&AMP;}("www.a.com/x&AMP;"))x"},
        {"*www.a.com*", R"x(em(a{href=http://www.a.com}("www.a.com")))x"},
        {"awww.a.com", R"x("awww.a.com")x"},
        {"www.a", R"x("www.a")x"},
        {"https://a.b/%20é", R"x(a{href=https://a.b/%20%C3%A9}("https://a.b/%20é"))x"},
        {"a@b.com", R"x(a{href=mailto:a@b.com}("a@b.com"))x"},
        {"x a.b+c@d.e.f.", R"x("x " a{href=mailto:a.b+c@d.e.f}("a.b+c@d.e.f") ".")x"},
        {"a@b.com_", R"x("a@b.com_")x"},
        {"a@b.com-", R"x("a@b.com-")x"},
        {"a@b", R"x("a@b")x"},
    };
    test::expectInlineTrees(cases);
}

TEST(InlineLeaves, AngleAutolinksCodeSpansEscapesAndBreaks)
{
    // A code span drops one space from both ends unless it holds nothing but spaces, and it closes
    // at a run of the same length, so `a``b` is one span. A backslash before a letter stays. Two
    // spaces before a line end make a br; a single one is removed.
    const TreeCase cases[] = {
        {"<a@b.c> <http://x.y/z>", R"x(a{href=mailto:a@b.c}("a@b.c") " " a{href=http://x.y/z}("http://x.y/z"))x"},
        {"<irc://x y>", R"x("<irc://x y>")x"},
        {"<a:b>", R"x("<a:b>")x"},
        {"` a `", R"x(code("a"))x"},
        {"`  `", R"x(code("  "))x"},
        {"`a\nb`", R"x(code("a b"))x"},
        {"`` a`b ``", R"x(code("a`b"))x"},
        {"``a`", R"x("``a`")x"},
        {"`a``b`", R"x(code("a``b"))x"},
        {"`*a*`", R"x(code("*a*"))x"},
        {"\\*a\\* \\x \\\\", R"x("*a* \\x \\")x"},
        {"a  \nb", R"x("a" br "b")x"},
        {"a\\\nb", R"x("a" br "b")x"},
        {"a \nb", R"x("a\nb")x"},
        {"a\nb", R"x("a\nb")x"},
    };
    test::expectInlineTrees(cases);
}

TEST(InlineLeaves, EntitiesEmojiAndInlineHtml)
{
    // A failed shortcode does not use up its closing colon: in :qq:+1: the second colon goes on to
    // open :+1:. HTML constructs are taken whole, so stars inside a comment or an attribute are
    // not emphasis, but in the unclosed <a *b* they are.
    const TreeCase cases[] = {
        {"&copy; &Nosuch; &amp", R"x("© &Nosuch; &amp")x"},
        {"&#0; &#x110000; &#xD800; &#65;", "\"\xEF\xBF\xBD \xEF\xBF\xBD \xEF\xBF\xBD A\""},
        {"`x`&amp;", R"x(code("x") "&amp;")x"},  // no reference right after a backquote
        {":+1: :nosuch: :qq:+1:", R"x("👍 :nosuch: :qq👍")x"},
        {"a:artist:b", "\"a\xF0\x9F\xA7\x91\xEF\xB8\x8F\xE2\x80\x8D\xF0\x9F\x8E\xA8" "b\""},
        {":Smile:", R"x(":Smile:")x"},
        {"<span class=\"x\">*a*</span>", R"x("<span class=\"x\">" em("a") "</span>")x"},
        {"*a <!-- *b* --> c*", R"x(em("a <!-- *b* --> c"))x"},
        {"<a href='*x*'>", R"x("<a href='*x*'>")x"},
        {"<? *a* ?> <!DOCTYPE *b*> <![CDATA[*c*]]>", R"x("<? *a* ?> <!DOCTYPE *b*> <![CDATA[*c*]]>")x"},
        {"<!--a-b-c--> *x*", R"x("<!--a-b-c--> " em("x"))x"},
        {"<a *b*", R"x("<a " em("b"))x"},
    };
    test::expectInlineTrees(cases);
}

// The inline pass reads a text in which no rule can match as one text node without a reader;
// each of these holds something a rule needs, and must come out as the reader gives it.
TEST(InlineLeaves, PassShortcutLeavesEveryRuleItsText)
{
    const char *const texts[] = {
        "plain words and 中文 text", "see www.a.com", "mail a@b.com", "go http://a.b now", "a  \nb",
        "a\nb", "a]b", "ab :smile: cd", "x ==y== z", "a b 3", "tab\there",
    };
    for (const char *text : texts) {
        const QString input = QString::fromUtf8(text);
        // The expected tree is built from the reader's own output, so this proves that both paths
        // agree, not that either result is right. Texts that contain a new rule's trigger belong
        // in the list above.
        EXPECT_EQ(test::parseFull(input), "p(" + test::parseInline(input) + ")") << text;
    }
}

TEST(InlineLeaves, TrailingCutOfBareAddresses)
{
    // The result is the number of characters to keep. a.b/c)) has seven and keeps 5, while
    // a.b/(c)) keeps 7 of its 8 because one parenthesis has a partner.
    const struct {
        const char *address;
        qsizetype keep;
    } cases[] = {
        {"a.b/c", 5}, {"a.b/c)", 5}, {"a.b/c))", 5}, {"a.b/(c)", 7}, {"a.b/(c))", 7},
        {"a.b/x&amp;", 5}, {"a.b/x&AMP;", 10}, {"a.b/x;", 6}, {"a.b/&;", 6},
    };
    for (const auto &c : cases)
        EXPECT_EQ(trailingCut(QString::fromUtf8(c.address)), c.keep) << c.address;
}

// An extra syntax as the preview adds it: "==word==" becomes a "mark" element.
class MarkLikeSyntax final : public InlineRule {
public:
    // The base class is given the character this rule starts with; tryAt relies on it and checks
    // from the second character on.
    MarkLikeSyntax() : InlineRule(u'=') {}
    // Returning false must leave the reader untouched, so every check comes before the first
    // change to it.
    bool tryAt(InlineReader &reader) const override
    {
        const QString &src = reader.source();
        const qsizetype pos = reader.pos();
        if (reader.charAt(pos + 1) != u'=')
            return false;
        // For ==a== at 0 the scan starts at 2 and stops at 3, the text is one character long and 5
        // are taken. In == a == it stops at once on the space, leaving nothing between the
        // markers, so there is no match.
        qsizetype i = pos + 2;
        while (i < src.size() && src.at(i) != u'=' && !isJsSpace(src.at(i).unicode()))
            ++i;
        if (i == pos + 2 || reader.charAt(i) != u'=' || reader.charAt(i + 1) != u'=')
            return false;
        // Text gathered so far has to be put out first, or it would land after the new element.
        reader.flushText();
        // The content goes in as plain text and is never parsed, so *a* keeps its stars inside the
        // mark.
        reader.addNode(textElement(QStringLiteral("mark"), src.mid(pos + 2, i - pos - 2)));
        reader.takeMatched(i + 2 - pos);
        return true;
    }
};

TEST(InlineLeaves, ExtraSyntaxesRunBeforeTheBuiltInRules)
{
    // One const instance serves all the documents below, so the rule may not keep state between
    // calls.
    const auto mark = std::make_shared<const MarkLikeSyntax>();
    const TreeCase cases[] = {
        {"==a==", R"x(mark("a"))x"},
        {"x ==*a*== y", R"x("x " mark("*a*") " y")x"},
        {"== a ==", R"x("== a ==")x"},
        {"==a b==", R"x("==a b==")x"},
        {":+1:==b==", R"x("👍" mark("b"))x"},
    };
    for (const TreeCase &c : cases) {
        ParseDocument doc = initParseDocument(gfmExtensionSet(), {emojiShortcodeSyntax(), mark});
        EXPECT_EQ(test::printTree(parseMarkdownLines(doc, QString::fromUtf8(c.input))),
                  std::string("p(") + c.tree + ")")
            << c.input;
    }
    // The editor's document parses blocks only: the syntax never runs there.
    ParseDocument blocks = initParseDocument(gfmExtensionSet(), {emojiShortcodeSyntax(), mark});
    EXPECT_EQ(test::printTree(parseMarkdownLines(blocks, QStringLiteral("==a=="), true)), R"x(p(U"==a=="))x");
}

} // namespace
} // namespace brevane
