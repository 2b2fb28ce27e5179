#include "editor/preview_view.h"

#include "editor/background_work.h"
#include "editor/image_object.h"
#include "editor/mark_syntax.h"
#include "markdown/inline_pass.h"
#include "markdown/parse.h"
#include "ui/kit/desktop_open.h"
#include "ui/kit/icons.h"
#include "ui/kit/theme.h"

#include <QAbstractTextDocumentLayout>
#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextFrame>
#include <QTextLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QtConcurrent/QtConcurrentRun>

#include <cmath>
#include <limits>
#include <tuple>
#include <utility>

namespace brevane {

// ---- PreviewBrowser --------------------------------------------------------------------------

PreviewBrowser::PreviewBrowser(QWidget *parent) : QTextBrowser(parent)
{
    setFrameShape(QFrame::NoFrame);
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The pane's own scroll bar spans the whole note; this one moves over the rendered window.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setUndoRedoEnabled(false);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QTextBrowser { background: transparent; }"));
    // Pictures that arrive from the network are laid out together, shortly after the first.
    m_imageRelayout.setSingleShot(true);
    m_imageRelayout.setInterval(30);
    connect(&m_imageRelayout, &QTimer::timeout, this, &PreviewBrowser::relayoutImages);
    connect(&ImageCache::instance(), &ImageCache::imageLoaded, this, [this] { m_imageRelayout.start(); });
}

void PreviewBrowser::relayoutImages()
{
    QTextDocument *doc = m_content->document.get();
    if (!doc)
        return;
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            if (f.charFormat().objectType() == kPreviewImageObject)
                doc->markContentsDirty(f.position(), f.length());
        }
    }
    viewport()->update();
}

void PreviewBrowser::showContent(const PreviewContent &content)
{
    m_content = &content;
    QTextDocument *doc = content.document.get();
    if (document() != doc)
        setDocument(doc);
    // A new width lays the whole document out again: set only when it differs.
    if (doc->textWidth() != viewport()->width())
        doc->setTextWidth(viewport()->width());
    viewport()->update();
}

namespace {

double textBottom(const QTextBlock &block)
{
    const QTextLayout *layout = block.layout();
    const double top = layout->position().y();
    if (layout->lineCount() == 0)
        return top;
    const QTextLine line = layout->lineAt(layout->lineCount() - 1);
    return top + line.y() + line.height();
}

// A block's top-left in document coordinates: layout positions of blocks in table cells are
// relative to their cell.
QPointF blockOrigin(const QTextBlock &block)
{
    return block.document()->documentLayout()->blockBoundingRect(block).topLeft();
}

} // namespace

QRectF PreviewBrowser::boxRect(const PreviewBox &box, double documentWidth)
{
    double top = box.first.layout()->position().y() - box.topOut;
    if (box.startTable) {
        // The table's top margin holds the spacing above it, inside the box and outside.
        const QRectF frame = box.startTable->document()->documentLayout()->frameBoundingRect(box.startTable);
        top = frame.top() + box.startTable->frameFormat().topMargin() - box.topOut;
    }
    double bottom = box.fixedHeight >= 0 ? top + box.fixedHeight : textBottom(box.last) + box.bottomOut;
    if (box.endTable) {
        // The block after the table sits below the table's whole bottom margin.
        const double outside = box.endTable->frameFormat().bottomMargin() - box.bottomOut;
        bottom = box.last.layout()->position().y() - outside;
    }
    return QRectF(QPointF(box.left, top), QPointF(documentWidth - box.right, bottom));
}

