#include "editor/highlight_controller.h"

#include "markdown/inline_pass.h"
#include "markdown/parse.h"

#include <QSyntaxHighlighter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextLayout>
#include <QTimer>

#include <algorithm>
#include <exception>

namespace brevane {

/// Paints one block from the controller's line tag and the inline rules. The block state
/// holds the tag it was painted with, so that a block whose tag changed is painted again and
/// the highlighter carries on to the next block while tags keep changing.
class LineTagHighlighter final : public QSyntaxHighlighter {
public:
    LineTagHighlighter(MarkdownHighlightController *controller, QTextDocument *document)
        : QSyntaxHighlighter(document), m_controller(controller)
    {
    }

protected:
    void highlightBlock(const QString &text) override
    {
        const QTextBlock block = currentBlock();
        const LineTag tag = m_controller->lineTag(block.blockNumber());
        try {
            const std::optional<HighlightStyle> tagStyle = editorHighlightStyle(lineTagName(tag));
            const HighlightStyle lineStyle = tagStyle.value_or(HighlightStyle{});
            if (tagStyle)
                setFormat(0, int(text.size()), lineStyle.toCharFormat());
            const auto &rules = m_controller->ruleSet().rules();
            for (const StyledRun &run : styleLineRuns(m_controller->ruleSet(), text)) {
                if (run.rule < 0 || !rules[std::size_t(run.rule)].style)
                    continue;
                setFormat(run.start, run.length, rules[std::size_t(run.rule)].style->mergedOver(lineStyle).toCharFormat());
            }
        } catch (const std::exception &) {
            // Keep what the line showed before.
            if (const QTextLayout *layout = block.layout()) {
                for (const QTextLayout::FormatRange &range : layout->formats())
                    setFormat(range.start, range.length, range.format);
            }
        }
        setCurrentBlockState(int(tag));
    }

private:
    MarkdownHighlightController *m_controller;
};

MarkdownHighlightController::MarkdownHighlightController(QTextEdit *edit, const QString &initialText, QObject *parent)
    : QObject(parent), m_edit(edit), m_document(initParseDocument(gfmExtensionSet(), {emojiShortcodeSyntax()})),
      m_ruleSet(HighlightRuleSet::markdownRules())
{
    QTextDocument *doc = edit->document();
    m_parseTimer = new QTimer(this);
    m_parseTimer->setSingleShot(true);
    m_parseTimer->setInterval(kDeferredParseDelayMs);
    connect(m_parseTimer, &QTimer::timeout, this, [this] { flushPendingParse(); });
    // Connected before the highlighter exists, so the tags are fresh when it paints the edit.
    connect(doc, &QTextDocument::contentsChange, this, &MarkdownHighlightController::onContentsChange);
    connect(doc, &QTextDocument::contentsChanged, this, &MarkdownHighlightController::onContentsChanged);
    m_highlighter = new LineTagHighlighter(this, doc);
    setText(initialText);
    m_highlighter->rehighlight();
}

MarkdownHighlightController::~MarkdownHighlightController()
{
    if (m_highlighter)
        m_highlighter->setDocument(nullptr);
}

QTextDocument *MarkdownHighlightController::document() const
{
    return m_edit ? m_edit->document() : nullptr;
}

QString MarkdownHighlightController::readDocumentText() const
{
    if (!document())
        return QString();
    QString text = document()->toRawText();
    text.replace(QChar::ParagraphSeparator, u'\n');
    return text;
}

QString MarkdownHighlightController::text() const
{
    return m_documentText;
}

TextSelection MarkdownHighlightController::selection() const
{
    const QTextCursor c = m_edit->textCursor();
    return {c.anchor(), c.position()};
}

void MarkdownHighlightController::setSelection(TextSelection selection)
{
    QTextCursor c = m_edit->textCursor();
    const int last = std::max(document()->characterCount() - 1, 0);
    c.setPosition(std::clamp(selection.base, 0, last));
    c.setPosition(std::clamp(selection.extent, 0, last), QTextCursor::KeepAnchor);
    m_edit->setTextCursor(c);
}

bool MarkdownHighlightController::setText(const QString &text)
{
    if (text == m_lastText)
        return false;
    m_lastText = text;
    QTextDocument *doc = document();
    m_applyingExternal = true;
    // Text from outside is not an undoable edit: history restarts with it.
    doc->setUndoRedoEnabled(false);
    QTextCursor c(doc);
    c.beginEditBlock();
    c.select(QTextCursor::Document);
    c.insertText(text);
    c.endEditBlock();
    applyLineHeight();
    doc->setUndoRedoEnabled(true);
    m_applyingExternal = false;
    m_editPending = false;
    QTextCursor caret(doc);
    m_edit->setTextCursor(caret);
    return true;
}

void MarkdownHighlightController::applyEdit(const WrapEdit &edit)
{
    QTextCursor c(document());
    const int last = std::max(document()->characterCount() - 1, 0);
    c.beginEditBlock();
    c.setPosition(std::clamp(edit.from, 0, last));
    c.setPosition(std::clamp(edit.to, 0, last), QTextCursor::KeepAnchor);
    c.insertText(edit.replacement);
    c.endEditBlock();
    setSelection({edit.selectionStart, edit.selectionEnd});
}

void MarkdownHighlightController::setLineHeight(double pixels)
{
    m_lineHeight = pixels;
    const bool undo = document()->isUndoRedoEnabled();
    // Formatting only: neither an edit nor an undo step.
    document()->setUndoRedoEnabled(false);
    applyLineHeight();
    document()->setUndoRedoEnabled(undo);
}

void MarkdownHighlightController::applyLineHeight()
{
    if (m_lineHeight <= 0)
        return;
    QTextCursor c(document());
    c.select(QTextCursor::Document);
    QTextBlockFormat format;
    format.setLineHeight(m_lineHeight, QTextBlockFormat::MinimumHeight);
    c.mergeBlockFormat(format);
}

LineTag MarkdownHighlightController::lineTag(int line) const
{
    if (line < 0 || line >= int(m_lineTags.size()))
        return LineTag::None;
    return m_lineTags[std::size_t(line)];
}

void MarkdownHighlightController::onContentsChange(int position, int, int)
{
    QString text = readDocumentText();
    if (text == m_documentText)
        return; // formats only
    m_documentText = std::move(text);
    QTextDocument *doc = document();
    const int blocks = doc->blockCount();
    // A text loaded from outside is styled at once; typing in a large text waits for a pause.
    if (m_documentText.size() > kDeferredParseLength && !m_applyingExternal) {
        // Move the old tags with the edited lines until the pause is over.
        const int delta = blocks - m_blockCount;
        const int at = std::clamp(doc->findBlock(position).blockNumber(), 0, int(m_lineTags.size()));
        if (delta > 0 && at < int(m_lineTags.size()))
            m_lineTags.insert(m_lineTags.begin() + at + 1, std::size_t(delta), m_lineTags[std::size_t(at)]);
        else if (delta < 0)
            m_lineTags.erase(m_lineTags.begin() + std::min(at + 1, int(m_lineTags.size())),
                             m_lineTags.begin() + std::min(at + 1 - delta, int(m_lineTags.size())));
        m_lineTags.resize(std::size_t(blocks), LineTag::None);
        m_parseTimer->start();
    } else {
        m_parseTimer->stop();
        reparse();
    }
    m_blockCount = blocks;
    if (!m_applyingExternal)
        m_editPending = true;
}

void MarkdownHighlightController::onContentsChanged()
{
    if (!m_editPending)
        return;
    m_editPending = false;
    m_lastText = m_documentText;
    emit textEdited(m_lastText);
}

void MarkdownHighlightController::flushPendingParse()
{
    if (!m_parseTimer->isActive() && m_lastParsedText == m_documentText)
        return;
    m_parseTimer->stop();
    reparse();
    restyleChangedLines();
}

void MarkdownHighlightController::reparse()
{
    if (m_documentText == m_lastParsedText && !m_lineTags.empty())
        return;
    const std::vector<LineTag> before = m_lineTags;
    const int lines = document()->blockCount();
    try {
        NodeList blocks = parseMarkdownLines(m_document, m_documentText, true);
        ++m_parseCount;
        m_lineTags = lineTagsFromBlocks(blocks, lines);
        m_lastParsedText = m_documentText;
    } catch (const std::exception &) {
        // A failed parse keeps the previous styling, moved to the current line count.
        m_lineTags.resize(std::size_t(lines), LineTag::None);
    }
    // Lines past the edited ones whose tag changed are painted by the highlighter as long as
    // the change runs on; any other changed line is painted once the edit is done.
    if (!m_restylePending && before != m_lineTags) {
        m_restylePending = true;
        QMetaObject::invokeMethod(this, [this] { restyleChangedLines(); }, Qt::QueuedConnection);
    }
}

void MarkdownHighlightController::restyleChangedLines()
{
    m_restylePending = false;
    if (!m_highlighter || !document())
        return;
    int line = 0;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next(), ++line) {
        if (block.userState() != int(lineTag(line)))
            m_highlighter->rehighlightBlock(block);
    }
}

} // namespace brevane
