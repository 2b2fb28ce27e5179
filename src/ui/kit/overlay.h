#pragma once

// Dialog routes: in-window overlays over the whole top-level window. A route paints its barrier,
// keeps every input event away from the widgets beneath it and hands back an answer once.

#include <QColor>
#include <QPointer>
#include <QWidget>

#include <coroutine>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace brevane {

/// A dialog's answer: true (confirm), false (cancel), or none (barrier dismissed, or no result).
using DialogResult = std::optional<bool>;

/// How a route is shown.
struct RouteOptions {
    /// Colour painted over the window beneath the route.
    QColor barrierColor = Qt::transparent;
    /// A tap on the barrier (or Esc) closes the route with no result.
    bool dismissible = true;
};

namespace detail {
/// Shared state between a route and the coroutines awaiting its answer.
struct RouteAnswerState {
    std::optional<DialogResult> value;
    std::vector<std::coroutine_handle<>> waiters;
};
} // namespace detail

/// Awaitable answer of a route; stays valid after the route is gone.
class RouteAnswer {
public:
    explicit RouteAnswer(std::shared_ptr<detail::RouteAnswerState> state) : m_state(std::move(state)) {}
    bool await_ready() const noexcept { return m_state->value.has_value(); }
    void await_suspend(std::coroutine_handle<> handle) { m_state->waiters.push_back(handle); }
    DialogResult await_resume() const { return m_state->value.value_or(std::nullopt); }

private:
    std::shared_ptr<detail::RouteAnswerState> m_state;
};

/// One overlay route over a window: barrier, input blocking, focus keeping and the answer.
class AppDialogRoute : public QWidget {
    Q_OBJECT
public:
    /// Creates a hidden route over the top-level window of context; open() shows it.
    explicit AppDialogRoute(QWidget *context, RouteOptions options = {});
    ~AppDialogRoute() override;

    /// Sets the view the route holds (owned by the route, laid over the whole route).
    void setChild(QWidget *child);
    /// The view the route holds.
    QWidget *child() const { return m_child; }

    /// Shows the route above every other child of the window and moves the keyboard focus into it.
    void open();
    /// Closes the route with result: hides it, answers once and deletes it later. Later calls do nothing.
    void finish(DialogResult result = std::nullopt);

    /// True once finish() ran (or the route is being destroyed).
    bool isFinished() const { return m_state->value.has_value(); }
    /// The answer once finished.
    DialogResult answer() const { return m_state->value.value_or(std::nullopt); }
    /// An awaitable of the answer (resumed from the event loop after the route closed).
    RouteAnswer answerAwaiter() const { return RouteAnswer(m_state); }
    /// Runs fn with the answer once the route closes.
    void onFinished(std::function<void(DialogResult)> fn);

    /// Colour painted over the window beneath.
    QColor barrierColor() const { return m_options.barrierColor; }
    /// True when a barrier tap or Esc closes the route.
    bool isDismissible() const { return m_options.dismissible; }
    /// The window the route lies over.
    QWidget *hostWindow() const { return m_window; }

    /// The open route that holds widget (nearest first), or nullptr.
    static AppDialogRoute *of(const QWidget *widget);

signals:
    /// Emitted once, when the route closes.
    void finished(brevane::DialogResult result);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool focusNextPrevChild(bool next) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void answerOnce(DialogResult result);

    RouteOptions m_options;
    QPointer<QWidget> m_window;
    QPointer<QWidget> m_child;
    QPointer<QWidget> m_previousFocus;
    std::shared_ptr<detail::RouteAnswerState> m_state;
    std::vector<std::function<void(DialogResult)>> m_onFinished;
    bool m_barrierPressed = false;
};

/// Open routes over the window of widget, bottom first (finished routes not counted).
QList<AppDialogRoute *> dialogRoutes(const QWidget *widget);

/// The topmost open route over the window of widget, or nullptr.
AppDialogRoute *topDialogRoute(const QWidget *widget);

/// Closes every open route over the window of widget with no result, topmost first.
void closeAllDialogRoutes(const QWidget *widget);

/// Closes the route that holds widget with result; false when widget lies in no open route.
bool closeRoute(const QWidget *widget, DialogResult result);

/// Creates a route over the window of context holding child and opens it.
AppDialogRoute *pushDialogRoute(QWidget *context, QWidget *child, RouteOptions options = {});

/// True while a route over the window of widget keeps input away from widget.
bool isBlockedByDialog(const QWidget *widget);

} // namespace brevane
