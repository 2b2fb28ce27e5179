#include "editor/highlight_controller.h"

#include "data/line_merge.h"
#include "editor/background_work.h"
#include "editor/markdown_editor.h"
#include "markdown/inline_pass.h"
#include "markdown/parse.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QPlainTextEdit>
#include <QCoreApplication>
#include <QEvent>
#include <QScrollBar>
#include <QElapsedTimer>
#include <QTextLayout>
#include <QTimer>

#include <algorithm>
#include <exception>
#include <utility>

namespace brevane {

namespace {

QString asDocumentText(const QString &text);

// One replacement of [from, to) of the old text.
struct TextChange {
    int from;
    int to;
    QString text;
};

// Narrows [from, to) -> replacement to the characters that differ; none when nothing does.
std::optional<TextChange> narrowedChange(const QString &old, int from, int to, QStringView replacement)
{
    const QStringView removed = QStringView(old).sliced(from, to - from);
    const qsizetype shorter = std::min(removed.size(), replacement.size());
    qsizetype prefix = 0;
    while (prefix < shorter && removed[prefix] == replacement[prefix])
        ++prefix;
    qsizetype suffix = 0;
    while (suffix < shorter - prefix && removed[removed.size() - 1 - suffix] == replacement[replacement.size() - 1 - suffix])
        ++suffix;
    // A surrogate pair is never cut in two.
    if (prefix > 0 && removed[prefix - 1].isHighSurrogate())
        --prefix;
    if (suffix > 0 && removed[removed.size() - suffix].isLowSurrogate())
        --suffix;
    if (prefix + suffix == removed.size() && prefix + suffix == replacement.size())
        return std::nullopt;
    return TextChange{from + int(prefix), to - int(suffix),
                      replacement.sliced(prefix, replacement.size() - prefix - suffix).toString()};
}

// The replacements that turn old into text, in order: the changed lines, each narrowed to the
// characters that differ.
QList<TextChange> textChanges(const QString &old, const QString &text)
{
    const QStringList oldLines = textLines(old);
    const QStringList newLines = textLines(text);
    const auto offsets = [](const QStringList &lines) {
        std::vector<int> starts(std::size_t(lines.size()) + 1, 0);
        for (qsizetype i = 0; i < lines.size(); ++i)
            starts[std::size_t(i) + 1] = starts[std::size_t(i)] + int(lines[i].size()) + 1;
        return starts;
    };
    const std::vector<int> oldAt = offsets(oldLines);
    const std::vector<int> newAt = offsets(newLines);
    const int oldCount = int(oldLines.size());
    const int newCount = int(newLines.size());
    QList<TextChange> changes;
    for (const LineHunk &hunk : diffLines(oldLines, newLines)) {
        int oldFrom = oldAt[std::size_t(hunk.fromStart)];
        int oldTo = oldAt[std::size_t(hunk.fromEnd)];
        int newFrom = newAt[std::size_t(hunk.toStart)];
        int newTo = newAt[std::size_t(hunk.toEnd)];
        if (hunk.fromEnd == oldCount) {
            // The last line has no line break after it: the one before it goes with the change.
            oldTo = int(old.size());
            newTo = int(text.size());
            if (hunk.fromStart == oldCount) {
                oldFrom = oldTo;
                --newFrom;
            } else if (hunk.toStart == newCount) {
                --oldFrom;
                newFrom = newTo;
            }
        }
        if (auto change = narrowedChange(old, oldFrom, oldTo, QStringView(text).sliced(newFrom, newTo - newFrom)))
            changes.append(std::move(*change));
    }
    return changes;
}

} // namespace

MarkdownHighlightController::MarkdownHighlightController(QPlainTextEdit *edit, const QString &initialText, QObject *parent)
    : QObject(parent), m_edit(edit), m_document(initParseDocument(gfmExtensionSet(), {emojiShortcodeSyntax()})),
      m_ruleSet(HighlightRuleSet::markdownRules())
{
    QTextDocument *doc = edit->document();
    m_parseTimer = new QTimer(this);
    m_parseTimer->setSingleShot(true);
    m_parseTimer->setInterval(kDeferredParseDelayMs);
    // The pause after typing in a large text: its parse runs beside the UI thread.
    connect(m_parseTimer, &QTimer::timeout, this, &MarkdownHighlightController::parseInBackground);
    m_reportTimer = new QTimer(this);
    m_reportTimer->setSingleShot(true);
    m_reportTimer->setInterval(kDeferredReportDelayMs);
    connect(m_reportTimer, &QTimer::timeout, this, &MarkdownHighlightController::flushPendingReport);
    m_sliceTimer = new QTimer(this);
    m_sliceTimer->setSingleShot(true);
    m_sliceTimer->setInterval(0);
    connect(m_sliceTimer, &QTimer::timeout, this, [this] {
        if (m_inserting)
            loadSlice();
        else
            restyleSlice();
    });
    connect(doc, &QTextDocument::contentsChange, this, &MarkdownHighlightController::onContentsChange);
    connect(doc, &QTextDocument::contentsChanged, this, &MarkdownHighlightController::onContentsChanged);
    // While a restyle runs in slices, what scrolls into view is styled at once.
    connect(edit->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        if (m_restyleLine >= 0 || stylesLazily())
            styleShownBlocks();
    });
    m_viewport = edit->viewport();
    m_viewport->installEventFilter(this);
    if (auto *layout = qobject_cast<SourceDocumentLayout *>(doc->documentLayout())) {
        m_onDemand = true;
        layout->setBlockPreparer([this](const QTextBlock &block) { return prepareBlock(block); });
    }
    setText(initialText);
}

