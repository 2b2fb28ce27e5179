#include "editor/markdown_editor.h"

#include "editor/background_work.h"
#include "editor/document_releaser.h"
#include "editor/highlight_controller.h"

#include <QElapsedTimer>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QInputMethodEvent>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>
#include <optional>

namespace brevane {

namespace {

// offset / maximum clamped to [0, 1]; none for 0 / 0.
std::optional<double> scrollRatio(const QScrollBar *bar)
{
    const int range = bar->maximum() - bar->minimum();
    const int offset = bar->value() - bar->minimum();
    if (range <= 0)
        return offset > 0 ? std::optional<double>(1.0) : std::nullopt;
    return std::clamp(double(offset) / double(range), 0.0, 1.0);
}

void jumpTo(QScrollBar *bar, double ratio)
{
    bar->setValue(bar->minimum() + int(std::lround(ratio * (bar->maximum() - bar->minimum()))));
}

QString paneStyle(const char *name, const QColor &background)
{
    return QStringLiteral("#%1 { background: %2; border-radius: %3px; }")
        .arg(QLatin1String(name), background.name(QColor::HexRgb))
        .arg(scaled(4));
}

} // namespace

SourceDocumentLayout::SourceDocumentLayout(QTextDocument *document) : QPlainTextDocumentLayout(document) {}

void SourceDocumentLayout::setMinimumLineHeight(qreal pixels)
{
    if (pixels == m_lineHeight)
        return;
    m_lineHeight = pixels;
    // Every block's lines move (blockBoundingRect places them): repaint, and let the view follow.
    requestUpdate();
    emit documentSizeChanged(documentSize());
}

QRectF SourceDocumentLayout::blockBoundingRect(const QTextBlock &block) const
{
    // A held block stays without lines (a cursor moved in it finds none) and takes one line.
    if (holds(block) && block.layout()->lineCount() == 0)
        return QRectF(0, 0, 1, std::max<qreal>(m_lineHeight, 1));
    const bool own = ownsLayout();
    if (block.isValid() && !m_preparing && (m_prepare || own)) {
        bool restyled = false;
        if (m_prepare) {
            // Its formats change its lines: the change it reports is this layout's own.
            m_preparing = true;
            restyled = m_prepare(block);
            m_preparing = false;
        }
        QTextLayout *layout = block.layout();
        if (own) {
            // Laid out for another width (before the view's last resize) or not at all.
            if (restyled || layout->lineCount() == 0 ||
                (lineWidth() < 1e6 && std::abs(layout->lineAt(0).width() - lineWidth()) > 0.5))
                layOutForView(block);
        } else if (restyled && layout->lineCount() > 0) {
            layout->clearLayout();
        }
    }
    QRectF rect = QPlainTextDocumentLayout::blockBoundingRect(block);
    if (m_lineHeight <= 0 || !block.isValid() || !block.isVisible())
        return rect;
    // Each line gets at least the minimum height; its text sits at the bottom of it. The lines
    // are moved here, where the view asks for a block's place before painting or hit testing it.
    QTextLayout *layout = block.layout();
    qreal y = 0;
    for (int i = 0; i < layout->lineCount(); ++i) {
        QTextLine line = layout->lineAt(i);
        const qreal slot = std::max(line.height(), m_lineHeight);
        const qreal top = y + slot - line.height();
        if (line.y() != top)
            line.setPosition(QPointF(line.x(), top));
        y += slot;
    }
    if (!block.next().isValid())
        y += document()->documentMargin();
    rect.setHeight(y);
    return rect;
}

QSizeF SourceDocumentLayout::documentSize() const
{
    QSizeF size = QPlainTextDocumentLayout::documentSize();
    if (ownsLayout())
        size.setWidth(std::max(m_viewWidth, m_widest));
    return size;
}

bool SourceDocumentLayout::ownsLayout() const
{
    return m_viewWidth >= 0 && document()->blockCount() > kLargeDocumentBlocks;
}

bool SourceDocumentLayout::setViewWidth(qreal width)
{
    if (width == m_viewWidth)
        return document()->blockCount() > kLargeDocumentBlocks;
    m_viewWidth = width;
    m_widest = 0;
    if (!ownsLayout()) {
        m_plainWidthStale = false;
        return false;
    }
    // The blocks in view are laid out again as they are painted, the others when next asked for.
    m_plainWidthStale = true;
    requestUpdate();
    emit documentSizeChanged(documentSize());
    return true;
}

void SourceDocumentLayout::setBlockPreparer(BlockPreparer prepare)
{
    m_prepare = std::move(prepare);
}

qreal SourceDocumentLayout::lineWidth() const
{
    const QTextDocument *doc = document();
    qreal width = m_viewWidth > 0 ? m_viewWidth : qreal(INT_MAX);
    width -= 2 * doc->documentMargin();
    if (doc->defaultTextOption().flags() & QTextOption::AddSpaceForLineAndParagraphSeparators)
        width -= QFontMetrics(doc->defaultFont()).horizontalAdvance(QChar(0x21B5));
    return width;
}

void SourceDocumentLayout::layOutForView(const QTextBlock &block) const
{
    const QTextDocument *doc = document();
    const qreal margin = doc->documentMargin();
    const qreal width = lineWidth();
    QTextLayout *layout = block.layout();
    layout->setTextOption(doc->defaultTextOption());
    qreal height = 0;
    layout->beginLayout();
    for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
        line.setLeadingIncluded(true);
        line.setLineWidth(width);
        line.setPosition(QPointF(margin, height));
        height += line.height();
        if (line.leading() < 0)
            height += std::ceil(line.leading());
        if (line.naturalTextWidth() + 2 * margin > m_widest) {
            m_widest = line.naturalTextWidth() + 2 * margin;
            postSizeChange();
        }
    }
    layout->endLayout();
    const int lines = block.isVisible() ? layout->lineCount() : 0;
    if (block.lineCount() != lines) {
        QTextBlock(block).setLineCount(lines);
        postSizeChange();
    }
}

