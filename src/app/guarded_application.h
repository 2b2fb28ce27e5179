#pragma once

#include <QApplication>

namespace brevane {

/// The application object: an exception that escapes an event handler goes to onUncaughtError
/// instead of ending the process.
class GuardedApplication : public QApplication {
public:
    GuardedApplication(int &argc, char **argv);

    bool notify(QObject *receiver, QEvent *event) override;
};

} // namespace brevane
