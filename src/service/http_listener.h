#pragma once

// The local server's HTTP/1.1 listener: reads each request within the server's bounds (413 before
// an oversize body is read, 503 past the shared body budget), lets the server answer a request from
// its head alone, closes slow heads, stalled bodies and idle connections, caps open connections,
// answers one request at a time per connection, streams large replies, and hands WebSocket
// upgrades to a QWebSocketServer.

#include "service/http_message.h"
#include "service/local_server.h"

#include <QCoro/QCoroTask>

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QWebSocketServer>

#include <functional>

class QTcpSocket;
class QTimer;

namespace brevane {

class HttpConnection;

class HttpListener : public QObject {
    Q_OBJECT
public:
    /// Answers one complete request. May throw; the request then gets 500 "Internal Server Error".
    using Handler = std::function<QCoro::Task<HttpReply>(HttpRequest)>;
    /// Answers a request for the upgrade path before any upgrade: a reply refuses it, none lets
    /// the socket be upgraded (it then arrives through webSockets()).
    using UpgradeGate = std::function<std::optional<HttpReply>(const HttpRequest &)>;
    /// Given a request's head (no body yet): the largest body it may have, or kAnswerFromHead to
    /// have it answered at once without reading its body, the connection closing after the reply.
    using BodyPolicy = std::function<qint64(const HttpRequest &)>;
    static constexpr qint64 kAnswerFromHead = -1;

    HttpListener(const ServerLimits &limits, Handler handler, QByteArray upgradePath, UpgradeGate gate,
                 BodyPolicy bodyPolicy, QObject *parent = nullptr);
    ~HttpListener() override;

    /// Starts listening; false with errorString() when the address cannot be bound.
    bool listen(const QHostAddress &address, quint16 port);
    QString errorString() const { return m_tcp.errorString(); }
    QAbstractSocket::SocketError serverError() const { return m_tcp.serverError(); }
    quint16 port() const { return m_tcp.serverPort(); }
    /// Stops listening and drops every open connection at once.
    void close();

    /// Where upgraded WebSockets arrive (its newConnection signal).
    QWebSocketServer &webSockets() { return m_webSockets; }

    /// Open HTTP connections (not counting upgraded ones).
    int connectionCount() const { return int(m_connections.size()); }
    /// Bytes of request bodies being received or handled now.
    qint64 bodiesInFlight() const { return m_bodiesInFlight; }

signals:
    /// An error that escaped a connection (not a request's own failure).
    void failure(const QString &error);

private:
    friend class HttpConnection;
    void accept();
    /// Makes room for one more connection; false when every open one is being answered.
    bool makeRoom();
    qint64 now() const { return m_clock.nsecsElapsed(); }

    ServerLimits m_limits;
    Handler m_handler;
    QByteArray m_upgradePath;
    UpgradeGate m_gate;
    BodyPolicy m_bodyPolicy;
    QTcpServer m_tcp;
    QWebSocketServer m_webSockets;
    QList<HttpConnection *> m_connections;
    qint64 m_bodiesInFlight = 0;
    QElapsedTimer m_clock;
};

/// One accepted connection of an HttpListener.
class HttpConnection : public QObject {
    Q_OBJECT
public:
    HttpConnection(QTcpSocket *socket, HttpListener *listener);
    ~HttpConnection() override;

    /// Closes the connection at once.
    void drop();
    /// True while no request of it is being handled or answered.
    bool isQuiet() const { return m_state == State::Head || m_state == State::Body; }
    /// When it last received or sent a byte (the listener's clock).
    qint64 lastSeen() const { return m_lastSeen; }

private:
    enum class State { Head, Body, Handling, Closing };
    /// What the timer is counting: quiet time, the head's deadline or the body's progress window.
    enum class Watch { Idle, Head, Body };

    void release();
    void readMore();
    void readHead();
    void readBody();
    void dispatch();
    QCoro::Task<void> handle(HttpRequest request);
    void refuse(int status, const QByteArray &text);
    void send(HttpReply reply);
    void pump();
    void finishReply();
    void restartIdle();
    void watch(Watch what);
    void timedOut();
    void reserveBody(qint64 bytes);
    void releaseBody();
    HttpRequest requestFromHead() const;

    QTcpSocket *m_socket;
    QPointer<HttpListener> m_listener;
    QTimer *m_timer;
    Watch m_watch = Watch::Idle;
    State m_state = State::Head;
    HttpHead m_head;
    QByteArray m_body;
    /// Body bytes at the start of the current progress window.
    qint64 m_bodyAtWindow = 0;
    /// Bytes of the shared body budget this connection holds.
    qint64 m_reserved = 0;
    qint64 m_lastSeen = 0;
    /// Bytes dropped unread while closing.
    qint64 m_drained = 0;
    bool m_headOnly = false;
    // The reply being streamed.
    std::shared_ptr<QIODevice> m_stream;
    qint64 m_streamLeft = 0;
    std::function<void()> m_onDone;
    bool m_keepAlive = true;
    bool m_linger = false;
};

} // namespace brevane
