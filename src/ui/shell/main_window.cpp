/*
 * Hosts the restart scope and controls how the window closes. Back events caught by the
 * application-wide filter go to a dialog, the root navigator or the exit guard, in that order. A
 * close request with unsaved edits is refused at first, then repeated by finishClose once the
 * flush ends or the time limit passes.
 */
#include "ui/shell/main_window.h"

#include "data/app_info.h"
#include "data/service_locator.h"
#include "ui/kit/overlay.h"
#include "ui/shell/exit_guard.h"
#include "ui/shell/navigator.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>

namespace brevane {

namespace {

QString displayName() {
    // A default-constructed AppInfo supplies the name when none is registered.
    if (auto info = ServiceLocator::instance().findService<AppInfo>())
        return info->displayName;
    return AppInfo{}.displayName;
}

bool isBackEvent(const QEvent *event) {
    if (event->type() == QEvent::KeyPress)
        return static_cast<const QKeyEvent *>(event)->key() == Qt::Key_Back;
    if (event->type() == QEvent::MouseButtonPress)
        return static_cast<const QMouseEvent *>(event)->button() == Qt::BackButton;
    return false;
}

} // namespace

MainWindow::MainWindow(RestartCallback onRestart, AppDataStateFactory factory, QWidget *parent)
    : QWidget(parent), m_restarter(new AppRestarter(std::move(onRestart), std::move(factory), this)) {
    setWindowTitle(displayName());
    setMinimumSize(kMinimumSize);
    resize(kInitialSize);
    qApp->installEventFilter(this);
}

MainWindow::~MainWindow() { qApp->removeEventFilter(this); }

bool MainWindow::handleBack() {
    if (AppDialogRoute *route = topDialogRoute(this)) {
        // A dialog that cannot be dismissed keeps the back action to itself.
        if (route->isDismissible())
            route->finish(std::nullopt);
        return true;
    }
    AppShell *current = shell();
    Navigator *root = current ? current->rootNavigator() : nullptr;
    if (!root)
        return false;
    if (root->pop())
        return true;
    QWidget *top = root->topPage();
    ExitGuard *guard = top ? top->findChild<ExitGuard *>() : nullptr;
    if (!guard)
        return false;
    guard->handleBack();
    return true;
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event) {
    // The shell inside filters the same events. Returning true stops further filters, so one press
    // is not handled by both.
    if (watched->isWidgetType() && isBackEvent(event) && static_cast<QWidget *>(watched)->window() == this) {
        handleBack();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void MainWindow::closeEvent(QCloseEvent *event) {
    AppShell *current = shell();
    AppDataState *state = current ? &current->state() : nullptr;
    // After approval the pending saves no longer count; otherwise a flush that timed out would
    // begin the wait again.
    if (m_closeApproved || !state || !state->cache().hasPendingSaves()) {
        event->accept();
        return;
    }
    // Edits still waiting for their debounce go to the store before the window goes.
    event->ignore();
    // Further close requests during the wait are refused without starting a second timer or flush.
    if (m_flushing)
        return;
    // The flag is shared by the timer and the coroutine: whichever finishes first clears it in
    // finishClose, and the other then does nothing.
    m_flushing = true;
    QTimer::singleShot(kFlushTimeoutMs, this, [this] {
        if (m_flushing)
            finishClose();
    });
    runDetached(flushThenClose(state));
}

QCoro::Task<void> MainWindow::flushThenClose(QPointer<AppDataState> state) {
    // The window may be destroyed while the flush is awaited, so self is tested before a member is
    // touched. If the state is already gone, there is nothing to flush and the close goes ahead.
    QPointer<MainWindow> self(this);
    if (state)
        co_await state->cache().flushPendingSaves();
    if (self && m_flushing)
        finishClose();
}

void MainWindow::finishClose() {
    m_flushing = false;
    // Must be set before close(), which sends a new close event through closeEvent.
    m_closeApproved = true;
    close();
}

void MainWindow::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    m_restarter->setGeometry(rect());
}

} // namespace brevane