void PreviewBrowser::paintDecorations(QPainter &painter, const QRectF &visible)
{
    const PreviewContent &content = *m_content;
    QTextDocument *doc = content.document.get();
    if (!doc)
        return;
    const double width = doc->textWidth() > 0 ? doc->textWidth() : viewport()->width();
    painter.setRenderHint(QPainter::Antialiasing, true);
    // Only what lies in the visible range of text is looked at: asking any other block for its
    // place would lay the whole document out at once.
    QAbstractTextDocumentLayout *docLayout = doc->documentLayout();
    int firstShown = docLayout->hitTest(QPointF(0, visible.top()), Qt::FuzzyHit);
    int lastShown = docLayout->hitTest(QPointF(width, visible.bottom()), Qt::FuzzyHit);
    if (firstShown < 0)
        firstShown = 0;
    if (lastShown < 0)
        lastShown = doc->characterCount();
    // A block partly above the view starts before the first position hit.
    firstShown = doc->findBlock(firstShown).position();
    lastShown = doc->findBlock(lastShown).position() + doc->findBlock(lastShown).length();
    auto outside = [&](int from, int to) { return to < firstShown || from > lastShown; };
    for (const PreviewBox &box : content.boxes) {
        if (outside(box.startTable ? box.startTable->firstPosition() : box.first.position(),
                    box.last.position() + box.last.length()))
            continue;
        const QRectF r = boxRect(box, width);
        if (!r.intersects(visible) && !(r.height() <= 0 && visible.contains(r.topLeft())))
            continue;
        const BoxDecoration &d = box.decoration;
        if (d.background) {
            QPainterPath path;
            path.addRoundedRect(r, d.radius, d.radius);
            painter.fillPath(path, *d.background);
        }
        if (d.border) {
            const BoxBorder &b = *d.border;
            if (b.left > 0)
                painter.fillRect(QRectF(r.left(), r.top(), b.left, r.height()), b.color);
            if (b.top > 0)
                painter.fillRect(QRectF(r.left(), r.top(), r.width(), b.top), b.color);
            if (b.right > 0)
                painter.fillRect(QRectF(r.right() - b.right, r.top(), b.right, r.height()), b.color);
            if (b.bottom > 0)
                painter.fillRect(QRectF(r.left(), r.bottom() - b.bottom, r.width(), b.bottom), b.color);
        }
    }
    for (const PreviewInlineBox &box : content.inlineBoxes) {
        if (outside(box.start, box.end))
            continue;
        const QTextBlock block = doc->findBlock(box.start);
        const QTextLayout *layout = block.layout();
        if (!layout || !box.decoration.background)
            continue;
        const QPointF origin = blockOrigin(block);
        if (origin.y() > visible.bottom() || origin.y() + layout->boundingRect().height() < visible.top())
            continue;
        const int from = box.start - block.position();
        const int to = box.end - block.position();
        for (int i = 0; i < layout->lineCount(); ++i) {
            const QTextLine line = layout->lineAt(i);
            const int a = std::max(from, line.textStart());
            const int b = std::min(to, line.textStart() + line.textLength());
            if (a >= b)
                continue;
            const QRectF r(QPointF(origin.x() + line.cursorToX(a) - box.inset.left(), origin.y() + line.y() - box.inset.top()),
                           QPointF(origin.x() + line.cursorToX(b) + box.inset.right(),
                                   origin.y() + line.y() + line.height() + box.inset.bottom()));
            QPainterPath path;
            path.addRoundedRect(r, box.decoration.radius, box.decoration.radius);
            painter.fillPath(path, *box.decoration.background);
        }
    }
    for (const PreviewMarker &m : content.markers) {
        if (outside(m.block.position(), m.block.position() + m.block.length()))
            continue;
        const QTextLayout *layout = m.block.layout();
        if (!layout || layout->lineCount() == 0)
            continue;
        const QTextLine line = layout->lineAt(0);
        const QPointF origin = blockOrigin(m.block);
        const double lineTop = origin.y() + line.y();
        if (lineTop > visible.bottom() || lineTop + line.height() < visible.top())
            continue;
        const QColor color = m.style.color.value_or(greyShade(0.1));
        const double centre = lineTop + line.height() / 2 + 1;
        switch (m.marker.kind) {
        case ListMarker::Kind::Number: {
            painter.setFont(m.style.toFont());
            painter.setPen(color);
            painter.drawText(QPointF(m.left, lineTop + line.ascent()), m.marker.text);
            break;
        }
        case ListMarker::Kind::Bullet:
            paintGlyph(painter, QRectF(m.left, centre - 5, m.width, 10), icons::faCircle, 5, color);
            break;
        case ListMarker::Kind::Checked:
        case ListMarker::Kind::Unchecked: {
            const Glyph &glyph = m.marker.kind == ListMarker::Kind::Checked ? icons::faCheckSquareRegular
                                                                              : icons::faSquareRegular;
            paintGlyph(painter, QRectF(m.left, centre - 10, 17, 20), glyph, 17, color);
            break;
        }
        }
    }
}

