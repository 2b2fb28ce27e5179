/*
 * Keeps the mask of each layer equal to the area its view's visible children cover. ShellLayer
 * installs itself as event filter on the view and the view's direct children; their changes queue
 * one recomputation, which sets the mask or hides the layer when nothing is left to catch input.
 */
#include "ui/shell/shell_layers.h"

#include "ui/shell/app_shell.h"

#include <QChildEvent>
#include <QEvent>
#include <QTimer>

namespace brevane {

namespace {

ShellLayerFactories &factories() {
    static ShellLayerFactories f;
    return f;
}

} // namespace

void setShellLayerFactories(ShellLayerFactories f) { factories() = std::move(f); }

const ShellLayerFactories &shellLayerFactories() { return factories(); }

ServicePanelView *servicePanelOf(const QWidget *widget) {
    AppShell *shell = AppShell::of(widget);
    QWidget *content = shell && shell->servicePanelLayer() ? shell->servicePanelLayer()->content() : nullptr;
    if (!content)
        return nullptr;
    if (auto *panel = qobject_cast<ServicePanelView *>(content))
        return panel;
    // The layer's view may also be a wrapper with the panel somewhere inside it.
    return content->findChild<ServicePanelView *>();
}

ShellLayer::ShellLayer(QWidget *parent) : QWidget(parent) {
    setAttribute(Qt::WA_NoSystemBackground);
    // There is no view yet, so this hides the layer.
    updateInputRegion();
}

void ShellLayer::setContent(QWidget *content) {
    if (m_content == content)
        return;
    if (m_content) {
        m_content->removeEventFilter(this);
        m_content->hide();
        m_content->deleteLater();
    }
    m_content = content;
    if (content) {
        content->setParent(this);
        content->setGeometry(rect());
        watch(content);
        // ChildAdded reports only later children, so those already present are watched here.
        for (QObject *child : content->children())
            watch(child);
        content->show();
    }
    updateInputRegion();
}

QRegion ShellLayer::inputRegion() const {
    QRegion region;
    // isVisibleTo() ignores whether the layer itself is shown. With isVisible(), a hidden layer
    // would always compute an empty region and never come back.
    if (!m_content || !m_content->isVisibleTo(this))
        return region;
    const QPoint origin = m_content->pos();
    for (QObject *object : m_content->children()) {
        auto *child = qobject_cast<QWidget *>(object);
        // Child geometry is relative to the view, so it is shifted by the view's position into
        // layer coordinates.
        if (child && !child->isWindow() && child->isVisibleTo(m_content))
            region += child->geometry().translated(origin);
    }
    return region;
}

void ShellLayer::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    if (m_content)
        m_content->setGeometry(rect());
    updateInputRegion();
}

bool ShellLayer::eventFilter(QObject *watched, QEvent *event) {
    switch (event->type()) {
    case QEvent::ChildAdded:
        // The new child may still be under construction; it is only watched here and its geometry
        // is read later.
        if (watched == m_content)
            watch(static_cast<QChildEvent *>(event)->child());
        [[fallthrough]];
    case QEvent::ChildRemoved:
    case QEvent::ShowToParent:
    case QEvent::HideToParent:
    case QEvent::Move:
    case QEvent::Resize:
        // One change can send several events, such as Move and Resize together. The flag folds
        // them into a single update, run from the event loop once they have been handled.
        if (!m_updateQueued) {
            m_updateQueued = true;
            QTimer::singleShot(0, this, [this] {
                m_updateQueued = false;
                updateInputRegion();
            });
        }
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void ShellLayer::watch(QObject *object) {
    if (object)
        object->installEventFilter(this);
}

void ShellLayer::updateInputRegion() {
    const QRegion region = inputRegion();
    if (region.isEmpty()) {
        clearMask();
        hide();
        return;
    }
    // The mask is set before show(), so the layer never appears with an outdated one.
    setMask(region);
    show();
}

} // namespace brevane
