#pragma once

namespace brevane {

class MainWindow;

/// Longest wait for pending saves after a termination signal.
constexpr int kSignalSaveWaitMs = 3000;
/// Longest time from a termination signal to the end of the process: past it (the UI thread
/// stuck in long work, or the end taking too long), or at a second signal, the process ends
/// at once with the status 128 + the signal's number.
constexpr int kExitCapMs = 4500;

/// SIGTERM, SIGINT and SIGHUP end the application the way closing its window does: the pending
/// saves are written first (waiting at most kSignalSaveWaitMs), then the event loop ends; the
/// process ends within kExitCapMs whatever the UI thread is doing. A later call moves the
/// handling to another window.
void closeOnExitSignals(MainWindow &window);

} // namespace brevane
