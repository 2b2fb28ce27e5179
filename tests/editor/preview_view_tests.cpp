// The preview pane: debounced re-rendering, the kept scroll position, link taps and the fresh
// parse of every rendering.
#include <gtest/gtest.h>

#include "editor/background_work.h"
#include "editor/preview_view.h"
#include "preview_test_support.h"

#include <QTextBlock>
#include <QTextCursor>

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QScrollBar>
#include <QPointer>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>

namespace brevane {
namespace {

QString longNote(int paragraphs)
{
    QString text;
    for (int i = 0; i < paragraphs; ++i)
        text += QStringLiteral("第 %1 段，用来把预览撑得足够长。\n\n").arg(i);
    return text;
}

QString largeNote();   // below, with the large-note cases

// Counts the results that background work posts back to the application object.
class PostedResults : public QObject {
public:
    PostedResults()
    {
        // Work of earlier tests ends and delivers first.
        editorWorkPool().waitForDone();
        QCoreApplication::processEvents();
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~PostedResults() override { QCoreApplication::instance()->removeEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == QCoreApplication::instance() && event->type() == QEvent::MetaCall)
            ++count;
        return false;
    }
};

struct ShownPreview {
    explicit ShownPreview(const QString &text, PreviewOptions options = {})
        : preview(text, std::move(options), noteStyleSheet())
    {
        preview.resize(400, 300);
        preview.show();
        QApplication::processEvents();
    }
    MarkdownPreview preview;
};

TEST(PreviewView, FirstTextIsShownAtOnce)
{
    MarkdownPreview preview(QStringLiteral("# 标题"), {}, noteStyleSheet());
    EXPECT_EQ(preview.renderCount(), 1);
    EXPECT_EQ(preview.document()->begin().text(), QStringLiteral("标题"));
    EXPECT_EQ(preview.objectName(), QStringLiteral("zmarkdownpreview"));
}

TEST(PreviewView, TypingRerendersOnce500msAfterTheLastChange)
{
    ShownPreview shown(QStringLiteral("a"));
    MarkdownPreview &preview = shown.preview;
    QString text = QStringLiteral("a");
    QElapsedTimer sinceLast;
    int renders = 1;
    for (int i = 0; i < 10; ++i) {
        text += u'b';
        preview.setMarkdown(text);
        sinceLast.start();
        QTest::qWait(100);   // the typing pace
        // A rendering comes 500 ms after the last change at the soonest (a coarse timer may be 5%
        // early): none can have come unless this machine stalled that long.
        if (sinceLast.elapsed() < 450) {
            EXPECT_EQ(preview.renderCount(), renders) << "rendered while typing, after change " << i;
        }
        renders = preview.renderCount();
    }
    preview.setMarkdown(text);   // the same text again changes nothing
    QTRY_COMPARE_WITH_TIMEOUT(preview.document()->begin().text(), text, 5000);
    EXPECT_GE(sinceLast.elapsed(), 450);
    EXPECT_LE(preview.renderCount(), renders + 1);
    renders = preview.renderCount();
    QTest::qWait(600);   // past the delay: no second rendering of the same text follows
    EXPECT_EQ(preview.renderCount(), renders);
}

TEST(PreviewView, ScrollRatioIsKeptAcrossRerenders)
{
    struct Case {
        const char *name;
        double startRatio;   // of the old maximum; < 0: the text fits
        double expected;     // of the new maximum
    };
    const Case cases[] = {{"at the end", 1.0, 1.0}, {"at the top", 0.0, 0.0}, {"in the middle", 0.5, 0.5}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ShownPreview shown(longNote(60));
        QScrollBar *bar = shown.preview.verticalScrollBar();
        ASSERT_GT(bar->maximum(), 0);
        bar->setValue(int(c.startRatio * bar->maximum()));
        QSignalSpy moves(bar, &QScrollBar::valueChanged);
        shown.preview.setMarkdown(longNote(90));
        shown.preview.rerenderPreviewKeepingScroll();
        // Restored at once: the last move of the swap is already the kept position.
        EXPECT_NEAR(bar->value(), c.expected * bar->maximum(), 1.0);
        QTest::qWait(150);   // past the 100 ms second placing: it keeps the position
        EXPECT_NEAR(bar->value(), c.expected * bar->maximum(), 1.0);
        if (c.startRatio == 1.0) {
            EXPECT_EQ(bar->value(), bar->maximum());
        }
    }
}

TEST(PreviewView, ShortTextRerendersWithoutAJump)
{
    ShownPreview shown(QStringLiteral("短"));
    QScrollBar *bar = shown.preview.verticalScrollBar();
    ASSERT_EQ(bar->maximum(), 0);
    shown.preview.setMarkdown(QStringLiteral("还是短"));
    shown.preview.rerenderPreviewKeepingScroll();
    QTest::qWait(150);   // past the 100 ms second placing: no jump follows
    EXPECT_EQ(bar->value(), 0);
    EXPECT_EQ(shown.preview.document()->begin().text(), QStringLiteral("还是短"));
}

// A change still waiting for its rendering when the view goes: the rendering never starts (a long
// text would be parsed in the background and posted back), and nothing reaches the gone view.
TEST(PreviewView, TearDownCancelsPendingWork)
{
    PostedResults posted;
    auto *preview = new MarkdownPreview(QStringLiteral("a"), {}, noteStyleSheet());
    QPointer<QTextDocument> document = preview->document();
    preview->setMarkdown(largeNote());
    delete preview;
    EXPECT_TRUE(document.isNull());
    QTest::qWait(600);   // past the 500 ms delay: the rendering would have begun by now
    editorWorkPool().waitForDone();
    QCoreApplication::processEvents();
    EXPECT_EQ(posted.count, 0);
}

TEST(PreviewView, EachRenderParsesWithAFreshDocument)
{
    ShownPreview shown(QStringLiteral("[文][d]\n\n[d]: https://old.example\n"));
    auto hrefOf = [&] { return test::formatOf(shown.preview.document(), QStringLiteral("文")).anchorHref(); };
    EXPECT_EQ(hrefOf(), QStringLiteral("https://old.example"));
    shown.preview.setMarkdown(QStringLiteral("[文][d]\n\n[d]: https://new.example\n"));
    shown.preview.rerenderPreviewKeepingScroll();
    EXPECT_EQ(hrefOf(), QStringLiteral("https://new.example"));

    // A deleted footnote definition no longer makes a reference.
    shown.preview.setMarkdown(QStringLiteral("注[^1]\n\n[^1]: 内容\n"));
    shown.preview.rerenderPreviewKeepingScroll();
    EXPECT_TRUE(test::blockWith(shown.preview.document(), QStringLiteral("内容")).isValid());
    shown.preview.setMarkdown(QStringLiteral("注[^1]\n"));
    shown.preview.rerenderPreviewKeepingScroll();
    EXPECT_EQ(shown.preview.document()->begin().text(), QStringLiteral("注[^1]"));
}

TEST(PreviewLinks, OnlyWebAndMailAddressesReachTheTapHandler)
{
    struct Case {
        const char *href;
        bool handed;
    };
    const Case cases[] = {
        {"https://example.com/a?b=1", true}, {"http://example.com", true}, {"mailto:someone@example.com", true},
        {"file:///etc/passwd", false},       {"javascript:alert(1)", false}, {"vscode://open", false},
        {"#fn-1", false},                    {"", false},                     {"relative/page", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.href);
        QStringList tapped;
        const bool handed = dispatchPreviewLink(QString::fromUtf8(c.href), nullptr,
                                                [&tapped](const QString &h) { tapped << h; });
        EXPECT_EQ(handed, c.handed);
        EXPECT_EQ(tapped.size(), c.handed ? 1 : 0);
        if (c.handed) {
            EXPECT_EQ(tapped.front(), QString::fromUtf8(c.href));
        }
    }
    EXPECT_FALSE(dispatchPreviewLink(QStringLiteral("https://example.com"), nullptr, {}));
}

TEST(PreviewLinks, ClickingALinkWordOrALinkedImageTaps)
{
    QStringList tapped;
    PreviewOptions options;
    options.linkTap = [&tapped](const QString &h) { tapped << h; };
    ShownPreview shown(QStringLiteral("前 [目标词](https://example.com/t) 后"), options);
    PreviewBrowser *browser = shown.preview.browser();
    const QTextBlock block = shown.preview.document()->begin();
    const int offset = int(block.text().indexOf(QStringLiteral("目标词"))) + 1;
    const QTextLine line = block.layout()->lineForTextPosition(offset);
    const QPointF inDoc = block.layout()->position() + QPointF(line.cursorToX(offset) + 2, line.y() + line.height() / 2);
    const QPoint at = inDoc.toPoint();
    QTest::mouseClick(browser->viewport(), Qt::LeftButton, {}, at);
    EXPECT_EQ(tapped, QStringList{QStringLiteral("https://example.com/t")});
}

TEST(PreviewLinks, FootnoteReferenceScrollsToItsNote)
{
    ShownPreview shown(QStringLiteral("看脚注[^1]\n\n") + longNote(60) + QStringLiteral("[^1]: 脚注正文\n"));
    QScrollBar *bar = shown.preview.verticalScrollBar();
    ASSERT_EQ(bar->value(), 0);
    const QTextCharFormat ref = test::formatOf(shown.preview.document(), QStringLiteral("1"));
    ASSERT_TRUE(ref.isAnchor());
    dispatchPreviewLink(ref.anchorHref(), shown.preview.browser(), {});
    EXPECT_GT(bar->value(), 0);
}

TEST(PreviewView, SelectAllCopiesTheRenderedText)
{
    ShownPreview shown(QStringLiteral("# 标题\n\n- 一\n- 二\n\n**粗** 文"));
    PreviewBrowser *browser = shown.preview.browser();
    browser->selectAll();
    const QString copied = browser->textCursor().selectedText();
    for (const char *part : {"标题", "一", "二", "粗 文"})
        EXPECT_TRUE(copied.contains(QString::fromUtf8(part))) << part;
    EXPECT_FALSE(copied.contains(u'#'));
    EXPECT_FALSE(copied.contains(QStringLiteral("**")));

    // The copy shortcut puts the selection on the clipboard as plain lines.
    QApplication::clipboard()->clear();
    browser->setFocus();
    QTest::keyClick(browser, Qt::Key_C, Qt::ControlModifier);
    const QString clip = QApplication::clipboard()->text();
    EXPECT_TRUE(clip.contains(QStringLiteral("标题\n"))) << clip.toStdString();
    EXPECT_TRUE(clip.contains(QStringLiteral("粗 文")));
}

TEST(PreviewView, MarkerAndCodeBoxInsideATableArePaintedAtTheirCell)
{
    ShownPreview shown(QStringLiteral("前\n\n前\n\n- | 项 |\n  |---|\n  | `码` |"));
    PreviewBrowser *browser = shown.preview.browser();
    const PreviewContent &content = browser->content();
    ASSERT_EQ(content.markers.size(), 1u);
    ASSERT_EQ(content.inlineBoxes.size(), 1u);
    QAbstractTextDocumentLayout *layout = browser->document()->documentLayout();
    const QImage image = browser->viewport()->grab().toImage();
    ASSERT_EQ(image.devicePixelRatio(), 1.0);

    // The bullet: dark opaque pixels in the marker column beside the first line of the table.
    const PreviewMarker &marker = content.markers.front();
    const QRectF itemLine = layout->blockBoundingRect(marker.block);
    int dark = 0;
    for (int y = int(itemLine.top()); y < int(itemLine.bottom()); ++y) {
        for (int x = int(marker.left); x < int(marker.left + marker.width); ++x)
            dark += qAlpha(image.pixel(x, y)) > 200 && qGray(image.pixel(x, y)) < 128;
    }
    EXPECT_GT(dark, 0);

    // The code box: its colour just left of the run, on the run's line.
    const PreviewInlineBox &code = content.inlineBoxes.front();
    const QTextBlock cell = browser->document()->findBlock(code.start);
    const QTextLine line = cell.layout()->lineAt(0);
    const QPointF origin = layout->blockBoundingRect(cell).topLeft();
    const QPoint probe(int(origin.x() + line.cursorToX(code.start - cell.position()) - code.inset.left() / 2),
                       int(origin.y() + line.y() + line.height() / 2));
    EXPECT_EQ(QColor(image.pixel(probe)), code.decoration.background->toRgb());
}

} // namespace
} // namespace brevane

