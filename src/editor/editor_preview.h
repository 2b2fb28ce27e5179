#pragma once

// The preview pane as the editor sees it: a widget that shows the rendered Markdown of a text
// and exposes its vertical scroll position for the scroll synchronisation.

#include <QString>
#include <QWidget>

#include <functional>

class QScrollBar;

namespace brevane {

/// What the preview needs besides the text.
struct EditorPreviewOptions {
    /// Base address or folder against which relative image sources resolve.
    QString attachmentBase;
    /// Called with the address of a tapped link (may be empty).
    std::function<void(const QString &href)> linkTap;
};

/// A preview pane. The editor hands it every new text; the pane re-renders when it sees fit.
class EditorPreview : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

    /// The Markdown text to show.
    virtual void setMarkdown(const QString &text) = 0;
    /// The text last given.
    virtual QString markdown() const = 0;
    /// The scroll bar of the pane's vertical scroll position.
    virtual QScrollBar *verticalScrollBar() const = 0;
    /// Whether the pane is showing a new rendering: scroll changes then are its own, not the
    /// reader's, and move no other pane.
    bool isRerendering() const { return m_rerendering; }

protected:
    bool m_rerendering = false;
};

/// Makes a preview pane for a text.
using EditorPreviewFactory =
    std::function<EditorPreview *(const QString &text, const EditorPreviewOptions &options, QWidget *parent)>;

/// The preview used when an editor is given no factory.
EditorPreview *makeDefaultEditorPreview(const QString &text, const EditorPreviewOptions &options, QWidget *parent);

} // namespace brevane
