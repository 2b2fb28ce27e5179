#include "inline_test_support.h"

#include <gtest/gtest.h>

namespace brevane {
namespace {

using test::TreeCase;

TEST(Footnotes, ReferencesAndTheTrailingSection)
{
    const TreeCase cases[] = {
        // Three references to one footnote: numbered ids and three back-links.
        {"a[^1] b[^1] c[^1]\n\n[^1]: note",
         R"x(p("a" sup{class=footnote-ref}(a{href=#fn-1,id=fnref-1}("1")) " b" sup{class=footnote-ref}(a{href=#fn-1,id=fnref-1-2}("1")) " c" sup{class=footnote-ref}(a{href=#fn-1,id=fnref-1-3}("1"))) )x"
         R"x(section{class=footnotes}(ol(li{id=fn-1}(p("note" " " a{href=#fnref-1,class=footnote-backref}("↩") " " )x"
         R"x(a{href=#fnref-1-2,class=footnote-backref}("↩" sup{class=footnote-ref}("2")) " " )x"
         R"x(a{href=#fnref-1-3,class=footnote-backref}("↩" sup{class=footnote-ref}("3")))))))x"},
        // Letter case does not matter; the number is the first-reference order.
        {"x[^B] y[^a]\n\n[^a]: A\n\n[^b]: B",
         R"x(p("x" sup{class=footnote-ref}(a{href=#fn-b,id=fnref-b}("1")) " y" sup{class=footnote-ref}(a{href=#fn-a,id=fnref-a}("2"))) )x"
         R"x(section{class=footnotes}(ol(li{id=fn-b}(p("B" " " a{href=#fnref-b,class=footnote-backref}("↩"))) )x"
         R"x(li{id=fn-a}(p("A" " " a{href=#fnref-a,class=footnote-backref}("↩"))))))x"},
        // An exclamation mark stays in front; the full form keeps its bracketed text.
        {"![^1] [t][^1]\n\n[^1]: n",
         R"x(p("!" sup{class=footnote-ref}(a{href=#fn-1,id=fnref-1}("1")) " [t]" sup{class=footnote-ref}(a{href=#fn-1,id=fnref-1-2}("1"))) )x"
         R"x(section{class=footnotes}(ol(li{id=fn-1}(p("n" " " a{href=#fnref-1,class=footnote-backref}("↩") " " )x"
         R"x(a{href=#fnref-1-2,class=footnote-backref}("↩" sup{class=footnote-ref}("2")))))))x"},
        // Undefined references stay text; unreferenced definitions are dropped.
        {"[^x] text", R"x(p("[^x] text"))x"},
        {"x\n\n[^1]: unused", R"x(p("x"))x"},
        // Labels are encoded as URI components in ids and links.
        {"a[^é x]\n\n[^é]: e", R"x(p("a[^é x]"))x"},
        {"a[^é]\n\n[^é]: e",
         R"x(p("a" sup{class=footnote-ref}(a{href=#fn-%C3%A9,id=fnref-%C3%A9}("1"))) )x"
         R"x(section{class=footnotes}(ol(li{id=fn-%C3%A9}(p("e" " " a{href=#fnref-%C3%A9,class=footnote-backref}("↩"))))))x"},
    };
    test::expectFullTrees(cases);
}

TEST(Footnotes, BlocksOnlyParseCountsNothing)
{
    ParseDocument doc = test::inlineTestDocument();
    EXPECT_EQ(test::printTree(parseMarkdownLines(doc, QStringLiteral("a[^1]\n\n[^1]: n"), true)), R"x(p(U"a[^1]"))x");
    EXPECT_TRUE(doc.footnoteReferences.isEmpty());
}

TEST(Footnotes, NumbersPersistAcrossParsesOfOneDocument)
{
    ParseDocument doc = test::inlineTestDocument();
    parseMarkdownLines(doc, QStringLiteral("a[^second]\n\n[^second]: s"));
    const std::string tree = test::printTree(parseMarkdownLines(doc, QStringLiteral("b[^first] c[^second]\n\n[^first]: f\n\n[^second]: s")));
    EXPECT_NE(tree.find(R"x(a{href=#fn-first,id=fnref-first}("2"))x"), std::string::npos) << tree;
    EXPECT_NE(tree.find(R"x(a{href=#fn-second,id=fnref-second}("1"))x"), std::string::npos) << tree;
    // Counts restart with every parse: one back-link each.
    EXPECT_EQ(tree.find("fnref-second-2"), std::string::npos) << tree;
    EXPECT_EQ(doc.footnoteReferences, (QStringList{QStringLiteral("second"), QStringLiteral("first")}));
}

} // namespace
} // namespace brevane