MarkdownHighlightController::~MarkdownHighlightController()
{
    ++*m_parseGeneration;
    if (m_edit) {
        if (auto *layout = qobject_cast<SourceDocumentLayout *>(m_edit->document()->documentLayout()))
            layout->setBlockPreparer({});
    }
}

bool MarkdownHighlightController::stylesOnDemand() const
{
    return m_onDemand && document() && document()->blockCount() > kOnDemandStyleLines;
}

bool MarkdownHighlightController::stylesNow(const QTextBlock &block) const
{
    // A line never styled (-1) waits until the view asks for it.
    return block.userState() != -1 || !stylesOnDemand();
}

bool MarkdownHighlightController::prepareBlock(const QTextBlock &block)
{
    if (!stylesOnDemand() || block.userState() == int(lineTag(block.blockNumber())))
        return false;
    return styleBlock(block);
}

QTextCharFormat MarkdownHighlightController::charFormat(LineTag tag, int rule)
{
    // Made once per pair and shared by every line that uses it.
    const int key = int(tag) * 256 + rule + 1;
    const auto found = m_charFormats.constFind(key);
    if (found != m_charFormats.cend())
        return *found;
    const HighlightStyle lineStyle = editorHighlightStyle(lineTagName(tag)).value_or(HighlightStyle{});
    const std::optional<HighlightStyle> &ruleStyle = rule >= 0 ? m_ruleSet.rules()[std::size_t(rule)].style : std::nullopt;
    const QTextCharFormat format = (ruleStyle ? ruleStyle->mergedOver(lineStyle) : lineStyle).toCharFormat();
    m_charFormats.insert(key, format);
    return format;
}

