// The editor: its modes, what counts as an edit, and the scroll synchronisation.
#include <gtest/gtest.h>

#include "editor/background_work.h"
#include "editor/highlight_controller.h"
#include "editor/markdown_editor.h"
#include "editor/preview_view.h"
#include "editor_test_support.h"
#include "ui/kit/theme.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QFrame>
#include <QScrollArea>
#include <QScrollBar>
#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QVBoxLayout>
#include <QTest>
#include <QToolButton>

#include <cmath>
#include <memory>

using namespace brevane;

namespace {

MarkdownEditorOptions noteOptions(const QString &text, int mode, QStringList *saved)
{
    MarkdownEditorOptions o;
    o.text = text;
    o.mode = mode;
    o.textStyle = bodyStyle(17).withColor(greyShade(0.2));
    o.textStyle.lineHeight = 1.7;
    o.insets = QMargins(px(12), px(16), 0, px(16));
    o.onChanged = [saved](const QString &t) {
        if (saved)
            *saved << t;
    };
    return o;
}

QString longText(int lines)
{
    QString text;
    for (int i = 0; i < lines; ++i)
        text += QStringLiteral("line %1 with **some** words\n").arg(i);
    return text;
}

// A preview of a fixed height, so that its scroll range stays put while the test scrolls.
class FixedPreview : public EditorPreview {
public:
    FixedPreview(const QString &text, QWidget *parent) : EditorPreview(parent), m_text(text)
    {
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        m_area = new QScrollArea(this);
        auto *content = new QWidget;
        content->setFixedHeight(2345);
        m_area->setWidget(content);
        m_area->setWidgetResizable(true);
        layout->addWidget(m_area);
    }
    void setMarkdown(const QString &text) override { m_text = text; }
    QString markdown() const override { return m_text; }
    QScrollBar *verticalScrollBar() const override { return m_area->verticalScrollBar(); }

private:
    QScrollArea *m_area;
    QString m_text;
};

} // namespace

TEST(MarkdownEditor, ModesShowTheirPanes)
{
    const struct {
        int mode;
        bool editor;
        bool preview;
    } cases[] = {{0, true, false}, {1, false, true}, {2, true, true}, {3, false, false}, {-1, false, false}, {0, true, false}};
    MarkdownEditor editor(noteOptions(QStringLiteral("# a"), 0, nullptr));
    editor.resize(800, 600);
    editor.show();
    for (const auto &c : cases) {
        editor.setMode(c.mode);
        EXPECT_EQ(editor.mode(), c.mode);
        EXPECT_EQ(editor.editorPane()->isVisible(), c.editor) << c.mode;
        EXPECT_EQ(editor.previewPane()->isVisible(), c.preview) << c.mode;
        EXPECT_EQ(editor.preview() != nullptr, c.preview) << c.mode;
        EXPECT_TRUE(editor.toolbar()->isVisible());
        if (c.editor && c.preview) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return std::abs(editor.editorPane()->width() - editor.previewPane()->width()) <= 1; }, 2000));
            EXPECT_NEAR(editor.editorPane()->width(), editor.previewPane()->width(), 1);
        }
        if (c.preview) {
            EXPECT_EQ(editor.preview()->markdown(), QStringLiteral("# a"));
        }
    }
}

TEST(MarkdownEditor, OnlyUserEditsAreSaved)
{
    QStringList saved;
    MarkdownEditor editor(noteOptions(QStringLiteral("start"), 2, &saved));
    // Another device's change, or the same text coming back: nothing is saved.
    editor.setText(QStringLiteral("from elsewhere"));
    editor.setText(QStringLiteral("from elsewhere"));
    EXPECT_TRUE(saved.isEmpty());
    EXPECT_EQ(editor.preview()->markdown(), QStringLiteral("from elsewhere"));

    editor.controller()->setSelection({4, 4});
    QTest::keyClicks(editor.sourceEdit(), QStringLiteral("X"));
    EXPECT_EQ(saved, QStringList{QStringLiteral("fromX elsewhere")});
    EXPECT_EQ(editor.text(), QStringLiteral("fromX elsewhere"));
    EXPECT_EQ(editor.preview()->markdown(), QStringLiteral("fromX elsewhere"));

    // The saved text comes back from the data state: caret and selection stay.
    editor.controller()->setSelection({1, 3});
    editor.setText(saved.back());
    EXPECT_EQ(editor.controller()->selection(), (TextSelection{1, 3}));

    // A toolbar action is one edit.
    editor.toolbar()->findChild<QToolButton *>(QStringLiteral("toolbar_bold_action"))->click();
    EXPECT_EQ(saved.size(), 2);
    EXPECT_EQ(saved.back(), QStringLiteral("f**ro**mX elsewhere"));
}

