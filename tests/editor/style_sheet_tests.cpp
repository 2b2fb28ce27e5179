// The two preview style sheets, laying one over the other, and the cascade of text styles.
#include <gtest/gtest.h>

#include "editor/preview_renderer.h"
#include "editor/style_sheet.h"
#include "ui/kit/theme.h"

namespace brevane {
namespace {

// Pins literal values of the note sheet, so a deliberate change to the sheet has to be made here
// as well. Sizes written through scaled() are compared after the same scaling the test applies,
// while bare numbers such as the line height are taken as they are.
TEST(StyleSheets, NoteSheetValues)
{
    const StyleSheet &sheet = noteStyleSheet();
    const BlockStyle body = sheet.value(QStringLiteral("body"));
    EXPECT_EQ(body.text.color, greyShade(0.2));
    EXPECT_DOUBLE_EQ(*body.text.size, scaled(17));
    EXPECT_DOUBLE_EQ(*body.text.lineHeight, 1.71);
    EXPECT_EQ(body.text.weight, 400);

    // An empty optional is an expectation too: the entry must leave that side of the box unset,
    // which does not compare equal to margins of zero.
    struct Box {
        const char *tag;
        std::optional<QMarginsF> inset;
        std::optional<QMarginsF> margin;
    };
    // QMarginsF takes left, top, right, bottom, so the inset of "code" has room at the left, right
    // and bottom but none at the top. The blockquote's 16 is not passed through scaled().
    const Box boxes[] = {
        {"h1", QMarginsF(0, scaled(8), 0, scaled(8)), QMarginsF(0, 0, 0, scaled(10))},
        {"h4", QMarginsF(0, scaled(4), 0, scaled(4)), QMarginsF(0, 0, 0, scaled(10))},
        {"p", std::nullopt, QMarginsF(0, 0, 0, scaled(10))},
        {"td", QMarginsF(scaled(8), scaled(8), scaled(8), scaled(8)), std::nullopt},
        {"blockquote", QMarginsF(16, 0, 0, 0), QMarginsF(0, 0, 0, scaled(10))},
        {"code", QMarginsF(scaled(4), 0, scaled(4), scaled(2)), QMarginsF(0, 0, 0, scaled(2))},
        {"pre", QMarginsF(scaled(16), scaled(16), scaled(16), scaled(16)), QMarginsF(0, 0, 0, scaled(10))},
        {"hr", std::nullopt, QMarginsF(0, 0, 0, scaled(10))},
        {"em", std::nullopt, std::nullopt},
    };
    for (const Box &b : boxes) {
        SCOPED_TRACE(b.tag);
        const BlockStyle s = sheet.value(QString::fromLatin1(b.tag));
        EXPECT_EQ(s.inset, b.inset);
        EXPECT_EQ(s.margin, b.margin);
    }
    EXPECT_EQ(sheet.value(QStringLiteral("li")).kind, BlockStyle::Kind::ListItem);
    EXPECT_DOUBLE_EQ(sheet.value(QStringLiteral("li")).markerWidth, scaled(25));
    EXPECT_EQ(sheet.value(QStringLiteral("table")).kind, BlockStyle::Kind::Table);
    EXPECT_EQ(sheet.value(QStringLiteral("table")).tableBorder, (TableBorder{1, greyShade(0.8)}));
    // The two sheets must differ here: 2 in the note sheet, 3 in the default one.
    EXPECT_EQ(sheet.value(QStringLiteral("hr")).decoration->border->top, 2);
    EXPECT_EQ(defaultStyleSheet().value(QStringLiteral("hr")).decoration->border->top, 3);
    // The colours read as 0xAARRGGBB: alpha 0x99 is 153 of 255, so the row's grey is 60% opaque,
    // and 0x4D below is about 30%.
    EXPECT_EQ(sheet.value(QStringLiteral("tr")).decoration->background->rgba(), 0x99E6E6E6u);
    EXPECT_EQ(sheet.value(QStringLiteral("mark")).text.background->rgba(), 0x4DFFEB3Bu);
    EXPECT_EQ(sheet.value(QStringLiteral("a")).text.color->rgba(), 0xFF1A1AA6u);
    EXPECT_EQ(defaultStyleSheet().value(QStringLiteral("a")).text.color->rgba(), 0xFF1389FDu);
    EXPECT_EQ(sheet.value(QStringLiteral("pre")).text.families, QStringList{QStringLiteral("Roboto")});
    // Compares only the number of entries, not their names.
    EXPECT_EQ(sheet.keys().size(), defaultStyleSheet().keys().size());
    EXPECT_EQ(defaultStyleSheets().value(QStringLiteral("default")), defaultStyleSheet());
}

TEST(StyleSheets, LayingReplacesWholeEntries)
{
    StyleSheet over;
    BlockStyle p;
    p.text.italic = true;
    over.insert(QStringLiteral("p"), p);
    const StyleSheet merged = layStyleSheet(defaultStyleSheet(), over);
    EXPECT_EQ(merged.value(QStringLiteral("p")), p);   // the base margin is gone with it
    // A tag the upper sheet does not name keeps its base entry.
    EXPECT_EQ(merged.value(QStringLiteral("h1")), defaultStyleSheet().value(QStringLiteral("h1")));
}

// A chain body > … > tag with the sheet's entries, innermost last.
struct Chain {
    // Nodes point at their parents by raw pointer. Holding each on the heap keeps those addresses
    // valid while the vector grows and when the chain is returned.
    std::vector<std::unique_ptr<RenderNode>> nodes;
    const RenderNode &leaf() const { return *nodes.back(); }
};

Chain chain(const StyleSheet &sheet, std::initializer_list<const char *> tags)
{
    Chain c;
    RenderNode *parent = nullptr;
    for (const char *tag : tags) {
        auto node = std::make_unique<RenderNode>();
        node->tag = QString::fromLatin1(tag);
        node->style = styleEntry(sheet, node->tag);
        node->parent = parent;
        // Taken before the move below, which leaves node null.
        parent = node.get();
        c.nodes.push_back(std::move(node));
    }
    return c;
}

TEST(StyleSheets, TextStylesCascadeBoxesDoNot)
{
    const Chain noteH1 = chain(noteStyleSheet(), {"body", "h1", "text"});
    const BlockStyle h1 = resolveNodeStyle(noteH1.leaf());
    EXPECT_DOUBLE_EQ(*h1.text.size, scaled(24));
    // The same 1.71 that body carries, whereas the size of 24 differs from body's 17.
    EXPECT_DOUBLE_EQ(*h1.text.lineHeight, 1.71);
    EXPECT_EQ(h1.text.weight, 550);
    EXPECT_EQ(h1.text.color, greyShade(0.1));
    // The "h1" entry has an inset and a margin, yet its text child must get neither.
    EXPECT_FALSE(h1.hasBox());

    const Chain both = chain(defaultStyleSheet(), {"body", "p", "em", "strong", "text"});
    const BlockStyle s = resolveNodeStyle(both.leaf());
    EXPECT_TRUE(s.text.italic.value_or(false));
    EXPECT_EQ(s.text.weight, 600);

    // Indices into nodes follow this list: 0 is body, 2 is "p", 3 is "code" and 4 is the text
    // leaf.
    const Chain quoted = chain(noteStyleSheet(), {"body", "blockquote", "p", "code", "text"});
    const BlockStyle q = resolveNodeStyle(quoted.leaf());
    EXPECT_EQ(q.text.color, greyShade(0.5));
    EXPECT_DOUBLE_EQ(*q.text.lineHeight, 1.5);
    // The code box is the "code" node's own.
    EXPECT_TRUE(resolveNodeStyle(*quoted.nodes[3]).decoration);
    EXPECT_FALSE(resolveNodeStyle(*quoted.nodes[2]).decoration);
}

} // namespace
} // namespace brevane
