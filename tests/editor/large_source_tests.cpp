// A source document of many lines: styled and laid out only where the view shows it, the same
// as a small one wherever it is shown, and laid out for the view's width after resizes; and a
// paste of megabytes, which goes in between events.
#include <gtest/gtest.h>

#include "editor/highlight_controller.h"
#include "editor/markdown_editor.h"
#include "editor_test_support.h"
#include "ui/kit/theme.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>

using namespace brevane;
using brevane::test::formatAt;

namespace {

// Ten lines, every block closed within them: line n of a text of these sections takes the tags
// and styling of line n % 10 of any other.
const QString kSection = QStringLiteral(
    "## Heading\n"
    "\n"
    "A paragraph with **bold**, *italic* and `code` that is long enough to wrap in a narrow pane.\n"
    "\n"
    "```cpp\n"
    "int x = 1; // **not bold**\n"
    "```\n"
    "\n"
    "> quote line\n"
    "\n");
constexpr int kSectionLines = 10;

MarkdownEditorOptions sourceOptions(const QString &text)
{
    MarkdownEditorOptions o;
    o.text = text;
    o.mode = kEditorOnly;
    o.textStyle = bodyStyle(17);
    o.textStyle.lineHeight = 1.7;
    return o;
}

struct OpenEditor {
    explicit OpenEditor(const QString &text, QSize size = QSize(700, 400)) : editor(sourceOptions(text))
    {
        editor.resize(size);
        editor.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&editor));
        EXPECT_TRUE(QTest::qWaitFor([&] { return !editor.isLoading(); }, 60000));
        QCoreApplication::processEvents();
    }
    QTextDocument *doc() const { return editor.sourceEdit()->document(); }
    // The blocks from the top of the view to its bottom.
    std::vector<QTextBlock> shownBlocks() const
    {
        SourceTextEdit *edit = editor.sourceEdit();
        const QTextBlock first = edit->cursorForPosition(QPoint(0, 0)).block();
        const QTextBlock last = edit->cursorForPosition(QPoint(0, edit->viewport()->height() - 1)).block();
        std::vector<QTextBlock> blocks;
        for (QTextBlock b = first; b.isValid(); b = b.next()) {
            blocks.push_back(b);
            if (b == last)
                break;
        }
        return blocks;
    }
    int styledBlocks() const
    {
        int styled = 0;
        for (QTextBlock b = doc()->begin(); b.isValid(); b = b.next())
            styled += b.userState() != -1;
        return styled;
    }
    MarkdownEditor editor;
};

// The blocks in view have the formats of the same lines of a small document and are laid out
// for the view's width.
void expectShownLikeSmall(const OpenEditor &large, const OpenEditor &small, const char *where)
{
    const std::vector<QTextBlock> shown = large.shownBlocks();
    ASSERT_GT(shown.size(), 5u) << where;
    const qreal width = large.editor.sourceEdit()->viewport()->width();
    for (const QTextBlock &block : shown) {
        const int line = block.blockNumber();
        const QTextBlock same = small.doc()->findBlockByNumber(line % (kSectionLines * 10));
        EXPECT_EQ(block.userState(), int(large.editor.controller()->lineTag(line))) << where << " line " << line;
        EXPECT_EQ(block.layout()->formats(), same.layout()->formats()) << where << " line " << line;
        ASSERT_GT(block.layout()->lineCount(), 0) << where << " line " << line;
        EXPECT_EQ(block.layout()->lineAt(0).width(), width) << where << " line " << line;
    }
}

} // namespace

