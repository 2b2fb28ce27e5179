/*
 * Covers links and images, from the bracket pair through target and title to the finished
 * attributes. Inline targets are read from the text itself, whereas references are looked up by
 * normalised label among the document's definitions. Whatever fails to form a link must come out
 * as its literal text. The last tests pin down label keys and the length limit on their own.
 */
#include "inline_test_support.h"

#include "markdown/inline_links.h"
#include "markdown/labels.h"

#include <gtest/gtest.h>

namespace brevane {
namespace {

using test::TreeCase;

TEST(InlineLinks, InlineTargetsAndImages)
{
    // Links do not nest: in [a [b](c) d](e) the inner one wins and the outer brackets become text.
    // Images may nest, and their alt is the flattened text, giving "a b d". Brackets bind tighter
    // than emphasis, so *[a*](b) leaves both stars as text. A link target is percent-encoded, but
    // an image src is kept as written, including &amp; and é.
    const TreeCase cases[] = {
        {R"([a](b "t"))", R"x(a{href=b,title=t}("a"))x"},
        {R"([a](b 't' ))", R"x(a{href=b,title=t}("a"))x"},
        {R"([a](b (t)))", R"x(a{href=b,title=t}("a"))x"},
        {R"([a](  b  ))", R"x(a{href=b}("a"))x"},
        {R"([a](<b c>))", R"x(a{href=b%20c}("a"))x"},
        {R"([a](<b\>c>))", R"x(a{href=b%3Ec}("a"))x"},
        {R"([a](b(c)d))", R"x(a{href=b(c)d}("a"))x"},
        {R"([a](b\)c))", R"x(a{href=b)c}("a"))x"},
        {R"([a](b)c))", R"x(a{href=b}("a") "c)")x"},
        {R"([a]())", R"x(a{href=}("a"))x"},
        // A break inside open parentheses: the target goes on after the ")" that follows it.
        {R"([a](b(c )d))", R"x(a{href=b(cd}("a"))x"},
        {R"([a](b(c "t")d))", R"x(a{href=b(cd}("a"))x"},
        {R"([a](b(c )d)", R"x("[a](b(c )d")x"},
        {R"([a](b(c )d (e) ))", R"x(a{href=b(cd,title=e}("a"))x"},
        {R"([a](<>))", R"x(a{href=}("a"))x"},
        {R"([*a*](b))", R"x(a{href=b}(em("a")))x"},
        {R"(*[a*](b))", R"x("*" a{href=b}("a*"))x"},
        {R"([a [b](c) d](e))", R"x("[a " a{href=c}("b") " d](e)")x"},
        {R"([[a](b)](c))", R"x("[" a{href=b}("a") "](c)")x"},
        {R"(![x](y "t"))", R"x(img{src=y,alt=x,title=t})x"},
        {R"(![a ![b](c) d](e))", R"x(img{src=e,alt=a b d})x"},
        {R"(![*a* `b`](c))", R"x(img{src=c,alt=a b})x"},
        {R"([![i](s)](h))", R"x(a{href=h}(img{src=s,alt=i}))x"},
        {R"(![a](b\c&amp;é))", R"x(img{src=b\c&amp;é,alt=a})x"},
        // Titles are decoded, then escaped for an attribute.
        {R"([l](/u "x &amp; &quot;y\"z"))", R"x(a{href=/u,title=x &amp; &quot;y&quot;z}("l"))x"},
        // Not links: the brackets stay text.
        {R"([a](b)", R"x("[a](b")x"},
        {R"([a](<b)", R"x("[a](<b")x"},
        {R"([a](<b>x))", R"x("[a](<b>x)")x"},
        {R"([a](b "t" x))", R"x("[a](b \"t\" x)")x"},
        {R"([a] [b])", R"x("[a] [b]")x"},
        {"]", R"x("]")x"},
        {R"(\[a](b))", R"x("[a](b)")x"},
    };
    test::expectInlineTrees(cases);
}

TEST(InlineLinks, HrefsArePercentEncodedKeepingValidEscapes)
{
    // A percent sign survives when two hex digits follow it. Otherwise it is encoded itself, so
    // %zz becomes %25zz and 100% becomes 100%25. Entities are decoded before encoding, and other
    // characters are written as their UTF-8 bytes, four for the emoji.
    const TreeCase cases[] = {
        {R"([a](%2F%3F%26%20%zz%C3%A9é))", R"x(a{href=%2F%3F%26%20%25zz%C3%A9%C3%A9}("a"))x"},
        {R"([a](/login?next=https%3A%2F%2Fa.com%2F%3Fx%3D1%26y%3D2))",
         R"x(a{href=/login?next=https%3A%2F%2Fa.com%2F%3Fx%3D1%26y%3D2}("a"))x"},
        {R"([a](/a&amp;b "x"))", R"x(a{href=/a&b,title=x}("a"))x"},
        {R"([a](\"q\"{}|^))", R"x(a{href=%22q%22%7B%7D%7C%5E}("a"))x"},
        {R"([a](100%))", R"x(a{href=100%25}("a"))x"},
        {R"([a](😀))", R"x(a{href=%F0%9F%98%80}("a"))x"},
    };
    test::expectInlineTrees(cases);
}

TEST(InlineLinks, ReferencesResolveThroughNormalisedLabels)
{
    // These need a full parse, since the definition is a block of its own and comes after its use.
    // Normalising affects the lookup alone: the link text keeps its double space in "Foo  bar". A
    // blank second label does not fall back to the first.
    const TreeCase cases[] = {
        {"[foo]\n\n[foo]: /f \"T\"", R"x(p(a{href=/f,title=T}("foo")))x"},
        {"[foo][]\n\n[foo]: /f", R"x(p(a{href=/f}("foo")))x"},
        {"[x][foo]\n\n[foo]: /f", R"x(p(a{href=/f}("x")))x"},
        {"[Foo  bar]\n\n[foo bar]: /url", R"x(p(a{href=/url}("Foo  bar")))x"},
        {"[ẞ]\n\n[SS]: /ss", R"x(p(a{href=/ss}("ẞ")))x"},
        {"![img][r]\n\n[r]: <a b\\c>", R"x(p(img{src=a b\c,alt=img}))x"},
        {"[x][ ]\n\n[foo]: /f", R"x(p("[x][ ]"))x"},
        {"[nope]", R"x(p("[nope]"))x"},
        {"[x][nope]", R"x(p("[x][nope]"))x"},
    };
    test::expectFullTrees(cases);
}

TEST(InlineLinks, LabelNormalisation)
{
    // Keys are trimmed, inner white space shrinks to one space, and case folding may lengthen the
    // text: ẞ becomes ss. A capital sigma at the end of a word gives σ, not the final form.
    const struct {
        const char16_t *label;
        const char16_t *key;
    } cases[] = {
        {u"  Foo \t\n Bar  ", u"foo bar"},
        {u"ẞ", u"ss"},
        {u"İ", u"i\u0307"},
        {u"ΑΣ", u"ασ"},
        {u"\uFEFFx\u3000", u"x"},
        {u"", u""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(normalizeLabel(QString::fromUtf16(c.label)), QString::fromUtf16(c.key));
    EXPECT_TRUE(isLabelWithinLimit(QString(999, u'a')));
    EXPECT_FALSE(isLabelWithinLimit(QString(1000, u'a')));
    // An escaped pair counts as one, so these 1998 characters are still within the limit of 999.
    EXPECT_TRUE(isLabelWithinLimit(QStringLiteral("\\]").repeated(999)));
}

TEST(InlineLinks, LabelsBeyondTheLimitNeverMatch)
{
    const QString label = QString(1000, u'a');
    ParseDocument doc = test::inlineTestDocument();
    // The definition is put in directly under the key that a lookup would use. The label would
    // therefore resolve if the reader did not refuse it for its length.
    doc.linkReferences.insert(normalizeLabel(label), LinkReference{QStringLiteral("/x"), std::nullopt});
    InlineReader reader(QStringLiteral("[") + label + QStringLiteral("]"), doc);
    const NodeList nodes = reader.parse();
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_TRUE(nodes[0]->isText());
}

} // namespace
} // namespace brevane
