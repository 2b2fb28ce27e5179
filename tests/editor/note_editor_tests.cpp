// The note page's editor over the application data state.
#include <gtest/gtest.h>

#include "data/app_data_state.h"
#include "editor/highlight_controller.h"
#include "editor/note_editor.h"

#include <QTest>

#include <memory>

using namespace brevane;

namespace {

struct StateFixture {
    StateFixture()
    {
        DataCacheOptions options;
        options.saveDelayMs = 10;
        options.callStore = [this](QString name, QString action, QJsonValue params) -> QCoro::Task<StoreCallResult> {
            calls << name + QLatin1Char('/') + action;
            Q_UNUSED(params);
            co_return StoreCallResult{true, QJsonValue(), QString()};
        };
        state = std::make_unique<AppDataState>(options);
        note = std::make_shared<Note>(QStringLiteral("t"));
        note->content = QStringLiteral("# body");
        state->cache().upsertCached(note);
    }

    QStringList calls;
    std::unique_ptr<AppDataState> state;
    std::shared_ptr<Note> note;
};

} // namespace

TEST(NoteEditor, EditsAreSavedAndOutsideChangesShown)
{
    StateFixture f;
    std::unique_ptr<MarkdownEditor> editor(buildNoteEditor(*f.state, f.note->id, {}));
    EXPECT_EQ(editor->text(), QStringLiteral("# body"));
    EXPECT_EQ(editor->mode(), 0);

    editor->controller()->setSelection({6, 6});
    QTest::keyClicks(editor->sourceEdit(), QStringLiteral("!"));
    EXPECT_EQ(f.note->content, QStringLiteral("# body!"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return f.calls.contains(QStringLiteral("note/put")); }, 2000));

    // A notification with the saved text keeps the caret; a mode change is taken over.
    f.calls.clear();
    f.state->setEditorMode(2);
    EXPECT_EQ(editor->mode(), 2);
    EXPECT_EQ(editor->controller()->selection(), (TextSelection{7, 7}));

    // Content changed elsewhere replaces the text and is not saved again.
    f.note->content = QStringLiteral("from another device");
    f.state->setEditorMode(2);
    EXPECT_EQ(editor->text(), QStringLiteral("from another device"));
    QTest::qWait(50);   // well past the save delay: a save of the replaced text would be out
    EXPECT_FALSE(f.calls.contains(QStringLiteral("note/put")));
}

TEST(NoteEditor, ShortenedListCopyIsNotShownOrOverwritten)
{
    StateFixture f;
    f.note->loaded = false;
    f.note->content = QStringLiteral("first fifty characters only");
    std::unique_ptr<MarkdownEditor> editor(buildNoteEditor(*f.state, f.note->id, {}));
    EXPECT_EQ(editor->text(), QString());
    QTest::keyClicks(editor->sourceEdit(), QStringLiteral("x"));
    EXPECT_EQ(f.note->content, QStringLiteral("first fifty characters only"));

    // Once loaded whole, the note's text is shown.
    f.note->loaded = true;
    f.note->content = QStringLiteral("the whole text");
    f.state->setEditorMode(0);
    EXPECT_EQ(editor->text(), QStringLiteral("the whole text"));
}

TEST(NoteEditor, TypingIntoALongNoteIsSavedOncePerPause)
{
    StateFixture f;
    QString text;
    while (text.size() <= MarkdownHighlightController::kDeferredParseLength)
        text += QStringLiteral("# 标题\n\n一段文字\n\n");
    f.note->content = text;
    std::unique_ptr<MarkdownEditor> editor(buildNoteEditor(*f.state, f.note->id, {}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !editor->isLoading(); }, 20000));
    editor->controller()->setSelection({1, 1});
    QTest::keyClicks(editor->sourceEdit(), QStringLiteral("abc"));
    // Not handed to the save at every keystroke: once the typing pauses.
    EXPECT_TRUE(f.note->content == text);
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.note->content.size() == text.size() + 3; }, 5000));
    EXPECT_TRUE(f.note->content == editor->text());
    EXPECT_TRUE(editor->text().startsWith(QStringLiteral("#abc 标题")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return f.calls.contains(QStringLiteral("note/put")); }, 2000));

    // A notification with the text saved last, while an edit waits: the edit stays and is saved.
    QTest::keyClicks(editor->sourceEdit(), QStringLiteral("d"));
    f.state->setEditorMode(2);
    EXPECT_TRUE(editor->text().startsWith(QStringLiteral("#abcd 标题")));
    EXPECT_TRUE(f.note->content == editor->text());

    // Before the saves at the end, and when the editor closes, a waiting edit is handed over.
    QTest::keyClicks(editor->sourceEdit(), QStringLiteral("e"));
    MarkdownEditor::reportPendingEdits();
    EXPECT_TRUE(f.note->content == editor->text());
    QTest::keyClicks(editor->sourceEdit(), QStringLiteral("f"));
    const QString last = editor->text();
    EXPECT_FALSE(f.note->content == last);
    editor.reset();
    EXPECT_TRUE(f.note->content == last);
}