void SourceDocumentLayout::postSizeChange() const
{
    // Once per turn of the event loop, and never from inside the view's own scroll bar sums.
    if (std::exchange(m_sizeChangePosted, true))
        return;
    QMetaObject::invokeMethod(
        const_cast<SourceDocumentLayout *>(this),
        [this] {
            m_sizeChangePosted = false;
            emit const_cast<SourceDocumentLayout *>(this)->documentSizeChanged(documentSize());
        },
        Qt::QueuedConnection);
}

void SourceDocumentLayout::setHoldsLongBlocks(bool hold)
{
    if (hold == m_holdsLongBlocks)
        return;
    m_holdsLongBlocks = hold;
    if (hold)
        return;
    // The blocks held back are laid out again when they are next asked for.
    QTextDocument *doc = document();
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        if (block.length() > kLongBlockLength)
            doc->markContentsDirty(block.position(), block.length());
    }
}

bool SourceDocumentLayout::holds(const QTextBlock &block) const
{
    return m_holdsLongBlocks && block.isValid() && block.length() > kLongBlockLength;
}

void SourceDocumentLayout::documentChanged(int from, int charsRemoved, int charsAdded)
{
    // The change a preparer's new formats report: the block is laid out by the caller.
    if (m_preparing)
        return;
    QTextDocument *doc = document();
    const QTextBlock block = doc->findBlock(from);
    const QTextBlock end = doc->findBlock(std::max(0, from + charsRemoved + charsAdded - 1));
    if (m_holdsLongBlocks && block == end && holds(block)) {
        // The change inside one block that the plain layout would lay out again at once.
        QTextBlock(block).clearLayout();
        emit update();
        return;
    }
    if (ownsLayout() && block == end && block.isValid() && block.length() > 0 && doc->blockCount() == m_blockCount) {
        // As the plain layout does it, for the view width rather than its own.
        const qreal before = blockBoundingRect(block).height();
        layOutForView(block);
        if (blockBoundingRect(block).height() == before)
            emit updateBlock(block);
        else
            requestUpdate();
        return;
    }
    QPlainTextDocumentLayout::documentChanged(from, charsRemoved, charsAdded);
    m_blockCount = doc->blockCount();
}

