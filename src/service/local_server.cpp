/*
 * Starts and stops the server, keeps its WebSockets and pushes store commits to them. A start
 * checks port and data folder, binds one listener whose callbacks lead into Impl, and subscribes
 * to the store hub; a stop undoes this in reverse, WebSockets first and the listener last. Impl
 * holds the state both share: the socket list, the origin of each socket and the hub connection.
 * Both coroutines can be suspended while the server is destroyed, so they test a QPointer to it
 * after a co_await before they touch a member again.
 */
#include "service/local_server.h"

#include "data/app_exception.h"
#include "data/app_info.h"
#include "data/cipher.h"
#include "data/addresses.h"
#include "data/json_text.h"
#include "data/service_locator.h"
#include "data/store_hub.h"
#include "data/translations.h"
#include "service/http_listener.h"
#include "service/local_server_impl.h"

#include <QCoro/QCoroSignal>

#include <QFileInfo>
#include <QWebSocket>

#include <cstdio>

namespace brevane {

namespace {
// Longest wait for one socket's closing handshake. stopServer() waits for the sockets one after
// another, so three silent clients can take about three seconds.
constexpr std::chrono::milliseconds kSocketCloseWait{1000};
constexpr quint64 kMaxIncomingMessage = 64 << 10;

QString errorOf(const std::exception &error) {
    if (const auto *app = dynamic_cast<const AppException *>(&error))
        return app->toString();
    return QString::fromLocal8Bit(error.what());
}

QCoro::Task<void> awaitServiceHook() {
    if (const auto hooks = ServiceLocator::instance().findService<PlatformHooks>())
        co_await hooks->serviceHook();
}

// The origin the upgrading client addressed, as in its HTTP requests: "http://" + its Host header.
QString socketOrigin(const QWebSocket &socket) {
    const QByteArray host = socket.request().rawHeader("Host");
    if (!host.isEmpty())
        return QStringLiteral("http://") + QString::fromLatin1(host);
    const QUrl url = socket.requestUrl();
    const QString name = url.host(QUrl::FullyEncoded);
    QString text = QStringLiteral("http://") +
                   (name.contains(QLatin1Char(':')) ? QLatin1Char('[') + name + QLatin1Char(']') : name);
    if (url.port() >= 0)
        text += QLatin1Char(':') + QString::number(url.port());
    return text;
}
} // namespace

LocalServer::LocalServer(QObject *parent)
    : QObject(parent), m_lastActivity(QDateTime::currentDateTime()), m_impl(std::make_unique<Impl>(this)) {}

LocalServer::~LocalServer() {
    // The hub may outlive the server, so its commits are cut off before the sockets they would go
    // to are deleted.
    QObject::disconnect(m_impl->hubConnection);
    for (const QPointer<QWebSocket> &socket : m_impl->sockets)
        delete socket.data();
    qDeleteAll(m_servers);
}

QCoro::Task<void> LocalServer::startServer(int port, QString password) {
    // The any-address accepts IPv4 and IPv6 clients alike.
    co_await startServer(QHostAddress::Any, port, std::move(password));
}

QCoro::Task<void> LocalServer::startServer(QHostAddress address, int port, QString password) {
    QPointer<LocalServer> self(this);
    // Stored before the first suspension, so port() and password() show the values of this attempt
    // even when it fails further down.
    m_port = port;
    m_password = std::move(password);
    m_portInUse = false;
    touchActivity();
    co_await awaitServiceHook();
    if (!self)
        co_return;
    // Whatever is thrown from here on ends as one stateEvents signal, so callers learn of a
    // failure there and not from an exception.
    try {
        if (isRunning())
            throw AppException(QStringLiteral("服务已在运行"));
        // Port 0 passes this check: the system then picks a free port, which boundPort() reports.
        if (port < 0 || port > 65535)
            throw AppException(QStringLiteral("端口无效: ") + QString::number(port));
        const QString root = effectiveDataRoot();
        if (root.isEmpty() || !QFileInfo(root).isDir())
            throw AppException(QStringLiteral("数据目录不存在: ") + root);
        // Held by the unique_ptr until it is bound, so a listen() that fails also deletes the
        // listener.
        auto listener = std::make_unique<HttpListener>(
            m_limits, [this](HttpRequest request) { return m_impl->serve(std::move(request)); }, "/ws",
            [this](const HttpRequest &request) { return m_impl->gateUpgrade(request); },
            [this](const HttpRequest &head) { return m_impl->bodyAllowance(head); }, this);
        if (!listener->listen(address, quint16(port))) {
            // Read before the throw, because unwinding destroys the listener and its error with
            // it.
            m_portInUse = listener->serverError() == QAbstractSocket::AddressInUseError;
            throw AppException(listener->errorString());
        }
        HttpListener *bound = listener.release();
        connect(&bound->webSockets(), &QWebSocketServer::newConnection, this,
                [this, bound] { m_impl->acceptSockets(bound); });
        connect(bound, &HttpListener::failure, this, [this](const QString &error) {
            print(QStringLiteral("Error: ") + error);
            reportError(error);
        });
        // Subscribed only after binding, so a failed start leaves no connection behind. Without a
        // hub the server still runs but pushes nothing.
        if (StoreHub *hub = storeHub())
            m_impl->hubConnection = connect(hub, &StoreHub::committed, this,
                                            [this](const StoreCommit &commit) { m_impl->pushCommit(commit); });
        // Nothing suspends between listen() and here, so the root is set before the event loop can
        // deliver the first request.
        m_impl->root = root;
        m_servers.append(bound);
        emit runningChanged(true);
    } catch (const std::exception &error) {
        reportError(errorOf(error));
    }
}

QCoro::Task<void> LocalServer::stopServer() {
    QPointer<LocalServer> self(this);
    co_await awaitServiceHook();
    if (!self)
        co_return;
    // A copy, because the disconnected handler removes sockets from the member list while this
    // loop is suspended.
    const QList<QPointer<QWebSocket>> open = m_impl->sockets;
    for (const QPointer<QWebSocket> &socket : open) {
        if (!socket || socket->state() == QAbstractSocket::UnconnectedState)
            continue;
        socket->close();
        // close() may already have finished; waiting then for a signal that has passed would use
        // up the whole timeout.
        if (socket->state() != QAbstractSocket::UnconnectedState)
            co_await qCoro(socket.data(), &QWebSocket::disconnected, kSocketCloseWait);
        if (!self)
            co_return;
    }
    print(QStringLiteral("Server closed"));
    // Takes the member list rather than the copy above, so a socket accepted during the waits goes
    // too.
    for (const QPointer<QWebSocket> &socket : std::exchange(m_impl->sockets, {}))
        if (socket)
            socket->deleteLater();
    m_impl->socketOrigins.clear();
    QObject::disconnect(m_impl->hubConnection);
    // Read before the list is emptied. A server that was already stopped prints its line but emits
    // no signal.
    const bool wasRunning = isRunning();
    for (HttpListener *listener : std::exchange(m_servers, {})) {
        listener->close();
        listener->deleteLater();
    }
    if (wasRunning) {
        emit socketsChanged();
        emit runningChanged(false);
    }
}

QList<HttpListener *> LocalServer::servers() const { return m_servers; }

QList<QWebSocket *> LocalServer::sockets() const {
    QList<QWebSocket *> list;
    for (const QPointer<QWebSocket> &socket : m_impl->sockets)
        if (socket)
            list.append(socket.data());
    return list;
}

quint16 LocalServer::boundPort() const { return m_servers.isEmpty() ? 0 : m_servers.first()->port(); }

// The server does not own the hub. Store calls look it up each time, while pushed commits keep
// coming from the hub found at the last start.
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

void LocalServer::reportError(const QString &error) { emit stateEvents(error); }

StoreHub *LocalServer::storeHub() const {
    if (m_hub)
        return m_hub;
    return ServiceLocator::instance().findService<StoreHub>().get();
}

QString LocalServer::effectiveDataRoot() const {
    return m_dataRoot.isEmpty() ? localPathOfAddress(baseAddress()) : m_dataRoot;
}

QString LocalServer::effectiveAssetFolder() const { return m_assetFolder.isEmpty() ? assetDir() : m_assetFolder; }

void LocalServer::Impl::acceptSockets(HttpListener *listener) {
    QWebSocketServer &server = listener->webSockets();
    while (server.hasPendingConnections()) {
        QWebSocket *socket = server.nextPendingConnection();
        if (!socket)
            break;
        // Qt makes the socket a child of the WebSocket server; the new parent keeps it from being
        // deleted along with the listener.
        socket->setParent(q);
        // Clients send only "PING": a large message is no client's.
        socket->setMaxAllowedIncomingMessageSize(kMaxIncomingMessage);
        socket->setMaxAllowedIncomingFrameSize(kMaxIncomingMessage);
        sockets.append(socket);
        // Remembered at the handshake as the input to encryption in pushCommit(). The key is a raw
        // pointer, so the entry must go when the socket does.
        socketOrigins.insert(socket, socketOrigin(*socket));
        QObject::connect(socket, &QWebSocket::textMessageReceived, socket, [this, socket](const QString &message) {
            if (message == u"PING")
                sendTo(socket, QStringLiteral("PONG"));
        });
        // A socket that went away leaves the list at once.
        QObject::connect(socket, &QWebSocket::disconnected, q, [this, socket] {
            // This runs inside the socket's own signal, hence deleteLater() rather than delete.
            sockets.removeAll(socket);
            socketOrigins.remove(socket);
            socket->deleteLater();
            emit q->socketsChanged();
        });
        // Each new client gets a "PONG" without having asked for one.
        sendTo(socket, QStringLiteral("PONG"));
        emit q->socketsChanged();
    }
}

void LocalServer::Impl::sendTo(QWebSocket *socket, const QString &text) {
    socket->sendTextMessage(text);
    // A client that stops reading would otherwise hold every commit from now on.
    if (socket->bytesToWrite() > q->m_limits.maxSocketBacklogBytes)
        socket->abort();
}

void LocalServer::Impl::pushCommit(const StoreCommit &commit) {
    if (sockets.isEmpty())
        return;
    const QString json = toJsonText(commit.toJson());
    // One encryption per origin: sockets that reached the server under the same address share it.
    QHash<QString, QString> sealed;
    // A copy: a socket dropped for its backlog leaves the list on the way.
    const QList<QPointer<QWebSocket>> targets = sockets;
    for (const QPointer<QWebSocket> &socket : targets) {
        if (!socket || socket->state() != QAbstractSocket::ConnectedState)
            continue;
        const QString origin = socketOrigins.value(socket.data());
        // Three sockets, two of them under the same origin, cost two encryptions: the second of
        // the pair finds its text here.
        auto it = sealed.find(origin);
        if (it == sealed.end())
            it = sealed.insert(origin, encryptPayload(origin, json));
        sendTo(socket.data(), *it);
    }
}

} // namespace brevane