TEST(MarkdownEditor, ClosingWhileALargeTextLoadsKeepsWhatWasTyped)
{
    // Typed into the part that is in, closed before the rest came: the saved text is the edit
    // followed by the whole rest. Closed mid-load without typing: nothing is saved.
    const QString text = longText(60000);
    for (const bool typing : {true, false}) {
        SCOPED_TRACE(typing);
        QStringList saved;
        auto editor = std::make_unique<MarkdownEditor>(noteOptions(text, 0, &saved));
        editor->resize(600, 400);
        editor->show();
        QTextDocument *doc = editor->sourceEdit()->document();
        ASSERT_TRUE(QTest::qWaitFor([&] { return doc->blockCount() > 2; }, 5000));
        ASSERT_TRUE(editor->isLoading());
        ASSERT_LT(doc->characterCount(), text.size());
        if (typing) {
            editor->sourceEdit()->moveCursor(QTextCursor::Start);
            QTest::keyClicks(editor->sourceEdit(), QStringLiteral("# "));
        }
        EXPECT_TRUE(saved.isEmpty());
        editor.reset();
        EXPECT_EQ(saved, typing ? QStringList{QStringLiteral("# ") + text} : QStringList{});
    }
    editorWorkPool().waitForDone();
}

TEST(MarkdownEditor, PreviewAloneStillTakesToolbarEdits)
{
    QStringList saved;
    MarkdownEditor editor(noteOptions(QStringLiteral("word"), 1, &saved));
    editor.controller()->setSelection({0, 4});
    editor.toolbar()->findChild<QToolButton *>(QStringLiteral("toolbar_bold_action"))->click();
    EXPECT_EQ(saved, QStringList{QStringLiteral("**word**")});
    EXPECT_EQ(editor.preview()->markdown(), QStringLiteral("**word**"));
    EXPECT_TRUE(editor.editorPane()->isHidden());
}