namespace brevane {
namespace {

// A note past the background length, with tables and code so that writing it takes a while.
QString largeNote()
{
    QString text;
    for (int i = 0; text.size() <= MarkdownPreview::kBackgroundLength * 3; ++i)
        text += QStringLiteral("## 第 %1 节\n\n一段 **粗体** 和 `代码`。\n\n| a | b |\n|--|--|\n| %1 | 2 |\n\n```cpp\nint x = %1;\n```\n\n").arg(i);
    return text;
}

// The shown window against a full rendering of the whole note, block by block.
void expectWindowLikeFullRendering(const MarkdownPreview &preview, const QString &text)
{
    ASSERT_EQ(preview.browser()->content().document.get(), preview.document());
    test::expectWindowLikeFullRendering(preview.window(), preview.browser()->content(), text);
}

TEST(PreviewLarge, ALargeNoteOpensWithoutHoldingTheEventLoop)
{
    const QString text = largeNote();
    MarkdownPreview preview(text, {}, noteStyleSheet());
    preview.resize(400, 300);
    preview.show();
    // Nothing was parsed on the way in: the page shows its loading state at once.
    EXPECT_TRUE(preview.isLoading());
    EXPECT_EQ(preview.renderCount(), 0);
    QSignalSpy loading(&preview, &MarkdownPreview::loadingChanged);
    int ticks = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
    tick.start(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !preview.isLoading(); }, 60000));
    tick.stop();
    EXPECT_GE(ticks, 2);
    EXPECT_EQ(loading.count(), 1);
    EXPECT_EQ(preview.renderCount(), 1);
    // Only the blocks about the view are written, as a full rendering shows them.
    expectWindowLikeFullRendering(preview, text);
    EXPECT_EQ(preview.window().range().first, 0u);
    EXPECT_LT(preview.window().range().second, preview.window().blockCount() / 4);
    EXPECT_TRUE(preview.document()->toPlainText().startsWith(QStringLiteral("第 0 节")));
}