bool MarkdownHighlightController::styleBlock(QTextBlock block)
{
    QTextLayout *layout = block.layout();
    const LineTag tag = lineTag(block.blockNumber());
    block.setUserState(int(tag));
    // A line the field holds back is never shown: unstyled, it stays cheap for a caret in it.
    if (const auto *source = qobject_cast<const SourceDocumentLayout *>(document()->documentLayout());
        source && source->holds(block)) {
        if (layout->formats().isEmpty())
            return false;
        layout->clearFormats();
        document()->markContentsDirty(block.position(), block.length());
        return true;
    }
    const QString text = block.text();
    // An input method's text being composed sits inside the block's layout with formats of its
    // own: those stay, and the styled runs after it move by its length.
    const int preeditAt = layout->preeditAreaPosition();
    const int preeditLength = int(layout->preeditAreaText().size());
    QList<QTextLayout::FormatRange> ranges;
    if (preeditLength > 0) {
        for (const QTextLayout::FormatRange &range : layout->formats()) {
            if (range.start >= preeditAt && range.start + range.length <= preeditAt + preeditLength)
                ranges.append(range);
        }
    }
    const qsizetype kept = ranges.size();
    auto add = [&](int start, int length, const QTextCharFormat &format) {
        if (length <= 0 || format.properties().isEmpty())
            return;
        if (preeditLength > 0) {
            if (start >= preeditAt)
                start += preeditLength;
            else if (start + length >= preeditAt)
                length += preeditLength;
        }
        if (ranges.size() > kept && ranges.last().format == format && ranges.last().start + ranges.last().length == start) {
            ranges.last().length += length;
            return;
        }
        ranges.append({start, length, format});
    };
    try {
        const QTextCharFormat lineFormat = charFormat(tag, -1);
        const auto &rules = m_ruleSet.rules();
        int at = 0;
        for (const StyledRun &run : styleLineRuns(m_ruleSet, text)) {
            if (run.rule < 0 || !rules[std::size_t(run.rule)].style)
                continue;
            add(at, run.start - at, lineFormat);
            add(run.start, run.length, charFormat(tag, run.rule));
            at = run.start + run.length;
        }
        add(at, int(text.size()) - at, lineFormat);
    } catch (const std::exception &) {
        return false; // the line keeps what it showed before
    }
    if (ranges == layout->formats())
        return false;
    layout->setFormats(ranges);
    // The view lays the block out again and repaints it.
    document()->markContentsDirty(block.position(), block.length());
    return true;
}

void MarkdownHighlightController::styleChangedRange(int position, int removed, int added)
{
    QTextDocument *doc = document();
    QTextBlock last = doc->findBlock(position + added + (removed > 0 ? 1 : 0));
    if (!last.isValid())
        last = doc->lastBlock();
    for (QTextBlock block = doc->findBlock(position); block.isValid(); block = block.next()) {
        if (stylesNow(block))
            styleBlock(block);
        if (block == last)
            break;
    }
}

void MarkdownHighlightController::styleShownBlocks()
{
    // A hidden field shows nothing (and finding its lines in view would lay them out).
    if (!m_edit || !document() || !m_edit->isVisible())
        return;
    const QTextBlock first = m_edit->cursorForPosition(QPoint(0, 0)).block();
    const QTextBlock last = m_edit->cursorForPosition(QPoint(0, m_edit->viewport()->height())).block();
    for (QTextBlock block = first; block.isValid(); block = block.next()) {
        if (block.userState() != int(lineTag(block.blockNumber())))
            styleBlock(block);
        if (block == last)
            break;
    }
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
    m_caretToStart = false;
    QTextCursor c = m_edit->textCursor();
    const int last = std::max(document()->characterCount() - 1, 0);
    c.setPosition(std::clamp(selection.base, 0, last));
    c.setPosition(std::clamp(selection.extent, 0, last), QTextCursor::KeepAnchor);
    m_edit->setTextCursor(c);
}

