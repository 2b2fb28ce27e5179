// The preview taken up again after an edit: for a table of edits, the kept document brought to
// the new text equals a fresh rendering of that text, block by block, text and formats.
#include <gtest/gtest.h>

#include "preview_test_support.h"

#include <QDebug>
#include <QTextFrame>
#include <QTextTable>

#include <tuple>

using namespace brevane;

namespace {

using test::parseNote;

// A format's properties as text.
QString props(QMap<int, QVariant> properties)
{
    // Which table a cell belongs to is told by the table's place, not by its object number.
    properties.remove(QTextFormat::ObjectIndex);
    QString text;
    QDebug(&text) << properties;
    return text;
}

// Every block with its text, block format and runs; every frame with its format.
std::vector<QString> describe(const PreviewContent &content)
{
    std::vector<QString> lines;
    QTextDocument *doc = content.document.get();
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
        QString line = QStringLiteral("block %1 [%2] bf=%3 cf=%4").arg(b.blockNumber()).arg(b.text());
        line = line.arg(props(b.blockFormat().properties())).arg(props(b.charFormat().properties()));
        for (auto it = b.begin(); !it.atEnd(); ++it)
            line += QStringLiteral(" |%1 %2").arg(it.fragment().text()).arg(props(it.fragment().charFormat().properties()));
        if (QTextTable *table = QTextCursor(b).currentTable())
            line += QStringLiteral(" table %1x%2 %3").arg(table->rows()).arg(table->columns()).arg(props(table->format().properties()));
        lines.push_back(line);
    }
    lines.push_back(QStringLiteral("root %1").arg(props(doc->rootFrame()->frameFormat().properties())));
    for (const PreviewBox &box : content.boxes)
        lines.push_back(QStringLiteral("box %1-%2 %3 %4 %5 %6 %7 %8")
                            .arg(box.first.blockNumber())
                            .arg(box.last.blockNumber())
                            .arg(box.left)
                            .arg(box.right)
                            .arg(box.topOut)
                            .arg(box.bottomOut)
                            .arg(box.fixedHeight)
                            .arg(bool(box.startTable) + 2 * bool(box.endTable)));
    for (const PreviewMarker &m : content.markers)
        lines.push_back(QStringLiteral("marker %1 %2 %3").arg(m.block.blockNumber()).arg(m.left).arg(m.marker.text));
    for (const PreviewInlineBox &b : content.inlineBoxes)
        lines.push_back(QStringLiteral("inline %1-%2").arg(b.start).arg(b.end));
    return lines;
}

const QString kNote = QStringLiteral(
    "# 标题\n\n"
    "第一段，引用 [链接][ref] 与脚注[^a]。\n\n"
    "- 一\n- 二\n\n"
    "1. 甲\n2. 乙\n\n"
    "| 名 | 数 |\n|--|--|\n| 苹果 | 3 |\n\n"
    "```cpp\nint a = 1;\nint b = 2;\n```\n\n"
    "> 引用\n\n"
    "第二段\n"
    "第二段的第二行\n\n"
    "另一段有 `代码` 和脚注[^b]。\n\n"
    "[ref]: https://example.com/a\n"
    "[^a]: 脚注甲\n"
    "[^b]: 脚注乙\n");

struct Edit {
    const char *name;
    const char *from;
    const char *to;
    std::size_t mostWritten = 0;   ///< top-level blocks the update may write (0: any number)
};

