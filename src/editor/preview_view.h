#pragma once

// The Markdown preview pane: the rendered note in a read-only, selectable text view that
// re-renders 500 ms after the last change and keeps the reader's relative scroll position.

#include "editor/editor_preview.h"
#include "editor/preview_renderer.h"
#include "editor/preview_window.h"
#include "editor/style_sheet.h"

#include <QPointer>
#include <QTextBrowser>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace brevane {

/// The text view of the preview: paints the recorded boxes and list markers under the text.
class PreviewBrowser : public QTextBrowser {
    Q_OBJECT
public:
    explicit PreviewBrowser(QWidget *parent = nullptr);

    /// Shows a rendered document with its boxes and markers; `content` is owned by the caller
    /// and stays alive while shown (repainted through update()).
    void showContent(const PreviewContent &content);
    const PreviewContent &content() const { return *m_content; }

    /// The rectangle of a recorded box in document coordinates.
    static QRectF boxRect(const PreviewBox &box, double documentWidth);

    /// Makes what a copy of the selection holds; nullptr leaves it to the selected text.
    std::function<QMimeData *()> selectionData;

protected:
    void paintEvent(QPaintEvent *event) override;
    QMimeData *createMimeDataFromSelection() const override;

private:
    void paintDecorations(QPainter &painter, const QRectF &visible);
    void relayoutImages();
    PreviewContent m_none;
    const PreviewContent *m_content = &m_none;
    QTimer m_imageRelayout;
};

/// The rendered preview of a Markdown text. A long note is rendered a window at a time (see
/// PreviewWindow): the document holds the blocks about the viewport, the scroll bar spans the
/// whole note in the heights of its blocks, measured as they are rendered.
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
    /// The scroll bar over the whole note.
    QScrollBar *verticalScrollBar() const override { return m_bar; }

    /// The text view (tests).
    PreviewBrowser *browser() const { return m_browser; }
    /// The document on screen: the blocks of window().range().
    QTextDocument *document() const;
    /// The note's blocks and the rendered window (tests).
    const PreviewWindow &window() const { return m_window; }
    /// How many times the text has been rendered.
    int renderCount() const { return m_renderCount; }
    /// Renders the current text now, keeping the scroll position (the debounced path); a text
    /// longer than kBackgroundLength is parsed on a worker thread and shown when it is ready.
    void rerenderPreviewKeepingScroll();

    /// Texts longer than this (UTF-16 units) are parsed off the UI thread and rendered a
    /// window at a time; shorter ones are rendered whole.
    static constexpr qsizetype kBackgroundLength = 32 * 1024;
    /// Whether a rendering is on its way (a text being parsed).
    bool isLoading() const override { return m_loading; }
    /// A selection grows the window to keep its blocks rendered up to this many blocks and
    /// characters; a longer one is held by its ends and copied from an off-screen rendering.
    static constexpr std::size_t kSelectionBlocks = 256;
    static constexpr qsizetype kSelectionUnits = 256 * 1024;
    /// Whether the selection reaches past the rendered window (select all, a long selection).
    bool holdsSelection() const { return m_held.has_value(); }
    /// Copies the selection to the clipboard. A selection held by its ends is written
    /// off-screen on a worker thread and reaches the clipboard once it is.
    void copySelection();
    /// Whether a copy is still being written.
    bool isCopying() const { return m_copying; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void preparePreview();
    void parseInBackground();
    void onParsed(int generation, std::shared_ptr<const PreviewOutline> outline);
    void showOutline(std::shared_ptr<const PreviewOutline> outline);
    // Shows the note from height `y` on: renders the blocks about it, measures them and sets
    // both scroll bars, keeping the text at `y` in place while heights above it change.
    void place(double y);
    void showWindow();
    void setLoading(bool loading);
    void onAnchorClicked(const QUrl &url);
    // Selects the whole note, rendered or not.
    void selectWholeNote();
    void onSelectionChanged();
    void showContextMenu(QPoint at);
    // What a copy of the selection holds when it is not the browser's own selected text: a
    // selection held by its ends, or one across the cuts of a long block; nullptr otherwise.
    QMimeData *selectionMimeData() const;

    QString m_text;
    PreviewOptions m_options;
    PreviewRenderer m_renderer;
    PreviewWindow m_window;
    PreviewBrowser *m_browser = nullptr;
    QScrollBar *m_bar = nullptr;
    QTimer m_renderTimer;
    QTimer m_scrollTimer;
    QTimer m_placeTimer;   // the document's layout changed (pictures, a new width)
    double m_pendingRatio = 0;
    int m_renderCount = 0;
    bool m_loading = false;
    bool m_placing = false;
    bool m_whole = true;   // the whole note is rendered
    bool m_dragging = false;   // the left button is down in the view
    bool m_copying = false;
    int m_copyGeneration = 0;  // a copy that a newer one overtook is dropped
    // The selection's ends when it reaches past the window: the document shows its part.
    std::optional<std::pair<PreviewSpot, PreviewSpot>> m_held;
    QPointer<QTextDocument> m_watched;   // the document whose layout changes are followed
    // Bumped by every new parse and by the destructor: a worker's result of an older one is dropped.
    std::shared_ptr<std::atomic<int>> m_generation = std::make_shared<std::atomic<int>>(0);
};

/// Handles a tapped link of the preview: a fragment ("#fn-1") scrolls the browser to its
/// anchor; http, https and mailto addresses go to `linkTap`; everything else is ignored.
/// Returns whether linkTap was called.
bool dispatchPreviewLink(const QString &href, QTextBrowser *browser, const std::function<void(const QString &)> &linkTap);

} // namespace brevane
