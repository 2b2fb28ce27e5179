// A top-level block longer than kPieceUnits is kept, written and laid out as pieces: the pieces
// show the text and formats of a full rendering of the block, a copy across their cuts (from the
// window, from the outline, from the view) reads as a copy of the full rendering does, and the
// view scrolls over them.
#include <gtest/gtest.h>

#include "editor/preview_view.h"
#include "preview_test_support.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QScrollBar>
#include <QTest>
#include <QTextDocumentFragment>
#include <QTextTable>

namespace brevane {
namespace {

StyleSheet previewStyles()
{
    return layStyleSheet(defaultStyleSheets().value(QStringLiteral("default")), noteStyleSheet());
}

QString repeated(const QString &unit, qsizetype units)
{
    QString out;
    for (int i = 0; out.size() < units; ++i)
        out += unit.arg(i);
    return out;
}

struct LongBlockCase {
    const char *name;
    QString block;
};

// Long blocks of every shape that gets cut, each well past three pieces.
std::vector<LongBlockCase> longBlocks()
{
    const qsizetype size = 3 * kPieceUnits + 5000;
    return {
        {"one line of sentences",
         repeated(QStringLiteral("第 %1 句话 with **bold *nested* words**, `code`, ==mark== and a [link](https://e.com/%1). "), size)},
        {"words without sentence ends", repeated(QStringLiteral("word%1 **strong%1** "), size)},
        {"no break at all", QString(size, u'字')},
        {"soft and hard line breaks",
         repeated(QStringLiteral("line %1 with *emphasis that goes\non* to the next line  \nafter a hard break\n"), size)},
        {"a numbered list", repeated(QStringLiteral("%1. item %1 with **bold** text\n"), size)},
        {"a list item of its own length", QStringLiteral("- ") + repeated(QStringLiteral("item words %1 "), size) + QStringLiteral("\n- next")},
        {"a quote of paragraphs", repeated(QStringLiteral("> quoted paragraph %1 with `code` in it\n>\n"), size)},
        {"a code block", QStringLiteral("```\n") + repeated(QStringLiteral("value_%1 = compute(%1) + 1\n"), size) + QStringLiteral("```")},
    };
}

// One character of a rendering with the properties of its format; the break between blocks
// as U+2029 without properties.
struct Shown {
    QChar c;
    QString format;
    bool operator==(const Shown &) const = default;
};

QString propertiesOf(const QTextCharFormat &format)
{
    QMap<int, QVariant> properties = format.properties();
    properties.remove(QTextFormat::ObjectIndex);
    QString out;
    QDebug(&out) << properties;
    return out;
}

// The characters of a document; with `content`, the breaks that only cut a block are taken out
// again (on the same line) or shown as the line break they stand for.
std::vector<Shown> shownCharacters(const QTextDocument *doc, const PreviewContent *content = nullptr,
                                   const PreviewOutline *outline = nullptr)
{
    std::vector<Shown> out;
    QHash<int, PreviewBlockInfo::Join> joins;
    if (content && outline) {
        for (std::size_t k = 0; k < content->marks.size(); ++k)
            joins.insert(content->marks[k].position, outline->blocks[k].join);
    }
    bool firstBlock = true;
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
        if (!firstBlock) {
            const auto join = joins.value(b.position() - 1, PreviewBlockInfo::Join::None);
            if (join == PreviewBlockInfo::Join::LineBreak)
                out.push_back({QChar::LineSeparator, QStringLiteral("(line break)")});
            else if (join == PreviewBlockInfo::Join::None)
                out.push_back({QChar::ParagraphSeparator, {}});
        }
        firstBlock = false;
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            const QString props = propertiesOf(f.charFormat());
            for (const QChar c : f.text())
                out.push_back({c, c == QChar::LineSeparator ? QStringLiteral("(line break)") : props});
        }
    }
    return out;
}

struct Cut {
    std::shared_ptr<PreviewOutline> outline;
    PreviewContent whole;    // the full rendering, without pieces
    PreviewContent pieces;   // all pieces written
};

