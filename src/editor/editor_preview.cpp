#include "editor/editor_preview.h"

#include "editor/preview_standin.h"

namespace brevane {

EditorPreview *makeDefaultEditorPreview(const QString &text, const EditorPreviewOptions &options, QWidget *parent)
{
    return new PreviewStandIn(text, options, parent);
}

} // namespace brevane
