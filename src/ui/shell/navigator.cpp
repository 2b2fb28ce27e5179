/*
 * Keeps a stack of pages and moves between them. Every push, by name or by page, goes through
 * place, and both place and pop end in showTop, which shows the top page, starts the fade and
 * emits routesChanged. Removed pages are retired and hidden at once but deleted later. A navigator
 * reports to the NavigationService when built and withdraws in retire, which can come well before
 * its destruction.
 */
#include "ui/shell/navigator.h"

#include "data/service_locator.h"
#include "ui/kit/action_buttons.h"
#include "ui/kit/icons.h"
#include "ui/shell/navigation_service.h"
#include "ui/shell/routes.h"

#include <QPainter>
#include <QResizeEvent>
#include <QVariantAnimation>

#include <utility>

namespace brevane {

namespace {

// Draws the page that leaves over the page that enters, fading out while it grows a little.
class TransitionOverlay final : public QWidget {
public:
    TransitionOverlay(const QPixmap &leaving, QWidget *parent) : QWidget(parent), m_leaving(leaving) {
        setGeometry(parent->rect());
        auto *animation = new QVariantAnimation(this);
        animation->setDuration(Navigator::kTransitionMs);
        animation->setStartValue(0.0);
        animation->setEndValue(1.0);
        animation->setEasingCurve(QEasingCurve::OutCubic);
        // The eased value drives both fade and growth: at 150 of 300 ms OutCubic gives 0.875, so
        // the opacity is 0.125 and the scale about 1.044.
        connect(animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
            m_t = v.toDouble();
            update();
        });
        connect(animation, &QVariantAnimation::finished, this, [this] {
            hide();
            deleteLater();
        });
        show();
        raise();
        animation->start(QAbstractAnimation::DeleteWhenStopped);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.setOpacity(1.0 - m_t);
        const double scale = 1.0 + 0.05 * m_t;
        const QPointF centre = QRectF(rect()).center();
        // Moving the origin to the centre and back makes the page grow evenly on all sides instead
        // of from its top left corner.
        painter.translate(centre);
        painter.scale(scale, scale);
        painter.translate(-centre);
        painter.drawPixmap(rect(), m_leaving);
    }

private:
    QPixmap m_leaving;
    double m_t = 0;
};

} // namespace

Navigator::Navigator(Role role, AppDataState &state, QWidget *parent) : QWidget(parent), m_role(role), m_state(&state) {
    NavigationService::instance().attach(this);
}

Navigator::~Navigator() { retire(); }

void Navigator::retire() {
    if (m_retired)
        return;
    m_retired = true;
    // Uses findService rather than NavigationService::instance(), which would register a new
    // service if none were left during teardown.
    if (auto service = ServiceLocator::instance().findService<NavigationService>())
        service->detach(this);
}

void Navigator::retireWithin(QWidget *subtree) {
    if (!subtree)
        return;
    if (auto *navigator = qobject_cast<Navigator *>(subtree))
        navigator->retire();
    // findChildren searches all levels but leaves out subtree itself, hence the separate check
    // above.
    for (Navigator *inner : subtree->findChildren<Navigator *>())
        inner->retire();
}

void Navigator::pushNamed(const QString &name, const QVariantMap &arguments) {
    const GeneratedRoute route = generateRoute(name, arguments, isNested(), *m_state);
    push(route.page, route.animate);
}

void Navigator::pushNamedReplacingAll(const QString &name, const QVariantMap &arguments) {
    const GeneratedRoute route = generateRoute(name, arguments, isNested(), *m_state);
    pushReplacingAll(route.page, route.animate);
}

void Navigator::push(QWidget *page, bool animate) { place(page, animate, false); }

void Navigator::pushReplacingAll(QWidget *page, bool animate) { place(page, animate, true); }

