#pragma once

// The application window: its title and sizes, the restart scope filling it, the desktop's back
// action (mouse Back button, Back key) and a close that first sends the edits still waiting.

#include "ui/shell/app_restarter.h"

#include <QCoro/QCoroTask>

#include <QSize>
#include <QWidget>

namespace brevane {

/// The one top-level window.
class MainWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr QSize kMinimumSize{750, 600};
    static constexpr QSize kInitialSize{1080, 800};
    /// Longest wait for pending saves before the window closes anyway (milliseconds).
    static constexpr int kFlushTimeoutMs = 5000;

    MainWindow(RestartCallback onRestart, AppDataStateFactory factory, QWidget *parent = nullptr);
    ~MainWindow() override;

    AppRestarter *restarter() const { return m_restarter; }
    /// The current shell.
    AppShell *shell() const { return m_restarter->shell(); }

    /// One back action: closes a dismissible dialog, else goes back on the root navigator, else asks
    /// the home page's exit guard. Answers true when something reacted.
    bool handleBack();

    /// True while the window waits for pending saves before it closes.
    bool isFlushingBeforeClose() const { return m_flushing; }

protected:
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QCoro::Task<void> flushThenClose(QPointer<AppDataState> state);
    void finishClose();

    AppRestarter *m_restarter;
    bool m_flushing = false;
    bool m_closeApproved = false;
};

} // namespace brevane