TEST(MarkdownEditor, PasteAndSoftBreaksMakeLines)
{
    MarkdownEditor editor{noteOptions(QString(), 0, nullptr)};
    QGuiApplication::clipboard()->setText(QStringLiteral("a\nb\u2028c"));
    editor.sourceEdit()->paste();
    EXPECT_EQ(editor.text(), QStringLiteral("a\nb\nc"));
    QTest::keyClick(editor.sourceEdit(), Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(editor.text(), QStringLiteral("a\nb\nc\n"));
    EXPECT_EQ(editor.sourceEdit()->document()->blockCount(), 4);
    // Every line keeps the pane's line height.
    const double lineHeight = bodyStyle(17).size * 1.7;
    EXPECT_DOUBLE_EQ(editor.sourceEdit()->minimumLineHeight(), lineHeight);
    auto *layout = editor.sourceEdit()->document()->documentLayout();
    for (QTextBlock b = editor.sourceEdit()->document()->begin(); b.isValid(); b = b.next())
        EXPECT_DOUBLE_EQ(layout->blockBoundingRect(b).height(), lineHeight);
}

TEST(MarkdownEditor, WrappedLinesKeepTheLineHeight)
{
    MarkdownEditor editor{noteOptions(QStringLiteral("# head\n") + QStringLiteral("word ").repeated(60), 0, nullptr)};
    editor.resize(300, 400);
    editor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
    const double lineHeight = bodyStyle(17).size * 1.7;
    const QTextBlock wrapped = editor.sourceEdit()->document()->lastBlock();
    auto *layout = editor.sourceEdit()->document()->documentLayout();
    const QRectF box = layout->blockBoundingRect(wrapped);
    ASSERT_GT(wrapped.layout()->lineCount(), 2);
    EXPECT_DOUBLE_EQ(box.height(), wrapped.layout()->lineCount() * lineHeight);
    // Each line's text sits at the bottom of its share.
    for (int i = 0; i < wrapped.layout()->lineCount(); ++i) {
        const QTextLine line = wrapped.layout()->lineAt(i);
        EXPECT_NEAR(line.y() + line.height(), (i + 1) * lineHeight, 0.05) << i;
    }
}

TEST(MarkdownEditor, EmptyNoteShowsTheHint)
{
    MarkdownEditor editor{noteOptions(QString(), 0, nullptr)};
    EXPECT_EQ(editor.sourceEdit()->placeholderText(), QStringLiteral("输入..."));
    EXPECT_EQ(editor.sourceEdit()->objectName(), QStringLiteral("zmarkdowneditor"));
}

TEST(MarkdownEditor, ScrollSyncFollowsTheRatioWithoutEcho)
{
    MarkdownEditorOptions options = noteOptions(longText(300), 2, nullptr);
    options.previewFactory = [](const QString &text, const EditorPreviewOptions &, QWidget *parent) -> EditorPreview * {
        return new FixedPreview(text, parent);
    };
    MarkdownEditor editor(options);
    editor.resize(900, 500);
    editor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
    QScrollBar *source = editor.sourceEdit()->verticalScrollBar();
    QScrollBar *preview = editor.preview()->verticalScrollBar();
    ASSERT_GT(source->maximum(), 0);
    ASSERT_GT(preview->maximum(), 0);
    // Both views lay their text out in steps; wait until their ranges settle.
    int settled = 0;
    for (int lastSource = -1, lastPreview = -1; settled < 5; QTest::qWait(20)) {
        settled = source->maximum() == lastSource && preview->maximum() == lastPreview ? settled + 1 : 0;
        lastSource = source->maximum();
        lastPreview = preview->maximum();
    }
    ASSERT_NE(source->maximum(), preview->maximum());

    // Every offset of the source maps to the preview by ratio; the preview's jump must not
    // come back and move the source (the two ranges differ, so an echo would round it away).
    for (int value = 0; value <= source->maximum(); value += 3) {
        source->setValue(value);
        ASSERT_EQ(preview->value(), int(std::lround(double(value) / source->maximum() * preview->maximum())));
        ASSERT_EQ(source->value(), value);
    }
    for (int value = 0; value <= preview->maximum(); value += 5) {
        preview->setValue(value);
        ASSERT_EQ(source->value(), int(std::lround(double(value) / preview->maximum() * source->maximum())));
        ASSERT_EQ(preview->value(), value);
    }
    source->setValue(source->maximum());
    EXPECT_EQ(preview->value(), preview->maximum());
}

TEST(MarkdownEditor, ScrollSyncLeavesShortTextsAndSinglePanes)
{
    MarkdownEditor editor(noteOptions(QStringLiteral("short"), 2, nullptr));
    editor.resize(900, 500);
    editor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
    EXPECT_EQ(editor.sourceEdit()->verticalScrollBar()->maximum(), 0);
    editor.syncPreviewFromEditor();
    editor.syncEditorFromPreview();
    EXPECT_EQ(editor.preview()->verticalScrollBar()->value(), 0);

    // Editor alone: scrolling jumps nothing and needs no preview.
    editor.setMode(0);
    editor.setText(longText(300));
    ASSERT_TRUE(QTest::qWaitFor([&] { return editor.sourceEdit()->verticalScrollBar()->maximum() >= 50; }, 2000));
    editor.sourceEdit()->verticalScrollBar()->setValue(50);
    EXPECT_EQ(editor.preview(), nullptr);
    EXPECT_EQ(editor.sourceEdit()->verticalScrollBar()->value(), 50);
}

TEST(MarkdownEditor, EachModeShowsItsPanes)
{
    // The pane colours at a spot of their bottom inset, where no text is painted.
    for (const int mode : {0, 1, 2}) {
        SCOPED_TRACE(mode);
        MarkdownEditor editor(noteOptions(test::sampleNote(), mode, nullptr));
        editor.setAttribute(Qt::WA_StyledBackground);
        editor.setStyleSheet(QStringLiteral("MarkdownEditor { background: %1; }").arg(greyShade(0.94).name()));
        editor.resize(1000, 760);
        editor.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
        QTest::qWait(20);
        const QImage shot = editor.grab().toImage();
        auto spot = [&](const QWidget *pane, int x) {
            return shot.pixelColor(pane->mapTo(&editor, QPoint(x, pane->height() - px(8))));
        };
        if (mode != 1) {
            EXPECT_EQ(spot(editor.editorPane(), px(6)), QColor(Qt::white));
        }
        if (mode != 0) {
            EXPECT_LE(std::abs(spot(editor.previewPane(), px(6)).red() - greyShade(0.96).red()), 1);
        }
        // The visible panes fill the width; the gap under the toolbar shows the editor's grey.
        const QWidget *last = mode == 0 ? editor.editorPane() : editor.previewPane();
        EXPECT_EQ(last->mapTo(&editor, QPoint(last->width(), 0)).x(), editor.width());
        const int gapY = editor.toolbar()->geometry().bottom() + px(4);
        EXPECT_LE(std::abs(shot.pixelColor(editor.width() / 2, gapY).red() - greyShade(0.94).red()), 1);
    }
}

TEST(MarkdownEditor, TypedLinesAreSpacedLikeLoadedLines)
{
    // Spacing of the first lines: loaded, typed into an empty note, typed after a loaded text, pasted.
    auto spacing = [](MarkdownEditor &editor) {
        QTextDocument *doc = editor.sourceEdit()->document();
        auto *layout = doc->documentLayout();
        std::vector<double> gaps;
        // The source pane stacks its blocks: each one's height is the step to the next.
        for (QTextBlock b = doc->begin(); b.isValid() && b.next().isValid(); b = b.next())
            gaps.push_back(layout->blockBoundingRect(b).height());
        return gaps;
    };
    MarkdownEditor loaded(noteOptions(QStringLiteral("one\ntwo\nthree"), 0, nullptr));
    loaded.resize(600, 400);
    loaded.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&loaded));
    const std::vector<double> expected = spacing(loaded);
    ASSERT_EQ(expected.size(), 2u);
    EXPECT_GT(expected[0], 17 * 1.5 * uiScale());

    for (const QString &start : {QString(), QStringLiteral("one")}) {
        SCOPED_TRACE(start.toStdString());
        MarkdownEditor typed(noteOptions(start, 0, nullptr));
        typed.resize(600, 400);
        typed.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&typed));
        typed.sourceEdit()->setFocus();
        typed.sourceEdit()->moveCursor(QTextCursor::End);
        if (start.isEmpty())
            QTest::keyClicks(typed.sourceEdit(), QStringLiteral("one"));
        QTest::keyClick(typed.sourceEdit(), Qt::Key_Return);
        QTest::keyClicks(typed.sourceEdit(), QStringLiteral("two"));
        QTest::keyClick(typed.sourceEdit(), Qt::Key_Return);
        QTest::keyClicks(typed.sourceEdit(), QStringLiteral("three"));
        EXPECT_EQ(typed.text(), QStringLiteral("one\ntwo\nthree"));
        EXPECT_EQ(spacing(typed), expected);
    }
    // Pasted over a selected text, and typed after the whole text was cut.
    MarkdownEditor pasted(noteOptions(QStringLiteral("old\nlines"), 0, nullptr));
    pasted.resize(600, 400);
    pasted.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pasted));
    pasted.sourceEdit()->setFocus();
    pasted.sourceEdit()->selectAll();
    QGuiApplication::clipboard()->setText(QStringLiteral("one\ntwo\nthree"));
    QTest::keyClick(pasted.sourceEdit(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(pasted.text(), QStringLiteral("one\ntwo\nthree"));
    EXPECT_EQ(spacing(pasted), expected);
    pasted.sourceEdit()->selectAll();
    QTest::keyClick(pasted.sourceEdit(), Qt::Key_X, Qt::ControlModifier);
    QTest::keyClicks(pasted.sourceEdit(), QStringLiteral("one"));
    QTest::keyClick(pasted.sourceEdit(), Qt::Key_Return);
    QTest::keyClicks(pasted.sourceEdit(), QStringLiteral("two"));
    QTest::keyClick(pasted.sourceEdit(), Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClicks(pasted.sourceEdit(), QStringLiteral("three"));
    EXPECT_EQ(pasted.text(), QStringLiteral("one\ntwo\nthree"));
    EXPECT_EQ(spacing(pasted), expected);
}

TEST(MarkdownEditor, ARerenderOfThePreviewLeavesTheSourcePaneWhereItIs)
{
    QStringList saved;
    MarkdownEditor editor(noteOptions(longText(400), 2, &saved));
    editor.resize(900, 500);
    editor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
    auto *preview = qobject_cast<MarkdownPreview *>(editor.preview());
    ASSERT_NE(preview, nullptr);
    QScrollBar *source = editor.sourceEdit()->verticalScrollBar();
    ASSERT_TRUE(QTest::qWaitFor([&] { return source->maximum() > 0 && preview->verticalScrollBar()->maximum() > 0; }, 2000));
    source->setValue(source->maximum() * 2 / 3);
    const int kept = source->value();
    ASSERT_GT(kept, 0);
    // The user types a line at the top; the preview re-renders, its scroll range changes and
    // its bar settles twice (at once and 100 ms later).
    QTextCursor caret(editor.sourceEdit()->document());
    caret.insertText(QStringLiteral("# a new heading\n\n"));
    const int before = preview->renderCount();
    ASSERT_TRUE(QTest::qWaitFor([&] { return preview->renderCount() > before; }, 2000));
    QTest::qWait(150);   // past the preview's second settling, 100 ms on: the source stays
    EXPECT_EQ(source->value(), kept);
    // The reader's own scrolling of the preview still moves the source.
    QScrollBar *shown = preview->verticalScrollBar();
    shown->setValue(shown->maximum() / 4);
    EXPECT_NE(source->value(), kept);
}

TEST(MarkdownEditor, OnlyALineOverTheLimitNeedsTheLongLineView)
{
    const qsizetype limit = LongLineView::kLongLineLength;
    const struct {
        QString text;
        bool needs;
    } cases[] = {
        {QString(), false},
        {QString(limit, u'a'), false},
        {QString(limit + 1, u'a'), true},
        {QStringLiteral("a\n") + QString(limit + 1, u'b') + QStringLiteral("\n"), true},
        {QString(limit, u'a') + QStringLiteral("\n") + QString(limit, u'b'), false},
        {QString(limit * 3, u'\n'), false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(LongLineView::needsLongLineView(c.text), c.needs) << c.text.size();
}

TEST(MarkdownEditor, ALongLineIsShownReadOnlyInPiecesThatCopyExactly)
{
    // Words with spaces, CJK sentences without any, and a long run of emoji (surrogate pairs)
    // with no place to cut but a hard one.
    QString line;
    while (line.size() < 90 * 1024)
        line += QStringLiteral("words and **bold** words 这是一个很长的句子，没有换行。");
    while (line.size() < 130 * 1024)
        line += QStringLiteral("这是没有空格也没有标点的中文");
    while (line.size() < 160 * 1024)
        line += QStringLiteral("\U0001F600");
    const QString text = QStringLiteral("# 标题\n") + line + QStringLiteral("\n尾行");
    QStringList saved;
    MarkdownEditor editor(noteOptions(text, 2, &saved));
    editor.resize(800, 600);
    editor.show();
    LongLineView *view = editor.longLineView();
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->isVisible());
    EXPECT_TRUE(view->isReadOnly());
    EXPECT_FALSE(editor.sourceEdit()->isVisible());
    EXPECT_FALSE(editor.toolbar()->isEnabled());
    EXPECT_TRUE(editor.findChild<QWidget *>(QStringLiteral("zmarkdownlonglinenotice"))->isVisible());
    EXPECT_EQ(editor.text(), text);
    EXPECT_EQ(editor.preview()->markdown(), text);
    // The hidden field never lays out or styles the long line, not even for a caret in it.
    editor.controller()->setSelection({100, 100});
    const QTextBlock held = editor.sourceEdit()->document()->findBlockByNumber(1);
    EXPECT_EQ(held.layout()->lineCount(), 0);
    EXPECT_TRUE(held.layout()->formats().isEmpty());

    // Pieces of at most the piece length, none ending inside a surrogate pair; every position of
    // the view maps onto the same character of the text.
    QTextDocument *doc = view->document();
    EXPECT_GT(doc->blockCount(), 10);
    std::vector<QTextBlock> cutBlocks;
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
        EXPECT_LE(b.length() - 1, LongLineView::kPieceLength);
        const QString piece = b.text();
        if (!piece.isEmpty()) {
            EXPECT_FALSE(piece.back().isHighSurrogate()) << b.blockNumber();
        }
        const int end = b.position() + b.length() - 1;
        if (b.next().isValid() && view->sourcePosition(end) == view->sourcePosition(end + 1))
            cutBlocks.push_back(b);
    }
    EXPECT_EQ(doc->blockCount(), int(cutBlocks.size()) + 3);
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
        for (int i = 0; i < b.length() - 1; i += 97)
            ASSERT_EQ(text[view->sourcePosition(b.position() + i)], doc->characterAt(b.position() + i));
    }

    // A selection across each kind of cut (after a space, after CJK punctuation, hard) copies
    // the text without the cut; so does all of it.
    QClipboard *clipboard = QGuiApplication::clipboard();
    for (const QTextBlock &b : {cutBlocks.front(), cutBlocks[cutBlocks.size() / 2], cutBlocks.back()}) {
        const int end = b.position() + b.length() - 1;
        QTextCursor cursor(doc);
        cursor.setPosition(end - 7);
        cursor.setPosition(end + 1 + 9, QTextCursor::KeepAnchor);
        view->setTextCursor(cursor);
        view->copy();
        const int from = view->sourcePosition(end - 7);
        EXPECT_EQ(clipboard->text(), text.mid(from, 16));
        EXPECT_EQ(clipboard->text(), b.text().right(7) + b.next().text().left(9));
        // The caret stepping over the cut stays on the same place of the text.
        cursor.setPosition(end);
        view->setTextCursor(cursor);
        QTest::keyClick(view, Qt::Key_Right);
        EXPECT_EQ(view->sourcePosition(view->textCursor().position()), view->sourcePosition(end));
    }
    view->selectAll();
    view->copy();
    EXPECT_EQ(clipboard->text(), text);
    // Nothing typed reaches the text.
    QTest::keyClicks(view, QStringLiteral("xyz"));
    EXPECT_EQ(editor.text(), text);
    EXPECT_TRUE(saved.isEmpty());

    // A text without a long line is editable again.
    editor.setText(QStringLiteral("short"));
    EXPECT_EQ(editor.longLineView(), nullptr);
    EXPECT_TRUE(editor.sourceEdit()->isVisible());
    EXPECT_TRUE(editor.toolbar()->isEnabled());
    editor.controller()->setSelection({5, 5});
    QTest::keyClicks(editor.sourceEdit(), QStringLiteral("!"));
    EXPECT_EQ(editor.text(), QStringLiteral("short!"));

    // A pasted long line turns the pane read-only; the paste is saved whole.
    QGuiApplication::clipboard()->setText(line);
    editor.sourceEdit()->paste();
    QTRY_VERIFY(editor.longLineView() != nullptr);
    EXPECT_EQ(editor.longLineView()->sourceText(), QStringLiteral("short!") + line);
    QTRY_VERIFY(!saved.isEmpty());
    EXPECT_EQ(saved.back(), QStringLiteral("short!") + line);
}

TEST(MarkdownEditor, ALargeLongLineTextComesIntoItsViewInSlices)
{
    QString text;
    while (text.size() < 3 * LongLineView::kSliceLength)
        text += QStringLiteral("一句话，words and more words. ");
    text += QStringLiteral("\n# end\n");
    MarkdownEditor editor(noteOptions(text, 0, nullptr));
    editor.resize(800, 600);
    editor.show();
    LongLineView *view = editor.longLineView();
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->isLoading());
    EXPECT_TRUE(editor.isLoading());
    EXPECT_LT(view->document()->characterCount(), text.size());
    QTRY_VERIFY_WITH_TIMEOUT(!editor.isLoading(), 20000);
    view->selectAll();
    view->copy();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), text);
    EXPECT_EQ(editor.text(), text);
}
