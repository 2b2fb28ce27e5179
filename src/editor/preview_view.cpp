#include "editor/preview_view.h"

#include "editor/background_work.h"
#include "editor/image_object.h"
#include "editor/mark_syntax.h"
#include "markdown/inline_pass.h"
#include "markdown/parse.h"
#include "ui/kit/icons.h"
#include "ui/kit/local_files.h"
#include "ui/kit/theme.h"

#include <QAbstractTextDocumentLayout>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextFrame>
#include <QTextLayout>
#include <QVBoxLayout>

#include <cmath>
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
    QTextDocument *doc = shown().document.get();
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

void PreviewBrowser::setContent(PreviewContent content)
{
    // The old document stays alive until the new one is shown.
    PreviewContent old = std::move(m_content);
    m_content = std::move(content);
    m_partial = nullptr;
    showDocument(m_content.document.get());
}

void PreviewBrowser::showDocument(QTextDocument *doc)
{
    if (document() != doc)
        setDocument(doc);
    // A new width lays the whole document out again: set only when it differs.
    if (doc->textWidth() != viewport()->width())
        doc->setTextWidth(viewport()->width());
    viewport()->update();
}

void PreviewBrowser::showPartial(PreviewContent &content)
{
    m_partial = &content;
    showDocument(content.document.get());
    // The rendering it replaces is not needed any more.
    m_content = PreviewContent();
}

bool PreviewBrowser::updateContent(PreviewRenderer &renderer, const PreviewTree &tree)
{
    if (m_partial || !renderer.updateDocument(m_content, tree))
        return false;
    viewport()->update();
    return true;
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
    const PreviewContent &content = shown();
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

void releaseTree(std::shared_ptr<PreviewTree> tree)
{
    releaseInBackground(std::move(tree));
}

} // namespace

