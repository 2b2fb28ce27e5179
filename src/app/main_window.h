#pragma once

#include "app/startup.h"
#include "service/restart.h"

#include <QMainWindow>
#include <QPointer>

#include <QCoro/QCoroTask>

#include <optional>

namespace brevane {

/// The application window: hosts one life of the view tree at a time and sends pending saves
/// before it closes or the tree is rebuilt. It is the restart scope of its tree.
class MainWindow : public QMainWindow, public AppRestarter {
    Q_OBJECT
public:
    explicit MainWindow(RootViewFactory factory, QWidget *parent = nullptr);
    ~MainWindow() override;

    /// Builds the first view tree.
    void startRoot();
    /// The data state of the current view tree, or nullptr before startRoot().
    AppDataState *state() const { return m_state; }
    /// The widget of the current view tree.
    QWidget *rootView() const { return m_root; }

    /// Sends pending saves; with an address also resets the navigators, stops a running local server
    /// and changes the base address; then rebuilds the view tree under a fresh data state.
    QCoro::Task<void> restart(std::optional<QString> address);

    /// Sends the pending saves (at most the save wait), closes the window and ends the event loop:
    /// the application's answer to a termination signal. In local mode the saves that did not arrive
    /// are kept in the recovery file beside note.db.
    QCoro::Task<void> closeAndQuit();

    QCoro::Task<void> onRestartRequest(std::optional<QString> address) override;
    void replaceSubtree() override;

    /// Runs before every restart, before an address changes (the service layer stops its server
    /// here, so a rebuilt tree never finds a server running that its panel did not start).
    void setBeforeAddressChange(std::function<QCoro::Task<void>()> hook) { m_beforeAddressChange = std::move(hook); }

    /// Longest wait for pending saves before a close or restart goes ahead anyway (a peer that
    /// accepted the connection may never answer).
    static constexpr int kSaveWaitMs = 5000;
    void setSaveWaitMs(int ms) { m_saveWaitMs = ms; }
    int saveWaitMs() const { return m_saveWaitMs; }
    /// Pause between two rounds of sends while the pending-changes prompt retries.
    static constexpr int kUnsentRetryMs = 2000;

signals:
    /// The pending saves were sent, or the wait for them ran out.
    void pendingSavesSettled();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    QCoro::Task<void> settlePendingSaves();
    QCoro::Task<void> flushThenClose();
    QCoro::Task<bool> askAboutUnsentChanges(int count);
    QCoro::Task<bool> askAboutUnsavedChanges(int count);
    /// The close dialog with "直接关闭" (false) and "等待重试" (true, and at once when nothing is left).
    /// The texts take the count of changes left: one while waiting, one while retrying.
    QCoro::Task<bool> askAboutPendingChanges(int count, QString waitingText, QString retryingText);
    /// Local mode: the records of the pending saves go to the recovery file; false when writing it failed.
    bool keepUnsavedForNextStart();
    std::unique_ptr<AppDataState> makeState(AppDataStateHooks hooks);

    RootViewFactory m_factory;
    QPointer<QWidget> m_root;
    QPointer<AppDataState> m_state;
    std::function<QCoro::Task<void>()> m_beforeAddressChange;
    int m_saveWaitMs = kSaveWaitMs;
    bool m_closeReady = false;
    bool m_closing = false;
    bool m_quitting = false;
};

} // namespace brevane