TEST(LargeSourceDocument, IsStyledAndLaidOutWhereItIsShown)
{
    const int sections = 3000;   // 30,000 lines, over the size styled on demand
    static_assert(3000 * kSectionLines > MarkdownHighlightController::kOnDemandStyleLines);
    OpenEditor small(kSection.repeated(10));
    OpenEditor large(kSection.repeated(sections));
    SourceTextEdit *edit = large.editor.sourceEdit();
    QScrollBar *bar = edit->verticalScrollBar();
    ASSERT_EQ(large.doc()->blockCount(), sections * kSectionLines + 1);
    EXPECT_LT(large.styledBlocks(), 1000);
    expectShownLikeSmall(large, small, "opened");

    // Scrolled into the middle: the lines now in view are styled as they come.
    bar->setValue(bar->maximum() / 2);
    QCoreApplication::processEvents();
    expectShownLikeSmall(large, small, "middle");

    // Narrower: the lines in view wrap at the new width, a paragraph over several lines; lines
    // scrolled into view afterwards too, and the end of the text can still be reached.
    large.editor.resize(420, 400);
    small.editor.resize(420, 400);
    QCoreApplication::processEvents();
    expectShownLikeSmall(large, small, "narrower");
    bar->setValue(bar->maximum() / 4);
    QCoreApplication::processEvents();
    expectShownLikeSmall(large, small, "narrower, scrolled");
    const std::vector<QTextBlock> shown = large.shownBlocks();
    const auto paragraph = std::find_if(shown.begin(), shown.end(), [](const QTextBlock &b) { return b.text().startsWith(u"A paragraph"); });
    ASSERT_NE(paragraph, shown.end());
    EXPECT_GE(paragraph->layout()->lineCount(), 2);
    bar->setValue(bar->maximum());
    QCoreApplication::processEvents();
    EXPECT_EQ(large.shownBlocks().back(), large.doc()->lastBlock());
    EXPECT_LT(large.styledBlocks(), 3000);

    // Typing in a line in view styles it at once.
    bar->setValue(bar->maximum() / 3);
    QCoreApplication::processEvents();
    const std::vector<QTextBlock> now = large.shownBlocks();
    const auto target = std::find_if(now.begin(), now.end(), [](const QTextBlock &b) { return b.text().startsWith(u"A paragraph"); });
    ASSERT_NE(target, now.end());
    const int line = target->blockNumber();
    edit->setFocus();
    QTextCursor caret(*target);
    edit->setTextCursor(caret);
    QTest::keyClicks(edit, QStringLiteral("**x** "));
    const std::optional<QTextCharFormat> typed = formatAt(large.doc(), line, 2);
    ASSERT_TRUE(typed);
    EXPECT_EQ(typed->fontWeight(), 700);

    // A fence typed at the top changes the tag of every line after it: the lines in view take
    // theirs after the pause, the lines out of view when they are shown.
    QTextCursor(large.doc()).insertText(QStringLiteral("```\n"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return large.editor.controller()->lineTag(1) == LineTag::Pre; }, 10000));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const std::vector<QTextBlock> blocks = large.shownBlocks();
            return std::all_of(blocks.begin(), blocks.end(), [&](const QTextBlock &b) {
                return b.userState() == int(large.editor.controller()->lineTag(b.blockNumber()));
            });
        },
        10000));
    bar->setValue(bar->maximum() * 4 / 5);
    QCoreApplication::processEvents();
    for (const QTextBlock &b : large.shownBlocks())
        EXPECT_EQ(b.userState(), int(large.editor.controller()->lineTag(b.blockNumber()))) << b.blockNumber();
    EXPECT_EQ(large.editor.text(), QStringLiteral("```\n") + [&] {
        QString text = kSection.repeated(sections);
        text.insert(int(kSection.size()) * (line / kSectionLines) + int(kSection.indexOf(u"A paragraph")), QStringLiteral("**x** "));
        return text;
    }());
}

TEST(LargeSourceDocument, ShrunkBelowTheLargeSizeItWrapsAtTheViewsWidth)
{
    // Resized while large, the plain layout's own width is left behind; once the text is under
    // the large size again (and still scrolls, so the view keeps its width) it lays the lines
    // out for the width of the view.
    OpenEditor large(kSection.repeated(3000), QSize(700, 400));
    large.editor.resize(380, 400);
    QCoreApplication::processEvents();
    SourceTextEdit *edit = large.editor.sourceEdit();
    QTextCursor all(large.doc());
    all.select(QTextCursor::Document);
    all.insertText(QStringLiteral("short text that wraps over several lines at this width ").repeated(6) +
                   QStringLiteral("\nline").repeated(15000));
    QCoreApplication::processEvents();
    const QTextBlock block = large.doc()->firstBlock();
    ASSERT_EQ(large.doc()->blockCount(), 15001);
    ASSERT_TRUE(edit->verticalScrollBar()->isVisible());
    edit->document()->documentLayout()->blockBoundingRect(block);
    ASSERT_GT(block.layout()->lineCount(), 2);
    EXPECT_EQ(block.layout()->lineAt(0).width(), edit->viewport()->width());
    // And after one more resize.
    large.editor.resize(500, 400);
    QCoreApplication::processEvents();
    edit->document()->documentLayout()->blockBoundingRect(block);
    EXPECT_EQ(block.layout()->lineAt(0).width(), edit->viewport()->width());
}

