/*
 * Keeps one list of open dialog routes for all windows and uses it to decide which widgets may
 * receive input. Opening a route appends it, raises it over its window and moves focus inside;
 * finishing removes it, hands focus back, delivers the answer once and schedules deletion. An
 * application-wide event filter consults the same list through isBlockedByDialog and swallows
 * input meant for widgets under a window's top route. Toast layers are exempt and stay usable
 * above a dialog.
 */
#include "ui/kit/overlay.h"

#include "ui/kit/popup_panel.h"
#include "ui/kit/toast.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QShortcut>
#include <QTimer>

#include <algorithm>

namespace brevane {

namespace {

// Routes in the order they were opened; the last open one of a window is on top of it.
QList<AppDialogRoute *> &openRoutes() {
    static QList<AppDialogRoute *> routes;
    return routes;
}

// Other event types, such as paint, resize and timer events, pass through, so blocked widgets keep
// drawing and updating. FocusIn is not listed because the filter handles it separately.
bool isInputEvent(QEvent::Type type) {
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::TabletMove:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
    case QEvent::InputMethod:
        return true;
    default:
        return false;
    }
}

// The walk ends at the window boundary, so a toast layer further up in another window does not
// count.
bool insideToastLayer(const QWidget *w) {
    for (; w; w = w->parentWidget()) {
        if (qobject_cast<const ToastLayer *>(w))
            return true;
        if (w->isWindow())
            break;
    }
    return false;
}

// Swallows input aimed at widgets of a window beneath that window's top route.
class ModalityFilter final : public QObject {
public:
    bool eventFilter(QObject *watched, QEvent *event) override {
        const QEvent::Type type = event->type();
        // A focus change is not swallowed, since the widget already has the focus by then. Instead
        // the top route takes it back.
        if (type == QEvent::FocusIn && watched->isWidgetType()) {
            auto *w = static_cast<QWidget *>(watched);
            if (isBlockedByDialog(w)) {
                QPointer<AppDialogRoute> top = topDialogRoute(w);
                // Waits for the event loop so that the current focus change completes first. By
                // then the route may be gone, finished or already hold the focus, hence the
                // checks.
                QTimer::singleShot(0, top, [top] {
                    if (top && !top->isFinished() && !top->isAncestorOf(QApplication::focusWidget()))
                        top->setFocus(Qt::OtherFocusReason);
                });
            }
            return false;
        }
        if (!isInputEvent(type))
            return false;
        if (watched->isWidgetType())
            return isBlockedByDialog(static_cast<QWidget *>(watched));
        if (type != QEvent::Shortcut)
            return false;
        // Shortcuts are delivered to the QShortcut object rather than to a widget, so the parent
        // widget decides. Without a parent widget the shortcut passes.
        if (auto *shortcut = qobject_cast<QShortcut *>(watched)) {
            auto *owner = qobject_cast<QWidget *>(shortcut->parent());
            return owner && isBlockedByDialog(owner);
        }
        // An action may belong to several widgets and is swallowed only if all of them are
        // blocked. With one in a blocked window and one in a free window it still fires; with no
        // widgets it passes.
        if (auto *action = qobject_cast<QAction *>(watched)) {
            bool anyWidget = false;
            for (QObject *o : action->associatedObjects()) {
                if (auto *w = qobject_cast<QWidget *>(o)) {
                    anyWidget = true;
                    if (!isBlockedByDialog(w))
                        return false;
                }
            }
            return anyWidget;
        }
        return false;
    }
};

void ensureModalityFilter() {
    // One filter serves all routes. Installing it for each route would only repeat the same check
    // on every event.
    static ModalityFilter *filter = nullptr;
    if (!filter && qApp) {
        filter = new ModalityFilter;
        filter->setParent(qApp);
        qApp->installEventFilter(filter);
    }
}

// Visibility is judged relative to the window, so a view counts even while the window itself is
// not shown yet.
bool acceptsTabFocus(const QWidget *w) {
    return w->isVisibleTo(w->window()) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus);
}

// Without a context the active window is used, then the first visible top-level widget; the result
// may be null, and the route then has no parent.
QWidget *hostWindowFor(QWidget *context) {
    if (context)
        return context->window();
    if (QWidget *active = QApplication::activeWindow())
        return active;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (w->isVisible())
            return w;
    }
    return nullptr;
}

} // namespace

