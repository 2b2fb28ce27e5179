#pragma once

class QApplication;

namespace brevane {

// Prepares the window and runs the event loop; returns the process exit code.
int runApplication(QApplication &app);

} // namespace brevane
