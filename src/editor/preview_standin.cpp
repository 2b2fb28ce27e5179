/*
 * Fills a frameless, transparent text browser through setMarkdown, both at construction and on
 * later updates, and keeps the last text to detect repeats.
 */
#include "editor/preview_standin.h"

#include <QScrollBar>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace brevane {

PreviewStandIn::PreviewStandIn(const QString &text, const EditorPreviewOptions &, QWidget *parent)
    : EditorPreview(parent)
{
    setObjectName(QStringLiteral("zmarkdownpreview"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_view = new QTextBrowser(this);
    m_view->setFrameShape(QFrame::NoFrame);
    m_view->setOpenLinks(false);
    m_view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_view->document()->setDocumentMargin(0);
    m_view->viewport()->setAutoFillBackground(false);
    m_view->setStyleSheet(QStringLiteral("QTextBrowser { background: transparent; }"));
    layout->addWidget(m_view);
    // Must come after m_view is created, since setMarkdown writes to it.
    setMarkdown(text);
}

void PreviewStandIn::setMarkdown(const QString &text)
{
    // Repeated text returns early, leaving the view's cursor and scroll position alone; an empty
    // string is written even when m_text is already empty, as at construction.
    if (text == m_text && !text.isEmpty())
        return;
    m_text = text;
    m_view->setPlainText(text);
}

QScrollBar *PreviewStandIn::verticalScrollBar() const
{
    // The bar still belongs to m_view, so callers must not delete it.
    return m_view->verticalScrollBar();
}

} // namespace brevane
