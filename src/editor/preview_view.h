#pragma once

// The Markdown preview pane: the rendered note in a read-only, selectable text view that
// re-renders 500 ms after the last change and keeps the reader's relative scroll position.

#include "editor/editor_preview.h"
#include "editor/preview_renderer.h"
#include "editor/style_sheet.h"

#include <QPointer>
#include <QTextBrowser>
#include <QTimer>

namespace brevane {

/// The text view of the preview: paints the recorded boxes and list markers under the text.
class PreviewBrowser : public QTextBrowser {
    Q_OBJECT
public:
    explicit PreviewBrowser(QWidget *parent = nullptr);

    /// Shows a rendered document (taking it over) with its boxes and markers.
    void setContent(PreviewContent content);
    const PreviewContent &content() const { return m_content; }
    /// Brings the shown document to new top-level nodes through edits (see
    /// PreviewRenderer::updateDocument); false when it could not, the document untouched.
    bool updateContent(PreviewRenderer &renderer, const NodeList &nodes);

    /// The rectangle of a recorded box in document coordinates.
    static QRectF boxRect(const PreviewBox &box, double documentWidth);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void paintDecorations(QPainter &painter, const QRectF &visible);
    void relayoutImages();
    PreviewContent m_content;
    QTimer m_imageRelayout;
};

/// The rendered preview of a Markdown text.
class MarkdownPreview : public EditorPreview {
    Q_OBJECT
public:
    /// A preview of `text` with `styleSheet` laid over the default sheet. The text is parsed and
    /// shown at once; later style sheets and options are not picked up.
    MarkdownPreview(const QString &text, PreviewOptions options, const StyleSheet &styleSheet,
                    QWidget *parent = nullptr);
    ~MarkdownPreview() override;

    /// Takes a new text; it is shown 500 ms after the last change.
    void setMarkdown(const QString &text) override;
    QString markdown() const override { return m_text; }
    QScrollBar *verticalScrollBar() const override;

    /// The text view (tests).
    PreviewBrowser *browser() const { return m_browser; }
    /// The document on screen.
    QTextDocument *document() const;
    /// How many times the text has been rendered.
    int renderCount() const { return m_renderCount; }
    /// Renders the current text at once, keeping the scroll position (the debounced path).
    void rerenderPreviewKeepingScroll();

private:
    void preparePreview();
    void onAnchorClicked(const QUrl &url);

    QString m_text;
    PreviewOptions m_options;
    PreviewRenderer m_renderer;
    PreviewBrowser *m_browser = nullptr;
    QTimer m_renderTimer;
    QTimer m_scrollTimer;
    double m_pendingRatio = 0;
    int m_renderCount = 0;
};

/// Handles a tapped link of the preview: a fragment ("#fn-1") scrolls the browser to its
/// anchor; http, https and mailto addresses go to `linkTap`; everything else is ignored.
/// Returns whether linkTap was called.
bool dispatchPreviewLink(const QString &href, QTextBrowser *browser, const std::function<void(const QString &)> &linkTap);

} // namespace brevane