TEST(LargeSourcePaste, GoesInBetweenEventsAsOneEditOfExactlyThePastedText)
{
    // Many lines with CR LF breaks and surrogate pairs; one line of megabytes (the pane turns
    // read-only) with the same, cut wherever a slice ends.
    struct Case {
        const char *name;
        QString pasted;
        bool longLine;
    };
    const Case cases[] = {
        {"many lines", QStringLiteral("line with \U0001F600 and **bold**\r\n").repeated(20000), false},
        {"one long line", QStringLiteral("很长的一行 \U0001F600\U0001F601 words ").repeated(30000) + QStringLiteral("\r\nend"), true},
    };
    for (const Case &c : cases) {
        QStringList saved;
        MarkdownEditorOptions options = sourceOptions(QStringLiteral("before\nafter"));
        options.onChanged = [&](const QString &text) { saved << text; };
        MarkdownEditor editor(options);
        editor.resize(700, 400);
        editor.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
        SourceTextEdit *edit = editor.sourceEdit();
        // What one insert of the text makes of it.
        QTextDocument once;
        QTextCursor(&once).insertText(c.pasted);
        const QString expected = QStringLiteral("before") + once.toPlainText() + QStringLiteral("\nafter");

        edit->setFocus();
        QTextCursor caret(edit->document());
        caret.setPosition(6);
        edit->setTextCursor(caret);
        QGuiApplication::clipboard()->setText(c.pasted);
        QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
        ASSERT_TRUE(edit->isPasting()) << c.name;
        EXPECT_TRUE(editor.isLoading()) << c.name;
        EXPECT_LT(edit->document()->characterCount(), expected.size()) << c.name;
        // Nothing typed meanwhile lands inside the paste.
        QTest::keyClicks(edit, QStringLiteral("xyz"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !edit->isPasting(); }, 60000)) << c.name;
        ASSERT_TRUE(QTest::qWaitFor([&] { return !saved.isEmpty() && saved.last() == expected; }, 5000)) << c.name;
        EXPECT_EQ(editor.text(), expected) << c.name;
        EXPECT_EQ(saved.size(), 1) << c.name;
        EXPECT_EQ(editor.longLineView() != nullptr, c.longLine) << c.name;
        if (!c.longLine) {
            // One undo step takes the whole paste back.
            QTest::keyClick(edit, Qt::Key_Z, Qt::ControlModifier);
            EXPECT_EQ(editor.text(), QStringLiteral("before\nafter")) << c.name;
        }
    }
}

TEST(LargeSourcePaste, AnEditorClosedOrGivenAnotherTextWhileAPasteGoesInSavesItWhole)
{
    const QString pasted = QStringLiteral("a pasted line\n").repeated(60000);
    QStringList saved;
    MarkdownEditorOptions options = sourceOptions(QString());
    options.onChanged = [&](const QString &text) { saved << text; };
    auto editor = std::make_unique<MarkdownEditor>(options);
    editor->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(editor.get()));
    QGuiApplication::clipboard()->setText(pasted);
    editor->sourceEdit()->setFocus();
    QTest::keyClick(editor->sourceEdit(), Qt::Key_V, Qt::ControlModifier);
    ASSERT_TRUE(editor->sourceEdit()->isPasting());
    editor.reset();
    ASSERT_FALSE(saved.isEmpty());
    EXPECT_EQ(saved.last(), pasted);

    // A text from another device meanwhile: the paste is in and reported before it is shown.
    saved.clear();
    editor = std::make_unique<MarkdownEditor>(options);
    editor->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(editor.get()));
    editor->sourceEdit()->setFocus();
    QTest::keyClick(editor->sourceEdit(), Qt::Key_V, Qt::ControlModifier);
    ASSERT_TRUE(editor->sourceEdit()->isPasting());
    editor->setText(QStringLiteral("另一端的文字"));
    EXPECT_FALSE(editor->sourceEdit()->isPasting());
    ASSERT_EQ(saved.size(), 1);
    EXPECT_EQ(saved.first(), pasted);
    EXPECT_EQ(editor->text(), QStringLiteral("另一端的文字"));
}