bool MarkdownHighlightController::setText(const QString &text)
{
    if (hasPendingReport()) {
        // The edit waiting for its report goes first; the text last reported before it is no
        // news (an echo of its own save).
        const bool stale = text == m_lastText;
        flushPendingReport();
        if (stale)
            return false;
    }
    if (text == m_lastText)
        return false;
    m_lastText = text;
    // A text that is all in and styled takes a change as the one range that differs.
    if (!m_inserting && !m_loading && document() && !document()->isEmpty()) {
        applyExternalChange(asDocumentText(text));
        return true;
    }
    stopLoad();
    m_awaitingTags = false;
    if (text.size() > kDeferredParseLength) {
        startLoad(text);
        return true;
    }
    // A short text replacing one still loading is styled at once.
    setLoading(false);
    QTextDocument *doc = document();
    m_applyingExternal = true;
    // Text from outside is not an undoable edit: history restarts with it.
    doc->setUndoRedoEnabled(false);
    QTextCursor c(doc);
    c.beginEditBlock();
    c.select(QTextCursor::Document);
    c.insertText(text);
    c.endEditBlock();
    doc->setUndoRedoEnabled(true);
    m_applyingExternal = false;
    m_editPending = false;
    QTextCursor caret(doc);
    m_edit->setTextCursor(caret);
    return true;
}

