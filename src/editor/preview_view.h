#pragma once

// The Markdown preview pane: the rendered note in a read-only, selectable text view that
// re-renders 500 ms after the last change and keeps the reader's relative scroll position.

#include "editor/editor_preview.h"
#include "editor/preview_renderer.h"
#include "editor/style_sheet.h"

#include <QPointer>
#include <QTextBrowser>
#include <QTimer>

#include <atomic>
#include <memory>

namespace brevane {

/// The text view of the preview: paints the recorded boxes and list markers under the text.
class PreviewBrowser : public QTextBrowser {
    Q_OBJECT
public:
    explicit PreviewBrowser(QWidget *parent = nullptr);

    /// Shows a rendered document (taking it over) with its boxes and markers.
    void setContent(PreviewContent content);
    const PreviewContent &content() const { return m_content; }
    /// Brings the shown document to a new render tree through edits (see
    /// PreviewRenderer::updateDocument); false when it could not, the document untouched.
    bool updateContent(PreviewRenderer &renderer, const PreviewTree &tree);
    /// Shows a rendering while it is still being written (owned by the caller, who hands the
    /// finished one to setContent); repainted through update().
    void showPartial(PreviewContent &content);

    /// The rectangle of a recorded box in document coordinates.
    static QRectF boxRect(const PreviewBox &box, double documentWidth);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void paintDecorations(QPainter &painter, const QRectF &visible);
    void relayoutImages();
    void showDocument(QTextDocument *doc);
    const PreviewContent &shown() const { return m_partial ? *m_partial : m_content; }
    PreviewContent m_content;
    PreviewContent *m_partial = nullptr;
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
    /// Renders the current text now, keeping the scroll position (the debounced path); a text
    /// longer than kBackgroundLength is parsed on a worker thread and shown when it is ready.
    void rerenderPreviewKeepingScroll();

    /// Texts longer than this (UTF-16 units) are parsed off the UI thread, and their first
    /// rendering is written a few blocks at a time between events.
    static constexpr qsizetype kBackgroundLength = 32 * 1024;
    /// The UI-thread time one slice of a first rendering aims at, in milliseconds.
    static constexpr double kSliceMs = 12;
    /// Whether a rendering is on its way (being parsed, or its first rendering being written).
    bool isLoading() const override { return m_loading; }

private:
    void preparePreview();
    void parseInBackground();
    void onParsed(int generation, std::shared_ptr<PreviewTree> tree);
    // Shows a parsed text: an update of the shown document, a rendering at once, or one
    // written in slices.
    void showTree(std::shared_ptr<PreviewTree> tree);
    void buildSlice();
    void setLoading(bool loading);
    void onAnchorClicked(const QUrl &url);

    QString m_text;
    PreviewOptions m_options;
    PreviewRenderer m_renderer;
    PreviewBrowser *m_browser = nullptr;
    QTimer m_renderTimer;
    QTimer m_scrollTimer;
    double m_pendingRatio = 0;
    int m_renderCount = 0;
    bool m_loading = false;
    double m_sliceWriteMs = kSliceMs / 2;   // writing time per slice; the layout takes the rest
    // Bumped by every new parse and by the destructor: a worker's result of an older one is dropped.
    std::shared_ptr<std::atomic<int>> m_generation = std::make_shared<std::atomic<int>>(0);
    std::unique_ptr<PreviewBuild> m_build;
    std::shared_ptr<PreviewTree> m_waiting;   // parsed while the first rendering was being written
    QTimer m_sliceTimer;
};

/// Handles a tapped link of the preview: a fragment ("#fn-1") scrolls the browser to its
/// anchor; http, https and mailto addresses go to `linkTap`; everything else is ignored.
/// Returns whether linkTap was called.
bool dispatchPreviewLink(const QString &href, QTextBrowser *browser, const std::function<void(const QString &)> &linkTap);

} // namespace brevane
