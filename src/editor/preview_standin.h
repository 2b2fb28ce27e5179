#pragma once

// A read-only preview pane that shows the Markdown source as plain text.

#include "editor/editor_preview.h"

class QTextBrowser;

namespace brevane {

/// Shows the text unrendered, in a read-only scrolling view.
class PreviewStandIn : public EditorPreview {
    Q_OBJECT
public:
    PreviewStandIn(const QString &text, const EditorPreviewOptions &options, QWidget *parent = nullptr);

    void setMarkdown(const QString &text) override;
    QString markdown() const override { return m_text; }
    QScrollBar *verticalScrollBar() const override;

private:
    QTextBrowser *m_view = nullptr;
    QString m_text;
};

} // namespace brevane
