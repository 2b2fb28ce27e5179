// The preview's tag table: every tag reads back from its text, every node of a render tree
// carries the entry of its text tag, and the packed form keeps both, unknown tags included.
#include <gtest/gtest.h>

#include "preview_test_support.h"

#include <functional>
#include <set>

namespace brevane {
namespace {

using namespace test;

TEST(PreviewTags, TheTableReadsBackAndUnknownTagsAreOther)
{
    for (int i = 1; i <= int(RenderTag::Body); ++i) {
        const auto tag = RenderTag(i);
        const QString &text = renderTagText(tag);
        ASSERT_FALSE(text.isEmpty()) << i;
        EXPECT_EQ(renderTagOf(text), tag) << text.toStdString();
    }
    for (const char *other : {"", "kbd", "P", "Li", "body ", "h7"})
        EXPECT_EQ(renderTagOf(QString::fromLatin1(other)), RenderTag::Other) << other;
    EXPECT_TRUE(renderTagText(RenderTag::Other).isEmpty());
}

// Walks two trees side by side: the same tags, entries and texts.
void expectSameTags(const RenderNode &a, const RenderNode &b)
{
    EXPECT_EQ(a.tag, b.tag);
    EXPECT_EQ(a.tagId, b.tagId) << a.tag.toStdString();
    EXPECT_EQ(a.text, b.text);
    ASSERT_EQ(a.children.size(), b.children.size()) << a.tag.toStdString();
    for (std::size_t i = 0; i < a.children.size(); ++i)
        expectSameTags(*a.children[i], *b.children[i]);
}

TEST(PreviewTags, TreeNodesAndTheirPackedFormCarryTheEntryOfTheirTag)
{
    NodeList nodes = parseNote(QStringLiteral("# 标题\n\n- [x] 项 *斜* **粗** `码`\n- 二\n\n1. 一\n\n"
                                              "> 引[链](http://127.0.0.1/)\n\n| a | b |\n|--|--|\n| 1 |  |\n\n"
                                              "```cpp\nint x;\n```\n\n---\n\n行一  \n行二 ![图](p.png) ~~删~~\n"));
    // A tag the table does not know stays known by its text.
    NodeList inner;
    inner.push_back(makeText(QStringLiteral("键")));
    NodeList paragraph;
    paragraph.push_back(makeElement(QStringLiteral("kbd"), std::move(inner)));
    nodes.push_back(makeElement(QStringLiteral("p"), std::move(paragraph)));

    const StyleSheet styles = layStyleSheet(defaultStyleSheet(), noteStyleSheet());
    const PreviewTree tree = preparePreviewTree(styles, nodes);
    std::set<RenderTag> seen;
    const std::function<void(const RenderNode &)> check = [&](const RenderNode &n) {
        EXPECT_EQ(n.tagId, renderTagOf(n.tag)) << n.tag.toStdString();
        seen.insert(n.tagId);
        for (const auto &child : n.children)
            check(*child);
    };
    check(*tree.root);
    for (RenderTag tag : {RenderTag::Body, RenderTag::H1, RenderTag::Ul, RenderTag::Ol, RenderTag::Li,
                          RenderTag::Input, RenderTag::Em, RenderTag::Strong, RenderTag::Code, RenderTag::Blockquote,
                          RenderTag::A, RenderTag::Table, RenderTag::Tr, RenderTag::Td, RenderTag::Pre, RenderTag::Hr,
                          RenderTag::Br, RenderTag::Img, RenderTag::Del, RenderTag::Text, RenderTag::Other})
        EXPECT_TRUE(seen.count(tag)) << int(tag);

    const PreviewOutline outline = outlinePreviewTree(tree);
    ASSERT_EQ(outline.blocks.size(), tree.root->children.size());
    for (std::size_t i = 0; i < outline.blocks.size(); ++i) {
        const std::unique_ptr<RenderNode> unpacked = unpackRenderNode(outline.packed(i), styles);
        ASSERT_TRUE(unpacked);
        expectSameTags(*tree.root->children[i], *unpacked);
    }
}

// The attributes of a node but its source lines, which the packed form keeps beside it.
std::vector<std::pair<QString, QString>> shownAttributes(const RenderNode &n)
{
    std::vector<std::pair<QString, QString>> out;
    for (const auto &[name, value] : n.attributes) {
        if (name != u"range")
            out.emplace_back(name, value);
    }
    return out;
}

void expectSameNodes(const RenderNode &a, const RenderNode &b)
{
    EXPECT_EQ(a.tag, b.tag);
    EXPECT_EQ(a.text, b.text);
    EXPECT_EQ(shownAttributes(a), shownAttributes(b)) << a.tag.toStdString();
    ASSERT_EQ(a.children.size(), b.children.size()) << a.tag.toStdString();
    for (std::size_t i = 0; i < a.children.size(); ++i)
        expectSameNodes(*a.children[i], *b.children[i]);
}

// A long note fills several slabs, a table longer than a piece stays whole in a slab of its own,
// and an outline made from an earlier one copies the blocks it keeps: every block reads back as
// its render tree.
TEST(PreviewTags, PackedBlocksReadBackFromEverySlab)
{
    QString note;
    for (int i = 0; i < 6000; ++i)
        note += QStringLiteral("段落 %1 with a [link](https://e.com/%1 \"t%1\") and `code`\n\n").arg(i);
    note += QStringLiteral("| a | b |\n|:--|--:|\n");
    // Short of the length a table is cut at, large when packed.
    for (int i = 0; i < 1400; ++i)
        note += QStringLiteral("| 格 %1 | **%1** |\n").arg(i);
    note += QStringLiteral("\n结尾[^1]\n\n[^1]: 脚注\n");
    const StyleSheet styles = layStyleSheet(defaultStyleSheet(), noteStyleSheet());
    const PreviewOutline first = outlineParsedNote(styles, parseNote(note));
    const QString edited = note + QStringLiteral("\n又一段\n");
    const PreviewOutline second = outlineParsedNote(styles, parseNote(edited), &first);
    EXPECT_GT(first.slabs.size(), 3u);
    for (const auto &[outline, text] : {std::pair{&first, note}, std::pair{&second, edited}}) {
        const PreviewTree tree = preparePreviewTree(styles, parseNote(text));
        ASSERT_EQ(outline->blocks.size(), tree.root->children.size());
        for (std::size_t i = 0; i < outline->blocks.size(); ++i) {
            SCOPED_TRACE(i);
            const std::unique_ptr<RenderNode> unpacked = unpackRenderNode(outline->packed(i), styles);
            ASSERT_TRUE(unpacked);
            expectSameNodes(*tree.root->children[i], *unpacked);
            if (HasFatalFailure() || HasNonfatalFailure())
                break;
        }
        EXPECT_TRUE(outline->anchors.contains(QStringLiteral("fn-1")));
    }
}

} // namespace
} // namespace brevane
