#pragma once

// The restart scope at the top of the view tree: a restart lets the start-up code change the base
// address and then rebuilds the whole tree, so the data state and its cache start again.

#include <QCoro/QCoroTask>

#include <QString>

#include <optional>

class QObject;

namespace brevane {

/// Implemented by the object that holds the view tree (the main window).
class AppRestarter {
public:
    virtual ~AppRestarter() = default;

    /// The restart callback: pending saves are sent, a running local server is stopped and, with an
    /// address, the navigators get fresh keys and the base address changes. Completes once done.
    virtual QCoro::Task<void> onRestartRequest(std::optional<QString> address) = 0;
    /// Replaces the subtree key: the tree is discarded and built anew under a fresh data state.
    virtual void replaceSubtree() = 0;
};

/// The nearest restart scope holding context (its object ancestors), or nullptr.
AppRestarter *findAppRestarter(const QObject *context);

/// Runs the scope's restart callback with the address (or none), then replaces its subtree key.
/// When the callback fails the key stays and the error goes on to the caller.
QCoro::Task<void> restartApp(AppRestarter *scope, std::optional<QString> address);

/// Stops the registered local server when it runs (the restart callback's server step).
QCoro::Task<void> stopRunningServer();

/// findAppRestarter(context), then restartApp as a detached task; nothing when there is no scope.
/// Answers whether a scope was found.
bool restartFrom(const QObject *context, std::optional<QString> address);

} // namespace brevane