void PreviewBrowser::paintEvent(QPaintEvent *event)
{
    {
        QPainter painter(viewport());
        const QPointF offset(horizontalScrollBar()->value(), verticalScrollBar()->value());
        painter.translate(-offset);
        paintDecorations(painter, QRectF(event->rect()).translated(offset));
    }
    QTextBrowser::paintEvent(event);
}

QMimeData *PreviewBrowser::createMimeDataFromSelection() const
{
    if (selectionData) {
        if (QMimeData *data = selectionData())
            return data;
    }
    return QTextBrowser::createMimeDataFromSelection();
}

// ---- MarkdownPreview -------------------------------------------------------------------------

bool dispatchPreviewLink(const QString &href, QTextBrowser *browser, const std::function<void(const QString &)> &linkTap)
{
    if (href.startsWith(u'#')) {
        if (browser)
            browser->scrollToAnchor(href.mid(1));
        return false;
    }
    if (!linkTap || !isSafeExternalUrl(QUrl(href)))
        return false;
    linkTap(href);
    return true;
}

namespace {

NodeList parseForPreview(const QString &text)
{
    // A fresh parse document each time: an edited link definition or a removed footnote shows
    // at once instead of lingering from earlier parses.
    ParseDocument document = initParseDocument(gfmExtensionSet(), {emojiShortcodeSyntax(), markSyntax()});
    return parseMarkdownLines(document, text);
}

// A copy of part of a long note: written off-screen only when a format is asked for.
class PreviewRangeData : public QMimeData {
public:
    PreviewRangeData(std::shared_ptr<const PreviewOutline> outline, PreviewOptions options, StyleSheet styles,
                     PreviewSpot from, PreviewSpot to)
        : m_outline(std::move(outline)), m_options(std::move(options)), m_styles(std::move(styles)), m_from(from), m_to(to)
    {
    }

    QStringList formats() const override { return {QStringLiteral("text/plain"), QStringLiteral("text/html")}; }
    bool hasFormat(const QString &mimeType) const override { return formats().contains(mimeType); }

protected:
    QVariant retrieveData(const QString &mimeType, QMetaType type) const override
    {
        Q_UNUSED(type)
        if (!hasFormat(mimeType))
            return {};
        // Most readers ask for the plain text alone: the rich text is written only when asked for.
        const bool html = mimeType == u"text/html";
        if (!m_copy || (html && !m_withHtml)) {
            PreviewRenderer renderer(m_options, m_styles);
            m_copy = copyPreviewRange(*m_outline, renderer, m_from, m_to, html);
            m_withHtml = html;
        }
        return html ? m_copy->html : m_copy->text;
    }

private:
    std::shared_ptr<const PreviewOutline> m_outline;
    PreviewOptions m_options;
    StyleSheet m_styles;
    PreviewSpot m_from, m_to;
    mutable std::optional<PreviewCopy> m_copy;
    mutable bool m_withHtml = false;
};

} // namespace

