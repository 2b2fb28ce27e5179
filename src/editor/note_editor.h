#pragma once

// The editor of the note page, wired to the application data state.

#include "editor/markdown_editor.h"

#include <QString>

namespace brevane {

class AppDataState;

/// What the note page supplies besides the data state.
struct NoteEditorHooks {
    /// Base folder or address of the note's attachments, for the preview's relative images.
    QString attachmentBase;
    /// Stores a picked file as an attachment of the note (empty: the file button does nothing).
    InsertFileHandler insertFile;
    /// Makes the preview pane (empty: the default preview).
    EditorPreviewFactory previewFactory;
};

/// The text style of the note body: the 17-point body style in greyShade(0.2), line height 1.7.
TextStyle noteEditorTextStyle();

/// Opens a tapped preview link with the desktop (only web and mail addresses are handed on).
void onPreviewLinkTap(const QString &href);

/// An editor for the cached note `noteId`: its content, the data state's editor mode, edits
/// saved through saveNote. It follows the data state: a new mode, or a content changed
/// elsewhere, is taken over; a note that is only a shortened list copy is not shown until it
/// is loaded whole.
MarkdownEditor *buildNoteEditor(AppDataState &state, const QString &noteId, NoteEditorHooks hooks,
                                QWidget *parent = nullptr);

} // namespace brevane
