#pragma once

// The local server's HTTP/1.1 listener: reads each request within the server's bounds (413 before
// an oversize body is read), times idle connections out, answers one request at a time per
// connection, streams large replies, and hands WebSocket upgrades to a QWebSocketServer.

#include "service/http_message.h"
#include "service/local_server.h"

#include <QCoro/QCoroTask>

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

    HttpListener(const ServerLimits &limits, Handler handler, QByteArray upgradePath, UpgradeGate gate,
                 QObject *parent = nullptr);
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
    int connectionCount() const;

signals:
    /// An error that escaped a connection (not a request's own failure).
    void failure(const QString &error);

private:
    friend class HttpConnection;
    void accept();

    ServerLimits m_limits;
    Handler m_handler;
    QByteArray m_upgradePath;
    UpgradeGate m_gate;
    QTcpServer m_tcp;
    QWebSocketServer m_webSockets;
};

/// One accepted connection of an HttpListener.
class HttpConnection : public QObject {
    Q_OBJECT
public:
    HttpConnection(QTcpSocket *socket, HttpListener *listener);
    ~HttpConnection() override;

    /// Closes the connection at once.
    void drop();

private:
    enum class State { Head, Body, Handling, Closing };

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
    HttpRequest requestFromHead() const;

    QTcpSocket *m_socket;
    QPointer<HttpListener> m_listener;
    QTimer *m_idle;
    State m_state = State::Head;
    HttpHead m_head;
    QByteArray m_body;
    bool m_headOnly = false;
    // The reply being streamed.
    std::shared_ptr<QIODevice> m_stream;
    qint64 m_streamLeft = 0;
    std::function<void()> m_onDone;
    bool m_keepAlive = true;
    bool m_linger = false;
};

} // namespace brevane