SourceTextEdit::SourceTextEdit(QWidget *parent) : QPlainTextEdit(parent)
{
    auto *doc = new QTextDocument(this);
    m_layout = new SourceDocumentLayout(doc);
    doc->setDocumentLayout(m_layout);
    doc->setDocumentMargin(0);
    setDocument(doc);
    // A document that shrinks below the large size is laid out by the plain layout again, for
    // the width it missed meanwhile.
    connect(this, &QPlainTextEdit::blockCountChanged, this, [this](int blocks) {
        if (blocks > SourceDocumentLayout::kLargeDocumentBlocks || !m_layout->plainWidthStale())
            return;
        m_layout->setPlainWidthStale(false);
        QResizeEvent widthChanged(viewport()->size(), QSize(-1, viewport()->height()));
        QPlainTextEdit::resizeEvent(&widthChanged);
    });
    setObjectName(QStringLiteral("zmarkdowneditor"));
    setFrameShape(QFrame::NoFrame);
    setPlaceholderText(QStringLiteral("输入..."));
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTabChangesFocus(false);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; border: none; padding: 0; }"));
}

SourceTextEdit::~SourceTextEdit()
{
    // Deleting a document of a million lines would stall the window for long: it leaves the
    // field (nothing lays it out or paints it any more) and is taken apart in steps.
    QTextDocument *doc = document();
    if (doc->parent() == this && DocumentReleaser::worthReleasing(*doc)) {
        doc->setParent(nullptr);
        DocumentReleaser::instance().release(doc);
    }
}

void SourceTextEdit::resizeEvent(QResizeEvent *event)
{
    if (event->oldSize().width() == event->size().width()) {
        QPlainTextEdit::resizeEvent(event);
        return;
    }
    // The plain edit would lay out every block for the new width at once.
    if (!m_layout->setViewWidth(viewport()->width())) {
        QPlainTextEdit::resizeEvent(event);
        return;
    }
    QResizeEvent kept(event->size(), QSize(event->size().width(), event->oldSize().height()));
    QPlainTextEdit::resizeEvent(&kept);
}

void SourceTextEdit::setMinimumLineHeight(qreal pixels)
{
    m_layout->setMinimumLineHeight(pixels);
    viewport()->update();
}

qreal SourceTextEdit::minimumLineHeight() const
{
    return m_layout->minimumLineHeight();
}

void SourceTextEdit::setHoldsLongBlocks(bool hold)
{
    m_layout->setHoldsLongBlocks(hold);
}

bool SourceTextEdit::canInsertFromMimeData(const QMimeData *source) const
{
    return source->hasText() && !isPasting();
}

void SourceTextEdit::insertFromMimeData(const QMimeData *source)
{
    if (!source->hasText() || isPasting())
        return;
    // Plain text through the cursor keeps the line format of the lines it creates.
    QString text = source->text();
    text.replace(QChar::LineSeparator, u'\n');
    // A line too long to lay out is held back from layout until the editor shows it read-only.
    qsizetype longest = 0;
    for (qsizetype at = 0; at < text.size();) {
        const qsizetype end = text.indexOf(u'\n', at);
        longest = std::max(longest, (end < 0 ? text.size() : end) - at);
        at = end < 0 ? text.size() : end + 1;
    }
    const bool longLine = longest + textCursor().block().length() > SourceDocumentLayout::kLongBlockLength;
    if (text.size() <= kSlicedPasteLength && !longLine) {
        textCursor().insertText(text);
        ensureCursorVisible();
        return;
    }
    if (longLine) {
        m_layout->setHoldsLongBlocks(true);
        // The blinking caret would lay out the line it is in at every blink.
        m_focusAfterPaste = hasFocus();
        clearFocus();
    }
    // Megabytes in one insert would hold the window for seconds.
    m_pasteText = std::move(text);
    m_pasteAt = 0;
    m_pasteCursor = textCursor();
    if (!m_pasteTimer) {
        m_pasteTimer = new QTimer(this);
        m_pasteTimer->setSingleShot(true);
        m_pasteTimer->setInterval(0);
        connect(m_pasteTimer, &QTimer::timeout, this, [this] { pasteSlice(false); });
    }
    emit pastingChanged(true);
    pasteSlice(false);
}

void SourceTextEdit::inputMethodEvent(QInputMethodEvent *event)
{
    if (isPasting()) {
        event->accept();
        return;
    }
    QPlainTextEdit::inputMethodEvent(event);
}

