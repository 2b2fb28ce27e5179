#pragma once

// The local server "Brevane互联": one HTTP/1.1 listener on the configured port (all interfaces,
// IPv4 and IPv6) that serves the data files, the POST routes, the web client and the WebSocket
// "/ws", which carries every store commit to every connected client. No widget code: it runs in a
// QCoreApplication.

#include <QCoro/QCoroTask>

#include <QDateTime>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QWebSocket;

namespace brevane {

class HttpListener;
class StoreHub;

/// Bounds of what clients may send and hold. Past a size bound a request gets 413 (503 for the
/// shared body budget) and its connection closes; past a time bound the connection is dropped.
struct ServerLimits {
    /// Largest request body (its Content-Length) of an authorised route, checked before any of it is read.
    qint64 maxBodyBytes = qint64(64) << 20;
    /// Largest body of a request that needs no code ("/info", "/auth" and every other route).
    qint64 maxOpenBodyBytes = qint64(64) << 10;
    /// Bytes of bodies being received or handled across all connections.
    qint64 maxBodiesInFlight = qint64(256) << 20;
    /// Largest request line plus header block.
    qint64 maxHeaderBytes = qint64(32) << 10;
    /// A head must be complete this long after its first byte.
    int headTimeoutMs = 10'000;
    /// A body must bring bodyMinBytes (or the rest of it) in every window of this length.
    int bodyWindowMs = 10'000;
    qint64 bodyMinBytes = qint64(16) << 10;
    /// A connection between requests (or writing a reply nobody reads) that stays quiet this long is closed.
    int idleTimeoutMs = 30'000;
    /// A connection closed after a refusal first lets the client read the reply for this long.
    int closeLingerMs = 1000;
    /// Open HTTP connections; a new one beyond closes the one quiet for longest that is not being answered.
    int maxConnections = 1000;
    /// Connections the system queues before they are accepted.
    int listenBacklog = 1024;
    /// Bytes a WebSocket may have waiting to be sent; past it the socket is dropped.
    qint64 maxSocketBacklogBytes = qint64(16) << 20;
    /// Most parts of one multipart upload.
    int maxParts = 64;
};

class LocalServer : public QObject {
    Q_OBJECT
public:
    /// Port of startServer() when none is given.
    static constexpr int kDefaultPort = 7788;

    /// Makes the zip archive that "/data/migrate" streams: completes with the path of a finished
    /// zip file alone in a temporary folder made for it. The server deletes that file and its folder
    /// once the reply was sent or the connection dropped. May throw; the request then fails (500).
    using MigrationArchiver = std::function<QCoro::Task<QString>()>;
    /// Receives each console line (without line break); the default prints to stdout.
    using ConsoleSink = std::function<void(const QString &line)>;

    explicit LocalServer(QObject *parent = nullptr);
    ~LocalServer() override;

    /// Stores port and password, stamps lastActivity and binds on every interface (IPv4 and IPv6).
    /// Never throws: a binding failure leaves the server stopped and is reported on stateEvents.
    QCoro::Task<void> startServer(int port = kDefaultPort, QString password = QString());
    /// The same on one address (tests bind QHostAddress::LocalHost; port 0 picks a free port).
    QCoro::Task<void> startServer(QHostAddress address, int port, QString password);
    /// Closes every WebSocket, prints "Server closed", then closes the listener and drops its
    /// connections. Completes at once when already stopped (after printing the line).
    QCoro::Task<void> stopServer();

    /// True while a listener is bound.
    bool isRunning() const { return !m_servers.isEmpty(); }
    /// The listener bound by the last start; empty when stopped or when binding failed.
    QList<HttpListener *> servers() const;
    /// The WebSockets connected on "/ws"; a socket leaves the list when it disconnects.
    QList<QWebSocket *> sockets() const;
    /// The port of the last start (as asked; see boundPort() for port 0).
    int port() const { return m_port; }
    /// The port the listener really holds; 0 when stopped.
    quint16 boundPort() const;
    /// The password of the last start; "" means none.
    QString password() const { return m_password; }
    /// True when the last start failed because another program holds the port.
    bool portInUse() const { return m_portInUse; }
    /// Time of the last request that reached the activity step (construction or start time before).
    QDateTime lastActivity() const { return m_lastActivity; }

    /// The folder whose files authorised GETs are served from and uploads go under. Empty (the
    /// default): the local folder of baseAddress() at each start.
    QString dataRoot() const { return m_dataRoot; }
    void setDataRoot(const QString &folder) { m_dataRoot = folder; }
    /// The hub store calls and pushed commits come from; null (the default): the registered one.
    void setStoreHub(StoreHub *hub);
    /// The folder of the application's assets (holding "web/"); empty (the default): assetDir().
    void setAssetFolder(const QString &folder) { m_assetFolder = folder; }
    /// Installs the archive maker of "/data/migrate"; without one that route fails (500).
    void setMigrationArchiver(MigrationArchiver makeArchive) { m_migrationArchiver = std::move(makeArchive); }
    /// Replaces where console lines go (tests); an empty function restores stdout.
    void setConsole(ConsoleSink sink) { m_console = std::move(sink); }
    /// Bounds of the next start.
    void setLimits(const ServerLimits &limits) { m_limits = limits; }
    const ServerLimits &limits() const { return m_limits; }

signals:
    /// One event per failure of the server: a binding failure or an error that escaped a request.
    void stateEvents(const QString &error);
    /// After a start bound (true) or a stop closed the listener (false).
    void runningChanged(bool running);
    /// After a WebSocket joined or left sockets().
    void socketsChanged();

private:
    friend class LocalServerRoutes;
    class Impl;

    void print(const QString &line) const;
    void reportError(const QString &error);
    void touchActivity() { m_lastActivity = QDateTime::currentDateTime(); }
    StoreHub *storeHub() const;
    QString effectiveDataRoot() const;
    QString effectiveAssetFolder() const;

    QList<HttpListener *> m_servers;
    int m_port = kDefaultPort;
    QString m_password;
    QDateTime m_lastActivity;
    bool m_portInUse = false;
    QString m_dataRoot;
    QString m_assetFolder;
    StoreHub *m_hub = nullptr;
    MigrationArchiver m_migrationArchiver;
    ConsoleSink m_console;
    ServerLimits m_limits;
    std::unique_ptr<Impl> m_impl;
};

} // namespace brevane
