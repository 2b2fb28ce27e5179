/*
 * Builds the default pane, a MarkdownPreview with the note style sheet, passing both options and
 * the parent on.
 */
#include "editor/editor_preview.h"

#include "editor/preview_view.h"

namespace brevane {

EditorPreview *makeDefaultEditorPreview(const QString &text, const EditorPreviewOptions &options, QWidget *parent)
{
    return new MarkdownPreview(text, PreviewOptions{options.attachmentBase, options.linkTap}, noteStyleSheet(), parent);
}

} // namespace brevane
