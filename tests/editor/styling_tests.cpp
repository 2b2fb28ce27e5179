// Line styling of the source field from the parser's block ranges, as a table of
// (text, line, column) -> expected format, and the restyling of lines below an edit.
#include <gtest/gtest.h>

#include "editor/highlight_controller.h"
#include "editor_test_support.h"

#include <QApplication>
#include <QCoreApplication>
#include <QScrollBar>
#include <QTest>
#include <QPlainTextEdit>

#include <memory>
#include <optional>

using namespace brevane;
using brevane::test::formatAt;

namespace {

constexpr QRgb kH = 0xFF1C00CF;    // headings
constexpr QRgb kMuted = 0xFF9E9E9E; // quotes and rules
constexpr QRgb kPre = 0xFF0086B3;
constexpr QRgb kBold = 0xFFAA0D91;

struct Expect {
    std::optional<QRgb> color;
    int weight = 0; // 0: not checked
    bool italic = false;
    bool roboto = false;
};

struct StylingCase {
    const char *text;
    int line;
    int col;
    std::optional<Expect> expected; // none: the position keeps the base style
};

const StylingCase kCases[] = {
    {"# Title\nbody", 0, 0, Expect{kH, 700}},
    {"# Title\nbody", 0, 6, Expect{kH, 700}},
    {"# Title\nbody", 1, 0, std::nullopt},
    {"###### six", 0, 7, Expect{kH, 700}},
    {"## h2 *it*", 0, 7, Expect{kH, 0, true}},
    {"```\ncode **x**\n```\nafter", 0, 0, Expect{kPre, 0, false, true}},
    {"```\ncode **x**\n```\nafter", 1, 0, Expect{kPre, 0, false, true}},
    {"```\ncode **x**\n```\nafter", 1, 6, Expect{kBold, 700, false, true}},
    {"```\ncode **x**\n```\nafter", 2, 1, Expect{kPre, 0, false, true}},
    {"```\ncode **x**\n```\nafter", 3, 0, std::nullopt},
    {"    indented code", 0, 4, Expect{kPre, 0, false, true}},
    {"Title\n===", 0, 0, std::nullopt},
    {"Title\n===", 1, 0, Expect{kH, 700}},
    {"> quote\n> more", 0, 0, Expect{kMuted}},
    {"> quote\n> more", 1, 3, Expect{kMuted}},
    {"a\n\n---", 2, 0, Expect{kMuted}},
    {"a\n\n---", 0, 0, std::nullopt},
    // Inline rules still paint over a line style: "* *" is italic.
    {"a\n\n* * *", 2, 0, Expect{kMuted, 0, true}},
    {"- item\n\n# h", 0, 0, std::nullopt},
    {"- item\n\n# h", 2, 0, Expect{kH, 700}},
    {"a\r\n# b", 1, 0, Expect{kH, 700}},
    {"a\r# b", 1, 2, Expect{kH, 700}},
    {"[^1]: note\n\ntext[^1]", 0, 0, std::nullopt},
    {"| a | b |\n| - | - |\n| 1 | 2 |", 2, 2, std::nullopt},
    {"para with **bold**", 0, 12, Expect{kBold, 700}},
};

struct Field {
    explicit Field(const QString &text)
    {
        edit = std::make_unique<QPlainTextEdit>();
        controller = std::make_unique<MarkdownHighlightController>(edit.get(), text);
    }
    ~Field() { controller.reset(); }
    std::unique_ptr<QPlainTextEdit> edit;
    std::unique_ptr<MarkdownHighlightController> controller;
};

void expectFormat(const QTextDocument *doc, int line, int col, const std::optional<Expect> &expected,
                  const std::string &where)
{
    const std::optional<QTextCharFormat> f = formatAt(doc, line, col);
    if (!expected) {
        EXPECT_FALSE(f) << where;
        return;
    }
    ASSERT_TRUE(f) << where;
    if (expected->color) {
        EXPECT_EQ(f->foreground().color().rgba(), *expected->color) << where;
    }
    if (expected->weight) {
        EXPECT_EQ(f->fontWeight(), expected->weight) << where;
    }
    EXPECT_EQ(f->fontItalic(), expected->italic) << where;
    EXPECT_EQ(f->fontFamilies().toStringList().contains(QStringLiteral("Roboto")), expected->roboto) << where;
}

// Types text into the field, line breaks as Return presses.
void type(QPlainTextEdit *edit, const QString &text)
{
    const QStringList lines = text.split(u'\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (i > 0)
            QTest::keyClick(edit, Qt::Key_Return);
        QTest::keyClicks(edit, lines[i]);
    }
}

} // namespace

TEST(EditorStyling, LinesTakeTheStyleOfTheirBlock)
{
    for (const StylingCase &c : kCases) {
        Field field(QString::fromUtf8(c.text));
        const std::string where = std::string(c.text) + " @" + std::to_string(c.line) + ":" + std::to_string(c.col);
        expectFormat(field.edit->document(), c.line, c.col, c.expected, where);
    }
}