MarkdownPreview::MarkdownPreview(const QString &text, PreviewOptions options, const StyleSheet &styleSheet,
                                 QWidget *parent)
    : EditorPreview(parent),
      m_text(text),
      m_options(options),
      m_renderer(std::move(options), layStyleSheet(defaultStyleSheets().value(QStringLiteral("default")), styleSheet)),
      m_window(m_renderer)
{
    setObjectName(QStringLiteral("zmarkdownpreview"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_browser = new PreviewBrowser(this);
    layout->addWidget(m_browser, 1);
    m_bar = new QScrollBar(Qt::Vertical, this);
    m_bar->setRange(0, 0);
    m_bar->setVisible(false);
    layout->addWidget(m_bar);
    connect(m_browser, &QTextBrowser::anchorClicked, this, &MarkdownPreview::onAnchorClicked);
    connect(m_bar, &QScrollBar::valueChanged, this, [this](int value) {
        if (m_placing)
            return;
        // The reader's own move: the position of the last rendering is not restored over it.
        if (!m_rerendering)
            m_scrollTimer.stop();
        place(value);
    });
    // The view's own moves (a selection dragged past its edge, a jump to an anchor).
    connect(m_browser->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        if (!m_placing)
            place(m_window.top(m_window.range().first) + value);
    });
    m_browser->installEventFilter(this);
    m_browser->viewport()->installEventFilter(this);
    m_browser->selectionData = [this] { return selectionMimeData(); };
    connect(m_browser, &QTextEdit::selectionChanged, this, &MarkdownPreview::onSelectionChanged);

    m_renderTimer.setSingleShot(true);
    m_renderTimer.setInterval(500);
    connect(&m_renderTimer, &QTimer::timeout, this, &MarkdownPreview::rerenderPreviewKeepingScroll);
    m_scrollTimer.setSingleShot(true);
    m_scrollTimer.setInterval(100);
    connect(&m_scrollTimer, &QTimer::timeout, this, [this] {
        const QScopedValueRollback rerendering(m_rerendering, true);
        place(m_pendingRatio * m_bar->maximum());
        place(m_pendingRatio * m_bar->maximum());
    });
    m_placeTimer.setSingleShot(true);
    m_placeTimer.setInterval(0);
    connect(&m_placeTimer, &QTimer::timeout, this, [this] {
        const QScopedValueRollback rerendering(m_rerendering, true);
        place(m_bar->value());
    });
    preparePreview();
}

MarkdownPreview::~MarkdownPreview()
{
    // A parse still running is dropped by its worker.
    ++*m_generation;
    // The view goes before the documents it shows.
    m_browser->viewport()->removeEventFilter(this);
    m_browser->removeEventFilter(this);
    delete m_browser;
    // The window lets go of the outline first, so that the worker frees it.
    std::shared_ptr<const PreviewOutline> outline = m_window.outline();
    m_window.setOutline(nullptr);
    releaseInBackground(std::const_pointer_cast<PreviewOutline>(std::move(outline)));
}

QTextDocument *MarkdownPreview::document() const
{
    return m_browser->document();
}

void MarkdownPreview::setMarkdown(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    m_renderTimer.start();
}

void MarkdownPreview::setLoading(bool loading)
{
    if (loading == m_loading)
        return;
    m_loading = loading;
    emit loadingChanged(loading);
}

namespace {

std::shared_ptr<PreviewOutline> outlineNote(const StyleSheet &styles, const QString &text,
                                            const std::shared_ptr<const PreviewOutline> &previous)
{
    return std::make_shared<PreviewOutline>(outlineParsedNote(styles, parseForPreview(text), previous.get()));
}

} // namespace

void MarkdownPreview::preparePreview()
{
    if (m_text.size() > kBackgroundLength) {
        parseInBackground();
        return;
    }
    ++*m_generation;   // a parse still running for an older text is dropped
    std::shared_ptr<PreviewOutline> outline;
    try {
        outline = outlineNote(m_renderer.styles(), m_text, m_window.outline());
    } catch (const std::exception &) {
        // The previous rendering stays on screen.
        setLoading(false);
        return;
    }
    m_whole = true;
    showOutline(std::move(outline));
}

void MarkdownPreview::parseInBackground()
{
    const int generation = ++*m_generation;
    setLoading(true);
    editorWorkPool().start([text = m_text, styles = m_renderer.styles(), previous = m_window.outline(),
                            current = m_generation, generation, self = QPointer<MarkdownPreview>(this)]() mutable {
        std::shared_ptr<PreviewOutline> outline;
        try {
            outline = outlineNote(styles, text, previous);
            previous.reset();
        } catch (const std::exception &) {
            outline.reset();
        }
        returnFreedMemory();   // what the parse made on the way
        if (current->load() != generation)
            return;   // a newer text or a closed preview: freed here
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, outline = std::move(outline), generation]() mutable {
                if (self)
                    self->onParsed(generation, std::move(outline));
                else
                    releaseInBackground(std::move(outline));
            },
            Qt::QueuedConnection);
    });
}

void MarkdownPreview::onParsed(int generation, std::shared_ptr<const PreviewOutline> outline)
{
    if (generation != m_generation->load()) {
        releaseInBackground(std::const_pointer_cast<PreviewOutline>(outline));
        return;
    }
    if (!outline) {
        // The previous rendering stays on screen.
        setLoading(false);
        return;
    }
    m_whole = false;
    showOutline(std::move(outline));
}

void MarkdownPreview::selectWholeNote()
{
    const std::size_t count = m_window.blockCount();
    if (count == 0)
        return;
    m_held = {PreviewSpot{0, 0}, PreviewSpot{count - 1, std::numeric_limits<int>::max()}};
    const QScopedValueRollback placing(m_placing, true);
    QTextCursor all(m_browser->document());
    all.select(QTextCursor::Document);
    m_browser->setTextCursor(all);
}

