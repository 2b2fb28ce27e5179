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
#include <QMenu>
#include <QMimeData>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextDocumentFragment>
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

// What Ctrl+C puts on the clipboard (empty when it copies nothing), once the copy is written.
QString copied(PreviewBrowser *browser)
{
    browser->setFocus();
    QApplication::clipboard()->clear();
    QTest::keyClick(browser, Qt::Key_C, Qt::ControlModifier);
    auto *preview = qobject_cast<MarkdownPreview *>(browser->parentWidget());
    EXPECT_TRUE(preview && QTest::qWaitFor([&] { return !preview->isCopying(); }, 60000));
    return QApplication::clipboard()->text();
}

void sendMouse(QWidget *viewport, QEvent::Type type, QPoint at, Qt::MouseButtons buttons)
{
    QMouseEvent event(type, QPointF(at), viewport->mapToGlobal(QPointF(at)), Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(viewport, &event);
}

TEST(PreviewWindowed, SelectAllCopiesTheWholeNoteUntilAClick)
{
    LongPreview shown(windowNote());
    PreviewBrowser *browser = shown.preview.browser();
    const QString full = test::fullPlainText(shown.text);
    browser->setFocus();
    QTest::keyClick(browser, Qt::Key_A, Qt::ControlModifier);
    EXPECT_TRUE(shown.preview.holdsSelection());
    // The whole window shows selected, wherever it is.
    shown.bar()->setValue(shown.bar()->maximum() / 2);
    QApplication::processEvents();
    const QTextCursor onScreen = browser->textCursor();
    EXPECT_EQ(onScreen.selectionStart(), 0);
    EXPECT_EQ(onScreen.selectionEnd(), shown.preview.document()->characterCount() - 1);
    const QString text = copied(browser);
    EXPECT_EQ(text.size(), full.size());
    EXPECT_TRUE(text == full);
    // Rich text as a copy of a shorter selection puts there.
    const QMimeData *data = QApplication::clipboard()->mimeData();
    ASSERT_TRUE(data && data->hasHtml());
    const QString html = data->html();
    EXPECT_TRUE(html.contains(QStringLiteral("第 0 段")));
    EXPECT_TRUE(html.contains(QStringLiteral("脚注乙"))) << html.size() << html.right(300).toStdString();
    EXPECT_TRUE(html.contains(QStringLiteral("<table")));
    // An edit keeps the whole note selected.
    shown.text.replace(QStringLiteral("第 3 段"), QStringLiteral("第三段"));
    shown.preview.setMarkdown(shown.text);
    shown.preview.rerenderPreviewKeepingScroll();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shown.preview.isLoading(); }, 60000));
    EXPECT_TRUE(copied(browser) == test::fullPlainText(shown.text));
    // A click leaves the whole-note selection.
    QTest::mouseClick(browser->viewport(), Qt::LeftButton, {}, QPoint(30, 40));
    EXPECT_FALSE(shown.preview.holdsSelection());
    EXPECT_TRUE(copied(browser).isEmpty());
    // The context menu's select-all selects the whole note too.
    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, QPoint(30, 40), browser->viewport()->mapToGlobal(QPoint(30, 40)));
    QApplication::sendEvent(browser->viewport(), &menuEvent);
    QMenu *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    ASSERT_TRUE(menu);
    QAction *all = menu->findChild<QAction *>(QStringLiteral("select-all"));
    ASSERT_TRUE(all);
    all->trigger();
    menu->close();
    EXPECT_TRUE(shown.preview.holdsSelection());
    EXPECT_TRUE(copied(browser) == test::fullPlainText(shown.text));
    // And its copy copies the whole note, written beside the event loop.
    QApplication::clipboard()->clear();
    QApplication::sendEvent(browser->viewport(), &menuEvent);
    menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    ASSERT_TRUE(menu);
    QAction *copy = menu->findChild<QAction *>(QStringLiteral("edit-copy"));
    ASSERT_TRUE(copy);
    copy->trigger();
    menu->close();
    EXPECT_TRUE(shown.preview.isCopying());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shown.preview.isCopying(); }, 60000));
    EXPECT_TRUE(QApplication::clipboard()->text() == test::fullPlainText(shown.text));
    const QMimeData *rich = QApplication::clipboard()->mimeData();
    ASSERT_TRUE(rich && rich->hasHtml());
    EXPECT_TRUE(rich->html().contains(QStringLiteral("脚注乙")));
}