void MarkdownHighlightController::applyExternalChange(const QString &text)
{
    const QString &old = m_documentText;
    if (text == old)
        return;
    const QList<TextChange> changes = textChanges(old, text);
    // Positions before a change stay, those after it move with it, those inside it stay as far as
    // the new text reaches.
    const auto map = [&](int position) {
        int delta = 0;
        for (const TextChange &change : changes) {
            if (position <= change.from)
                break;
            const int removed = change.to - change.from;
            const int added = int(change.text.size());
            if (position < change.to)
                return std::min(position, change.from + added) + delta;
            delta += added - removed;
        }
        return position + delta;
    };

    QTextDocument *doc = document();
    QScrollBar *vertical = m_edit->verticalScrollBar();
    QScrollBar *horizontal = m_edit->horizontalScrollBar();
    // The top line of the view, as the start of its block and a line within it.
    const int topValue = vertical->value();
    const QTextBlock topBlock = doc->findBlockByLineNumber(topValue);
    const int topPosition = topBlock.isValid() ? topBlock.position() : 0;
    const int topLineInBlock = topBlock.isValid() ? topValue - topBlock.firstLineNumber() : 0;
    const int horizontalValue = horizontal->value();
    const QTextCursor caret = m_edit->textCursor();
    const int anchor = map(caret.anchor());
    const int position = map(caret.position());

    m_applyingExternal = true;
    m_applyingChange = true;
    // Text from outside is not an undoable edit: history restarts with it.
    doc->setUndoRedoEnabled(false);
    QTextCursor c(doc);
    c.beginEditBlock();
    // From the end, so that the positions of the changes before stay valid.
    for (auto it = changes.crbegin(); it != changes.crend(); ++it) {
        c.setPosition(it->from);
        c.setPosition(it->to, QTextCursor::KeepAnchor);
        c.insertText(it->text);
    }
    c.endEditBlock();
    doc->setUndoRedoEnabled(true);
    m_applyingChange = false;
    m_applyingExternal = false;
    m_editPending = false;

    QTextCursor moved = m_edit->textCursor();
    if (moved.anchor() != anchor || moved.position() != position) {
        moved.setPosition(anchor);
        moved.setPosition(position, QTextCursor::KeepAnchor);
        m_edit->setTextCursor(moved);
    }
    // The view keeps showing the lines it showed.
    const QTextBlock newTop = doc->findBlock(map(topPosition));
    if (newTop.isValid())
        vertical->setValue(newTop.firstLineNumber() + std::min(topLineInBlock, std::max(newTop.lineCount() - 1, 0)));
    horizontal->setValue(horizontalValue);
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

LineTag MarkdownHighlightController::lineTag(int line) const
{
    if (line < 0 || line >= int(m_lineTags.size()))
        return LineTag::None;
    return m_lineTags[std::size_t(line)];
}

bool MarkdownHighlightController::takeChange(int position, int removed, int added)
{
    QTextDocument *doc = document();
    const qsizetype length = std::max(doc->characterCount() - 1, 0);
    // The range may count the final paragraph separator, which the text does not hold.
    const qsizetype from = std::clamp<qsizetype>(position, 0, m_documentText.size());
    const qsizetype oldEnd = std::clamp<qsizetype>(qsizetype(position) + removed, from, m_documentText.size());
    const qsizetype newEnd = std::clamp<qsizetype>(qsizetype(position) + added, from, length);
    QTextCursor range(doc);
    range.setPosition(int(from));
    range.setPosition(int(newEnd), QTextCursor::KeepAnchor);
    QString inserted = range.selectedText();
    inserted.replace(QChar::ParagraphSeparator, u'\n');
    if (m_documentText.size() - (oldEnd - from) + inserted.size() != length) {
        // The range does not add up: read the whole text.
        QString text = readDocumentText();
        if (text == m_documentText)
            return false;
        m_documentText = std::move(text);
        return true;
    }
    if (QStringView(m_documentText).sliced(from, oldEnd - from) == inserted)
        return false; // formats only
    m_documentText.replace(from, oldEnd - from, inserted);
    return true;
}

void MarkdownHighlightController::onContentsChange(int position, int removed, int added)
{
    if (m_insertingSlice)
        return;
    if (m_inserting) {
        // Typed while a large text loads: styled now, read and reported once it is all in.
        m_editedWhileLoading = true;
        styleChangedRange(position, removed, added);
        return;
    }
    // Only the changed range is read: a keystroke costs the same in a long text as in a short one.
    if (!takeChange(position, removed, added))
        return;
    ++*m_parseGeneration;
    QTextDocument *doc = document();
    const int blocks = doc->blockCount();
    // A text loaded from outside is styled at once; typing in a large text waits for a pause.
    if (m_documentText.size() > kDeferredParseLength && (!m_applyingExternal || m_applyingChange)) {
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
    // The edited lines are styled with the change; lines further on whose tag changed follow.
    styleChangedRange(position, removed, added);
    const int firstLine = doc->findBlock(position).blockNumber();
    if (m_restyleLine > firstLine)
        m_restyleLine = firstLine;
    if (!m_applyingExternal)
        m_editPending = true;
}

void MarkdownHighlightController::onContentsChanged()
{
    if (m_inserting || !m_editPending)
        return;
    if (m_documentText.size() > kDeferredParseLength) {
        // Handing out the whole text makes the next edit copy it: once per pause in typing.
        m_reportTimer->start();
        return;
    }
    flushPendingReport();
}

void MarkdownHighlightController::flushPendingReport()
{
    m_reportTimer->stop();
    if (m_inserting || !m_editPending)
        return;
    m_editPending = false;
    m_lastText = m_documentText;
    emit textEdited(m_lastText);
}

bool MarkdownHighlightController::hasPendingReport() const
{
    return m_editPending && !m_inserting;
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
    // Lines past the edited ones whose tag changed are painted once the edit is done.
    if (!m_restylePending && before != m_lineTags) {
        m_restylePending = true;
        QMetaObject::invokeMethod(this, [this] { restyleChangedLines(); }, Qt::QueuedConnection);
    }
}

bool MarkdownHighlightController::stylesLazily() const
{
    return m_documentText.size() > kLazyStyleLength && m_edit && !m_edit->isVisible();
}

bool MarkdownHighlightController::eventFilter(QObject *watched, QEvent *event)
{
    // A field shown after it was loaded hidden: its caret goes to the start, its lines in view
    // are styled, and the lines left unstyled meanwhile after them.
    // (The field is not asked for anything here: the filter also sees it go.)
    if (watched == m_viewport && event->type() == QEvent::Show)
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (!m_edit || !document())
                    return;
                if (std::exchange(m_caretToStart, false))
                    m_edit->setTextCursor(QTextCursor(document()));
                styleShownBlocks();
                if (std::exchange(m_leftUnstyled, false) && !m_inserting && m_restyleLine < 0) {
                    m_restyleLine = 0;
                    restyleSlice();
                }
            },
            Qt::QueuedConnection);
    return QObject::eventFilter(watched, event);
}