void SourceTextEdit::dropEvent(QDropEvent *event)
{
    if (isPasting()) {
        event->ignore();
        return;
    }
    QPlainTextEdit::dropEvent(event);
}

void SourceTextEdit::finishPaste()
{
    if (isPasting())
        pasteSlice(true);
}

void SourceTextEdit::pasteSlice(bool whole)
{
    QElapsedTimer timer;
    timer.start();
    // At the end of a line when one ends near (a CR LF stays whole: split, it would make two
    // line breaks), else inside the line but never inside a surrogate pair.
    qsizetype end = whole ? m_pasteText.size() : std::min(m_pasteText.size(), m_pasteAt + m_pasteChunk);
    if (end < m_pasteText.size()) {
        const qsizetype lineEnd = m_pasteText.indexOf(u'\n', end);
        if (lineEnd >= 0 && lineEnd - end < m_pasteChunk) {
            end = lineEnd + 1;
        } else {
            if (m_pasteText[end - 1].isHighSurrogate())
                --end;
        }
    }
    // The slices after the first join its edit: one undo step.
    if (m_pasteAt == 0)
        m_pasteCursor.beginEditBlock();
    else
        m_pasteCursor.joinPreviousEditBlock();
    m_pasteCursor.insertText(m_pasteText.mid(m_pasteAt, end - m_pasteAt));
    m_pasteCursor.endEditBlock();
    m_pasteChunk = nextSliceLength(m_pasteChunk, end - m_pasteAt, double(timer.nsecsElapsed()) / 1e6,
                                   MarkdownHighlightController::kSliceMs);
    m_pasteAt = end;
    if (m_pasteAt < m_pasteText.size()) {
        m_pasteTimer->start();
        return;
    }
    m_pasteTimer->stop();
    m_pasteText.clear();
    // The caret after the paste; a line held back stays without one (placing it takes long).
    if (!m_layout->holdsLongBlocks()) {
        setTextCursor(m_pasteCursor);
        ensureCursorVisible();
    }
    m_pasteCursor = QTextCursor();
    emit pastingChanged(false);
    if (std::exchange(m_focusAfterPaste, false) && isVisible())
        setFocus();
}