TEST(EditorStyling, TypingAFenceRestylesTheLinesBelow)
{
    Field field(QStringLiteral("intro\na\nb **c**\nd"));
    QTextDocument *doc = field.edit->document();
    for (int line = 0; line < 4; ++line)
        EXPECT_EQ(field.controller->lineTag(line), LineTag::Other);

    // Open a fence on its own line after "intro": everything below becomes code.
    field.controller->setSelection({5, 5});
    type(field.edit.get(), QStringLiteral("\n```"));
    QCoreApplication::processEvents();
    expectFormat(doc, 0, 0, std::nullopt, "intro");
    for (int line = 1; line < 5; ++line)
        expectFormat(doc, line, 0, Expect{kPre, 0, false, true}, "open fence, line " + std::to_string(line));
    expectFormat(doc, 3, 3, Expect{kBold, 700, false, true}, "bold inside code");

    // Close it after "a": the lines after the closing fence are plain again.
    field.controller->setSelection({11, 11});
    type(field.edit.get(), QStringLiteral("\n```"));
    QCoreApplication::processEvents();
    EXPECT_EQ(field.controller->text(), QStringLiteral("intro\n```\na\n```\nb **c**\nd"));
    for (int line = 1; line < 4; ++line)
        expectFormat(doc, line, 0, Expect{kPre, 0, false, true}, "closed fence, line " + std::to_string(line));
    expectFormat(doc, 4, 0, std::nullopt, "after fence");
    expectFormat(doc, 4, 2, Expect{kBold, 700}, "bold after fence");
    expectFormat(doc, 5, 0, std::nullopt, "last line");

    // Undo everything: no line keeps a stale code style.
    while (doc->isUndoAvailable())
        doc->undo();
    QCoreApplication::processEvents();
    EXPECT_EQ(field.controller->text(), QStringLiteral("intro\na\nb **c**\nd"));
    for (int line = 0; line < 4; ++line)
        EXPECT_NE(field.controller->lineTag(line), LineTag::Pre) << line;
    expectFormat(doc, 3, 0, std::nullopt, "undone");
}

TEST(EditorStyling, UnderlineMakesTheLineAboveNothingButItselfAHeading)
{
    Field field(QStringLiteral("Title\nbody"));
    QTextDocument *doc = field.edit->document();
    field.controller->setSelection({5, 5});
    type(field.edit.get(), QStringLiteral("\n==="));
    QCoreApplication::processEvents();
    expectFormat(doc, 0, 0, std::nullopt, "text line");
    expectFormat(doc, 1, 0, Expect{kH, 700}, "underline");
    expectFormat(doc, 2, 0, std::nullopt, "body");
}

TEST(EditorStyling, TypingWhileALargeTextLoadsKeepsBoth)
{
    // The user types at the start and on the last line that is in while the rest still comes:
    // both stay where they were typed, the rest follows, and the result is one edit.
    QString text = QStringLiteral("start\n");
    while (text.size() <= 4 * MarkdownHighlightController::kDeferredParseLength)
        text += QStringLiteral("a paragraph line with **bold** in it\n\n");
    Field field(text);
    QStringList edits;
    QObject::connect(field.controller.get(), &MarkdownHighlightController::textEdited,
                     [&](const QString &t) { edits << t; });
    QTextDocument *doc = field.edit->document();
    ASSERT_TRUE(QTest::qWaitFor([&] { return doc->blockCount() > 2; }, 5000));
    ASSERT_TRUE(field.controller->isLoading());
    ASSERT_LT(doc->characterCount(), text.size());
    field.edit->moveCursor(QTextCursor::Start);
    type(field.edit.get(), QStringLiteral("# "));
    const int lastLine = doc->lastBlock().blockNumber() - 1;
    QTextCursor(doc->findBlockByNumber(lastLine)).insertText(QStringLiteral("~"));
    EXPECT_TRUE(edits.isEmpty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !field.controller->isLoading(); }, 20000));
    QStringList lines = (QStringLiteral("# ") + text).split(u'\n');
    lines[lastLine].prepend(u'~');
    const QString expected = lines.join(u'\n');
    EXPECT_EQ(field.controller->text(), expected);
    EXPECT_EQ(doc->toPlainText(), expected);
    EXPECT_EQ(edits, QStringList{expected});
    // The first line is a heading now, once its tags come.
    EXPECT_EQ(field.controller->lineTag(0), LineTag::H1);
    expectFormat(doc, 0, 2, Expect{kH, 700}, "typed heading");
}

