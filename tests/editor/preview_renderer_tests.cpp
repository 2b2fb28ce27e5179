// The preview document built from parsed notes: block and character formats, lists, tables,
// code, images, links and footnotes under the note style sheet.
#include <gtest/gtest.h>

#include "editor/image_object.h"
#include "editor/preview_view.h"
#include "preview_test_support.h"
#include "ui/kit/theme.h"

#include <QAbstractTextDocumentLayout>
#include <QFile>
#include <QSignalSpy>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QTextTable>

namespace brevane {
namespace {

using test::blockWith;
using test::formatOf;
using test::pixelSizeOf;
using test::renderNote;

// Renders a one-heading note per level and checks its character format, block format and box
// count. The text is found again by its content, so the checks don't depend on where the heading
// lands in the document.
TEST(PreviewHeadings, EachLevelTakesItsSizeWeightColourAndLineHeight)
{
    // Sizes before scaling, indexed by level - 1. Levels five and six share 15, so a change to one
    // of them has to keep or deliberately break that tie here.
    const double sizes[] = {24, 22, 20, 17, 15, 15};
    for (int level = 1; level <= 6; ++level) {
        SCOPED_TRACE(level);
        const PreviewContent c = renderNote(QString(level, u'#') + QStringLiteral(" 标题"));
        const QTextCharFormat f = formatOf(c.document.get(), QStringLiteral("标题"));
        EXPECT_NEAR(pixelSizeOf(f), scaled(sizes[level - 1]), 0.01);
        EXPECT_EQ(f.fontWeight(), 550);
        EXPECT_EQ(f.foreground().color(), greyShade(0.1));
        const QTextBlockFormat b = blockWith(c.document.get(), QStringLiteral("标题")).blockFormat();
        EXPECT_EQ(b.lineHeightType(), int(QTextBlockFormat::MinimumHeight));
        // The line height follows the font size, for example scaled(24) * 1.71 at level one. The
        // type checked above makes it a minimum, so taller content can still stretch the line.
        EXPECT_NEAR(b.lineHeight(), scaled(sizes[level - 1]) * 1.71, 0.01);
        // Only the first level has a rule under it.
        EXPECT_EQ(c.boxes.size(), level == 1 ? 1u : 0u);
    }
}

TEST(PreviewHeadings, RuleSitsUnderTheHeadingInsideItsInset)
{
    const PreviewContent c = renderNote(QStringLiteral("# 标题\n\n正文"));
    ASSERT_EQ(c.boxes.size(), 1u);
    const PreviewBox &box = c.boxes.front();
    ASSERT_TRUE(box.decoration.border);
    EXPECT_EQ(box.decoration.border->bottom, 1);
    EXPECT_EQ(box.decoration.border->color, greyShade(0.8));
    EXPECT_EQ(box.first.text(), QStringLiteral("标题"));
    EXPECT_NEAR(box.bottomOut, scaled(8), 1e-9);
    // The paragraph starts below the heading's inset and margin.
    c.document->setTextWidth(500);
    // Asking for the document size makes Qt finish its layout at the new width. The block and line
    // positions read below mean nothing before that.
    c.document->documentLayout()->documentSize();
    const QTextBlock para = blockWith(c.document.get(), QStringLiteral("正文"));
    const QTextLayout *h = box.first.layout();
    // A line's y is relative to its block's layout, so the block position, the line offset and the
    // line height add up to the bottom of the heading text in document coordinates.
    const double headingBottom = h->position().y() + h->lineAt(0).y() + h->lineAt(0).height();
    // The gap is the inset of scaled(8) that holds the rule plus the bottom margin of scaled(10).
    // Losing either one would pull the paragraph up towards the rule or over it.
    EXPECT_NEAR(para.layout()->position().y() - headingBottom, scaled(8) + scaled(10), 0.5);
}

// Each case is a short note, a needle to look for in the rendered text and a check on the format
// found there. A new style needs just a new row, provided its needle lies within a single run.
TEST(PreviewInline, RunsTakeTheCascadedSheetStyles)
{
    struct Case {
        const char *markdown;
        const char *needle;
        std::function<void(const QTextCharFormat &)> check;
    };
    const Case cases[] = {
        {"a *斜体* b", "斜体", [](const QTextCharFormat &f) { EXPECT_TRUE(f.fontItalic()); }},
        {"a **粗体** b", "粗体", [](const QTextCharFormat &f) { EXPECT_EQ(f.fontWeight(), 550); }},
        {"a ***两者*** b", "两者",
         [](const QTextCharFormat &f) {
             // Nested emphasis has to add up: the bold style must not reset the italic one, nor
             // the other way round.
             EXPECT_TRUE(f.fontItalic());
             EXPECT_EQ(f.fontWeight(), 550);
         }},
        {"a ~~删除~~ b", "删除", [](const QTextCharFormat &f) { EXPECT_TRUE(f.fontStrikeOut()); }},
        {"a ==高亮== b", "高亮",
         [](const QTextCharFormat &f) { EXPECT_EQ(f.background().color().rgba(), 0x4DFFEB3Bu); }},
        {"a [链接](https://example.com/x) b", "链接",
         [](const QTextCharFormat &f) {
             EXPECT_TRUE(f.isAnchor());
             // The target is compared as written in the note, so rendering must not rewrite the
             // address of an ordinary link.
             EXPECT_EQ(f.anchorHref(), QStringLiteral("https://example.com/x"));
             EXPECT_EQ(f.foreground().color().rgba(), 0xFF1A1AA6u);
             EXPECT_TRUE(f.fontUnderline());
         }},
        {"正文 :smile: 表情", "正文",
         [](const QTextCharFormat &f) {
             // The plain run beside an emoji shortcode pins the body defaults: shade 0.2, size
             // scaled(17), weight 400. The styled cases above are departures from these values.
             EXPECT_EQ(f.foreground().color(), greyShade(0.2));
             EXPECT_NEAR(pixelSizeOf(f), scaled(17), 0.01);
             EXPECT_EQ(f.fontWeight(), 400);
         }},
        {"> 引用", "引用", [](const QTextCharFormat &f) { EXPECT_EQ(f.foreground().color(), greyShade(0.5)); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.markdown);
        const PreviewContent content = renderNote(QString::fromUtf8(c.markdown));
        // Stops the test at a needle that was not rendered, before its format is read.
        ASSERT_TRUE(test::fragmentWith(content.document.get(), QString::fromUtf8(c.needle)));
        c.check(formatOf(content.document.get(), QString::fromUtf8(c.needle)));
    }
    // The shortcode must come out as the emoji character. The rendered content is a temporary that
    // lives until the end of this statement, so the block is tested while its document still
    // exists.
    EXPECT_TRUE(blockWith(renderNote(QStringLiteral("正文 :smile: 表情")).document.get(), QStringLiteral("😄")).isValid());
}

// The note holds both an inline run and a fenced block, yet one inline box is expected: a fenced
// block is drawn through the block boxes instead.
TEST(PreviewInline, InlineCodeGetsARoundedBoxAroundItsRun)
{
    const PreviewContent c = renderNote(QStringLiteral("a `代码` b\n\n```\nblock\n```"));
    ASSERT_EQ(c.inlineBoxes.size(), 1u);
    const PreviewInlineBox &box = c.inlineBoxes.front();
    QTextCursor run(c.document.get());
    // The start and end are document positions with the end one past the last character, so
    // selecting between them must give the code text without the spaces around it.
    run.setPosition(box.start);
    run.setPosition(box.end, QTextCursor::KeepAnchor);
    EXPECT_EQ(run.selectedText(), QStringLiteral("代码"));
    EXPECT_EQ(box.decoration.background, greyShade(0.9));
    EXPECT_NEAR(box.decoration.radius, scaled(4), 1e-9);
    // The margins are in the order left, top, right, bottom. The box reaches scaled(4) to each
    // side and scaled(2) below the run, and adds nothing above it.
    EXPECT_EQ(box.inset, QMarginsF(scaled(4), 0, scaled(4), scaled(2)));
    EXPECT_NEAR(pixelSizeOf(formatOf(c.document.get(), QStringLiteral("代码"))), scaled(17), 0.01);
}

// Two notes that must stay literal, equals signs included: one has spaces just inside the markers,
// the other has a space in the middle of the text.
TEST(PreviewInline, MarkedTextNeedsNoSpaceInside)
{
    for (const char *plain : {"== a ==", "==a b=="}) {
        SCOPED_TRACE(plain);
        const PreviewContent c = renderNote(QString::fromUtf8(plain));
        const QTextBlock b = c.document->begin();
        EXPECT_EQ(b.text(), QString::fromUtf8(plain));
        // Tests that the property is absent instead of comparing a colour, because an unset
        // background still returns a default brush.
        EXPECT_FALSE(formatOf(c.document.get(), QStringLiteral("a")).hasProperty(QTextFormat::BackgroundBrush));
    }
}

TEST(PreviewText, LeadingSpacesAndLineBreaks)
{
    // A hard break becomes a line separator and the next line loses its leading spaces.
    const PreviewContent c = renderNote(QStringLiteral("第一行  \n   第二行\n第三行"));
    // The second break in the note is a plain newline with no trailing spaces, and it becomes a
    // line separator just as the hard break does.
    EXPECT_EQ(c.document->begin().text(),
              QStringLiteral("第一行") + QChar::LineSeparator + QStringLiteral("第二行") + QChar::LineSeparator +
                  QStringLiteral("第三行"));
    // Line separators break lines inside a block, so the three lines stay one paragraph and share
    // one set of margins.
    EXPECT_EQ(c.document->blockCount(), 1);

    // A fenced block keeps its lines but not its last line break.
    const PreviewContent code = renderNote(QStringLiteral("```\na\n  b\n```"));
    // The two spaces before b survive here, unlike the leading spaces of a continued paragraph
    // line, because indentation is part of the code.
    EXPECT_EQ(code.document->begin().text(), QStringLiteral("a") + QChar::LineSeparator + QStringLiteral("  b"));
}

// Builds the nodes by hand to put bare text at the top level. Preparation must wrap each text in
// its own paragraph element, so that two texts give two blocks instead of one joined line.
TEST(PreviewText, TopLevelTextNodesGetAParagraphEach)
{
    NodeList nodes;
    nodes.push_back(makeText(QStringLiteral("一")));
    nodes.push_back(makeText(QStringLiteral("二")));
    PreviewRenderer renderer({}, noteStyleSheet());
    const PreviewTree tree = renderer.prepare(nodes);
    const PreviewContent c = renderer.renderDocument(nodes);
    ASSERT_EQ(tree.root->children.size(), 2u);
    for (const auto &p : tree.root->children) {
        EXPECT_EQ(p->tag, QStringLiteral("p"));
        // The wrapper must carry the same style as the sheet's paragraph entry, which is where the
        // bottom margin checked below comes from.
        EXPECT_EQ(*p->style, noteStyleSheet().value(QStringLiteral("p")));
    }
    EXPECT_EQ(c.document->blockCount(), 2);
    EXPECT_NEAR(c.document->begin().blockFormat().bottomMargin(), scaled(10), 1e-9);
}

// Reduces the markers to strings so that a list can be compared in one line. A number keeps its
// own text, and the other kinds become fixed symbols in the order of the marker list.
QStringList markerTexts(const PreviewContent &c)
{
    QStringList out;
    for (const PreviewMarker &m : c.markers) {
        // There is no default branch, so a compiler can warn about a kind that is not handled. At
        // run time such a marker would add nothing and the returned list would be too short.
        switch (m.marker.kind) {
        case ListMarker::Kind::Number: out << m.marker.text; break;
        case ListMarker::Kind::Bullet: out << QStringLiteral("•"); break;
        case ListMarker::Kind::Checked: out << QStringLiteral("[x]"); break;
        case ListMarker::Kind::Unchecked: out << QStringLiteral("[ ]"); break;
        }
    }
    return out;
}

// Numbers are counted from one and not taken from the source: a list written as 5 and 6 shows 1
// and 2. A nested list's markers follow that of the item holding it.
TEST(PreviewLists, MarkersByListKind)
{
    struct Case {
        const char *markdown;
        QStringList markers;
    };
    const Case cases[] = {
        {"1. a\n2. b", {"1.", "2."}},
        {"5. a\n6. b", {"1.", "2."}},
        {"- a\n- b", {"•", "•"}},
        {"- [x] done\n- [ ] todo", {"[x]", "[ ]"}},
        {"1. a\n   - b", {"1.", "•"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.markdown);
        EXPECT_EQ(markerTexts(renderNote(QString::fromUtf8(c.markdown))), c.markers);
    }
}

// Each level adds one marker column. The outer marker is at 0 and its text at scaled(25); the
// inner marker starts at scaled(25) and its text at scaled(50).
TEST(PreviewLists, ItemsIndentByTheMarkerColumn)
{
    const PreviewContent c = renderNote(QStringLiteral("- 外\n  - 内\n\n后"));
    ASSERT_EQ(c.markers.size(), 2u);
    EXPECT_EQ(c.markers[0].block.text(), QStringLiteral("外"));
    EXPECT_NEAR(c.markers[0].left, 0, 1e-9);
    EXPECT_NEAR(c.markers[0].width, scaled(25), 1e-9);
    // A marker is as tall as one line of body text, size times line height, which lets it line up
    // with the item's first line.
    EXPECT_NEAR(c.markers[0].height, scaled(17) * 1.71, 1e-9);
    EXPECT_NEAR(c.markers[1].left, scaled(25), 1e-9);
    EXPECT_NEAR(blockWith(c.document.get(), QStringLiteral("内")).blockFormat().leftMargin(), scaled(50), 1e-9);
    // The indent must end with the list, so the paragraph after it is back at the left edge.
    EXPECT_NEAR(blockWith(c.document.get(), QStringLiteral("后")).blockFormat().leftMargin(), 0, 1e-9);
}

// The list lengths sit on both sides of the steps from one digit to two and from two to three,
// with one of four digits and one footnote list, whose numbers must get the same treatment.
TEST(PreviewLists, NumberColumnGrowsWithTheWidestNumber)
{
    struct Case {
        int items;
        bool footnotes;
    };
    for (const Case c : {Case{9, false}, Case{10, false}, Case{99, false}, Case{100, false}, Case{1000, false},
                         Case{100, true}}) {
        SCOPED_TRACE(std::to_string(c.items) + (c.footnotes ? " footnotes" : ""));
        QString markdown;
        for (int i = 1; i <= c.items; ++i)
            markdown += c.footnotes ? QStringLiteral("x[^%1]\n\n").arg(i) : QStringLiteral("%1. item%1\n").arg(i);
        // The definitions go after all the references. For i = 2 the loops write a paragraph with
        // x[^2] and later the line [^2]: note2.
        if (c.footnotes)
            for (int i = 1; i <= c.items; ++i)
                markdown += QStringLiteral("[^%1]: note%1\n").arg(i);
        const PreviewContent content = renderNote(markdown);
        // The count also shows that the paragraphs holding the footnote references get no markers
        // of their own.
        ASSERT_EQ(content.markers.size(), std::size_t(c.items));
        // Takes the width from the first marker but measures the text of the last, which has the
        // most digits. In a list of 100 items, the column beside "1." must already have room for
        // "100.".
        const double width = content.markers.front().width;
        const QFontMetricsF metrics(content.markers.back().style.toFont());
        const double widest = metrics.horizontalAdvance(content.markers.back().marker.text);
        EXPECT_GE(width, widest + scaled(6)) << "a gap between the number and its text";
        EXPECT_GE(width, scaled(25));
        if (c.items < 10) {
            EXPECT_NEAR(width, scaled(25), 1e-9) << "one-digit lists keep the sheet's column";
        }
        for (const PreviewMarker &m : content.markers) {
            // Compared exactly, without a tolerance, because the whole list is meant to share a
            // single width. Otherwise the item texts would not line up.
            EXPECT_EQ(m.width, width) << m.marker.text.toStdString();
            EXPECT_NEAR(m.block.blockFormat().leftMargin(), m.left + width, 1e-9) << m.marker.text.toStdString();
        }
    }
}

TEST(PreviewLists, EmptyItemStillTakesALine)
{
    const PreviewContent c = renderNote(QStringLiteral("- a\n-\n- c"));
    ASSERT_EQ(c.markers.size(), 3u);
    // The marker needs a block to sit beside even when the item has no text, and the minimum line
    // height keeps that block from collapsing.
    const QTextBlock empty = c.markers[1].block;
    EXPECT_TRUE(empty.text().isEmpty());
    EXPECT_NEAR(empty.blockFormat().lineHeight(), scaled(17) * 1.71, 1e-9);
}

// Looks through the direct children of the root frame, so a table nested in another table's cell
// is not found. Returns null when there is none. The document owns the table, so the pointer must
// not outlive it.
QTextTable *firstTable(const QTextDocument *doc)
{
    for (QTextFrame *frame : doc->rootFrame()->childFrames()) {
        if (auto *t = qobject_cast<QTextTable *>(frame))
            return t;
    }
    return nullptr;
}

TEST(PreviewTables, GridBorderPaddingAndRowShading)
{
    const PreviewContent c = renderNote(QStringLiteral(
        "前\n\n| h1 | h2 |\n|---|---|\n| a | |\n| b | 2 |\n| c | 3 |\n| d | 4 |\n\n后"));
    QTextTable *t = firstTable(c.document.get());
    ASSERT_TRUE(t);
    // The header and four body rows make five; the delimiter line of dashes gives no row.
    EXPECT_EQ(t->rows(), 5);
    EXPECT_EQ(t->columns(), 2);
    const QTextTableFormat tf = t->format();
    EXPECT_EQ(tf.border(), 1);
    EXPECT_EQ(tf.borderBrush().color(), greyShade(0.8));
    EXPECT_TRUE(tf.borderCollapse());
    EXPECT_NEAR(tf.cellPadding(), scaled(8), 1e-9);
    EXPECT_NEAR(tf.bottomMargin(), scaled(10), 1e-9);
    // The paragraph's spacing above the table moves onto the table.
    EXPECT_NEAR(tf.topMargin(), scaled(10), 1e-9);
    const QColor shade = withOpacity(greyShade(0.9), 0.6);
    // Shading alternates from the header on, so rows 0, 2 and 4 have it and rows 1 and 3 do not.
    const bool shaded[] = {true, false, true, false, true};
    for (int r = 0; r < 5; ++r) {
        SCOPED_TRACE(r);
        const QTextCharFormat f = t->cellAt(r, 0).format();
        // Both conditions are folded into one value and compared with the expected flag, so an
        // unshaded row passes as long as it does not carry this shade.
        EXPECT_EQ(f.hasProperty(QTextFormat::BackgroundBrush) && f.background().color() == shade, shaded[r]);
    }
    EXPECT_EQ(formatOf(c.document.get(), QStringLiteral("h1")).fontWeight(), 550);
    // The empty cell holds one line of text height.
    const QTextBlock emptyCell = t->cellAt(1, 1).firstCursorPosition().block();
    EXPECT_TRUE(emptyCell.text().isEmpty());
    EXPECT_NEAR(emptyCell.blockFormat().lineHeight(), scaled(17) * 1.71, 1e-9);
    EXPECT_TRUE(blockWith(c.document.get(), QStringLiteral("后")).isValid());
}

// The boxes come in document order: quote, code block, rule. The checks below pick them by index,
// so reordering the note means reordering the checks.
TEST(PreviewBoxes, QuoteCodeAndRuleBoxes)
{
    const PreviewContent c = renderNote(QStringLiteral("> 引用\n\n```\ncode\n```\n\n---\n\n尾"));
    ASSERT_EQ(c.boxes.size(), 3u);
    const PreviewBox &quote = c.boxes[0];
    ASSERT_TRUE(quote.decoration.border);
    EXPECT_EQ(quote.decoration.border->left, 4);
    EXPECT_EQ(blockWith(c.document.get(), QStringLiteral("引用")).blockFormat().leftMargin(), 16);

    const PreviewBox &pre = c.boxes[1];
    EXPECT_EQ(pre.decoration.background, greyShade(0.9));
    EXPECT_NEAR(pre.decoration.radius, scaled(4), 1e-9);
    // These are the distances the box reaches beyond its text. The painted geometry further down
    // confirms it: the box top is scaled(16) above the code block's position.
    EXPECT_NEAR(pre.topOut, scaled(16), 1e-9);
    EXPECT_NEAR(pre.bottomOut, scaled(16), 1e-9);
    const QTextBlock code = blockWith(c.document.get(), QStringLiteral("code"));
    EXPECT_NEAR(code.blockFormat().leftMargin(), scaled(16), 1e-9);
    EXPECT_NEAR(code.blockFormat().rightMargin(), scaled(16), 1e-9);
    // Code uses a line height of 1.5, tighter than the 1.71 of body text, at the same font size.
    EXPECT_NEAR(code.blockFormat().lineHeight(), scaled(17) * 1.5, 1e-9);
    // The family list is a fallback order, so the test looks at its first entry and leaves the
    // rest free.
    EXPECT_TRUE(formatOf(c.document.get(), QStringLiteral("code")).fontFamilies().toStringList().startsWith(
        QStringLiteral("Roboto")));

    const PreviewBox &rule = c.boxes[2];
    ASSERT_TRUE(rule.decoration.border);
    EXPECT_EQ(rule.decoration.border->top, 2);
    // A rule has no text to take its height from, so the box carries a fixed one, equal to its
    // border width.
    EXPECT_EQ(rule.fixedHeight, 2);

    // Painted geometry: the quote bar spans its text, the code box its inset.
    c.document->setTextWidth(400);
    c.document->documentLayout()->documentSize();
    const QRectF preRect = PreviewBrowser::boxRect(pre, 400);
    EXPECT_NEAR(preRect.top(), code.layout()->position().y() - scaled(16), 1e-6);
    // The box takes the full 400 of the document although its text is set in by scaled(16) on both
    // sides: the background fills the inset.
    EXPECT_NEAR(preRect.width(), 400, 1e-6);
    const QRectF quoteRect = PreviewBrowser::boxRect(quote, 400);
    EXPECT_LT(quoteRect.bottom(), preRect.top());
}

// The quote's last content is a table, not a paragraph, so its bottom edge has to come from the
// table instead of from a last line of text.
TEST(PreviewBoxes, QuoteEndingWithATableStopsAtTheTable)
{
    const PreviewContent c = renderNote(QStringLiteral("> 引\n>\n> | a |\n> |---|\n> | 1 |\n\n后面的段落"));
    ASSERT_EQ(c.boxes.size(), 1u);
    c.document->setTextWidth(400);
    c.document->documentLayout()->documentSize();
    const QRectF quote = PreviewBrowser::boxRect(c.boxes.front(), 400);
    QTextTable *t = firstTable(c.document.get());
    ASSERT_TRUE(t);
    const QTextBlock lastCell = t->cellAt(1, 0).firstCursorPosition().block();
    const QTextBlock after = blockWith(c.document.get(), QStringLiteral("后面的段落"));
    EXPECT_GT(quote.bottom(), quote.top() + 3 * scaled(17));
    // The quote takes the table and its margin; its own margin lies outside.
    EXPECT_NEAR(quote.bottom(), after.layout()->position().y() - scaled(10), 0.5);
    // The table is set in by the same 16 as the quote's text, which keeps it clear of the bar.
    EXPECT_NEAR(t->format().leftMargin(), 16, 1e-9);
    EXPECT_TRUE(lastCell.isValid());
}

TEST(PreviewBoxes, QuoteAndItemOpeningWithATableKeepTheirBarAndMarker)
{
    const PreviewContent c = renderNote(QStringLiteral("前\n\n> | a |\n> |---|\n> | 1 |\n\n- | b |\n  |---|\n  | 2 |"));
    ASSERT_EQ(c.boxes.size(), 1u);
    ASSERT_EQ(c.markers.size(), 1u);
    // Collects the tables in document order: the first belongs to the quote, the second to the
    // list item.
    QList<QTextTable *> tables;
    for (QTextFrame *frame : c.document->rootFrame()->childFrames()) {
        if (auto *t = qobject_cast<QTextTable *>(frame))
            tables.append(t);
    }
    ASSERT_EQ(tables.size(), 2);
    // The item's marker sits beside the first line of its table.
    EXPECT_EQ(c.markers.front().block, tables[1]->cellAt(0, 0).firstCursorPosition().block());
    EXPECT_EQ(c.markers.front().marker.kind, ListMarker::Kind::Bullet);

    c.document->setTextWidth(400);
    QAbstractTextDocumentLayout *layout = c.document->documentLayout();
    layout->documentSize();
    const QRectF quote = PreviewBrowser::boxRect(c.boxes.front(), 400);
    const QRectF frame = layout->frameBoundingRect(tables[0]);
    // The bar runs from the table's top border to below its last row, clear of the paragraph above.
    EXPECT_NEAR(quote.top(), frame.top() + tables[0]->format().topMargin(), 0.5);
    const QTextBlock before = blockWith(c.document.get(), QStringLiteral("前"));
    EXPECT_GE(quote.top(), before.layout()->position().y() + before.layout()->boundingRect().height() - 0.5);
    const QRectF lastCell = layout->blockBoundingRect(tables[0]->cellAt(1, 0).firstCursorPosition().block());
    EXPECT_GT(quote.bottom(), lastCell.bottom());
    // Together with the check above, this places the end of the bar between the quote's last row
    // and the border of the next table.
    EXPECT_LT(quote.bottom(), layout->frameBoundingRect(tables[1]).top() + tables[1]->format().topMargin());
}

TEST(PreviewCode, BlocksAreHighlightedOverTheBaseColour)
{
    const PreviewContent c = renderNote(QStringLiteral("```cpp\nint main() { return 0; } // x\n```"));
    EXPECT_EQ(formatOf(c.document.get(), QStringLiteral("return")).foreground().color().rgba(), 0xFFA626A4u);
    EXPECT_EQ(formatOf(c.document.get(), QStringLiteral("// x")).foreground().color().rgba(), 0xFFA0A1A7u);
    EXPECT_TRUE(formatOf(c.document.get(), QStringLiteral("// x")).fontItalic());
    const PreviewContent plain = renderNote(QStringLiteral("```\nint main()\n```"));
    // A fence that names no language is left in the base colour, even for a word that is a C++
    // keyword.
    EXPECT_EQ(formatOf(plain.document.get(), QStringLiteral("int")).foreground().color().rgba(), 0xFF383A42u);
    // Inline code is not highlighted.
    const PreviewContent inlineCode = renderNote(QStringLiteral("`return`"));
    EXPECT_EQ(formatOf(inlineCode.document.get(), QStringLiteral("return")).foreground().color(), greyShade(0.2));
}

TEST(PreviewImages, SourcesResolveAgainstTheBase)
{
    using K = ResolvedImage::Kind;
    struct Case {
        const char *src;
        const char *base;
        // The expected kind, location and a flag that is set for a lower-case .svg ending: b.svg
        // has it and a.SVG does not. A full address ignores the base, and a query on the base
        // moves behind the joined name, as in n1/a.png?auth_code=C.
        ResolvedImage expected;
    };
    const Case cases[] = {
        {"http://h/x.png", "/data/uploads/n1", {K::Network, "http://h/x.png", false}},
        {"a.png", "http://h:7760/uploads/n1/?auth_code=C", {K::Network, "http://h:7760/uploads/n1/a.png?auth_code=C", false}},
        {"a.svg", "http://h:7760/uploads/n1/?auth_code=C", {K::Network, "http://h:7760/uploads/n1/a.svg?auth_code=C", true}},
        {"a.png", "http://h/uploads/n1", {K::Network, "http://h/uploads/n1/a.png", false}},
        {"a.png", "file:///data/uploads/n1", {K::LocalFile, "/data/uploads/n1/a.png", false}},
        {"a.png", "/data/uploads/n1", {K::LocalFile, "/data/uploads/n1/a.png", false}},
        {"a.png", "/data/uploads/n1/", {K::LocalFile, "/data/uploads/n1/a.png", false}},
        {"a.SVG", "/data", {K::LocalFile, "/data/a.SVG", false}},
        {"b.svg", "/data", {K::LocalFile, "/data/b.svg", true}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.src + std::string(" @ ") + c.base);
        EXPECT_EQ(resolveImage(QString::fromUtf8(c.src), QString::fromUtf8(c.base)), c.expected);
    }
}

TEST(PreviewImages, ObjectsSizeToThePictureOrTheErrorBox)
{
    QTemporaryDir dir;
    QImage wide(1000, 500, QImage::Format_ARGB32);
    wide.fill(Qt::blue);
    ASSERT_TRUE(wide.save(dir.filePath(QStringLiteral("wide.png"))));
    // The cache is a single instance shared by the tests in this process, so entries left by an
    // earlier one are dropped first.
    ImageCache::instance().clear();

    PreviewOptions options;
    options.attachmentBase = dir.path();
    const PreviewContent c = renderNote(QStringLiteral("![w](wide.png) [![m](gone.png)](https://example.com)"), options);
    c.document->setTextWidth(400);
    c.document->documentLayout()->documentSize();
    std::vector<QTextFragment> images;
    for (auto it = c.document->begin().begin(); !it.atEnd(); ++it) {
        // A picture is a fragment whose format carries the preview's own object type. The space
        // between the two pictures is a text fragment and is skipped.
        if (it.fragment().charFormat().objectType() == kPreviewImageObject)
            images.push_back(it.fragment());
    }
    ASSERT_EQ(images.size(), 2u);
    EXPECT_EQ(images[0].charFormat().property(kImageLocationProperty).toString(), dir.filePath(QStringLiteral("wide.png")));
    // The second picture stands inside a link, and its format must keep the link target as a text
    // run would.
    EXPECT_TRUE(images[1].charFormat().isAnchor());
    EXPECT_EQ(images[1].charFormat().anchorHref(), QStringLiteral("https://example.com"));

    PreviewImageObject object;
    const QSizeF wideSize = object.intrinsicSize(c.document.get(), images[0].position(), images[0].charFormat());
    // The picture is 1000 by 500 and the document 400 wide, so it shrinks by 0.4 to 400 by 200 and
    // keeps its proportions.
    EXPECT_NEAR(wideSize.width(), 400, 1e-6);
    EXPECT_NEAR(wideSize.height(), 200, 1e-6);
    // The file for the second picture was never created, so it takes the fixed size of the error
    // box.
    EXPECT_EQ(object.intrinsicSize(c.document.get(), images[1].position(), images[1].charFormat()), kImageErrorBoxSize);
}

TEST(PreviewImages, SvgFilesAndFailedDownloads)
{
    QTemporaryDir dir;
    QFile svg(dir.filePath(QStringLiteral("shape.svg")));
    ASSERT_TRUE(svg.open(QIODevice::WriteOnly));
    svg.write("<svg xmlns='http://www.w3.org/2000/svg' width='120' height='60'><rect width='120' height='60' fill='red'/></svg>");
    // Closing writes out the buffered data before the cache reads the file.
    svg.close();
    ImageCache::instance().clear();

    const ImageCache::Entry &vector = ImageCache::instance().lookup(resolveImage(QStringLiteral("shape.svg"), dir.path()));
    EXPECT_EQ(vector.state, ImageCache::State::Ready);
    ASSERT_TRUE(vector.svg);
    EXPECT_EQ(vector.svg->defaultSize(), QSize(120, 60));
    // The same bytes under an upper-case name go through the raster reader.
    QFile::copy(svg.fileName(), dir.filePath(QStringLiteral("shape.SVG")));
    const ImageCache::Entry &raster = ImageCache::instance().lookup(resolveImage(QStringLiteral("shape.SVG"), dir.path()));
    EXPECT_FALSE(raster.svg);
    // Whether the raster reader can decode these bytes depends on the image plugins installed with
    // Qt. The test therefore accepts either result and requires that the state agrees with the
    // image.
    EXPECT_EQ(raster.state == ImageCache::State::Ready, !raster.image.isNull());

    // A network picture loads in the background and reports its arrival once.
    QSignalSpy arrived(&ImageCache::instance(), &ImageCache::imageLoaded);
    const ResolvedImage remote = resolveImage(QStringLiteral("http://127.0.0.1:9/none.png"), QString());
    // The first lookup answers at once with a loading state. The result comes later through the
    // event loop, which the wait below runs for up to five seconds.
    EXPECT_EQ(ImageCache::instance().lookup(remote).state, ImageCache::State::Loading);
    ASSERT_TRUE(arrived.wait(5000));
    EXPECT_EQ(arrived.takeFirst().at(0).toString(), remote.location);
    // The failure is remembered: asking again gives the failed state and not a new loading one.
    // Taking the first signal emptied the spy, so the count of zero below covers this lookup too.
    EXPECT_EQ(ImageCache::instance().lookup(remote).state, ImageCache::State::Failed);
    EXPECT_EQ(arrived.size(), 0);
}

// Uses one location throughout and never clears the cache after the start, so each new result must
// come from the lookup noticing the file itself. The two pictures differ in size, which tells them
// apart.
TEST(PreviewImages, LocalFilesAreReadAgainWhenTheyAppearOrChange)
{
    QTemporaryDir dir;
    ImageCache &cache = ImageCache::instance();
    cache.clear();
    const ResolvedImage image = resolveImage(QStringLiteral("pic.png"), dir.path());
    EXPECT_EQ(cache.lookup(image).state, ImageCache::State::Failed);

    // The missing file appears: no error box is kept for it.
    QImage small(40, 30, QImage::Format_ARGB32);
    small.fill(Qt::red);
    ASSERT_TRUE(small.save(image.location));
    ASSERT_EQ(cache.lookup(image).state, ImageCache::State::Ready);
    EXPECT_EQ(cache.lookup(image).image.size(), QSize(40, 30));

    // Replaced under the same name: the new picture shows.
    QImage large(80, 50, QImage::Format_ARGB32);
    large.fill(Qt::blue);
    ASSERT_TRUE(large.save(image.location));
    EXPECT_EQ(cache.lookup(image).image.size(), QSize(80, 50));

    // A file that is not a picture fails without being cached, and forgetting a file tells the previews.
    QSignalSpy told(&cache, &ImageCache::imageLoaded);
    cache.forgetLocalImage(image.location);
    // The count is read without running the event loop, so the signal has to be emitted during the
    // call itself.
    ASSERT_EQ(told.size(), 1);
    EXPECT_EQ(told.takeFirst().at(0).toString(), image.location);
    QFile broken(image.location);
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly | QIODevice::Truncate));
    broken.write("not a picture");
    broken.close();
    EXPECT_EQ(cache.lookup(image).state, ImageCache::State::Failed);
    ASSERT_TRUE(small.save(image.location));
    // The good file replaces the broken one with no call to forget it. A failure kept in the cache
    // would still show here.
    EXPECT_EQ(cache.lookup(image).image.size(), QSize(40, 30));
}

// The label in the note is a letter, but the reader sees numbers: "1" in the text and "1." as the
// marker beside the footnote, which is a block of its own.
TEST(PreviewFootnotes, SectionRendersAsNumberedBlocks)
{
    const PreviewContent c = renderNote(QStringLiteral("正文[^a]\n\n[^a]: 脚注内容"));
    const QTextBlock note = blockWith(c.document.get(), QStringLiteral("脚注内容"));
    ASSERT_TRUE(note.isValid());
    EXPECT_NE(note.blockNumber(), blockWith(c.document.get(), QStringLiteral("正文")).blockNumber());
    EXPECT_EQ(markerTexts(c), QStringList{QStringLiteral("1.")});
    // Markers are kept apart from the document text, so this finds the reference and not the
    // footnote's number. Its target starts with # because it points within the same document.
    const QTextCharFormat ref = formatOf(c.document.get(), QStringLiteral("1"));
    EXPECT_TRUE(ref.isAnchor());
    EXPECT_TRUE(ref.anchorHref().startsWith(u'#'));
}

// Tags written in a note stay visible as characters. The image tag must not become a picture
// object, which would make the preview look up its source.
TEST(PreviewText, RawHtmlIsShownAsText)
{
    const PreviewContent c = renderNote(QStringLiteral("<b>粗</b> <img src=x>"));
    EXPECT_TRUE(blockWith(c.document.get(), QStringLiteral("<b>粗</b>")).isValid());
    for (auto it = c.document->begin().begin(); !it.atEnd(); ++it)
        EXPECT_NE(it.fragment().charFormat().objectType(), kPreviewImageObject);
}

} // namespace
} // namespace brevane