Cut cutNote(PreviewRenderer &renderer, const QString &note)
{
    Cut cut;
    const PreviewTree tree = preparePreviewTree(renderer.styles(), test::parseNote(note));
    // As the preview makes it, a block at a time: the same as made of the whole render tree.
    cut.outline = std::make_shared<PreviewOutline>(outlineParsedNote(renderer.styles(), test::parseNote(note)));
    const PreviewOutline ofTree = outlinePreviewTree(tree);
    EXPECT_EQ(cut.outline->blocks.size(), ofTree.blocks.size());
    for (std::size_t i = 0; i < std::min(cut.outline->blocks.size(), ofTree.blocks.size()); ++i) {
        EXPECT_EQ(cut.outline->packed(i), ofTree.packed(i)) << "block " << i;
        EXPECT_EQ(cut.outline->blocks[i].join, ofTree.blocks[i].join) << "block " << i;
    }
    cut.whole = renderer.renderDocument(tree);
    cut.pieces = renderer.renderDocument(windowPreviewTree(*cut.outline, renderer.styles(), 0, cut.outline->blocks.size()));
    return cut;
}

// What a rich text copy shows: its characters with their looks.
QString richRuns(const QString &html)
{
    QTextDocument doc;
    doc.setHtml(html);
    QString out;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
        out += u'¶';
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            const QTextCharFormat c = f.charFormat();
            out += QStringLiteral("[%1|%2|%3|%4|%5]")
                       .arg(f.text(), QString::number(c.fontWeight()), c.fontItalic() ? u"i" : u"", c.anchorHref(),
                            c.foreground().color().name(QColor::HexArgb));
        }
    }
    return out;
}

TEST(PreviewPieces, PiecesShowWhatAFullRenderingShows)
{
    PreviewRenderer renderer({}, previewStyles());
    for (const LongBlockCase &c : longBlocks()) {
        SCOPED_TRACE(c.name);
        const QString note = QStringLiteral("# 标题\n\n") + c.block + QStringLiteral("\n\n结尾的段落[^1]\n\n[^1]: 脚注\n");
        const Cut cut = cutNote(renderer, note);
        const auto &blocks = cut.outline->blocks;
        ASSERT_GE(blocks.size(), 6u);
        for (const PreviewBlockInfo &b : blocks)
            EXPECT_LE(b.units, kPieceUnits + 64);
        const std::vector<Shown> whole = shownCharacters(cut.whole.document.get());
        const std::vector<Shown> pieces = shownCharacters(cut.pieces.document.get(), &cut.pieces, cut.outline.get());
        ASSERT_EQ(pieces.size(), whole.size());
        for (std::size_t i = 0; i < whole.size(); ++i) {
            if (!(pieces[i] == whole[i])) {
                ADD_FAILURE() << "at " << i << ": " << QString(pieces[i].c).toStdString() << pieces[i].format.toStdString()
                              << " instead of " << QString(whole[i].c).toStdString() << whole[i].format.toStdString();
                break;
            }
        }
        // The pieces of a list go on numbering it; the footnote link finds its note.
        EXPECT_EQ(cut.pieces.markers.size(), cut.whole.markers.size());
        for (std::size_t i = 0; i < std::min(cut.pieces.markers.size(), cut.whole.markers.size()); ++i)
            EXPECT_EQ(cut.pieces.markers[i].marker.text, cut.whole.markers[i].marker.text) << "marker " << i;
        EXPECT_TRUE(cut.outline->anchors.contains(QStringLiteral("fn-1")));
    }
}

