// The preview of a long note rendered a window at a time: the blocks in view are the right ones
// and show as a full rendering does (footnote numbers and their section included), the text
// moves by what the reader scrolls while heights get measured, edits elsewhere rewrite nothing
// shown, and the wheel, the keys and a selection work across windows.
#include <gtest/gtest.h>

#include "editor/preview_view.h"
#include "preview_test_support.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextTable>
#include <QWheelEvent>

namespace brevane {
namespace {

// A note past the background length: numbered paragraphs with footnote references, lists,
// tables and code, and the footnote definitions at the end.
QString windowNote()
{
    QString text;
    for (int i = 0; text.size() <= MarkdownPreview::kBackgroundLength + 4000; ++i) {
        text += QStringLiteral("第 %1 段，一段足够长的文字，好让它在窄的预览里折成两行或者更多行。").arg(i);
        if (i == 2)
            text += QStringLiteral("见脚注[^a]。");
        if (i == 200)
            text += QStringLiteral("又见脚注[^b]和[^a]。");
        text += QStringLiteral("\n\n");
        if (i % 25 == 7)
            text += QStringLiteral("1. 甲 %1\n2. 乙\n\n| a | b |\n|--|--|\n| %1 | 2 |\n\n```cpp\nint x = %1;\n```\n\n").arg(i);
    }
    return text + QStringLiteral("[^a]: 脚注甲\n[^b]: 脚注乙\n");
}

struct LongPreview {
    explicit LongPreview(const QString &note) : text(note), preview(note, {}, noteStyleSheet())
    {
        preview.resize(400, 300);
        preview.show();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !preview.isLoading(); }, 60000));
    }
    QScrollBar *bar() const { return preview.verticalScrollBar(); }
    QString text;
    MarkdownPreview preview;
};

// The shown window against a full rendering of the whole note, block by block.
void expectLikeFullRendering(const LongPreview &shown)
{
    test::expectWindowLikeFullRendering(shown.preview.window(), shown.preview.browser()->content(), shown.text);
}

// The block under a point of the view.
QTextBlock blockAtView(const MarkdownPreview &preview, QPoint at)
{
    return preview.browser()->cursorForPosition(at).block();
}

// Where a block's top lies in the view.
double viewTop(const MarkdownPreview &preview, const QTextBlock &block)
{
    const QAbstractTextDocumentLayout *layout = preview.document()->documentLayout();
    return layout->blockBoundingRect(block).top() - preview.browser()->verticalScrollBar()->value();
}

// The first paragraph ("第 n 段") in the view.
QTextBlock paragraphInView(const MarkdownPreview &preview)
{
    for (int y = 10; y < 290; y += 8) {
        const QTextBlock block = blockAtView(preview, QPoint(20, y));
        if (block.text().startsWith(u'第') && !QTextCursor(block).currentTable())
            return block;
    }
    return {};
}

// The first footnote reference of the document.
QTextCharFormat firstFootnoteReference(const QTextDocument *doc)
{
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            if (it.fragment().charFormat().anchorHref().startsWith(QStringLiteral("#fn-")))
                return it.fragment().charFormat();
        }
    }
    return {};
}

TEST(PreviewWindowed, ScrollingRendersTheBlocksInView)
{
    LongPreview shown(windowNote());
    const PreviewWindow &window = shown.preview.window();
    ASSERT_GT(shown.bar()->maximum(), 3000);
    for (double ratio : {0.0, 0.3, 0.6, 0.85, 1.0}) {
        SCOPED_TRACE(ratio);
        shown.bar()->setValue(int(ratio * shown.bar()->maximum()));
        QApplication::processEvents();
        const double y = shown.bar()->value();
        const auto [from, to] = window.range();
        EXPECT_LE(from, window.blockAt(y));
        EXPECT_GT(to, window.blockAt(y + 299));
        EXPECT_LT(to - from, window.blockCount() / 4);
        // The window lies where the scroll bar says.
        EXPECT_NEAR(window.top(from) + shown.preview.browser()->verticalScrollBar()->value(), y, 1.0);
        const QTextBlock top = blockAtView(shown.preview, QPoint(20, 5));
        const std::size_t seen = window.blockOfPosition(top.position());
        EXPECT_NEAR(double(seen), double(window.blockAt(y + 5)), 1.0);
        expectLikeFullRendering(shown);
    }
    // At the end: the footnote section, numbered in the order of the first references.
    EXPECT_EQ(window.range().second, window.blockCount());
    const QString end = shown.preview.document()->toPlainText();
    EXPECT_LT(end.indexOf(QStringLiteral("脚注甲")), end.indexOf(QStringLiteral("脚注乙")));
}

