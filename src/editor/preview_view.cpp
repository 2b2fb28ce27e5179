#include "editor/preview_view.h"

#include "editor/image_object.h"
#include "editor/mark_syntax.h"
#include "markdown/inline_pass.h"
#include "markdown/parse.h"
#include "ui/kit/icons.h"
#include "ui/kit/local_files.h"
#include "ui/kit/theme.h"

#include <QAbstractTextDocumentLayout>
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
    QTextDocument *doc = m_content.document.get();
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
    setDocument(m_content.document.get());
    m_content.document->setTextWidth(viewport()->width());
    viewport()->update();
}

bool PreviewBrowser::updateContent(PreviewRenderer &renderer, const NodeList &nodes)
{
    if (!renderer.updateDocument(m_content, nodes))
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
    QTextDocument *doc = m_content.document.get();
    if (!doc)
        return;
    const double width = doc->textWidth() > 0 ? doc->textWidth() : viewport()->width();
    painter.setRenderHint(QPainter::Antialiasing, true);
    for (const PreviewBox &box : m_content.boxes) {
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
    for (const PreviewInlineBox &box : m_content.inlineBoxes) {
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
    for (const PreviewMarker &m : m_content.markers) {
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
    preparePreview();
}

MarkdownPreview::~MarkdownPreview() = default;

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

void MarkdownPreview::preparePreview()
{
    // A fresh parse document each time: an edited link definition or a removed footnote shows
    // at once instead of lingering from earlier parses.
    ParseDocument document = initParseDocument(gfmExtensionSet(), {emojiShortcodeSyntax(), markSyntax()});
    PreviewContent content;
    try {
        const NodeList nodes = parseMarkdownLines(document, m_text);
        // The shown document is edited from the first block that changed; the layout redoes
        // only what follows it.
        if (m_browser->updateContent(m_renderer, nodes)) {
            ++m_renderCount;
            return;
        }
        content = m_renderer.renderDocument(nodes);
    } catch (const std::exception &) {
        // The previous rendering stays on screen.
        return;
    }
    ++m_renderCount;
    m_browser->setContent(std::move(content));
}

void MarkdownPreview::rerenderPreviewKeepingScroll()
{
    m_renderTimer.stop();
    const QScopedValueRollback rerendering(m_rerendering, true);
    QScrollBar *bar = m_browser->verticalScrollBar();
    const double offset = bar->value();
    const double extent = bar->maximum();
    const double ratio = offset / extent;
    preparePreview();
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

void MarkdownPreview::onAnchorClicked(const QUrl &url)
{
    dispatchPreviewLink(url.toString(), m_browser, m_options.linkTap);
}

} // namespace brevane