AppDialogRoute::AppDialogRoute(QWidget *context, RouteOptions options)
    : QWidget(hostWindowFor(context)), m_options(options),
      m_state(std::make_shared<detail::RouteAnswerState>()) {
    m_window = parentWidget();
    setAttribute(Qt::WA_NoSystemBackground);
    setAutoFillBackground(false);
    // Holds the keyboard when none of its views takes it, but a click never takes the focus from
    // the view the user is typing in.
    setFocusPolicy(Qt::TabFocus);
    hide();
    if (m_window) {
        // The route is not in a layout, so it follows the window's size by watching its resize
        // events.
        m_window->installEventFilter(this);
        setGeometry(m_window->rect());
    }
    ensureModalityFilter();
}

AppDialogRoute::~AppDialogRoute() {
    // Removed from the list before answering, so a callback that asks for the top route does not
    // get one that is being destroyed. The answer is none unless finish() already gave one.
    openRoutes().removeAll(this);
    answerOnce(std::nullopt);
}

void AppDialogRoute::setChild(QWidget *child) {
    if (m_child == child)
        return;
    // Deletion is deferred, so the old view may itself be the one that asked for its replacement.
    if (m_child)
        m_child->deleteLater();
    m_child = child;
    if (child) {
        child->setParent(this);
        child->setGeometry(rect());
        child->show();
    }
}

// Does nothing for a route that is finished or already open, which keeps each route in the list at
// most once.
void AppDialogRoute::open() {
    if (isFinished() || openRoutes().contains(this))
        return;
    // The window's own focus widget: the window may not be the active one.
    QWidget *focus = m_window ? m_window->focusWidget() : QApplication::focusWidget();
    // Remembered before the route is shown, because showing it and the search below can move the
    // focus. A widget inside the route itself is not remembered.
    if (focus && focus->window() == window() && !isAncestorOf(focus))
        m_previousFocus = focus;
    openRoutes().append(this);
    if (m_window)
        setGeometry(m_window->rect());
    show();
    raise();
    // raise() has just put the route above its siblings, the toast layer included, so that layer
    // is lifted again.
    raiseToastLayer(m_window);

    // A view may have taken the focus while being shown; that choice is kept. Otherwise the first
    // view in the focus chain that accepts Tab gets it, and the route itself is the last resort.
    focus = m_window ? m_window->focusWidget() : QApplication::focusWidget();
    if (focus && isAncestorOf(focus))
        return;
    for (QWidget *w = nextInFocusChain(); w && w != this; w = w->nextInFocusChain()) {
        if (isAncestorOf(w) && acceptsTabFocus(w)) {
            w->setFocus(Qt::PopupFocusReason);
            return;
        }
    }
    setFocus(Qt::PopupFocusReason);
}

void AppDialogRoute::finish(DialogResult result) {
    if (isFinished())
        return;
    // Must be read before the route leaves the list. Closing a route that lies under another one
    // leaves the focus alone.
    const bool wasTop = topDialogRoute(this) == this;
    openRoutes().removeAll(this);
    hide();
    if (wasTop) {
        if (AppDialogRoute *below = topDialogRoute(m_window ? m_window.data() : this)) {
            below->setFocus(Qt::PopupFocusReason);
        } else if (m_previousFocus && m_previousFocus->isVisible()) {
            m_previousFocus->setFocus(Qt::PopupFocusReason);
        }
    }
    // The answer goes out after focus is restored, so a callback that opens another route sees the
    // restored focus widget as the one to remember.
    answerOnce(result);
    // Deferred because the call often comes from a view inside this route, such as a clicked
    // button whose handler is still running.
    deleteLater();
}

void AppDialogRoute::answerOnce(DialogResult result) {
    // The outer optional tells whether an answer was given, the inner one what it was. A dismissed
    // route therefore holds a value that is itself empty, and still counts as finished.
    if (m_state->value)
        return;
    m_state->value = result;
    auto waiters = std::move(m_state->waiters);
    m_state->waiters.clear();
    // Coroutines resume through the application object, not the route, so they still run after the
    // route is deleted. The callbacks below run at once and therefore come first.
    for (std::coroutine_handle<> handle : waiters) {
        if (qApp)
            QMetaObject::invokeMethod(qApp, [handle] { handle.resume(); }, Qt::QueuedConnection);
    }
    // The list is moved out before the calls, so a callback that touches this route does not alter
    // the list being walked.
    auto callbacks = std::move(m_onFinished);
    m_onFinished.clear();
    for (auto &fn : callbacks)
        fn(result);
    emit finished(result);
}

void AppDialogRoute::onFinished(std::function<void(DialogResult)> fn) {
    if (!fn)
        return;
    // Registering after the close still works: fn runs immediately with the stored answer instead
    // of being queued.
    if (isFinished()) {
        fn(answer());
        return;
    }
    m_onFinished.push_back(std::move(fn));
}