void MarkdownPreview::onSelectionChanged()
{
    if (m_placing || !m_held)
        return;
    // The reader's own change: a click drops the held selection, a shift-click or a drag moves
    // its end (the document's anchor may be the window's edge standing in for the held one).
    const QTextCursor cursor = m_browser->textCursor();
    const PreviewSpot end = m_window.spotOf(cursor.position());
    if (!cursor.hasSelection() || end.block >= m_window.blockCount())
        m_held.reset();
    else
        m_held->second = end;
}

QMimeData *MarkdownPreview::selectionMimeData() const
{
    if (!m_held && m_window.outline()) {
        // Across the cuts of a long block, the pieces are joined again as one block shows.
        const QTextCursor cursor = m_browser->textCursor();
        if (!cursor.hasSelection() || !windowJoinsPieces(m_window, cursor.selectionStart(), cursor.selectionEnd()))
            return nullptr;
        const PreviewCopy copy = copyWindowRange(m_window, cursor.selectionStart(), cursor.selectionEnd());
        auto *data = new QMimeData;
        data->setText(copy.text);
        data->setHtml(copy.html);
        return data;
    }
    if (!m_held || !m_window.outline())
        return nullptr;
    const auto [first, last] = std::minmax(m_held->first, m_held->second);
    return new PreviewRangeData(m_window.outline(), m_renderer.options(), m_renderer.styles(), first, last);
}

void MarkdownPreview::copySelection()
{
    if (!m_held || !m_window.outline()) {
        m_browser->copy();
        return;
    }
    const auto [first, last] = std::minmax(m_held->first, m_held->second);
    const int generation = ++m_copyGeneration;
    m_copying = true;
    // The link handler is never called by a copy: it stays on this thread.
    PreviewOptions options{m_renderer.options().attachmentBase, {}};
    QFuture<PreviewCopy> copying =
        QtConcurrent::run([outline = m_window.outline(), options, styles = m_renderer.styles(), first, last] {
            PreviewRenderer renderer(options, styles);
            return copyPreviewRange(*outline, renderer, first, last);
        });
    copying.then(this, [this, generation](PreviewCopy copy) {
        if (generation != m_copyGeneration)
            return;
        m_copying = false;
        auto *data = new QMimeData;
        data->setText(copy.text);
        data->setHtml(copy.html);
        QGuiApplication::clipboard()->setMimeData(data);
    });
}

void MarkdownPreview::showContextMenu(QPoint at)
{
    QMenu *menu = m_browser->createStandardContextMenu(at);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    if (QAction *copy = menu->findChild<QAction *>(QStringLiteral("edit-copy")); copy && m_held) {
        disconnect(copy, &QAction::triggered, nullptr, nullptr);
        copy->setEnabled(true);
        connect(copy, &QAction::triggered, this, &MarkdownPreview::copySelection);
    }
    if (QAction *all = menu->findChild<QAction *>(QStringLiteral("select-all"))) {
        // Selects the whole note, not only the rendered window.
        disconnect(all, &QAction::triggered, nullptr, nullptr);
        all->setEnabled(m_window.blockCount() > 0);
        connect(all, &QAction::triggered, this, &MarkdownPreview::selectWholeNote);
    }
    menu->popup(m_browser->viewport()->mapToGlobal(at));
}

void MarkdownPreview::showOutline(std::shared_ptr<const PreviewOutline> outline)
{
    const double ratio = double(m_bar->value()) / double(m_bar->maximum());
    const QScopedValueRollback rerendering(m_rerendering, true);
    // The blocks changed: spots of the old ones no longer hold, but the whole note stays selected.
    bool all = false;
    if (m_held) {
        const auto [first, last] = std::minmax(m_held->first, m_held->second);
        all = first.block == 0 && first.offset <= 0 && last.offset == std::numeric_limits<int>::max()
              && last.block + 1 == m_window.blockCount();
    }
    m_held.reset();
    std::shared_ptr<const PreviewOutline> old = m_window.outline();
    m_window.setWidth(m_browser->viewport()->width());
    // The shown blocks are edited where the text changed; the layout redoes only that part.
    const auto [from, to] = m_window.range();
    m_window.setOutline(std::move(outline), m_whole ? SIZE_MAX : to - from + 64);
    releaseInBackground(std::const_pointer_cast<PreviewOutline>(std::move(old)));
    if (m_window.content().document)
        showWindow();
    if (all && !m_whole)
        selectWholeNote();
    ++m_renderCount;
    setLoading(false);
    const double y = std::isfinite(ratio) ? ratio * m_bar->maximum() : 0;
    place(y);
    if (!std::isfinite(ratio))
        return;
    // Restored at once, so the view never shows its top, and again once the measured heights
    // settle the range; the 100 ms jump catches layout that settles later (images).
    place(ratio * m_bar->maximum());
    m_pendingRatio = ratio;
    m_scrollTimer.start();
}