void MarkdownHighlightController::restyleChangedLines()
{
    m_restylePending = false;
    if (!document())
        return;
    if (stylesLazily()) {
        m_leftUnstyled = true;
        return;
    }
    int line = 0;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next(), ++line) {
        if (block.userState() != int(lineTag(line)) && stylesNow(block))
            styleBlock(block);
    }
}

} // namespace brevane

namespace brevane {

namespace {

// `text` as the field holds it once inserted: every kind of line break a "\n".
QString asDocumentText(const QString &text)
{
    auto isBreak = [](QChar c) {
        return c == u'\r' || c == QChar::ParagraphSeparator || c == QChar(0xFDD0) || c == QChar(0xFDD1);
    };
    if (std::none_of(text.begin(), text.end(), isBreak))
        return text;
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n')
            continue;
        out += isBreak(c) ? QChar(u'\n') : c;
    }
    return out;
}

} // namespace

std::optional<QString> MarkdownHighlightController::unreportedText() const
{
    if (!m_inserting || !m_editedWhileLoading)
        return std::nullopt;
    // Slices end after a line break, so the rest starts a line of its own.
    return readDocumentText() + asDocumentText(m_loadText.sliced(m_loadAt));
}

void MarkdownHighlightController::setLoading(bool loading)
{
    if (loading == m_loading)
        return;
    m_loading = loading;
    emit loadingChanged(loading);
}

void MarkdownHighlightController::startLoad(const QString &text)
{
    QTextDocument *doc = document();
    m_parseTimer->stop();
    ++*m_parseGeneration;
    setLoading(true);
    m_inserting = true;
    m_editedWhileLoading = false;
    // The field takes typing meanwhile: the rest goes in at the end of what is in, and the
    // user's changes are reported once all of it is.
    doc->setUndoRedoEnabled(false);
    QTextCursor c(doc);
    c.select(QTextCursor::Document);
    c.removeSelectedText();
    // The one block left keeps the styling of the old text: it is styled afresh.
    doc->firstBlock().layout()->clearFormats();
    doc->firstBlock().setUserState(-1);
    m_lineTags.clear();
    m_loadText = text;
    m_loadAt = 0;
    m_documentText = asDocumentText(text);
    m_edit->setTextCursor(QTextCursor(doc));
    m_loadCursor = QTextCursor(doc);
    // The text goes in while it is parsed beside; the lines in view are styled by their block
    // tags once these are known.
    parseInBackground();
    m_awaitingTags = true;
    m_sliceTimer->start();
}

void MarkdownHighlightController::stopLoad()
{
    m_sliceTimer->stop();
    m_restyleLine = -1;
    if (!m_inserting)
        return;
    m_inserting = false;
    m_loadText.clear();
    m_loadCursor = QTextCursor();
    if (QTextDocument *doc = document())
        doc->setUndoRedoEnabled(true);
}

void MarkdownHighlightController::loadSlice()
{
    QTextDocument *doc = document();
    if (!doc || !m_inserting)
        return;
    QElapsedTimer timer;
    timer.start();
    // Whole lines only: a CR LF split in two would make two line breaks.
    qsizetype end = std::min(m_loadText.size(), m_loadAt + m_loadChunk);
    if (end < m_loadText.size()) {
        const qsizetype lineEnd = m_loadText.indexOf(u'\n', end);
        end = lineEnd < 0 ? m_loadText.size() : lineEnd + 1;
    }
    // At the end of what is in, which moves with the user's changes before it.
    m_insertingSlice = true;
    m_loadCursor.beginEditBlock();
    m_loadCursor.insertText(m_loadText.mid(m_loadAt, end - m_loadAt));
    m_loadCursor.endEditBlock();
    m_insertingSlice = false;
    if (m_loadAt == 0) {
        // The caret stays at the start. Placing it lays its line out: a hidden field does that
        // once it is shown (a line of megabytes takes seconds).
        if (m_edit->isVisible())
            m_edit->setTextCursor(QTextCursor(doc));
        else
            m_caretToStart = true;
    }
    // The lines in view are styled as they arrive, the rest once all is in.
    styleShownBlocks();
    m_loadChunk = nextSliceLength(m_loadChunk, end - m_loadAt, double(timer.nsecsElapsed()) / 1e6, kSliceMs);
    m_loadAt = end;
    if (m_loadAt < m_loadText.size()) {
        m_sliceTimer->start();
        return;
    }
    // The text is all in and open to edits (m_documentText already holds it as the field does);
    // the lines out of view are styled in slices.
    stopLoad();
    m_blockCount = doc->blockCount();
    if (m_editedWhileLoading) {
        // The text as the user left it, reported once; its lines get their tags anew.
        m_documentText = readDocumentText();
        m_lastText = m_documentText;
        parseInBackground();
        m_awaitingTags = true;
        emit textEdited(m_lastText);
    } else {
        m_lastParsedText = m_documentText;
    }
    m_restyleLine = 0;
    restyleSlice();
}

