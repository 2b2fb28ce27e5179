#pragma once

// Text controller of the Markdown source pane: holds the text and the selection of a
// QPlainTextEdit and styles every line by the top-level block that covers it and the inline rules.

#include "editor/editor_styler.h"
#include "editor/toolbar_edit.h"
#include "markdown/document.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTextCharFormat>
#include <QTextCursor>

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

class QTextBlock;
class QTextDocument;
class QPlainTextEdit;
class QTimer;

namespace brevane {

/// The selection as base (anchor) and extent (caret) offsets into the text.
struct TextSelection {
    int base = 0;
    int extent = 0;
    bool isCollapsed() const { return base == extent; }
    bool operator==(const TextSelection &) const = default;
};

/// Drives the styling of a source field and mediates every change of its text.
///
/// Changes typed by the user (or made through applyEdit) are reported once through
/// textEdited; a text set with setText never is. The block structure is taken from a
/// blocks-only parse of the whole text after each change; lines whose block tag changes are
/// restyled even when they lie outside the edited range.
class MarkdownHighlightController : public QObject {
    Q_OBJECT
public:
    /// Takes over the document of `edit` and loads `initialText` into it (not an edit).
    MarkdownHighlightController(QPlainTextEdit *edit, const QString &initialText, QObject *parent = nullptr);
    ~MarkdownHighlightController() override;

    /// The field this controller drives.
    QPlainTextEdit *textEdit() const { return m_edit; }
    /// The field's document.
    QTextDocument *document() const;

    /// The current text; line breaks are "\n" (a loaded CR LF or CR becomes "\n").
    QString text() const;
    /// The current selection of the field.
    TextSelection selection() const;
    /// Selects [base, extent] (clamped to the text).
    void setSelection(TextSelection selection);

    /// Replaces the text with one from outside (another device, another note). Returns false
    /// and keeps caret and selection when `text` equals the last text given or reported. Into a
    /// text that is all in, only the range that differs is written (one edit): the caret, the
    /// selection and the lines in view stay, moved only by what changed before them.
    bool setText(const QString &text);
    /// The last text given with setText or reported through textEdited.
    const QString &lastText() const { return m_lastText; }

    /// Applies a toolbar edit as one user change (one undo step, one textEdited).
    void applyEdit(const WrapEdit &edit);

    /// The block tag of each line from the last successful parse.
    const std::vector<LineTag> &lineTags() const { return m_lineTags; }
    /// The tag of one line (None past the end).
    LineTag lineTag(int line) const;
    /// The inline rules in use.
    const HighlightRuleSet &ruleSet() const { return m_ruleSet; }
    /// Number of block parses run so far.
    int parseCount() const { return m_parseCount; }

    /// Texts longer than this (UTF-16 units) are reparsed after a short pause instead of at
    /// every keystroke; until then line tags move with the edited lines.
    static constexpr int kDeferredParseLength = 256 * 1024;
    /// The pause before a deferred reparse, in milliseconds.
    static constexpr int kDeferredParseDelayMs = 150;

    /// Runs a pending deferred reparse now, on this thread.
    void flushPendingParse();
    /// In a text longer than kDeferredParseLength an edit is reported (textEdited, with the
    /// whole text) after this pause in typing, not at every keystroke.
    static constexpr int kDeferredReportDelayMs = 200;
    /// Reports an edit still waiting for the pause now.
    void flushPendingReport();
    /// Whether an edit waits for the pause to be reported.
    bool hasPendingReport() const;

