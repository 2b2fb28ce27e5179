#include "service/local_server.h"

#include "data/service_locator.h"
#include "data/store_hub.h"

#include <QWebSocket>

#include <cstdio>

namespace brevane {

class LocalServer::Impl {};

LocalServer::LocalServer(QObject *parent)
    : QObject(parent), m_lastActivity(QDateTime::currentDateTime()), m_impl(std::make_unique<Impl>()) {}

LocalServer::~LocalServer() = default;

QCoro::Task<void> LocalServer::startServer(int port, QString password) {
    co_await startServer(QHostAddress::Any, port, std::move(password));
}

QCoro::Task<void> LocalServer::startServer(QHostAddress, int port, QString password) {
    m_port = port;
    m_password = std::move(password);
    touchActivity();
    reportError(QStringLiteral("not available"));
    co_return;
}

QCoro::Task<void> LocalServer::stopServer() {
    print(QStringLiteral("Server closed"));
    co_return;
}

QList<HttpListener *> LocalServer::servers() const { return m_servers; }
QList<QWebSocket *> LocalServer::sockets() const { return {}; }
quint16 LocalServer::boundPort() const { return 0; }
void LocalServer::setStoreHub(StoreHub *hub) { m_hub = hub; }

void LocalServer::print(const QString &line) const {
    if (m_console) {
        m_console(line);
        return;
    }
    std::fputs(line.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void LocalServer::reportError(const QString &error) { emit stateEvent(error); }

StoreHub *LocalServer::storeHub() const {
    if (m_hub)
        return m_hub;
    return ServiceLocator::instance().findService<StoreHub>().get();
}

QString LocalServer::effectiveDataRoot() const { return m_dataRoot; }
QString LocalServer::effectiveAssetFolder() const { return m_assetFolder; }

} // namespace brevane
