#pragma once

// The restart scope at the top of the view tree: a restart lets the start-up code switch the data
// address and then replaces the whole subtree, so the data state and every page start again.

#include "ui/shell/app_shell.h"

#include <QCoro/QCoroTask>

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

namespace brevane {

/// The start-up code's reaction to a restart request, with the new base address or none.
using RestartCallback = std::function<QCoro::Task<void>(std::optional<QString> address)>;

/// Holds the current AppShell and rebuilds it on restartApp.
class AppRestarter : public QWidget {
    Q_OBJECT
public:
    AppRestarter(RestartCallback onRestart, AppDataStateFactory factory, QWidget *parent = nullptr);

    /// The current subtree.
    AppShell *shell() const { return m_shell; }
    /// Changes on every restart.
    quint64 subtreeKey() const { return m_key; }

    /// Awaits the restart callback with the address, then replaces the subtree by a new one.
    QCoro::Task<void> restartApp(std::optional<QString> address = std::nullopt);

signals:
    /// A new subtree replaced the old one.
    void restarted();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void rebuild();

    RestartCallback m_onRestart;
    AppDataStateFactory m_factory;
    QPointer<AppShell> m_shell;
    quint64 m_key = 0;
};

/// The restart scope above widget (for dialogs over the window, the window's scope), or nullptr.
AppRestarter *findAppRestarter(const QWidget *widget);

} // namespace brevane