// Top-level blocks of kNote: heading, paragraph, two lists, table, code, quote, two paragraphs,
// footnote section.
const Edit kEdits[] = {
    {"type into a paragraph", "第二段的第二行", "第二段的第二行，多了几个字", 1},
    {"type into the first paragraph", "第一段", "第一段，开头", 1},
    {"type into the last paragraph", "另一段有", "另一段里有", 1},
    {"type into the heading", "# 标题", "# 大标题", 1},
    {"type into the quote", "> 引用", "> 引用的话", 1},
    {"add a list item", "- 二\n", "- 二\n- 三\n", 1},
    {"add a numbered item", "2. 乙\n", "2. 乙\n3. 丙\n", 1},
    {"renumber a list", "1. 甲\n", "1. 零\n2. 甲\n", 1},
    {"add a paragraph in the middle", "> 引用\n", "> 引用\n\n新的一段\n", 1},
    {"delete a paragraph in the middle", "第二段\n第二段的第二行\n\n", "", 0},
    {"edit a link definition used above", "https://example.com/a", "https://example.com/b", 1},
    {"delete a footnote", "[^b]: 脚注乙\n", ""},
    {"delete a footnote reference", "和脚注[^b]", "和"},
    {"delete the first footnote reference", "与脚注[^a]", "与"},
    {"split a code fence", "int a = 1;\n", "int a = 1;\n```\n\n```\n"},
    {"open a code fence", "> 引用\n", "```\n> 引用\n"},
    {"join two paragraphs", "第二段的第二行\n\n另一段", "第二段的第二行\n另一段", 1},
    {"type into the list before the table", "2. 乙\n", "2. 乙乙\n", 1},
    // The table's top margin holds the spacing below the block before it: written again.
    {"the list before the table becomes a paragraph", "1. 甲\n2. 乙\n", "甲乙\n", 2},
    {"edit the table", "| 苹果 | 3 |", "| 苹果 | 4 |\n| 梨 | 5 |", 2},
    {"remove the table", "| 名 | 数 |\n|--|--|\n| 苹果 | 3 |\n\n", "", 1},
    {"add a table after the code", "> 引用\n", "| x |\n|--|\n| y |\n\n> 引用\n"},
    {"append at the end", "[^b]: 脚注乙\n", "[^b]: 脚注乙\n\n最后一段\n"},
    // The first block writes into the document's first block: the one after it is written again.
    {"a heading at the start", "# 标题\n", "## 新标题\n\n# 标题\n", 2},
    {"empty the note", nullptr, ""},
};

} // namespace

TEST(PreviewUpdate, EditsEqualAFreshRenderingBlockByBlock)
{
    for (const Edit &edit : kEdits) {
        SCOPED_TRACE(edit.name);
        QString after = kNote;
        if (edit.from) {
            ASSERT_TRUE(after.contains(QString::fromUtf8(edit.from)));
            after.replace(QString::fromUtf8(edit.from), QString::fromUtf8(edit.to));
        } else {
            after = QString::fromUtf8(edit.to);
        }
        PreviewRenderer renderer(PreviewOptions{}, layStyleSheet(defaultStyleSheet(), noteStyleSheet()));
        PreviewContent kept = renderer.renderDocument(parseNote(kNote));
        QTextDocument *document = kept.document.get();
        const std::size_t blocks = kept.marks.size();
        const std::optional<PreviewUpdate> update = renderer.updateDocument(kept, parseNote(after));
        ASSERT_TRUE(update);
        // The same document, edited; the blocks before the edit were kept.
        EXPECT_EQ(kept.document.get(), document);
        EXPECT_LE(update->from, blocks);
        if (edit.mostWritten > 0) {
            EXPECT_LE(update->to - update->from, edit.mostWritten) << "from " << update->from << " to " << update->to;
        }

        PreviewRenderer fresh(PreviewOptions{}, layStyleSheet(defaultStyleSheet(), noteStyleSheet()));
        const PreviewContent expected = fresh.renderDocument(parseNote(after));
        const std::vector<QString> got = describe(kept);
        const std::vector<QString> want = describe(expected);
        EXPECT_EQ(got.size(), want.size());
        for (std::size_t i = 0; i < std::min(got.size(), want.size()); ++i)
            EXPECT_EQ(got[i].toStdString(), want[i].toStdString()) << "line " << i;
        EXPECT_EQ(kept.document->toPlainText(), expected.document->toPlainText());
        // Taken up again, the result takes another edit back to the first text (an empty
        // document has no block to take up from: it is rendered afresh).
        if (!renderer.updateDocument(kept, parseNote(kNote))) {
            EXPECT_TRUE(after.isEmpty());
            kept = renderer.renderDocument(parseNote(kNote));
        }
        PreviewRenderer original(PreviewOptions{}, layStyleSheet(defaultStyleSheet(), noteStyleSheet()));
        EXPECT_EQ(describe(kept), describe(original.renderDocument(parseNote(kNote))));
    }
}

