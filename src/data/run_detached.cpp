#include "data/run_detached.h"

#include <utility>

namespace brevane {

namespace {
UncaughtErrorHandler &errorHandler() {
    static UncaughtErrorHandler handler;
    return handler;
}

QCoro::Task<void> guardTask(QCoro::Task<void> task) {
    std::exception_ptr error;
    try {
        co_await std::move(task);
    } catch (...) {
        error = std::current_exception();
    }
    if (error)
        reportUncaughtError(error);
}
} // namespace

void setUncaughtErrorHandler(UncaughtErrorHandler handler) { errorHandler() = std::move(handler); }

void reportUncaughtError(std::exception_ptr error) {
    if (errorHandler())
        errorHandler()(error);
}

void runDetached(QCoro::Task<void> task) {
    auto guarded = guardTask(std::move(task));
    Q_UNUSED(guarded); // the coroutine keeps running after its task object is gone
}

} // namespace brevane
