// The source field's controller: texts from outside versus edits, and the formats it paints.
#include <gtest/gtest.h>

#include "editor/highlight_controller.h"
#include "editor_test_support.h"

#include <QInputMethodEvent>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>

#include <algorithm>

#include <memory>

using namespace brevane;
using brevane::test::formatAt;

namespace {

// A field with its controller, and a record of every textEdited report. The signal is connected
// after construction, so whatever the initial text triggers inside the constructor is not
// recorded.
struct ControllerFixture {
    explicit ControllerFixture(const QString &text)
    {
        edit = std::make_unique<QPlainTextEdit>();
        controller = std::make_unique<MarkdownHighlightController>(edit.get(), text);
        QObject::connect(controller.get(), &MarkdownHighlightController::textEdited,
                         [this](const QString &t) { edits << t; });
    }
    // Members die in reverse order, which would destroy edits before the controller. Resetting the
    // controller first means no late signal can append to a dead list, and the field still exists
    // while the controller goes.
    ~ControllerFixture() { controller.reset(); }

    std::unique_ptr<QPlainTextEdit> edit;
    std::unique_ptr<MarkdownHighlightController> controller;
    QStringList edits;
};

} // namespace

TEST(HighlightController, TextFromOutsideIsNeverAnEdit)
{
    ControllerFixture f(QStringLiteral("first"));
    EXPECT_EQ(f.controller->text(), QStringLiteral("first"));
    EXPECT_TRUE(f.controller->setText(QStringLiteral("second\nline")));
    EXPECT_EQ(f.controller->text(), QStringLiteral("second\nline"));
    EXPECT_TRUE(f.edits.isEmpty());

    // Undo does not bring back the text that was replaced from outside.
    f.edit->undo();
    EXPECT_EQ(f.controller->text(), QStringLiteral("second\nline"));
    EXPECT_TRUE(f.edits.isEmpty());

    // Typing is reported once per change with the whole text.
    f.controller->setSelection({6, 6});
    // Offset 6 lies between "second" and the line break. Each key is a document change of its own,
    // so the list also holds the intermediate "second!".
    QTest::keyClicks(f.edit.get(), QStringLiteral("!?"));
    EXPECT_EQ(f.edits, (QStringList{QStringLiteral("second!\nline"), QStringLiteral("second!?\nline")}));
    EXPECT_EQ(f.controller->lastText(), QStringLiteral("second!?\nline"));
}

TEST(HighlightController, EqualTextKeepsCaretAndSelection)
{
    // The field turns \r\n and \r into one line break, so its text can differ from the note it was
    // given: "a\r\nb\r\nc" has 7 characters, the shown text 5. Comparing the two directly would
    // take the same note for a change and lose the selection.
    const struct {
        QString given; // what the note holds
        QString shown; // what the field's text reads
    } cases[] = {
        {QStringLiteral("plain text"), QStringLiteral("plain text")},
        {QStringLiteral("a\r\nb\r\nc"), QStringLiteral("a\nb\nc")},
        {QStringLiteral("a\rb"), QStringLiteral("a\nb")},
        {QStringLiteral("no\u00A0break"), QStringLiteral("no\u00A0break")},
    };
    for (const auto &c : cases) {
        ControllerFixture f{QString()};
        EXPECT_TRUE(f.controller->setText(c.given));
        EXPECT_EQ(f.controller->text(), c.shown);
        // Offsets count in the shown text; in the shortest case, "a\nb", 3 is the very end.
        f.controller->setSelection({1, 3});
        // The same note text again (the data state notifying) changes nothing.
        EXPECT_FALSE(f.controller->setText(c.given));
        EXPECT_EQ(f.controller->selection(), (TextSelection{1, 3}));
        EXPECT_TRUE(f.edits.isEmpty());
    }
}