void Navigator::place(QWidget *page, bool animate, bool replaceAll) {
    if (!page)
        return;
    QWidget *previous = topPage();
    // The snapshot must be taken before the page is hidden below. With no previous page or an
    // invisible navigator it stays null, and showTop then skips the fade.
    const QPixmap leaving = animate && previous && isVisible() ? previous->grab() : QPixmap();
    // The stack is emptied before the new entry is added, so the new page is already the only
    // route when its Show event asks isFirstRoute. The old pages are dropped from this copy.
    const QList<Entry> old = replaceAll ? std::exchange(m_entries, {}) : QList<Entry>();
    page->setParent(this);
    page->setGeometry(rect());
    m_entries.append({page, animate});
    if (previous)
        previous->hide();
    for (const Entry &entry : old)
        dropPage(entry.page);
    showTop(animate, leaving);
}

bool Navigator::pop() {
    if (m_entries.size() <= 1)
        return false;
    const Entry leavingEntry = m_entries.takeLast();
    const QPixmap leaving = leavingEntry.page && isVisible() ? leavingEntry.page->grab() : QPixmap();
    dropPage(leavingEntry.page);
    // A pop fades whenever a snapshot could be taken, even if the page was pushed without
    // animation.
    showTop(!leaving.isNull(), leaving);
    return true;
}

QWidget *Navigator::topPage() const { return m_entries.isEmpty() ? nullptr : m_entries.last().page.data(); }

QList<QWidget *> Navigator::pages() const {
    QList<QWidget *> out;
    for (const Entry &entry : m_entries)
        if (entry.page)
            out.append(entry.page);
    return out;
}

bool Navigator::isFirstRoute(const QWidget *widget) {
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        // Here w is the page itself, a direct child of the nearest navigator, and that navigator
        // alone decides. A widget outside any navigator counts as being in the first route.
        if (auto *navigator = qobject_cast<const Navigator *>(w->parentWidget())) {
            const QList<QWidget *> stack = navigator->pages();
            return !stack.isEmpty() && stack.first() == w;
        }
    }
    return true;
}

bool Navigator::topRouteAnimated() const { return !m_entries.isEmpty() && m_entries.last().animated; }

Navigator *Navigator::of(const QWidget *widget) {
    // The search starts at the parent, so a navigator is not reported as its own holder.
    for (QWidget *w = widget ? widget->parentWidget() : nullptr; w; w = w->parentWidget())
        if (auto *navigator = qobject_cast<Navigator *>(w))
            return navigator;
    return nullptr;
}

void Navigator::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // The pages are in no layout, so covered ones are resized here too and already fit when a pop
    // uncovers them.
    for (const Entry &entry : m_entries)
        if (entry.page)
            entry.page->setGeometry(rect());
    if (m_overlay)
        m_overlay->setGeometry(rect());
}

void Navigator::showTop(bool animate, const QPixmap &leaving) {
    if (QWidget *top = topPage()) {
        top->setGeometry(rect());
        top->show();
    }
    // A navigation during a running fade ends that fade. The pointer is cleared by hand because
    // deleteLater leaves the object alive until the event loop runs, and isTransitioning would
    // still see it.
    if (m_overlay) {
        m_overlay->hide();
        m_overlay->deleteLater();
        m_overlay = nullptr;
    }
    if (animate && !leaving.isNull())
        m_overlay = new TransitionOverlay(leaving, this);
    emit routesChanged();
}

void Navigator::dropPage(QWidget *page) {
    if (!page)
        return;
    // Navigators inside the page stop being current at once; the page itself may be running the
    // handler that navigated away, so it is deleted once that has returned.
    retireWithin(page);
    page->hide();
    page->deleteLater();
}

IconActionButton *navigatorBackButton() {
    auto *button = new IconActionButton(icons::back, QColor());
    QPointer<IconActionButton> self(button);
    button->setOnTap([self] {
        if (!self)
            return;
        // The navigator is looked up on each tap, since the button has no parent when it is made.
        // On a sole page pop changes nothing.
        if (Navigator *navigator = Navigator::of(self))
            navigator->pop();
    });
    button->setVisible(false);
    return button;
}

} // namespace brevane