    /// A text longer than kDeferredParseLength given with setText is loaded into the field a
    /// slice at a time between events while it is parsed off the UI thread, the lines in view
    /// styled as they arrive, the rest styled a slice at a time afterwards. The field takes
    /// typing all along (not undoable before the text is all in); the text as the user left
    /// it is reported once it is. The deferred reparse after typing in a large text runs off
    /// the UI thread too and restyles in slices, the lines in view first. True until the
    /// loaded text is styled.
    bool isLoading() const { return m_loading; }
    /// When the user has typed while a large text still loads: the text as they left it (what
    /// is in the field, then the rest still to come). None otherwise. For an editor that closes
    /// before the load ends, so that the edit is not lost.
    std::optional<QString> unreportedText() const;
    /// A text longer than this (UTF-16 units) in a hidden field (the preview-only mode) has
    /// only its edited lines styled until the field is shown: the styling of every line takes
    /// a multiple of the text's size in memory.
    static constexpr qsizetype kLazyStyleLength = 2 * 1024 * 1024;
    /// In a field laid out by a SourceDocumentLayout, a document of more lines than this has
    /// each line styled when the view first asks for it (to show or place it), not every line
    /// at once: each styled line keeps a layout and its formats, several times its text in
    /// memory. A line styled once is restyled with every change of its text or tag.
    static constexpr int kOnDemandStyleLines = 20000;
    /// The UI-thread time one slice of loading or restyling aims at, in milliseconds.
    static constexpr double kSliceMs = 10;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

signals:
    /// The user changed the text; `text` is the whole new text.
    void textEdited(const QString &text);
    /// isLoading() changed.
    void loadingChanged(bool loading);

private:
    void onContentsChange(int position, int removed, int added);
    void onContentsChanged();
    void reparse();
    void restyleChangedLines();
    // Paints one line from its tag and the inline rules; the block state keeps the tag it was
    // painted with, so that a line whose tag changes is painted again.
    // Returns whether its formats changed.
    bool styleBlock(QTextBlock block);
    // Styles a block the view asks for when the document is styled on demand.
    bool prepareBlock(const QTextBlock &block);
    bool stylesOnDemand() const;
    // Whether a block needs styling now, or is left for the view to ask for.
    bool stylesNow(const QTextBlock &block) const;
    // The format of a rule's runs (-1: of the rest of the line) on a line of the tag.
    QTextCharFormat charFormat(LineTag tag, int rule);
    // Styles the lines a change of the text touched.
    void styleChangedRange(int position, int removed, int added);
    // Styles the lines in view whose tag changed since they were painted.
    void styleShownBlocks();
    bool takeChange(int position, int removed, int added);
    // Writes the range in which `text` differs from the field's text.
    void applyExternalChange(const QString &text);
    bool stylesLazily() const;
    QString readDocumentText() const;
    void startLoad(const QString &text);
    void stopLoad();
    void loadSlice();
    void parseInBackground();
    void onParsed(int generation, std::optional<std::vector<LineTag>> tags);
    void restyleSlice();
    void setLoading(bool loading);

    QPointer<QPlainTextEdit> m_edit;
    QPointer<QWidget> m_viewport;
    bool m_onDemand = false;   // the field's layout asks for the lines it shows
    bool m_caretToStart = false;   // loaded while hidden: the caret goes to the start once shown
    bool m_leftUnstyled = false;   // lines were left unstyled while hidden
    ParseDocument m_document;
    HighlightRuleSet m_ruleSet;
    QHash<int, QTextCharFormat> m_charFormats;
    QString m_lastParsedText;
    std::vector<LineTag> m_lineTags;
    QString m_lastText;       // last text given or reported (compared with inputs)
    QString m_documentText;   // the document's text as last seen (detects real edits)
    bool m_applyingExternal = false;
    bool m_applyingChange = false;  // an external change of a text already shown
    bool m_editPending = false;
    bool m_restylePending = false;
    int m_blockCount = 1;
    int m_parseCount = 0;
    QTimer *m_parseTimer = nullptr;
    QTimer *m_reportTimer = nullptr;
    // Loading a large text: what is left to insert from m_loadAt on.
    bool m_loading = false;
    bool m_inserting = false;
    bool m_awaitingTags = false;  // a loaded text's parse is still out
    bool m_insertingSlice = false;
    bool m_editedWhileLoading = false;
    QTextCursor m_loadCursor;
    QString m_loadText;
    qsizetype m_loadAt = 0;
    qsizetype m_loadChunk = 64 * 1024;
    QTimer *m_sliceTimer = nullptr;
    int m_restyleLine = -1;   // next line of a sliced restyle, -1 when none runs
    // Bumped by every change of the text and by the destructor: a background parse of an older
    // text is dropped.
    std::shared_ptr<std::atomic<int>> m_parseGeneration = std::make_shared<std::atomic<int>>(0);
};

} // namespace brevane
