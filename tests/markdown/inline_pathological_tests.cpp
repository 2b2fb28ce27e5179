/*
 * Feeds the inline reader long repetitive texts, then short ones in which a remembered scan result
 * could mislead it. The first test guards the output of inputs that make scanners search again and
 * again for an end that never comes; the second checks that remembering an answer does not hide a
 * later match. No time is measured, so a return to quadratic work would show up as a slow run, not
 * as a failure.
 */
#include "inline_test_support.h"

#include <gtest/gtest.h>

#include <functional>

namespace brevane {
namespace {

// Inputs that once cost quadratic time: each must come out as the text it is.
TEST(InlinePathological, LongRunsStayOneTextNode)
{
    // Has to remain a compile-time constant: the lambdas below use it without capturing it.
    const int n = 4000;
    const struct {
        const char *name;
        std::function<QString()> make;
    } cases[] = {
        {"long word", [] { return QString(n * 5, u'a'); }},
        {"base64url blob", [] { return QStringLiteral("aZ09-_").repeated(n) + u'x'; }},
        {"dotted word", [] { return QStringLiteral("a.").repeated(n) + u'@'; }},
        {"open angle targets", [] { return QStringLiteral("[a](<b").repeated(n); }},
        {"open bare targets", [] { return QStringLiteral("[a](b").repeated(n); }},
        {"open titles", [] { return QStringLiteral("[ (](").repeated(n); }},
        {"far title", [] { return QStringLiteral("[a](b").repeated(n) + QStringLiteral(" (x"); }},
        {"breaks in open parentheses", [] { return QStringLiteral("[a](b(").repeated(n) + QStringLiteral(" )(").repeated(n); }},
        {"nested brackets", [] { return QString(n, u'[') + u'a' + QString(n, u']'); }},
        {"processing instructions", [] { return QStringLiteral("<?").repeated(n); }},
        {"open attribute quote", [] { return QStringLiteral("<a b=\"") + QStringLiteral("<a b=").repeated(n); }},
        {"schemes without end", [] { return QStringLiteral("<ab:").repeated(n); }},
        {"www after letters", [] { return QStringLiteral("www.a_b.www._").repeated(n) + u'x'; }},
        {"spaces", [] { return QString(n * 5, u' ') + u'x'; }},
        {"ampersands", [] { return QStringLiteral("&a").repeated(n); }},
        {"colons", [] { return QStringLiteral(":zzq").repeated(n); }},
    };
    for (const auto &c : cases) {
        const QString text = c.make();
        ParseDocument doc = test::inlineTestDocument();
        InlineReader reader(text, doc);
        const NodeList nodes = reader.parse();
        // The assertions stop the test here because the next lines read nodes[0] and its text.
        ASSERT_EQ(nodes.size(), 1u) << c.name;
        ASSERT_TRUE(nodes[0]->isText()) << c.name;
        // Comparing with the complete input shows that no character was lost or doubled while
        // failed attempts were given up.
        EXPECT_EQ(nodes[0]->asText()->text, text) << c.name;
    }
}

// The scanners remember earlier answers; later matches in the same text must not see stale ones.
TEST(InlinePathological, RememberedScansStayCorrect)
{
    const test::TreeCase cases[] = {
        {"a_b@c.de x_y@z.com", R"x(a{href=mailto:a_b@c.de}("a_b@c.de") " " a{href=mailto:x_y@z.com}("x_y@z.com"))x"},
        {"xa@b.c_ d@e.f", R"x("xa@b.c_ " a{href=mailto:d@e.f}("d@e.f"))x"},
        {"www.a.com www.b.org.", R"x(a{href=http://www.a.com}("www.a.com") " " a{href=http://www.b.org}("www.b.org") ".")x"},
        {"(www.a_b.c (www.d.e (www.f.gh", R"x("(www.a_b.c (www.d.e (" a{href=http://www.f.gh}("www.f.gh"))x"},
        {"`a` `b` ``c`` `d", R"x(code("a") " " code("b") " " code("c") " `d")x"},
        {"[a](b \"t\") [c](d \"u\") [e](f \"", R"x(a{href=b,title=t}("a") " " a{href=d,title=u}("c") " [e](f \"")x"},
        {"<? a ?> <? b\n?> <? c ?>", R"x("<? a ?> <? b\n?> <? c ?>")x"},
        {"a   b  \nc", R"x("a   b" br "c")x"},
    };
    test::expectInlineTrees(cases);
}

} // namespace
} // namespace brevane
