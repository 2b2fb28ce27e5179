#include "app/exit_signals.h"

#include "app/main_window.h"
#include "data/run_detached.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace brevane {

namespace {

int signalPipe[2] = {-1, -1};

QPointer<MainWindow> &signalledWindow() {
    static QPointer<MainWindow> window;
    return window;
}

// Only async-signal-safe work here: one byte to the event loop.
void onExitSignal(int) {
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[0], &byte, 1);
    errno = saved;
}

void onSignalled() {
    char byte;
    [[maybe_unused]] const ssize_t got = ::read(signalPipe[1], &byte, 1);
    if (MainWindow *window = signalledWindow())
        runDetached(window->closeAndQuit());
    else
        QCoreApplication::quit();
}

} // namespace

void closeOnExitSignals(MainWindow &window) {
    signalledWindow() = &window;
    if (signalPipe[0] >= 0)
        return;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0)
        return;
    auto *notifier = new QSocketNotifier(signalPipe[1], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] { onSignalled(); });
    struct sigaction action {};
    action.sa_handler = onExitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int number : {SIGTERM, SIGINT, SIGHUP})
        sigaction(number, &action, nullptr);
}

} // namespace brevane