TEST(HighlightController, AChangeFromOutsideMovesCaretAndSelectionOnlyByWhatChangedBeforeThem)
{
    // Ten lines "l0" .. "l9" of "lN abc def"; the selection covers "abc" of line 5 (caret after it).
    QStringList lines;
    for (int i = 0; i < 10; ++i)
        lines << QStringLiteral("l%1 abc def").arg(i);
    const QString text = lines.join(u'\n');
    const int line5 = int(text.indexOf(QStringLiteral("l5")));
    const TextSelection selected{line5 + 3, line5 + 6};
    // The replacement may hold a break itself, which adds a line. An empty one leaves an empty
    // line behind: the break stays, so positions after it move by 10, not 11.
    const auto replaced = [&](int line, const QString &with) {
        QStringList changed = lines;
        changed[line] = with;
        return changed.join(u'\n');
    };
    const struct {
        const char *name;
        QString next;
        // Positions before the changed range stay and those after it move by the difference in
        // length: "\nnew" gives 62 to 65. An insertion exactly at the caret leaves the caret in
        // front of it. When the text around a position is replaced, as in the last case, the
        // position lands at the end of the new text.
        TextSelection expected;
    } cases[] = {
        {"a line inserted before", replaced(1, QStringLiteral("l1 abc def\nnew")), {selected.base + 4, selected.extent + 4}},
        {"a line removed before", replaced(1, QString()), {selected.base - 10, selected.extent - 10}},
        {"an edit after", replaced(8, QStringLiteral("l8 changed")), selected},
        {"the caret's line, before it", replaced(5, QStringLiteral("l5! abc def")), {selected.base + 1, selected.extent + 1}},
        {"the caret's line, after it", replaced(5, QStringLiteral("l5 abc def ghi")), selected},
        {"the caret's line, at the caret", replaced(5, QStringLiteral("l5 abcX def")), selected},
        {"the selected text itself", replaced(5, QStringLiteral("l5 a def")), {selected.base, selected.base + 1}},
        {"everything", QStringLiteral("x"), {1, 1}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ControllerFixture f(text);
        f.controller->setSelection(selected);
        int changes = 0;
        // Connected after the initial text is in, so the count covers just the setText below.
        // Removing and inserting in two steps would give 2.
        QObject::connect(f.edit->document(), &QTextDocument::contentsChange, [&](int, int, int) { ++changes; });
        ASSERT_TRUE(f.controller->setText(c.next));
        EXPECT_EQ(f.controller->text(), c.next);
        // The controller's text and the document are checked separately, since a wrong range could
        // leave the two apart.
        EXPECT_EQ(f.edit->document()->toPlainText(), c.next);
        EXPECT_EQ(changes, 1) << "one edit of the range that differs";
        EXPECT_EQ(f.controller->selection(), c.expected);
        EXPECT_TRUE(f.edits.isEmpty());
        // Typing goes on where the caret is.
        QTest::keyClicks(f.edit.get(), QStringLiteral("Z"));
        ASSERT_EQ(f.edits.size(), 1);
        QString typed = c.next;
        // A remaining selection is replaced by the typed key: "l5 a def" with "a" selected becomes
        // "l5 Z def". With an empty selection the length is 0 and Z is just inserted.
        const int from = std::min(c.expected.base, c.expected.extent);
        typed.replace(from, std::abs(c.expected.extent - c.expected.base), QStringLiteral("Z"));
        EXPECT_EQ(f.edits.front(), typed);
    }
}

TEST(HighlightController, AChangeFromOutsideKeepsTheLinesInView)
{
    QStringList lines;
    for (int i = 0; i < 300; ++i)
        lines << QStringLiteral("line %1").arg(i);
    ControllerFixture f(lines.join(u'\n'));
    f.edit->resize(300, 200);
    f.edit->show();
    QScrollBar *bar = f.edit->verticalScrollBar();
    // The range must reach well past 120, or the bar would clamp the values used below.
    ASSERT_GT(bar->maximum(), 150);
    bar->setValue(120);
    const QString topBefore = f.edit->cursorForPosition(QPoint(2, 2)).block().text();
    f.controller->setSelection({0, 0}); // the caret out of view must not pull the view to it
    // Setting the selection may have scrolled to the caret at the top, so the view is put back.
    bar->setValue(120);
    ASSERT_EQ(f.edit->cursorForPosition(QPoint(2, 2)).block().text(), topBefore);

    QStringList changed = lines;
    changed[3] = QStringLiteral("line 3\nnew a\nnew b");
    changed[250] = QStringLiteral("line 250 changed");
    f.controller->setText(changed.join(u'\n'));
    // Runs queued events first, so that a delayed scroll would show in the checks below.
    QCoreApplication::processEvents();
    EXPECT_EQ(bar->value(), 122);
    EXPECT_EQ(f.edit->cursorForPosition(QPoint(2, 2)).block().text(), topBefore);
    EXPECT_EQ(f.controller->selection(), (TextSelection{0, 0}));
}

TEST(HighlightController, EditedTextKeepsNonBreakingSpaces)
{
    // QTextDocument::toPlainText() turns U+00A0 into an ordinary space, so text read that way
    // would alter the note on the first key typed.
    ControllerFixture f(QStringLiteral("a\u00A0b"));
    f.controller->setSelection({3, 3});
    QTest::keyClicks(f.edit.get(), QStringLiteral("c"));
    ASSERT_EQ(f.edits.size(), 1);
    EXPECT_EQ(f.edits.front(), QStringLiteral("a\u00A0bc"));
    // The text the caller saves comes back as input: nothing to do.
    EXPECT_FALSE(f.controller->setText(f.edits.front()));
}

TEST(HighlightController, InlineFormatsArePainted)
{
    ControllerFixture f(QStringLiteral("a **b** c\n*i* and `x`\nplain"));
    const QTextDocument *doc = f.edit->document();
    // Column 3 is the second asterisk of "**b**": the markers are painted along with the text they
    // enclose. Columns 0 and 8 are the plain "a" and "c".
    const auto bold = formatAt(doc, 0, 3);
    ASSERT_TRUE(bold);
    EXPECT_EQ(bold->foreground().color().rgba(), 0xFFAA0D91u);
    EXPECT_EQ(bold->fontWeight(), 700);
    EXPECT_FALSE(formatAt(doc, 0, 0));
    EXPECT_FALSE(formatAt(doc, 0, 8));
    const auto italic = formatAt(doc, 1, 1);
    ASSERT_TRUE(italic);
    EXPECT_TRUE(italic->fontItalic());
    const auto code = formatAt(doc, 1, 9);
    ASSERT_TRUE(code);
    // QRgb is laid out as 0xAARRGGBB, so this background is translucent, unlike the opaque bold
    // colour above.
    EXPECT_EQ(code->background().color().rgba(), 0x4D9E9E9Eu);
    EXPECT_FALSE(formatAt(doc, 2, 0));

    // An edit restyles its line.
    f.controller->setSelection({22, 22});
    // The first two lines take 10 and 12 characters with their breaks, so "plain" starts at 22.
    // The two tildes typed there move its end from 27 to 29, where the closing pair goes.
    QTest::keyClicks(f.edit.get(), QStringLiteral("~~"));
    f.controller->setSelection({29, 29});
    QTest::keyClicks(f.edit.get(), QStringLiteral("~~"));
    EXPECT_EQ(f.controller->text(), QStringLiteral("a **b** c\n*i* and `x`\n~~plain~~"));
    const auto del = formatAt(doc, 2, 3);
    ASSERT_TRUE(del);
    EXPECT_TRUE(del->fontStrikeOut());
}

TEST(HighlightController, EmptyTextIsNeverParsed)
{
    ControllerFixture f{QString()};
    EXPECT_EQ(f.controller->parseCount(), 0);
    EXPECT_EQ(f.controller->text(), QString());
    EXPECT_EQ(f.controller->lineTag(0), LineTag::None);
}

TEST(HighlightController, OutlivingItsFieldIsSafe)
{
    // Built without the fixture because the order is reversed here: the field dies first, and the
    // controller's destructor then runs without it.
    auto edit = std::make_unique<QPlainTextEdit>();
    MarkdownHighlightController controller(edit.get(), QStringLiteral("# a"));
    edit.reset();
    EXPECT_EQ(controller.document(), nullptr);
}

TEST(HighlightController, ATextGivenWhileALargeOneLoadsReplacesIt)
{
    QString large;
    // The loop stops only once the text is longer than the limit, which makes the controller load
    // it in the background of the event loop.
    while (large.size() <= MarkdownHighlightController::kDeferredParseLength)
        large += QStringLiteral("# 标题\n\n一段\n\n");
    // One replacement is short; the other starts with the whole first text and is itself large, so
    // leftovers of the first load would show as duplicated content.
    for (const QString &next : {QStringLiteral("# 短"), large + QStringLiteral("末尾\n")}) {
        SCOPED_TRACE(next.size());
        ControllerFixture f{large};
        // Without a load still under way, the setText below would not interrupt anything.
        ASSERT_TRUE(f.controller->isLoading());
        f.controller->setText(next);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !f.controller->isLoading(); }, 20000));
        // Nothing of the first text arrives afterwards; neither load counts as an edit.
        QTest::qWait(200);
        EXPECT_EQ(f.edit->document()->toPlainText(), next);
        EXPECT_EQ(f.controller->text(), next);
        EXPECT_FALSE(f.edit->isReadOnly());
        EXPECT_EQ(f.controller->lineTag(0), LineTag::H1);
        EXPECT_TRUE(f.edits.isEmpty());
    }
}

