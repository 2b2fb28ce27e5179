/*
 * Ties a Markdown editor to one cached note in both directions: typed text goes into the note and
 * is saved, and a change in the shared state brings the editor mode and the note's text back. Both
 * directions look the note up by id each time and transfer no text while it is missing or not
 * fully loaded.
 */
#include "editor/note_editor.h"

#include "data/app_data_state.h"
#include "ui/kit/desktop_open.h"

#include <QPointer>

namespace brevane {

TextStyle noteEditorTextStyle()
{
    TextStyle style = bodyStyle(17).withColor(greyShade(0.2)).withWeight(400);
    style.lineHeight = 1.7;
    return style;
}

void onPreviewLinkTap(const QString &href)
{
    openUrl(href);
}

namespace {

// The content to show for a cached note, or none while only a cut list copy is cached.
std::optional<QString> shownContent(const AppDataState &state, const QString &noteId)
{
    const std::shared_ptr<Note> note = state.findNote(noteId);
    if (!note || !note->loaded)
        return std::nullopt;
    return note->content;
}

} // namespace

MarkdownEditor *buildNoteEditor(AppDataState &state, const QString &noteId, NoteEditorHooks hooks, QWidget *parent)
{
    // The callbacks outlive this call, and the state may go before the editor does; the guarded
    // pointer then turns them into no-ops.
    QPointer<AppDataState> statePtr(&state);
    MarkdownEditorOptions options;
    options.text = shownContent(state, noteId).value_or(QString());
    options.mode = state.editorMode();
    options.attachmentBase = hooks.attachmentBase;
    options.linkTap = onPreviewLinkTap;
    options.insertFile = std::move(hooks.insertFile);
    options.textStyle = noteEditorTextStyle();
    options.insets = QMargins(px(12), px(16), 0, px(16));
    options.previewFactory = std::move(hooks.previewFactory);
    options.onChanged = [statePtr, noteId](const QString &text) {
        if (!statePtr)
            return;
        const std::shared_ptr<Note> note = statePtr->findNote(noteId);
        // Never write an edit into a shortened copy: its other fields are not whole.
        if (!note || !note->loaded)
            return;
        note->content = text;
        statePtr->saveNote(note);
    };
    auto *editor = new MarkdownEditor(std::move(options), parent);
    QPointer<MarkdownEditor> editorPtr(editor);
    QObject::connect(&state, &AppDataState::changed, editor, [statePtr, editorPtr, noteId] {
        if (!statePtr || !editorPtr)
            return;
        editorPtr->setMode(statePtr->editorMode());
        // Without whole content the editor keeps the text it has, whereas at the start the same
        // case gives an empty text. The mode is applied either way.
        if (const std::optional<QString> content = shownContent(*statePtr, noteId))
            editorPtr->setText(*content);
    });
    return editor;
}

} // namespace brevane