void SourceTextEdit::keyPressEvent(QKeyEvent *event)
{
    // Nothing is typed into a paste still going in. (Read-only would look for the caret, and
    // that lays out a line of megabytes.)
    if (isPasting() && !event->matches(QKeySequence::Copy)) {
        event->accept();
        return;
    }
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && (event->modifiers() & Qt::ShiftModifier)) {
        // A soft line break would put two source lines into one block.
        QKeyEvent plain(event->type(), event->key(), event->modifiers() & ~Qt::ShiftModifier, event->text());
        QPlainTextEdit::keyPressEvent(&plain);
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

namespace {

// Where a piece of a long line that starts at `from` ends: after the last space or CJK
// punctuation mark of its final stretch when there is one, never inside a surrogate pair.
qsizetype pieceEnd(QStringView line, qsizetype from)
{
    const qsizetype limit = from + LongLineView::kPieceLength;
    if (limit >= line.size())
        return line.size();
    for (qsizetype at = limit; at > limit - 1024; --at) {
        const QChar c = line[at - 1];
        if (c == u' ' || c == u'\t' || c == u'\u3002' || c == u'\uff0c' || c == u'\uff1b' || c == u'\u3001' ||
            c == u'\uff01' || c == u'\uff1f')
            return at;
    }
    return line[limit - 1].isHighSurrogate() ? limit - 1 : limit;
}

} // namespace

LongLineView::LongLineView(QWidget *parent) : SourceTextEdit(parent)
{
    setObjectName(QStringLiteral("zmarkdownlonglineview"));
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setUndoRedoEnabled(false);
    m_sliceTimer = new QTimer(this);
    m_sliceTimer->setSingleShot(true);
    m_sliceTimer->setInterval(0);
    connect(m_sliceTimer, &QTimer::timeout, this, &LongLineView::loadSlice);
}

bool LongLineView::needsLongLineView(const QString &text)
{
    const QStringView view(text);
    qsizetype from = 0;
    while (from < view.size()) {
        qsizetype end = view.indexOf(u'\n', from);
        if (end < 0)
            end = view.size();
        if (end - from > kLongLineLength)
            return true;
        from = end + 1;
    }
    return false;
}

void LongLineView::setSourceText(const QString &text)
{
    if (text == m_text && !document()->isEmpty())
        return;
    const int scrolled = verticalScrollBar()->value();
    m_text = text;
    m_cuts.clear();
    QString shown;
    shown.reserve(text.size() + text.size() / kPieceLength + 1);
    const QStringView view(text);
    qsizetype from = 0;
    while (from <= view.size()) {
        qsizetype end = view.indexOf(u'\n', from);
        if (end < 0)
            end = view.size();
        const QStringView line = view.sliced(from, end - from);
        qsizetype at = 0;
        while (line.size() - at > kPieceLength) {
            const qsizetype cut = pieceEnd(line, at);
            shown += line.sliced(at, cut - at);
            m_cuts.push_back(int(shown.size()));
            shown += u'\n';
            at = cut;
        }
        shown += line.sliced(at);
        if (end < view.size())
            shown += u'\n';
        from = end + 1;
    }
    m_shown = std::move(shown);
    m_loadAt = 0;
    clear();
    loadSlice();
    verticalScrollBar()->setValue(scrolled);
}

void LongLineView::loadSlice()
{
    // A slice ends at a line break, so that no block is written in two slices.
    qsizetype end = std::min(m_shown.size(), m_loadAt + kSliceLength);
    if (end < m_shown.size()) {
        const qsizetype lineEnd = m_shown.lastIndexOf(u'\n', end - 1);
        end = lineEnd > m_loadAt ? lineEnd : m_shown.indexOf(u'\n', end);
        if (end < 0)
            end = m_shown.size();
    }
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(QStringView(m_shown).sliced(m_loadAt, end - m_loadAt).toString());
    m_loadAt = end;
    if (isLoading()) {
        m_sliceTimer->start();
    } else {
        m_shown = QString();
        m_loadAt = 0;
    }
    if (isLoading() != m_loadingReported) {
        m_loadingReported = isLoading();
        emit loadingChanged(m_loadingReported);
    }
}

int LongLineView::sourcePosition(int position) const
{
    const auto before = std::lower_bound(m_cuts.begin(), m_cuts.end(), position);
    return position - int(before - m_cuts.begin());
}

QString LongLineView::selectedSourceText() const
{
    const QTextCursor cursor = textCursor();
    const int start = sourcePosition(cursor.selectionStart());
    const int end = sourcePosition(cursor.selectionEnd());
    return m_text.mid(start, end - start);
}

QMimeData *LongLineView::createMimeDataFromSelection() const
{
    auto *data = new QMimeData();
    data->setText(selectedSourceText());
    return data;
}

namespace {

// The editors alive, for reportPendingEdits.
QList<MarkdownEditor *> &liveEditors()
{
    static QList<MarkdownEditor *> editors;
    return editors;
}

} // namespace

MarkdownEditor::MarkdownEditor(MarkdownEditorOptions options, QWidget *parent)
    : QWidget(parent), m_options(std::move(options))
{
    liveEditors().append(this);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(px(8));

    m_source = new SourceTextEdit();
    QFont font = m_options.textStyle.font(m_source->font());
    m_source->setFont(font);
    m_source->document()->setDefaultFont(font);
    QPalette palette = m_source->palette();
    if (m_options.textStyle.color.isValid())
        palette.setColor(QPalette::Text, m_options.textStyle.color);
    palette.setColor(QPalette::PlaceholderText, greyShade(0.8));
    m_source->setPalette(palette);

    if (m_options.textStyle.size > 0 && m_options.textStyle.lineHeight > 0)
        m_source->setMinimumLineHeight(m_options.textStyle.size * m_options.textStyle.lineHeight);
    // A line too long to edit: the field stays hidden and never lays that line out.
    m_source->setHoldsLongBlocks(LongLineView::needsLongLineView(m_options.text));
    m_controller = new MarkdownHighlightController(m_source, m_options.text, this);
    connect(m_controller, &MarkdownHighlightController::textEdited, this, &MarkdownEditor::forwardEditorChange);
    connect(m_controller, &MarkdownHighlightController::loadingChanged, this, &MarkdownEditor::updateLoading);
    connect(m_source, &SourceTextEdit::pastingChanged, this, [this](bool pasting) {
        // The paste is reported once, as soon as it is all in (a long line then makes the pane
        // read-only).
        if (!pasting) {
            m_controller->flushPendingReport();
            if (std::exchange(m_reportHeld, false))
                forwardEditorChange(m_controller->lastText());
        }
        updateLoading();
    });

    m_toolbar = new MarkdownToolbar(ToolbarTarget{m_controller, {}}, m_options.insertFile, this);
    column->addWidget(m_toolbar);

    auto *row = new QHBoxLayout();
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    column->addLayout(row, 1);

    m_editorPane = new QFrame(this);
    m_editorPane->setObjectName(QStringLiteral("zmarkdowneditorpane"));
    m_editorPane->setAttribute(Qt::WA_StyledBackground);
    m_editorPane->setStyleSheet(paneStyle("zmarkdowneditorpane", Qt::white));
    auto *editorBox = new QVBoxLayout(m_editorPane);
    editorBox->setContentsMargins(m_options.insets);
    m_longNotice = new QLabel(QStringLiteral("这篇笔记有一行超过 13 万字，源码窗格只能只读显示，不能编辑。"), m_editorPane);
    m_longNotice->setObjectName(QStringLiteral("zmarkdownlonglinenotice"));
    m_longNotice->setWordWrap(true);
    m_longNotice->setStyleSheet(QStringLiteral("color: %1;").arg(greyShade(0.45).name(QColor::HexRgb)));
    m_longNotice->hide();
    editorBox->addWidget(m_longNotice);
    editorBox->addWidget(m_source);
    row->addWidget(m_editorPane, 1);

    m_previewPane = new QFrame(this);
    m_previewPane->setObjectName(QStringLiteral("zmarkdownpreviewpane"));
    m_previewPane->setAttribute(Qt::WA_StyledBackground);
    m_previewPane->setStyleSheet(paneStyle("zmarkdownpreviewpane", greyShade(0.96)));
    auto *previewBox = new QVBoxLayout(m_previewPane);
    previewBox->setContentsMargins(m_options.insets);
    row->addWidget(m_previewPane, 1);

    connect(m_source->verticalScrollBar(), &QScrollBar::valueChanged, this, &MarkdownEditor::syncPreviewFromEditor);

    updateLongLineView();
    setMode(m_options.mode);
}

void MarkdownEditor::reportPendingEdit()
{
    m_source->finishPaste();
    m_controller->flushPendingReport();
    // Typed into while a large text still loads: the text as the user left it.
    if (const std::optional<QString> text = m_controller->unreportedText(); text && m_options.onChanged)
        m_options.onChanged(*text);
}

void MarkdownEditor::reportPendingEdits()
{
    for (MarkdownEditor *editor : QList(liveEditors()))
        editor->reportPendingEdit();
}

MarkdownEditor::~MarkdownEditor()
{
    liveEditors().removeOne(this);
    // A paste still going in is saved whole, and so is an edit still waiting for a pause in typing.
    m_source->finishPaste();
    m_controller->flushPendingReport();
    // Typing into a large text that had not all come in yet: the edit is saved whole.
    if (const std::optional<QString> text = m_controller->unreportedText(); text && m_options.onChanged)
        m_options.onChanged(*text);
    // The controller detaches from the field's document before either goes.
    delete m_controller;
    m_controller = nullptr;
}

QString MarkdownEditor::text() const
{
    return m_controller->text();
}

void MarkdownEditor::setText(const QString &text)
{
    // A paste still going in is in and reported first, as any edit waiting for its report.
    m_source->finishPaste();
    m_options.text = text;
    if (!m_controller->setText(text))
        return;
    updateLongLineView();
    if (m_preview)
        m_preview->setMarkdown(m_controller->text());
}

void MarkdownEditor::forwardEditorChange(const QString &text)
{
    if (m_source->isPasting()) {
        m_reportHeld = true;
        return;
    }
    m_reportHeld = false;
    m_options.text = text;
    // A pasted long line: from now on the text is shown read-only.
    updateLongLineView();
    if (m_preview)
        m_preview->setMarkdown(text);
    if (m_options.onChanged)
        m_options.onChanged(text);
}

void MarkdownEditor::updateLongLineView()
{
    const bool tooLong = LongLineView::needsLongLineView(m_options.text);
    m_source->setHoldsLongBlocks(tooLong);
    if (tooLong && !m_longView) {
        m_longView = new LongLineView(m_editorPane);
        connect(m_longView, &LongLineView::loadingChanged, this, &MarkdownEditor::updateLoading);
        m_longView->setFont(m_source->font());
        m_longView->document()->setDefaultFont(m_source->document()->defaultFont());
        m_longView->setPalette(m_source->palette());
        m_longView->setMinimumLineHeight(m_source->minimumLineHeight());
        m_editorPane->layout()->addWidget(m_longView);
        connect(m_longView->verticalScrollBar(), &QScrollBar::valueChanged, this, &MarkdownEditor::syncPreviewFromEditor);
    } else if (!tooLong && m_longView) {
        delete m_longView;
        m_longView = nullptr;
    }
    if (m_longView)
        m_longView->setSourceText(m_options.text);
    m_source->setVisible(!m_longView);
    m_longNotice->setVisible(m_longView);
    m_toolbar->setEnabled(!m_longView);
}

QPlainTextEdit *MarkdownEditor::shownSource() const
{
    return m_longView ? static_cast<QPlainTextEdit *>(m_longView) : m_source;
}

void MarkdownEditor::setMode(int mode)
{
    if (mode == m_mode)
        return;
    m_mode = mode;
    updatePanes();
}

void MarkdownEditor::setInsets(const QMargins &insets)
{
    m_options.insets = insets;
    m_editorPane->layout()->setContentsMargins(insets);
    m_previewPane->layout()->setContentsMargins(insets);
}

void MarkdownEditor::updatePanes()
{
    const bool showEditor = m_mode == kEditorOnly || m_mode == kSideBySide;
    const bool showPreview = m_mode == kPreviewOnly || m_mode == kSideBySide;
    m_editorPane->setVisible(showEditor);
    if (showPreview && !m_preview) {
        const EditorPreviewOptions previewOptions{m_options.attachmentBase, m_options.linkTap};
        const EditorPreviewFactory &factory =
            m_options.previewFactory ? m_options.previewFactory : EditorPreviewFactory(makeDefaultEditorPreview);
        m_preview = factory(m_controller->text(), previewOptions, m_previewPane);
        m_previewPane->layout()->addWidget(m_preview);
        connect(m_preview->verticalScrollBar(), &QScrollBar::valueChanged, this, &MarkdownEditor::syncEditorFromPreview);
        connect(m_preview, &EditorPreview::loadingChanged, this, &MarkdownEditor::updateLoading);
    } else if (!showPreview && m_preview) {
        delete m_preview.data();
    }
    m_previewPane->setVisible(showPreview);
    updateLoading();
}

bool MarkdownEditor::isLoading() const
{
    return m_controller->isLoading() || m_source->isPasting() || (m_preview && m_preview->isLoading()) ||
           (m_longView && m_longView->isLoading());
}

void MarkdownEditor::updateLoading()
{
    const bool loading = isLoading();
    if (loading == m_loading)
        return;
    m_loading = loading;
    emit loadingChanged(loading);
}

void MarkdownEditor::syncPreviewFromEditor()
{
    if (m_preview)
        followScroll(shownSource()->verticalScrollBar(), m_preview->verticalScrollBar());
}

void MarkdownEditor::syncEditorFromPreview()
{
    if (m_preview && !m_preview->isRerendering())
        followScroll(m_preview->verticalScrollBar(), shownSource()->verticalScrollBar());
}

void MarkdownEditor::followScroll(const QScrollBar *from, QScrollBar *to)
{
    if (m_syncing || m_editorPane->isHidden())
        return;
    const std::optional<double> ratio = scrollRatio(from);
    if (!ratio)
        return;
    // The jump must not echo back into the pane that scrolled.
    m_syncing = true;
    jumpTo(to, *ratio);
    m_syncing = false;
}

} // namespace brevane