TEST(HighlightController, TextFollowsEveryKindOfEdit)
{
    // Each edit, made through a cursor, as undo and as redo: the controller's text always reads
    // as the field's and each change is reported once.
    const struct {
        const char *name;
        int from;
        int to;
        QString replacement;
    } cases[] = {
        {"type at the start", 0, 0, QStringLiteral("x")},
        {"type at the end", 20, 20, QStringLiteral("!")},
        {"break a line", 5, 5, QStringLiteral("\n")},
        {"join two lines", 7, 8, QString()},
        {"replace across lines", 3, 15, QStringLiteral("new\nlines\n")},
        {"remove everything", 0, 20, QString()},
        {"paste into the last line", 17, 17, QStringLiteral("a\r\nb\u2029c")},
    };
    const QString start = QStringLiteral("# one\ntwo\n\nthree**4**");
    auto fieldText = [](const QPlainTextEdit &edit) {
        // toRawText() keeps characters such as U+00A0 as they are and marks block ends with
        // U+2029, so swapping that one character gives the form the controller reports.
        return edit.document()->toRawText().replace(QChar::ParagraphSeparator, u'\n');
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ControllerFixture f(start);
        QTextCursor cursor(f.edit->document());
        cursor.setPosition(c.from);
        cursor.setPosition(c.to, QTextCursor::KeepAnchor);
        // Replacing a selection is one change and one undo step. For 3 to 15 the result is "#
        // onew\nlines\ne**4**".
        cursor.insertText(c.replacement);
        EXPECT_EQ(f.controller->text(), fieldText(*f.edit));
        EXPECT_EQ(f.edits, QStringList{f.controller->text()});
        f.edit->undo();
        EXPECT_EQ(f.controller->text(), start);
        f.edit->redo();
        EXPECT_EQ(f.controller->text(), fieldText(*f.edit));
        // One report each for the edit, the undo and the redo: unlike text from outside, undoing
        // counts as an edit.
        EXPECT_EQ(f.edits.size(), 3);
    }
}