TEST(EditorStyling, LargeTextsAreReparsedAfterThePause)
{
    // Over the deferral size: line tags move with the edited lines at once, and the parse
    // after the pause gives the same styling as an immediate one.
    QString text = QStringLiteral("start\n\n# heading\n\n");
    while (text.size() <= MarkdownHighlightController::kDeferredParseLength)
        text += QStringLiteral("a paragraph line with **bold** in it\n\n");
    text += QStringLiteral("# last\n");
    Field field(text);
    QTextDocument *doc = field.edit->document();
    // Loaded between events, styled as it goes in.
    EXPECT_TRUE(field.controller->isLoading());
    EXPECT_EQ(field.controller->text(), text);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !field.controller->isLoading(); }, 20000));
    EXPECT_FALSE(field.edit->isReadOnly());
    EXPECT_EQ(doc->toPlainText(), text);
    expectFormat(doc, 2, 0, Expect{kH, 700}, "heading styled on the way in");
    const int lastLine = doc->blockCount() - 2;
    ASSERT_EQ(field.controller->lineTag(2), LineTag::H1);
    ASSERT_EQ(field.controller->lineTag(lastLine), LineTag::H1);
    const int parses = field.controller->parseCount();

    // Two new lines after "start": the heading moves down by two before any reparse.
    field.controller->setSelection({5, 5});
    type(field.edit.get(), QStringLiteral("\nx\n"));
    EXPECT_EQ(field.controller->parseCount(), parses);
    EXPECT_EQ(field.controller->lineTag(4), LineTag::H1);
    EXPECT_EQ(field.controller->lineTag(lastLine + 2), LineTag::H1);

    // Removing them moves it back.
    QTest::keyClick(field.edit.get(), Qt::Key_Backspace);
    QTest::keyClick(field.edit.get(), Qt::Key_Backspace);
    QTest::keyClick(field.edit.get(), Qt::Key_Backspace);
    EXPECT_EQ(field.controller->lineTag(2), LineTag::H1);
    EXPECT_EQ(field.controller->lineTag(lastLine), LineTag::H1);

    // A fence typed at the top: after the pause every line below is code.
    field.controller->setSelection({0, 0});
    type(field.edit.get(), QStringLiteral("```\n"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return field.controller->parseCount() > parses; }, 3000));
    // The parse runs beside the UI thread; its styling is applied between events, in slices,
    // the lines in view first.
    EXPECT_TRUE(QTest::qWaitFor([&] { return doc->findBlockByNumber(3).userState() == int(LineTag::Pre); }, 3000));
    EXPECT_EQ(field.controller->lineTag(lastLine + 1), LineTag::Pre);
    EXPECT_TRUE(QTest::qWaitFor([&] { return doc->findBlockByNumber(lastLine + 1).userState() == int(LineTag::Pre); }, 3000));
    expectFormat(doc, lastLine + 1, 0, Expect{kPre, 0, false, true}, "last line after the pause");
    expectFormat(doc, 3, 0, Expect{kPre, 0, false, true}, "former heading");
}

TEST(EditorStyling, AVeryLargeTextLoadedHiddenIsStyledOnceShown)
{
    // Past the lazy-styling size a hidden field leaves its lines unstyled; shown, it styles
    // the lines in view at once and the others after them.
    QString text = QStringLiteral("# first\n\n");
    while (text.size() <= MarkdownHighlightController::kLazyStyleLength)
        text += QStringLiteral("a paragraph line with **bold** in it\n\n");
    text += QStringLiteral("# last\n");
    Field field(text);
    field.edit->resize(500, 300);
    QTextDocument *doc = field.edit->document();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !field.controller->isLoading(); }, 60000));
    const int lastLine = doc->blockCount() - 2;
    ASSERT_EQ(field.controller->lineTag(lastLine), LineTag::H1);
    expectFormat(doc, lastLine, 2, std::nullopt, "last heading, hidden");
    field.edit->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return formatAt(doc, lastLine, 2).has_value(); }, 60000));
    expectFormat(doc, 0, 2, Expect{kH, 700}, "first heading, shown");
    expectFormat(doc, lastLine, 2, Expect{kH, 700}, "last heading, shown");
    expectFormat(doc, lastLine - 2, 22, Expect{std::nullopt, 700}, "bold, shown");
}

TEST(EditorStyling, AFieldLoadedHiddenHasItsCaretAtTheStartOnceShown)
{
    // Hidden (the preview-only mode), the field lays nothing out: its caret is put at the start
    // (placing it lays its line out) when it is shown.
    QString text = QStringLiteral("# first\n\n");
    while (text.size() <= MarkdownHighlightController::kDeferredParseLength)
        text += QStringLiteral("a paragraph line with **bold** in it\n\n");
    Field field(text);
    field.edit->resize(500, 300);
    QTextDocument *doc = field.edit->document();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !field.controller->isLoading(); }, 60000));
    EXPECT_EQ(doc->toPlainText(), text);
    field.edit->show();
    EXPECT_TRUE(QTest::qWaitFor([&] { return field.controller->selection() == TextSelection{0, 0}; }, 5000));
    expectFormat(doc, 0, 2, Expect{kH, 700}, "first heading, shown");
}
