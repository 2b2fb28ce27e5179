#pragma once

// The note body editor: a toolbar over a Markdown source pane with live styling, a preview
// pane, or both side by side with their scroll positions kept in step.

#include "editor/editor_preview.h"
#include "editor/markdown_toolbar.h"
#include "ui/kit/theme.h"

#include <QMargins>
#include <QPointer>
#include <QString>
#include <QPlainTextDocumentLayout>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QWidget>

#include <functional>
#include <vector>

class QFrame;
class QHBoxLayout;
class QLabel;
class QTimer;

namespace brevane {

class MarkdownHighlightController;

/// Editor view modes.
enum EditorMode : int {
    kEditorOnly = 0,   ///< the source pane alone
    kPreviewOnly = 1,  ///< the preview pane alone
    kSideBySide = 2,   ///< both, half the width each
};

/// The inputs of a MarkdownEditor.
struct MarkdownEditorOptions {
    QString text;                        ///< the Markdown source to edit
    int mode = kEditorOnly;              ///< 0, 1 or 2; any other value shows no pane
    QString attachmentBase;              ///< base for relative image sources of the preview
    std::function<void(const QString &)> linkTap;   ///< a link of the preview was tapped
    InsertFileHandler insertFile;        ///< the file button's handler
    TextStyle textStyle;                 ///< base style of the source pane
    QMargins insets;                     ///< inner insets of both panes
    std::function<void(const QString &)> onChanged; ///< the whole new text after every edit
    EditorPreviewFactory previewFactory; ///< makes the preview pane (default: makeDefaultEditorPreview)
};

/// The layout of the source field: the plain text layout (it lays out only the blocks shown,
/// so that large texts stay cheap), every line at least a minimum height with its text at the
/// bottom of that height.
class SourceDocumentLayout : public QPlainTextDocumentLayout {
    Q_OBJECT
public:
    explicit SourceDocumentLayout(QTextDocument *document);

    /// The minimum height of every line in pixels (0 leaves lines as the font has them).
    void setMinimumLineHeight(qreal pixels);
    qreal minimumLineHeight() const { return m_lineHeight; }

    QRectF blockBoundingRect(const QTextBlock &block) const override;
    QSizeF documentSize() const override;

    /// Documents of more blocks than this keep their layouts when the width changes: each
    /// block is laid out anew when it is next asked for (the plain layout drops the layout of
    /// every block at once, and makes one for each block that has none).
    static constexpr int kLargeDocumentBlocks = 20000;
    /// The width of the view the lines wrap in. A document of more than kLargeDocumentBlocks
    /// blocks is laid out by this layout for it, each block when it is next asked for; returns
    /// whether it is (else the plain layout is to lay every block out for the width).
    bool setViewWidth(qreal width);
    /// Whether this layout lays the blocks out (a large document).
    bool ownsLayout() const;
    /// Whether the plain layout's own width is older than the view's (set while large).
    bool plainWidthStale() const { return m_plainWidthStale; }
    void setPlainWidthStale(bool stale) { m_plainWidthStale = stale; }

    /// Called for each block the view asks for before it is laid out or placed; returns
    /// whether it changed the block's formats (the block is then laid out again). For styling
    /// a large document only where it is shown.
    using BlockPreparer = std::function<bool(const QTextBlock &)>;
    void setBlockPreparer(BlockPreparer prepare);

    /// Blocks longer than this (UTF-16 units) are costly to lay out: see setHoldsLongBlocks.
    static constexpr qsizetype kLongBlockLength = 128 * 1024;
    /// While held, a block longer than kLongBlockLength is never laid out: a change inside it
    /// only drops its layout, and its place is one line. For a field that is not shown.
    void setHoldsLongBlocks(bool hold);
    bool holdsLongBlocks() const { return m_holdsLongBlocks; }
    /// Whether `block` is held back from layout (and from styling).
    bool holds(const QTextBlock &block) const;

protected:
    void documentChanged(int from, int charsRemoved, int charsAdded) override;

private:
    // The width a block's lines are set to for the view width.
    qreal lineWidth() const;
    // Lays `block` out for the view width, as the plain layout does for its own.
    void layOutForView(const QTextBlock &block) const;
    void postSizeChange() const;

    qreal m_lineHeight = 0;
    bool m_holdsLongBlocks = false;
    qreal m_viewWidth = -1;   // the view's width, < 0 before it has one
    bool m_plainWidthStale = false;
    mutable qreal m_widest = 0;
    mutable bool m_sizeChangePosted = false;
    int m_blockCount = -1;   // the block count the plain layout last saw
    BlockPreparer m_prepare;
    mutable bool m_preparing = false;
};

/// The source field: plain text only, every line break a new line (pastes and Shift+Return
/// included), so that each line of the text is one block of the document.
class SourceTextEdit : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit SourceTextEdit(QWidget *parent = nullptr);
    /// A large document is handed to the application's DocumentReleaser rather than deleted.
    ~SourceTextEdit() override;

    /// The minimum height of every line in pixels.
    void setMinimumLineHeight(qreal pixels);
    qreal minimumLineHeight() const;
    /// See SourceDocumentLayout::setHoldsLongBlocks.
    void setHoldsLongBlocks(bool hold);

    SourceDocumentLayout *sourceLayout() const { return m_layout; }

    /// A pasted text longer than this (UTF-16 units) goes in a slice at a time between events,
    /// the field taking no input meanwhile; it stays one edit (one undo step).
    static constexpr qsizetype kSlicedPasteLength = 256 * 1024;
    /// Whether a pasted text is still going in.
    bool isPasting() const { return !m_pasteText.isEmpty(); }
    /// Puts the rest of a paste still going in into the field now.
    void finishPaste();

signals:
    /// isPasting() changed.
    void pastingChanged(bool pasting);

protected:
    void insertFromMimeData(const QMimeData *source) override;
    bool canInsertFromMimeData(const QMimeData *source) const override;
    void keyPressEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // Inserts the next slice of a paste; all of the rest when `whole`.
    void pasteSlice(bool whole);