void MarkdownHighlightController::parseInBackground()
{
    m_parseTimer->stop();
    if (!document() || (m_documentText == m_lastParsedText && !m_lineTags.empty() && !m_loading))
        return;
    const int generation = ++*m_parseGeneration;
    editorWorkPool().start([text = m_documentText, generation, current = m_parseGeneration,
                            self = QPointer<MarkdownHighlightController>(this)] {
        std::optional<std::vector<LineTag>> tags;
        try {
            const int lines = int(text.count(u'\n')) + 1;
            // A document of its own: the controller's stays with the UI thread.
            ParseDocument document = initParseDocument(gfmExtensionSet(), {emojiShortcodeSyntax()});
            const NodeList blocks = parseMarkdownLines(document, text, true);
            tags = lineTagsFromBlocks(blocks, lines);
        } catch (const std::exception &) {
            // Sent without tags: onParsed keeps the previous styling.
            tags.reset();
        }
        returnFreedMemory();   // what the parse of a large text made on the way
        if (current->load() != generation)
            return;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, generation, tags = std::move(tags)]() mutable {
                if (self)
                    self->onParsed(generation, std::move(tags));
            },
            Qt::QueuedConnection);
    });
}

void MarkdownHighlightController::onParsed(int generation, std::optional<std::vector<LineTag>> tags)
{
    if (generation != m_parseGeneration->load() || !document())
        return;   // the text changed meanwhile: its own parse follows
    if (tags) {
        ++m_parseCount;
        m_lineTags = std::move(*tags);
        m_lastParsedText = m_documentText;
    } else {
        // A failed parse keeps the previous styling, moved to the current line count.
        m_lineTags.resize(std::size_t(document()->blockCount()), LineTag::None);
    }
    m_awaitingTags = false;
    if (m_inserting) {
        styleShownBlocks();
        return;
    }
    m_restyleLine = 0;
    restyleSlice();
}

void MarkdownHighlightController::restyleSlice()
{
    QTextDocument *doc = document();
    if (!doc || m_restyleLine < 0) {
        setLoading(false);
        return;
    }
    QElapsedTimer timer;
    timer.start();
    // What the user sees first, then the rest in order.
    styleShownBlocks();
    if (stylesLazily()) {
        // The rest once the field is shown.
        m_leftUnstyled = true;
        m_restyleLine = doc->blockCount();
    }
    QTextBlock block = doc->findBlockByNumber(m_restyleLine);
    for (int line = m_restyleLine; block.isValid(); block = block.next(), ++line) {
        bool restyled = false;
        if (block.userState() != int(lineTag(line)) && stylesNow(block)) {
            styleBlock(block);
            restyled = true;
        }
        if ((restyled || (line & 1023) == 0) && double(timer.nsecsElapsed()) / 1e6 > kSliceMs) {
            m_restyleLine = line + 1;
            m_sliceTimer->start();
            return;
        }
    }
    m_restyleLine = -1;
    // A loaded text still waiting for its block tags is styled again once they come.
    if (!m_awaitingTags)
        setLoading(false);
}

} // namespace brevane
