#pragma once

#include <QCoro/QCoroTask>

#include <exception>
#include <functional>

namespace brevane {

/// Handler of errors that escape detached tasks and event handlers (the guarded scope).
using UncaughtErrorHandler = std::function<void(std::exception_ptr)>;
/// Installs the process-wide handler (the application's onUncaughtError).
void setUncaughtErrorHandler(UncaughtErrorHandler handler);
/// Hands an escaped error to the handler; dropped when none is installed.
void reportUncaughtError(std::exception_ptr error);
/// Lets task run on by itself; an error it throws goes to reportUncaughtError().
void runDetached(QCoro::Task<void> task);

} // namespace brevane
