#pragma once

namespace brevane {

class MainWindow;

/// SIGTERM, SIGINT and SIGHUP end the application the way closing its window does: the pending
/// saves are written first (waiting at most MainWindow::kSaveWaitMs), then the event loop ends.
/// A later call moves the handling to another window.
void closeOnExitSignals(MainWindow &window);

} // namespace brevane