TEST(PreviewPieces, CopiesAcrossCutsReadAsTheFullRendering)
{
    PreviewRenderer renderer({}, previewStyles());
    for (const LongBlockCase &c : longBlocks()) {
        SCOPED_TRACE(c.name);
        const QString note = QStringLiteral("开头\n\n") + c.block + QStringLiteral("\n\n结尾");
        const Cut cut = cutNote(renderer, note);
        const auto &blocks = cut.outline->blocks;
        PreviewWindow window(renderer);
        window.setWidth(500);
        window.setOutline(cut.outline);
        window.render(0, blocks.size());
        const PreviewContent &shown = window.content();
        ASSERT_EQ(shown.marks.size(), blocks.size());
        // Where each piece's text starts in the full rendering.
        const QString full = cut.whole.document->toPlainText();
        const QString piecesText = shown.document->toPlainText();
        for (std::size_t k = 2; k + 1 < blocks.size(); ++k) {
            SCOPED_TRACE(k);
            // From 40 characters before the cut to 40 after it.
            const int cutAt = shown.marks[k].position;
            const int a = std::max(0, cutAt - 40), b = std::min(int(piecesText.size()), cutAt + 41);
            const PreviewCopy copied = copyWindowRange(window, a, b);
            // The same stretch in the full rendering: what precedes it reads the same there.
            PreviewCopy before = copyWindowRange(window, 0, a, false);
            const int fullStart = int(before.text.size());
            const int fullEnd = fullStart + int(copied.text.size());
            ASSERT_LE(fullEnd, full.size());
            ASSERT_EQ(full.left(fullStart), before.text);
            QTextCursor range(cut.whole.document.get());
            range.setPosition(fullStart);
            range.setPosition(fullEnd, QTextCursor::KeepAnchor);
            const QTextDocumentFragment expected(range);
            EXPECT_EQ(copied.text.toStdString(), expected.toPlainText().toStdString());
            EXPECT_EQ(richRuns(copied.html).toStdString(), richRuns(expected.toHtml()).toStdString());
            // Copied from the outline, written off-screen, as a long selection is.
            const PreviewSpot from = window.spotOf(a), to = window.spotOf(b);
            const PreviewCopy offScreen = copyPreviewRange(*cut.outline, renderer, from, to);
            EXPECT_EQ(offScreen.text.toStdString(), copied.text.toStdString());
            EXPECT_EQ(richRuns(offScreen.html).toStdString(), richRuns(copied.html).toStdString());
        }
        // The whole note, from the outline.
        const PreviewCopy all = copyPreviewRange(*cut.outline, renderer, {}, {blocks.size() - 1, std::numeric_limits<int>::max()});
        EXPECT_TRUE(all.text == full);
        QTextCursor everything(cut.whole.document.get());
        everything.select(QTextCursor::Document);
        EXPECT_TRUE(richRuns(all.html) == richRuns(QTextDocumentFragment(everything).toHtml()));
    }
}

TEST(PreviewPieces, TheViewScrollsSelectsAndCopiesOverThePieces)
{
    const QString block =
        repeated(QStringLiteral("第 %1 句话，一句不长的中文 with **bold** words and a [link](https://e.com/%1)。 "), 12 * kPieceUnits);
    const QString note = QStringLiteral("开头\n\n") + block + QStringLiteral("\n\n结尾");
    MarkdownPreview preview(note, {}, noteStyleSheet());
    preview.resize(500, 400);
    preview.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !preview.isLoading(); }, 60000));
    const PreviewWindow &window = preview.window();
    ASSERT_GT(window.blockCount(), 8u);
    // Only the pieces about the view are written.
    EXPECT_LE(window.range().second - window.range().first, 4u);
    // Scrolled to the middle: the pieces there are shown, the text at the top of the view stays
    // put while their heights get measured.
    QScrollBar *bar = preview.verticalScrollBar();
    bar->setValue(bar->maximum() / 2);
    QApplication::processEvents();
    const std::size_t middle = window.blockAt(bar->value());
    EXPECT_GT(middle, 3u);
    EXPECT_LT(middle, window.blockCount() - 3);
    EXPECT_LE(window.range().first, middle);
    EXPECT_GT(window.range().second, middle);
    EXPECT_LE(window.range().second - window.range().first, 4u);
    // A selection across a cut in the view copies as the full rendering reads.
    bar->setValue(int(window.top(middle)) - 100);
    QApplication::processEvents();
    const std::size_t k = middle;
    ASSERT_LT(window.range().first, k);
    ASSERT_GT(window.range().second, k);
    ASSERT_NE(window.outline()->blocks[k].join, PreviewBlockInfo::Join::None);
    const int cutAt = window.content().marks[k - window.range().first].position;
    QTextCursor selection(preview.document());
    selection.setPosition(cutAt - 30);
    selection.setPosition(cutAt + 31, QTextCursor::KeepAnchor);
    preview.browser()->setTextCursor(selection);
    preview.browser()->setFocus();
    QApplication::clipboard()->clear();
    QTest::keyClick(preview.browser(), Qt::Key_C, Qt::ControlModifier);
    const QString text = QApplication::clipboard()->text();
    EXPECT_EQ(text.size(), 60);
    EXPECT_FALSE(text.contains(u'\n'));
    EXPECT_TRUE(test::fullPlainText(note).contains(text));
    const QMimeData *data = QApplication::clipboard()->mimeData();
    ASSERT_TRUE(data && data->hasHtml());
    QTextDocument rich;
    rich.setHtml(data->html());
    EXPECT_EQ(rich.blockCount(), 1);
    EXPECT_EQ(rich.toPlainText(), text);
}