// Starts with the widget itself, so a route finds itself, and stops at the window. Finished routes
// are passed over in favour of an open one further out.
AppDialogRoute *AppDialogRoute::of(const QWidget *widget) {
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        if (auto *route = qobject_cast<AppDialogRoute *>(const_cast<QWidget *>(w)); route && !route->isFinished())
            return route;
        if (w->isWindow())
            break;
    }
    return nullptr;
}

void AppDialogRoute::paintEvent(QPaintEvent *) {
    if (m_options.barrierColor.alpha() == 0)
        return;
    QPainter p(this);
    p.fillRect(rect(), m_options.barrierColor);
}

void AppDialogRoute::mousePressEvent(QMouseEvent *event) {
    // Presses that no view of the route took land on the barrier.
    m_barrierPressed = event->button() == Qt::LeftButton;
    event->accept();
}

void AppDialogRoute::mouseReleaseEvent(QMouseEvent *event) {
    event->accept();
    // A tap needs both press and release of the left button on the barrier; dragging out of the
    // route before releasing cancels it.
    const bool tapped = m_barrierPressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    m_barrierPressed = false;
    if (tapped && m_options.dismissible)
        finish(std::nullopt);
}

void AppDialogRoute::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        // Escape dismisses as a tap on the barrier does, else it is the panel's cancel.
        if (m_options.dismissible)
            finish(std::nullopt);
        else if (auto *panel = qobject_cast<PopupPanel *>(m_child.data()))
            panel->cancelByKey();
        event->accept();
        return;
    }
    // Keys the route's views did not take go no further than the route.
    event->accept();
}

void AppDialogRoute::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    if (m_child)
        m_child->setGeometry(rect());
}

// Tab from a nested view climbs to this method through its parents. It returns true even if no
// other view accepts the focus, which stops Qt from looking for a target beneath the route.
bool AppDialogRoute::focusNextPrevChild(bool next) {
    // Tab cycles through the route's own views only.
    QWidget *start = QApplication::focusWidget();
    if (!start || !isAncestorOf(start))
        start = this;
    QWidget *w = start;
    for (int guard = 0; guard < 10000; ++guard) {
        w = next ? w->nextInFocusChain() : w->previousInFocusChain();
        if (!w || w == start)
            break;
        if (isAncestorOf(w) && acceptsTabFocus(w)) {
            w->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
    }
    return true;
}

bool AppDialogRoute::eventFilter(QObject *watched, QEvent *event) {
    // Only observes the resize; the event still reaches the window.
    if (watched == m_window && event->type() == QEvent::Resize)
        setGeometry(m_window->rect());
    return QWidget::eventFilter(watched, event);
}

QList<AppDialogRoute *> dialogRoutes(const QWidget *widget) {
    QList<AppDialogRoute *> out;
    if (!widget)
        return out;
    const QWidget *window = widget->window();
    // Keeps the opening order of the shared list, so the last entry is the topmost route.
    for (AppDialogRoute *route : openRoutes()) {
        if (!route->isFinished() && route->hostWindow() == window)
            out << route;
    }
    return out;
}

AppDialogRoute *topDialogRoute(const QWidget *widget) {
    const QList<AppDialogRoute *> routes = dialogRoutes(widget);
    return routes.isEmpty() ? nullptr : routes.last();
}

void closeAllDialogRoutes(const QWidget *widget) {
    // Works on a copy, as finish() removes entries from the shared list. Going from the top down
    // lets each route pass the focus to the one below, and the lowest to the widget focused before
    // it.
    QList<AppDialogRoute *> routes = dialogRoutes(widget);
    std::reverse(routes.begin(), routes.end());
    for (AppDialogRoute *route : routes)
        route->finish(std::nullopt);
}

bool closeRoute(const QWidget *widget, DialogResult result) {
    AppDialogRoute *route = AppDialogRoute::of(widget);
    if (!route)
        return false;
    route->finish(result);
    return true;
}

AppDialogRoute *pushDialogRoute(QWidget *context, QWidget *child, RouteOptions options) {
    auto *route = new AppDialogRoute(context, options);
    route->setChild(child);
    route->open();
    return route;
}

bool isBlockedByDialog(const QWidget *widget) {
    if (!widget)
        return false;
    AppDialogRoute *top = topDialogRoute(widget);
    // The top route and everything in it stay usable. With routes A and then B open over one
    // window, views of A are blocked until B finishes.
    if (!top || top == widget || top->isAncestorOf(widget))
        return false;
    return !insideToastLayer(widget);
}

} // namespace brevane