void MarkdownPreview::showWindow()
{
    if (!m_window.content().document)
        return;
    m_browser->showContent(m_window.content());
    m_window.releasePrevious();
    QTextDocument *doc = m_window.content().document.get();
    if (doc == m_watched)
        return;
    m_watched = doc;
    // A layout that changes later (pictures arriving, a new width) is measured again.
    connect(doc->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this, [this] {
        if (!m_placing)
            m_placeTimer.start();
    });
}

void MarkdownPreview::place(double y)
{
    if (m_placing)
        return;
    const QScopedValueRollback placing(m_placing, true);
    const double viewHeight = std::max(1, m_browser->viewport()->height());
    m_window.setWidth(m_browser->viewport()->width());
    const std::size_t count = m_window.blockCount();
    const bool atEnd = m_bar->maximum() > 0 && y >= m_bar->maximum();
    // The text shown while the window moves: the block at the top of the view, and the selection.
    const QTextCursor selection = m_browser->textCursor();
    const bool selected = m_held || selection.hasSelection();
    PreviewSpot anchorSpot, cursorSpot;
    if (m_held)
        std::tie(anchorSpot, cursorSpot) = *m_held;
    else if (selected)
        std::tie(anchorSpot, cursorSpot) = std::pair(m_window.spotOf(selection.anchor()), m_window.spotOf(selection.position()));
    for (int pass = 0; pass < 4 && count > 0; ++pass) {
        y = std::clamp(y, 0.0, std::max(0.0, m_window.total() - viewHeight));
        const std::size_t anchor = m_window.blockAt(y);
        const double offset = y - m_window.top(anchor);
        auto [from, to] = m_window.range();
        // The window reaches a screen beyond the view on either side, and is written again
        // once the view comes within half a screen of its edge; while a selection is dragged,
        // only once the view leaves it.
        const double margin = m_dragging ? 0 : viewHeight / 2;
        std::size_t needFrom = m_window.blockAt(y - margin);
        std::size_t needTo = std::min(count, m_window.blockAt(y + viewHeight + margin) + 1);
        std::size_t nextFrom = m_window.blockAt(y - viewHeight), nextTo = m_window.blockAt(y + viewHeight * 2) + 1;
        // A selection keeps its blocks rendered while they are not too many; past that it is
        // held by its ends.
        const bool keep = selected && !m_held && !m_whole && anchorSpot.block < count && cursorSpot.block < count;
        if (keep) {
            const std::size_t first = std::min(anchorSpot.block, cursorSpot.block);
            const std::size_t last = std::min(count, std::max(anchorSpot.block, cursorSpot.block) + 1);
            const std::size_t lo = std::min(nextFrom, first), hi = std::max(std::min(nextTo, count), last);
            if (hi - lo <= kSelectionBlocks && m_window.units(lo, hi) <= kSelectionUnits) {
                needFrom = std::min(needFrom, first);
                needTo = std::max(needTo, last);
                nextFrom = lo;
                nextTo = hi;
            } else {
                m_held = {anchorSpot, cursorSpot};
            }
        }
        const bool covered = m_window.content().document
                             && (m_whole ? from == 0 && to == count : from <= needFrom && to >= needTo);
        if (!covered) {
            if (m_whole)
                m_window.render(0, count);
            else
                m_window.render(nextFrom, nextTo, keep && !m_held);
            showWindow();
        }
        const bool changed = m_window.measure();
        y = m_window.top(anchor) + std::min(offset, m_window.height(anchor));
        if (covered && !changed)
            break;
    }
    const int maximum = int(std::lround(std::max(0.0, m_window.total() - viewHeight)));
    const int value = atEnd ? maximum : std::clamp(int(std::lround(y)), 0, maximum);
    m_bar->setRange(0, maximum);
    m_bar->setPageStep(int(viewHeight));
    m_bar->setSingleStep(20);
    m_bar->setVisible(maximum > 0);
    m_bar->setValue(value);
    if (selected) {
        // The part of the selection in the window; an end outside it stands at the window's edge.
        auto edge = [&](const PreviewSpot &spot) {
            const int at = m_window.positionOf(spot);
            if (at >= 0)
                return at;
            return spot.block < m_window.range().first ? 0 : m_browser->document()->characterCount() - 1;
        };
        QTextCursor kept(m_browser->document());
        kept.setPosition(edge(anchorSpot));
        kept.setPosition(edge(cursorSpot), QTextCursor::KeepAnchor);
        if (kept.anchor() != selection.anchor() || kept.position() != selection.position()
            || m_browser->document() != selection.document())
            m_browser->setTextCursor(kept);
    }
    // The view's range follows the document's size only once it hears of it: set it now.
    QScrollBar *inner = m_browser->verticalScrollBar();
    if (QTextDocument *doc = m_browser->document()) {
        const int height = int(std::ceil(doc->documentLayout()->documentSize().height()));
        inner->setRange(0, std::max(0, height - m_browser->viewport()->height()));
    }
    inner->setValue(int(std::lround(value - m_window.top(m_window.range().first))));
    m_browser->viewport()->update();
}

