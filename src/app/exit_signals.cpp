#include "app/exit_signals.h"

#include "app/main_window.h"
#include "data/run_detached.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace brevane {

namespace {

int signalPipe[2] = {-1, -1};
// Wakes the exit watch; written by the handler, read by the watch's thread.
int watchPipe[2] = {-1, -1};
volatile sig_atomic_t lastSignal = 0;

QPointer<MainWindow> &signalledWindow() {
    static QPointer<MainWindow> window;
    return window;
}

// Only async-signal-safe work here: one byte to the event loop, one to the exit watch.
void onExitSignal(int number) {
    const int saved = errno;
    lastSignal = number;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[0], &byte, 1);
    [[maybe_unused]] const ssize_t woken = ::write(watchPipe[1], &byte, 1);
    errno = saved;
}

// Waits for a byte on the watch pipe for at most `ms` (forever when negative); false on time-out.
bool awaitSignal(int ms) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(ms, 0));
    for (;;) {
        int wait = -1;
        if (ms >= 0)
            wait = int(std::max<long long>(
                0, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count()));
        pollfd watched{watchPipe[0], POLLIN, 0};
        const int ready = ::poll(&watched, 1, wait);
        if (ready > 0) {
            char byte;
            [[maybe_unused]] const ssize_t got = ::read(watchPipe[0], &byte, 1);
            return true;
        }
        if (ready == 0)
            return false;
        if (errno != EINTR)
            return false;
    }
}

// From the first signal on, the application has kExitCapMs to end by itself (even when its UI
// thread is stuck in long work); then, or at a second signal, the process ends at once.
void watchExit() {
    while (!awaitSignal(-1)) {
    }
    awaitSignal(kExitCapMs);
    ::_exit(128 + int(lastSignal));
}

void onSignalled() {
    char byte;
    [[maybe_unused]] const ssize_t got = ::read(signalPipe[1], &byte, 1);
    if (MainWindow *window = signalledWindow()) {
        // The saves get what leaves time to end before the watch does.
        window->setSaveWaitMs(std::min(window->saveWaitMs(), kSignalSaveWaitMs));
        runDetached(window->closeAndQuit());
    } else {
        QCoreApplication::quit();
    }
}

} // namespace

void closeOnExitSignals(MainWindow &window) {
    signalledWindow() = &window;
    if (signalPipe[0] >= 0)
        return;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0)
        return;
    if (::pipe2(watchPipe, O_CLOEXEC) != 0)
        return;
    std::thread(watchExit).detach();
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