// A window over part of the note, brought to the edited note: it equals a fresh rendering of
// its blocks, and shows each block as a full rendering of the whole edited note does.
TEST(PreviewUpdate, AWindowTakesEditsAsAFullRenderingShowsThem)
{
    const StyleSheet styles = layStyleSheet(defaultStyleSheet(), noteStyleSheet());
    for (const Edit &edit : kEdits) {
        SCOPED_TRACE(edit.name);
        QString after = kNote;
        if (edit.from)
            after.replace(QString::fromUtf8(edit.from), QString::fromUtf8(edit.to));
        else
            after = QString::fromUtf8(edit.to);
        for (const auto &[from, to] : {std::pair<std::size_t, std::size_t>{0, 3}, {2, 6}, {5, 9}}) {
            SCOPED_TRACE(QStringLiteral("window %1-%2").arg(from).arg(to).toStdString());
            PreviewRenderer renderer(PreviewOptions{}, styles);
            PreviewWindow window(renderer);
            window.setOutline(test::outlineNote(kNote, styles));
            window.render(from, to);
            // Made from the outline before, as the preview makes it a block at a time: the same as
            // made afresh from the whole render tree.
            const std::shared_ptr<PreviewOutline> edited =
                std::make_shared<PreviewOutline>(outlineParsedNote(styles, parseNote(after), window.outline().get()));
            const PreviewOutline afresh = outlinePreviewTree(preparePreviewTree(styles, parseNote(after)));
            ASSERT_EQ(edited->blocks.size(), afresh.blocks.size());
            for (std::size_t i = 0; i < afresh.blocks.size(); ++i) {
                const PreviewBlockInfo &a = edited->blocks[i], &b = afresh.blocks[i];
                EXPECT_EQ(a.key, b.key) << "block " << i;
                EXPECT_EQ(edited->packed(i), afresh.packed(i)) << "block " << i;
                EXPECT_EQ(std::tuple(a.units, a.lines, a.firstLine, a.endLine, a.join),
                          std::tuple(b.units, b.lines, b.firstLine, b.endLine, b.join))
                    << "block " << i;
            }
            EXPECT_EQ(edited->anchors, afresh.anchors);
            EXPECT_EQ(edited->units, afresh.units);
            window.setOutline(edited);
            const auto [shownFrom, shownTo] = window.range();
            ASSERT_LE(shownTo, window.blockCount());
            ASSERT_EQ(window.content().marks.size(), shownTo - shownFrom);

            PreviewRenderer fresh(PreviewOptions{}, styles);
            const PreviewContent whole = fresh.renderDocument(parseNote(after));
            ASSERT_EQ(whole.marks.size(), window.blockCount());
            const std::vector<QString> all = test::blockRuns(whole);
            const std::vector<QString> shown = test::blockRuns(window.content());
            for (std::size_t i = shownFrom; i < shownTo; ++i)
                EXPECT_EQ(shown[i - shownFrom].toStdString(), all[i].toStdString()) << "block " << i;
            const PreviewContent alone =
                fresh.renderDocument(windowPreviewTree(*test::outlineNote(after, styles), styles, shownFrom, shownTo));
            EXPECT_EQ(describe(window.content()), describe(alone));
        }
    }
}

// "段落 0" … "段落 n-1", one paragraph each.
QString numberedParagraphs(int n)
{
    QString text;
    for (int i = 0; i < n; ++i)
        text += QStringLiteral("段落 %1\n\n").arg(i);
    return text;
}

TEST(PreviewUpdate, AnEditAtTheEndKeepsTheBlocksBefore)
{
    const QString text = numberedParagraphs(200);
    PreviewRenderer renderer(PreviewOptions{}, layStyleSheet(defaultStyleSheet(), noteStyleSheet()));
    PreviewContent kept = renderer.renderDocument(parseNote(text));
    const QTextBlock early = kept.document->findBlockByNumber(10);
    EXPECT_EQ(renderer.updateDocument(kept, parseNote(text + QStringLiteral("新的一段\n")))->from, 199u);
    EXPECT_EQ(renderer.updateDocument(kept, parseNote(text + QStringLiteral("新的一段\n")))->from, 201u);
    EXPECT_TRUE(early.isValid());
    EXPECT_EQ(early.text(), QStringLiteral("段落 10"));
    EXPECT_EQ(kept.document->lastBlock().text(), QStringLiteral("新的一段"));
}

TEST(PreviewUpdate, AnEditNearTheStartKeepsTheBlocksAfter)
{
    QString text = numberedParagraphs(200);
    PreviewRenderer renderer(PreviewOptions{}, layStyleSheet(defaultStyleSheet(), noteStyleSheet()));
    PreviewContent kept = renderer.renderDocument(parseNote(text));
    const QTextBlock late = kept.document->findBlockByNumber(150);
    const std::optional<PreviewUpdate> update =
        renderer.updateDocument(kept, parseNote(text.replace(QStringLiteral("段落 3\n"), QStringLiteral("段落 3 改\n"))));
    ASSERT_TRUE(update);
    EXPECT_EQ(update->from, 3u);
    EXPECT_EQ(update->to, 4u);
    // The same block object, moved with the text before it; its mark moved along (the writer
    // stood at the end of the block before).
    EXPECT_TRUE(late.isValid());
    EXPECT_EQ(late.text(), QStringLiteral("段落 150"));
    EXPECT_EQ(kept.marks[150].position, late.position() - 1);
}