bool MarkdownPreview::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_browser->viewport()) {
        const auto type = event->type();
        if ((type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick)
            && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton)
            m_dragging = true;
        else if (type == QEvent::MouseButtonRelease && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton)
            m_dragging = false;
        if (type == QEvent::ContextMenu && !m_whole) {
            showContextMenu(static_cast<QContextMenuEvent *>(event)->pos());
            return true;
        }
    }
    if (watched == m_browser->viewport() && event->type() == QEvent::Wheel) {
        // The wheel moves over the whole note.
        QCoreApplication::sendEvent(m_bar, event);
        return true;
    }
    if (watched == m_browser->viewport() && event->type() == QEvent::Resize && !m_placing) {
        // Laid out at the new width at once: the scroll range holds from the first paint on.
        const QScopedValueRollback rerendering(m_rerendering, true);
        place(m_bar->value());
    }
    if (watched == m_browser && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->matches(QKeySequence::SelectAll) && !m_whole) {
            selectWholeNote();
            return true;
        }
        if (key->matches(QKeySequence::Copy) && m_held) {
            copySelection();
            return true;
        }
        const bool plain = !(key->modifiers() & (Qt::ShiftModifier | Qt::AltModifier));
        static const std::pair<int, QAbstractSlider::SliderAction> moves[] = {
            {Qt::Key_PageDown, QAbstractSlider::SliderPageStepAdd}, {Qt::Key_PageUp, QAbstractSlider::SliderPageStepSub},
            {Qt::Key_Down, QAbstractSlider::SliderSingleStepAdd},   {Qt::Key_Up, QAbstractSlider::SliderSingleStepSub},
            {Qt::Key_Home, QAbstractSlider::SliderToMinimum},       {Qt::Key_End, QAbstractSlider::SliderToMaximum}};
        QAbstractSlider::SliderAction action = QAbstractSlider::SliderNoAction;
        for (const auto &[k, move] : moves) {
            if (key->key() == k)
                action = move;
        }
        if (plain && action != QAbstractSlider::SliderNoAction) {
            m_bar->triggerAction(action);
            return true;
        }
    }
    return EditorPreview::eventFilter(watched, event);
}

void MarkdownPreview::rerenderPreviewKeepingScroll()
{
    m_renderTimer.stop();
    preparePreview();
}

void MarkdownPreview::onAnchorClicked(const QUrl &url)
{
    const QString href = url.toString();
    const std::shared_ptr<const PreviewOutline> &outline = m_window.outline();
    if (href.startsWith(u'#') && outline) {
        // The block of the anchor is rendered first; the view then scrolls to it.
        const int block = outline->anchors.value(href.mid(1), -1);
        if (block < 0)
            return;
        place(m_window.top(std::size_t(block)));
    }
    dispatchPreviewLink(href, m_browser, m_options.linkTap);
}

} // namespace brevane
