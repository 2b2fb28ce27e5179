/*
 * Restarts the app by finding the nearest restart scope above an object, awaiting its callback and
 * then having it rebuild the view tree.
 */
#include "service/restart.h"

#include "data/run_detached.h"
#include "data/service_locator.h"
#include "service/local_server.h"

#include <QObject>
#include <QPointer>

namespace brevane {

AppRestarter *findAppRestarter(const QObject *context) {
    // The search starts with context itself; a null context skips the loop and gives nullptr.
    for (QObject *object = const_cast<QObject *>(context); object; object = object->parent())
        if (auto *scope = dynamic_cast<AppRestarter *>(object))
            return scope;
    return nullptr;
}

QCoro::Task<void> restartApp(AppRestarter *scope, std::optional<QString> address) {
    if (!scope)
        co_return;
    // A scope that is a QObject may go while the callback runs (the window closed).
    QPointer<QObject> guard(dynamic_cast<QObject *>(scope));
    // Noted before the wait, because a null guard afterwards could also mean that the scope was
    // never a QObject.
    const bool guarded = guard;
    co_await scope->onRestartRequest(std::move(address));
    if (guarded && !guard)
        co_return;
    scope->replaceSubtree();
}

QCoro::Task<void> stopRunningServer() {
    // The shared pointer held here keeps the server alive until stopServer() has finished.
    const std::shared_ptr<LocalServer> server = ServiceLocator::instance().findService<LocalServer>();
    if (server && server->isRunning())
        co_await server->stopServer();
}

bool restartFrom(const QObject *context, std::optional<QString> address) {
    AppRestarter *scope = findAppRestarter(context);
    if (!scope)
        return false;
    runDetached(restartApp(scope, std::move(address)));
    return true;
}

} // namespace brevane