TEST(HighlightController, TextBeingComposedKeepsItsFormats)
{
    // An input method composes "ni" after "**a** " on a heading line: the composed text keeps
    // its underline, the styled runs after it move past it.
    ControllerFixture f(QStringLiteral("# **a** b"));
    f.edit->show();
    f.controller->setSelection({8, 8});
    QTextCharFormat composing;
    composing.setFontUnderline(true);
    // The format's start and length count within the composed text, not within the line.
    QInputMethodEvent event(QStringLiteral("ni"), {{QInputMethodEvent::TextFormat, 0, 2, composing}});
    QCoreApplication::sendEvent(f.edit.get(), &event);
    const QTextBlock block = f.edit->document()->firstBlock();
    ASSERT_EQ(block.layout()->preeditAreaText(), QStringLiteral("ni"));
    // A reparse that changes nothing and one typed change elsewhere restyle the line.
    QTextCursor(f.edit->document()).insertText(QStringLiteral("#"));
    const QList<QTextLayout::FormatRange> formats = block.layout()->formats();
    // Ranges may overlap, so all that cover the position are collected; formatAt would return just
    // the first.
    auto covering = [&](int at) {
        QList<QTextCharFormat> found;
        for (const QTextLayout::FormatRange &r : formats) {
            if (at >= r.start && at < r.start + r.length)
                found << r.format;
        }
        return found;
    };
    // "##" 0-1, " " 2, "**a**" 3-7, " " 8, preedit 9-10, "b" 11.
    const QList<QTextCharFormat> atPreedit = covering(9);
    // Two runs overlap here: the input method's underline and the heading's own style. Replacing
    // the layout's formats wholesale would lose the first.
    ASSERT_EQ(atPreedit.size(), 2);
    EXPECT_TRUE(std::any_of(atPreedit.begin(), atPreedit.end(), [](const QTextCharFormat &fm) { return fm.fontUnderline(); }));
    // "b" is character 9 of the document, but layout ranges also count the two composed
    // characters, so it is found at 11.
    ASSERT_EQ(covering(11).size(), 1);
    EXPECT_EQ(covering(11).first().fontWeight(), 700);
    ASSERT_EQ(covering(5).size(), 1);
    EXPECT_EQ(covering(5).first().foreground().color().rgba(), 0xFFAA0D91u);
    // The composed "ni" was never part of the document. The commit ends the composition and
    // inserts its own string, so only "你" appears in the text.
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("你"));
    QCoreApplication::sendEvent(f.edit.get(), &commit);
    EXPECT_EQ(f.controller->text(), QStringLiteral("## **a** 你b"));
}