MarkdownPreview::MarkdownPreview(const QString &text, PreviewOptions options, const StyleSheet &styleSheet,
                                 QWidget *parent)
    : EditorPreview(parent),
      m_text(text),
      m_options(options),
      m_renderer(std::move(options), layStyleSheet(defaultStyleSheets().value(QStringLiteral("default")), styleSheet))
{
    setObjectName(QStringLiteral("zmarkdownpreview"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_browser = new PreviewBrowser(this);
    layout->addWidget(m_browser);
    connect(m_browser, &QTextBrowser::anchorClicked, this, &MarkdownPreview::onAnchorClicked);

    m_renderTimer.setSingleShot(true);
    m_renderTimer.setInterval(500);
    connect(&m_renderTimer, &QTimer::timeout, this, &MarkdownPreview::rerenderPreviewKeepingScroll);
    m_scrollTimer.setSingleShot(true);
    m_scrollTimer.setInterval(100);
    connect(&m_scrollTimer, &QTimer::timeout, this, [this] {
        QScrollBar *bar = m_browser->verticalScrollBar();
        const QScopedValueRollback rerendering(m_rerendering, true);
        bar->setValue(int(std::lround(m_pendingRatio * bar->maximum())));
    });
    m_sliceTimer.setSingleShot(true);
    m_sliceTimer.setInterval(0);
    connect(&m_sliceTimer, &QTimer::timeout, this, &MarkdownPreview::buildSlice);
    preparePreview();
}

MarkdownPreview::~MarkdownPreview()
{
    // A parse still running is dropped by its worker.
    ++*m_generation;
    if (m_build) {
        releaseTree(std::make_shared<PreviewTree>(m_build->takeTree()));
        // The view owns what it shows until it goes.
        m_browser->setContent(m_build->take());
    }
}

QScrollBar *MarkdownPreview::verticalScrollBar() const
{
    return m_browser->verticalScrollBar();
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

void MarkdownPreview::preparePreview()
{
    if (m_text.size() > kBackgroundLength) {
        parseInBackground();
        return;
    }
    ++*m_generation;   // a parse still running for an older text is dropped
    auto tree = std::make_shared<PreviewTree>();
    try {
        *tree = m_renderer.prepare(parseForPreview(m_text));
    } catch (const std::exception &) {
        // The previous rendering stays on screen.
        setLoading(m_build != nullptr);
        return;
    }
    showTree(std::move(tree));
}

void MarkdownPreview::parseInBackground()
{
    const int generation = ++*m_generation;
    setLoading(true);
    editorWorkPool().start([text = m_text, styles = m_renderer.styles(), current = m_generation, generation,
                         self = QPointer<MarkdownPreview>(this)] {
        auto tree = std::make_shared<PreviewTree>();
        try {
            *tree = preparePreviewTree(styles, parseForPreview(text));
        } catch (const std::exception &) {
            tree.reset();
        }
        returnFreedMemory();   // what the parse made on the way
        if (current->load() != generation)
            return;   // a newer text or a closed preview: freed here
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, tree = std::move(tree), generation]() mutable {
                if (self)
                    self->onParsed(generation, std::move(tree));
                else
                    releaseTree(std::move(tree));
            },
            Qt::QueuedConnection);
    });
}

void MarkdownPreview::onParsed(int generation, std::shared_ptr<PreviewTree> tree)
{
    if (generation != m_generation->load()) {
        releaseTree(std::move(tree));
        return;
    }
    if (!tree) {
        // The previous rendering stays on screen.
        setLoading(m_build != nullptr);
        return;
    }
    showTree(std::move(tree));
}

void MarkdownPreview::showTree(std::shared_ptr<PreviewTree> tree)
{
    if (m_build) {
        // Taken up as an update once the first rendering is written.
        releaseTree(std::exchange(m_waiting, std::move(tree)));
        return;
    }
    QScrollBar *bar = m_browser->verticalScrollBar();
    const double ratio = double(bar->value()) / double(bar->maximum());
    const QScopedValueRollback rerendering(m_rerendering, true);
    // The shown document is edited where the text changed; the layout redoes only that part.
    if (m_browser->updateContent(m_renderer, *tree)) {
        ++m_renderCount;
    } else if (m_text.size() <= kBackgroundLength || tree->keys.size() <= 64) {
        m_browser->setContent(m_renderer.renderDocument(*tree));
        ++m_renderCount;
    } else {
        // Written a few blocks at a time; the view shows the rendering as it grows.
        m_build = std::make_unique<PreviewBuild>(m_renderer, std::move(*tree));
        releaseTree(std::move(tree));
        m_browser->showPartial(m_build->content());
        setLoading(true);
        buildSlice();
        return;
    }
    releaseTree(std::move(tree));
    setLoading(false);
    if (!std::isfinite(ratio))
        return;
    // Lay the new document out and restore at once, so the view never shows its top; the
    // 100 ms jump catches layout that settles later (images).
    if (QTextDocument *doc = document())
        doc->documentLayout()->documentSize();
    bar->setValue(int(std::lround(ratio * bar->maximum())));
    m_pendingRatio = ratio;
    m_scrollTimer.start();
}

void MarkdownPreview::buildSlice()
{
    if (!m_build)
        return;
    QElapsedTimer timer;
    timer.start();
    const bool done = m_build->step(m_sliceWriteMs);
    // What was written is laid out in the same slice: left to itself, the view would lay the
    // rest out later in steps of up to 200000 characters.
    QTextDocument *doc = m_build->content().document.get();
    doc->documentLayout()->blockBoundingRect(doc->lastBlock());
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    if (ms > 0)
        m_sliceWriteMs = std::clamp(std::min(m_sliceWriteMs * kSliceMs / ms, m_sliceWriteMs * 2), 1.0, kSliceMs);
    m_browser->viewport()->update();
    if (!done) {
        m_sliceTimer.start();
        return;
    }
    releaseTree(std::make_shared<PreviewTree>(m_build->takeTree()));
    m_browser->setContent(m_build->take());
    m_build.reset();
    ++m_renderCount;
    if (std::shared_ptr<PreviewTree> waiting = std::move(m_waiting)) {
        showTree(std::move(waiting));
        return;
    }
    setLoading(false);
}

void MarkdownPreview::rerenderPreviewKeepingScroll()
{
    m_renderTimer.stop();
    preparePreview();
}

void MarkdownPreview::onAnchorClicked(const QUrl &url)
{
    dispatchPreviewLink(url.toString(), m_browser, m_options.linkTap);
}

} // namespace brevane