TEST(PreviewWindowed, AFootnoteTapFromTheTopShowsItsNoteAtTheEnd)
{
    LongPreview shown(windowNote());
    const QTextCharFormat ref = firstFootnoteReference(shown.preview.document());
    ASSERT_TRUE(ref.isAnchor());
    ASSERT_TRUE(ref.anchorHref().startsWith(u'#'));
    emit shown.preview.browser()->anchorClicked(QUrl(ref.anchorHref()));
    QApplication::processEvents();
    EXPECT_GT(shown.bar()->value(), shown.bar()->maximum() / 2);
    const QTextBlock note = test::blockWith(shown.preview.document(), QStringLiteral("脚注甲"));
    ASSERT_TRUE(note.isValid());
    const double at = viewTop(shown.preview, note);
    EXPECT_GE(at, -1.0);
    EXPECT_LT(at, 300.0);
    expectLikeFullRendering(shown);
}

TEST(PreviewWindowed, TheTextMovesByWhatIsScrolledWhileHeightsGetMeasured)
{
    LongPreview shown(windowNote());
    // The estimates of the blocks not yet rendered follow the measured ones: the range holds.
    const int range = shown.bar()->maximum();
    int windows = 0;
    for (int step = 0; step < 60 && shown.bar()->value() < shown.bar()->maximum() - 200; ++step) {
        const QTextBlock middle = paragraphInView(shown.preview);
        ASSERT_TRUE(middle.isValid());
        const QString text = middle.text();
        const double before = viewTop(shown.preview, middle);
        const auto range = shown.preview.window().range();
        shown.bar()->setValue(shown.bar()->value() + 130);
        QApplication::processEvents();
        windows += shown.preview.window().range() != range;
        const QTextBlock again = test::blockWith(shown.preview.document(), text);
        ASSERT_TRUE(again.isValid());
        EXPECT_NEAR(viewTop(shown.preview, again), before - 130, 2.0) << "step " << step;
    }
    EXPECT_GE(windows, 5);
    EXPECT_NEAR(shown.bar()->maximum(), range, range * 0.1);
}

TEST(PreviewWindowed, AnEditOffScreenRewritesNothingShown)
{
    LongPreview shown(windowNote());
    shown.bar()->setValue(shown.bar()->maximum() / 2);
    QApplication::processEvents();
    QTextDocument *document = shown.preview.document();
    const QString before = document->toPlainText();
    shown.text.replace(QStringLiteral("第 3 段"), QStringLiteral("第三段"));
    shown.preview.setMarkdown(shown.text);
    shown.preview.rerenderPreviewKeepingScroll();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shown.preview.isLoading(); }, 60000));
    EXPECT_EQ(shown.preview.renderCount(), 2);
    EXPECT_EQ(shown.preview.document(), document);
    EXPECT_EQ(document->toPlainText(), before);
    expectLikeFullRendering(shown);
    shown.bar()->setValue(0);
    QApplication::processEvents();
    EXPECT_TRUE(test::blockWith(shown.preview.document(), QStringLiteral("第三段")).isValid());
    expectLikeFullRendering(shown);
}

TEST(PreviewWindowed, WheelAndKeysMoveOverTheWholeNote)
{
    LongPreview shown(windowNote());
    QWidget *viewport = shown.preview.browser()->viewport();
    QWheelEvent wheel(QPointF(50, 50), viewport->mapToGlobal(QPointF(50, 50)), {}, QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(viewport, &wheel);
    const int wheeled = shown.bar()->value();
    EXPECT_GT(wheeled, 0);
    shown.preview.browser()->setFocus();
    QTest::keyClick(shown.preview.browser(), Qt::Key_PageDown);
    EXPECT_NEAR(shown.bar()->value(), wheeled + shown.bar()->pageStep(), 2);
    QTest::keyClick(shown.preview.browser(), Qt::Key_End);
    EXPECT_EQ(shown.bar()->value(), shown.bar()->maximum());
    EXPECT_EQ(shown.preview.window().range().second, shown.preview.window().blockCount());
    QTest::keyClick(shown.preview.browser(), Qt::Key_Home);
    EXPECT_EQ(shown.bar()->value(), 0);
    EXPECT_EQ(shown.preview.window().range().first, 0u);
}

TEST(PreviewWindowed, ASelectionSurvivesANewWindow)
{
    LongPreview shown(windowNote());
    PreviewBrowser *browser = shown.preview.browser();
    const QTextBlock first = test::blockWith(shown.preview.document(), QStringLiteral("第 1 段"));
    const QTextBlock last = test::blockWith(shown.preview.document(), QStringLiteral("第 3 段"));
    QTextCursor selection(shown.preview.document());
    selection.setPosition(first.position() + 2);
    selection.setPosition(last.position() + 3, QTextCursor::KeepAnchor);
    browser->setTextCursor(selection);
    const QString selected = browser->textCursor().selectedText();
    const auto range = shown.preview.window().range();
    shown.bar()->setValue(260);
    QApplication::processEvents();
    ASSERT_NE(shown.preview.window().range(), range);
    EXPECT_EQ(browser->textCursor().selectedText(), selected);
    browser->setFocus();
    QApplication::clipboard()->clear();
    QTest::keyClick(browser, Qt::Key_C, Qt::ControlModifier);
    EXPECT_TRUE(QApplication::clipboard()->text().contains(QStringLiteral("第 2 段")));
}

} // namespace
} // namespace brevane