// The cells of every table of a document in order: text, looks, background and alignment.
std::vector<QString> tableCells(const QTextDocument *doc)
{
    std::vector<QString> out;
    for (QTextFrame *frame : doc->rootFrame()->childFrames()) {
        auto *table = qobject_cast<QTextTable *>(frame);
        if (!table)
            continue;
        for (int r = 0; r < table->rows(); ++r) {
            for (int c = 0; c < table->columns(); ++c) {
                const QTextTableCell cell = table->cellAt(r, c);
                QString shown = QString::number(c) + u'|' + cell.format().background().color().name(QColor::HexArgb);
                for (QTextBlock b = cell.firstCursorPosition().block(); b.isValid() && b.position() < cell.lastPosition() + 1; b = b.next()) {
                    shown += u'|' + QString::number(int(b.blockFormat().alignment()));
                    for (auto it = b.begin(); !it.atEnd(); ++it)
                        shown += u'[' + it.fragment().text() + u'|' + propertiesOf(it.fragment().charFormat()) + u']';
                }
                out.push_back(shown);
            }
        }
    }
    return out;
}

TEST(PreviewPieces, ALongTableIsKeptAsTablesOfItsRowsThatShowAndCopyAsTheWhole)
{
    // Qt lays a table out whole: a long one is cut into tables of its rows in turn, the header
    // with the first, shaded and aligned as the whole table.
    QString note = QStringLiteral("开头\n\n| 名称 | 数量 |\n|---|--:|\n");
    for (int i = 0; i < 3000; ++i)
        note += QStringLiteral("| 第%1行 **粗体** | %1 |\n").arg(i);
    note += QStringLiteral("\n结尾\n");
    PreviewRenderer renderer({}, previewStyles());
    const Cut cut = cutNote(renderer, note);
    const auto &blocks = cut.outline->blocks;
    ASSERT_GT(blocks.size(), 3000u / kTableRowsPerPiece);
    for (std::size_t k = 2; k + 1 < blocks.size(); ++k)
        EXPECT_EQ(blocks[k].join, PreviewBlockInfo::Join::SameLine) << k;
    const std::vector<QString> whole = tableCells(cut.whole.document.get());
    ASSERT_EQ(whole.size(), 2u * 3001u);
    EXPECT_EQ(tableCells(cut.pieces.document.get()), whole);

    // Copied across a cut from the window, and whole from the outline, it reads as the full
    // rendering.
    const QString full = cut.whole.document->toPlainText();
    PreviewWindow window(renderer);
    window.setWidth(500);
    window.setOutline(cut.outline);
    window.render(0, blocks.size());
    const int cutAt = window.content().marks[3].position;
    const PreviewCopy across = copyWindowRange(window, cutAt - 30, cutAt + 30, false);
    const int fullStart = int(copyWindowRange(window, 0, cutAt - 30, false).text.size());
    EXPECT_EQ(across.text.toStdString(), full.mid(fullStart, across.text.size()).toStdString());
    // Copied whole from the outline, it reads as the full rendering.
    const PreviewCopy all = copyPreviewRange(*cut.outline, renderer, {}, {blocks.size() - 1, std::numeric_limits<int>::max()});
    qsizetype same = 0;
    while (same < std::min(all.text.size(), full.size()) && all.text[same] == full[same])
        ++same;
    EXPECT_EQ(same, full.size()) << all.text.mid(std::max<qsizetype>(0, same - 20), 40).toStdString() << " / "
                                 << full.mid(std::max<qsizetype>(0, same - 20), 40).toStdString();
    EXPECT_EQ(all.text.size(), full.size());
}

} // namespace
} // namespace brevane