// The number of the last paragraph ("第 n 段") in a text.
int lastParagraph(const QString &text)
{
    const QRegularExpression number(QStringLiteral("第 (\\d+) 段"));
    int last = -1;
    for (const QRegularExpressionMatch &m : number.globalMatch(text))
        last = m.captured(1).toInt();
    return last;
}

TEST(PreviewWindowed, ADraggedSelectionKeepsSelectingPastTheWindow)
{
    LongPreview shown(windowNote());
    PreviewBrowser *browser = shown.preview.browser();
    QWidget *viewport = browser->viewport();
    const QString full = test::fullPlainText(shown.text);
    const QTextBlock start = paragraphInView(shown.preview);
    ASSERT_TRUE(start.isValid());
    const QString startText = start.text();
    const int windowLast = lastParagraph(shown.preview.document()->toPlainText());
    QTextDocument *document = shown.preview.document();
    sendMouse(viewport, QEvent::MouseButtonPress, browser->cursorRect(QTextCursor(start)).center(), Qt::LeftButton);
    // Below the view: the view scrolls by itself and the selection follows, past the window.
    const QPoint below(40, viewport->height() + 30);
    QCursor::setPos(viewport->mapToGlobal(below));
    sendMouse(viewport, QEvent::MouseMove, below, Qt::LeftButton);
    const double past = shown.preview.window().top(shown.preview.window().range().second) + 600;
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown.bar()->value() > past; }, 20000));
    sendMouse(viewport, QEvent::MouseButtonRelease, below, Qt::NoButton);
    // The window grew about the selection instead of being written again.
    EXPECT_EQ(shown.preview.document(), document);
    EXPECT_EQ(shown.preview.window().range().first, 0u);
    const QString text = copied(browser);
    // From where the drag began on, as the whole note reads.
    ASSERT_GT(text.size(), 0);
    EXPECT_TRUE(text.startsWith(startText)) << text.left(40).toStdString();
    EXPECT_EQ(full.mid(full.indexOf(startText), text.size()).toStdString(), text.toStdString());
    EXPECT_GT(lastParagraph(text), windowLast + 3);
}

TEST(PreviewWindowed, ASelectionPastWhatIsKeptRenderedIsHeldByItsEnds)
{
    LongPreview shown(windowNote());
    PreviewBrowser *browser = shown.preview.browser();
    QWidget *viewport = browser->viewport();
    const QString full = test::fullPlainText(shown.text);
    const QTextBlock start = test::blockWith(shown.preview.document(), QStringLiteral("第 2 段"));
    ASSERT_TRUE(start.isValid());
    const QString begin = start.text().mid(1);
    QTextCursor second(start);
    second.setPosition(start.position() + 1);
    const QPoint pressAt = browser->cursorRect(second).center();
    sendMouse(viewport, QEvent::MouseButtonPress, pressAt, Qt::LeftButton);
    sendMouse(viewport, QEvent::MouseMove, pressAt + QPoint(0, 40), Qt::LeftButton);
    ASSERT_TRUE(browser->textCursor().hasSelection());
    // The button held, the view goes far down (the wheel turned); the end follows the mouse there.
    shown.bar()->setValue(shown.bar()->maximum() * 3 / 4);
    QApplication::processEvents();
    EXPECT_TRUE(shown.preview.holdsSelection());
    EXPECT_LT(shown.preview.window().range().second - shown.preview.window().range().first,
              MarkdownPreview::kSelectionBlocks);
    const QPoint end(60, 100);
    sendMouse(viewport, QEvent::MouseMove, end, Qt::LeftButton);
    sendMouse(viewport, QEvent::MouseButtonRelease, end, Qt::NoButton);
    ASSERT_TRUE(shown.preview.holdsSelection());
    // The window's part of the selection runs from its top to the mouse.
    const QTextCursor part = browser->textCursor();
    EXPECT_EQ(part.selectionStart(), 0);
    const QString tail = QTextDocumentFragment(part).toPlainText();
    const QString text = copied(browser);
    ASSERT_GT(text.size(), tail.size());
    EXPECT_TRUE(text.startsWith(begin.left(5)));
    EXPECT_TRUE(text.endsWith(tail));
    const qsizetype at = full.indexOf(begin.left(5));
    EXPECT_EQ(full.mid(at, text.size()).toStdString(), text.toStdString());
}

} // namespace
} // namespace brevane