    SourceDocumentLayout *m_layout = nullptr;
    QString m_pasteText;        // a paste going in, from m_pasteAt on
    qsizetype m_pasteAt = 0;
    qsizetype m_pasteChunk = 64 * 1024;
    QTextCursor m_pasteCursor;  // where the rest goes: after what is in
    bool m_focusAfterPaste = false;   // the field had the focus before a long line came in
    QTimer *m_pasteTimer = nullptr;
};

/// A read-only source view of a text holding a line too long to lay out and edit at once: such
/// a line is shown cut into pieces of at most kPieceLength units, each a block of its own, so
/// that only the pieces in view are laid out. Copying gives the text without the cuts.
class LongLineView : public SourceTextEdit {
    Q_OBJECT
public:
    /// Lines longer than this (UTF-16 units) make a text read-only in the source pane.
    static constexpr qsizetype kLongLineLength = SourceDocumentLayout::kLongBlockLength;
    /// The longest piece a long line is shown in.
    static constexpr qsizetype kPieceLength = 16 * 1024;

    explicit LongLineView(QWidget *parent = nullptr);

    /// Whether `text` has a line longer than kLongLineLength.
    static bool needsLongLineView(const QString &text);

    /// Shows `text`, a large one a slice at a time between events (the caret goes to its start).
    void setSourceText(const QString &text);
    /// Whether the text is still being written into the view.
    bool isLoading() const { return m_loadAt < m_shown.size(); }
    /// The most UTF-16 units written into the view in one slice.
    static constexpr qsizetype kSliceLength = 512 * 1024;
    const QString &sourceText() const { return m_text; }
    /// The offset into the text of a position of the view's document.
    int sourcePosition(int position) const;
    /// The text of the view's selection, without the cuts.
    QString selectedSourceText() const;

protected:
    QMimeData *createMimeDataFromSelection() const override;

signals:
    /// isLoading() changed.
    void loadingChanged(bool loading);

private:
    void loadSlice();

    QString m_text;
    QString m_shown;          // the text as the view shows it, with the cuts
    qsizetype m_loadAt = 0;   // how much of m_shown is in the view
    bool m_loadingReported = false;
    QTimer *m_sliceTimer = nullptr;
    std::vector<int> m_cuts;   // the document positions of the line breaks that are cuts, ascending
};

/// The Markdown editor. Texts given with setText (opening a note, another device's change)
/// never count as edits; every edit of the user is reported through onChanged.
class MarkdownEditor : public QWidget {
    Q_OBJECT
public:
    explicit MarkdownEditor(MarkdownEditorOptions options, QWidget *parent = nullptr);
    ~MarkdownEditor() override;

    /// Takes a text from outside; nothing happens when it equals the last text given or
    /// reported (caret and selection stay).
    void setText(const QString &text);
    /// The current text of the source pane.
    QString text() const;

    /// Switches the view mode; the preview exists only while the mode shows it.
    void setMode(int mode);
    int mode() const { return m_mode; }

    /// Replaces the insets of both panes.
    void setInsets(const QMargins &insets);

    MarkdownHighlightController *controller() const { return m_controller; }
    SourceTextEdit *sourceEdit() const { return m_source; }
    /// The read-only view that stands in for the source pane while the text has a line longer
    /// than LongLineView::kLongLineLength, or nullptr.
    LongLineView *longLineView() const { return m_longView; }
    MarkdownToolbar *toolbar() const { return m_toolbar; }
    /// The preview, or nullptr while the mode has none.
    EditorPreview *preview() const { return m_preview; }
    QFrame *editorPane() const { return m_editorPane; }
    QFrame *previewPane() const { return m_previewPane; }

    /// Whether a large text is still being loaded, styled or first rendered in a shown pane.
    bool isLoading() const;

    /// Reports an edit that waits for a pause in typing now (see
    /// MarkdownHighlightController::kDeferredReportDelayMs), and one made while a large text
    /// still loads.
    void reportPendingEdit();
    /// reportPendingEdit of every editor: before the pending saves are written at the end.
    static void reportPendingEdits();
    /// Jumps the preview to the source pane's scroll ratio.
    void syncPreviewFromEditor();
    /// Jumps the source pane to the preview's scroll ratio.
    void syncEditorFromPreview();

signals:
    /// isLoading() changed.
    void loadingChanged(bool loading);

private:
    void updateLoading();
    void forwardEditorChange(const QString &text);
    void updatePanes();
    // Shows the text read-only in a LongLineView while it has a line too long to edit.
    void updateLongLineView();
    // The source pane's field in view: the LongLineView when there is one.
    QPlainTextEdit *shownSource() const;
    // Jumps `to` to the scroll ratio of `from` while both panes show.
    void followScroll(const QScrollBar *from, QScrollBar *to);

    MarkdownEditorOptions m_options;
    int m_mode = -1;
    bool m_syncing = false;
    MarkdownToolbar *m_toolbar = nullptr;
    QFrame *m_editorPane = nullptr;
    QFrame *m_previewPane = nullptr;
    SourceTextEdit *m_source = nullptr;
    LongLineView *m_longView = nullptr;
    QLabel *m_longNotice = nullptr;
    MarkdownHighlightController *m_controller = nullptr;
    QPointer<EditorPreview> m_preview;
    bool m_loading = false;
    bool m_reportHeld = false;   // an edit made by a paste still going in
};

} // namespace brevane