TEST(PreviewLarge, AnEditWhileLoadingIsShownAfterIt)
{
    QString text = largeNote();
    MarkdownPreview preview(text, {}, noteStyleSheet());
    preview.resize(400, 300);
    preview.show();
    ASSERT_TRUE(preview.isLoading());
    text.replace(QStringLiteral("第 1 节"), QStringLiteral("第一节"));
    preview.setMarkdown(text);
    preview.rerenderPreviewKeepingScroll();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !preview.isLoading(); }, 60000));
    EXPECT_EQ(preview.renderCount(), 1);
    expectWindowLikeFullRendering(preview, text);
    EXPECT_TRUE(test::blockWith(preview.document(), QStringLiteral("第一节")).isValid());
    // An edit below the window leaves the shown document as it is.
    QTextDocument *shown = preview.document();
    const QString before = shown->toPlainText();
    text += QStringLiteral("最后一段\n");
    preview.setMarkdown(text);
    preview.rerenderPreviewKeepingScroll();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !preview.isLoading(); }, 60000));
    EXPECT_EQ(preview.document(), shown);
    EXPECT_EQ(shown->toPlainText(), before);
    expectWindowLikeFullRendering(preview, text);
}

TEST(PreviewLarge, ClosingWhileLoadingDropsTheWork)
{
    // Closed at different points of the parse: the results arrive at nothing.
    for (int wait : {0, 1, 50}) {
        SCOPED_TRACE(wait);
        auto *preview = new MarkdownPreview(largeNote(), {}, noteStyleSheet());
        preview->show();
        QTest::qWait(wait);   // how far the parse got when the view closes
        delete preview;
    }
    editorWorkPool().waitForDone();
    QCoreApplication::processEvents();

    // Closed before its parse began: the parse finds its view gone and posts no result.
    PostedResults posted;
    QSemaphore started;
    QSemaphore release;
    editorWorkPool().start([&] {
        started.release();
        release.acquire();
    });
    started.acquire();
    auto *preview = new MarkdownPreview(largeNote(), {}, noteStyleSheet());
    ASSERT_TRUE(preview->isLoading());
    delete preview;
    release.release();
    editorWorkPool().waitForDone();
    QCoreApplication::processEvents();
    EXPECT_EQ(posted.count, 0);

    // The worker is free for the next note, which shows its own text.
    QString other = largeNote();
    other.replace(QStringLiteral("第 0 节"), QStringLiteral("另一篇"));
    MarkdownPreview next(other, {}, noteStyleSheet());
    next.resize(400, 300);
    next.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !next.isLoading(); }, 60000));
    EXPECT_EQ(next.renderCount(), 1);
    EXPECT_TRUE(next.document()->toPlainText().startsWith(QStringLiteral("另一篇")));
}

} // namespace
} // namespace brevane
