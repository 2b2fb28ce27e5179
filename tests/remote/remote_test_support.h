#pragma once

// Helpers of the remote-mode tests: pumping the event loop and small loopback peers.

#include "data/cipher.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponse>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QThread>
#include <QWebSocket>
#include <QWebSocketServer>

#include <functional>
#include <memory>

namespace brevane::test {

// Runs for the whole time with no early exit, which suits checks that something does not happen.
inline void pumpFor(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
}

// The condition is tested before any event runs and once more on return, so a result arriving in
// the last pass still counts. It may be called again after it first holds, so it should have no
// side effects.
inline bool waitUntil(const std::function<bool()> &done, int ms = 3000) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return done();
}

/// A port on 127.0.0.1 that nothing listens on.
inline quint16 closedPort() {
    QTcpServer probe;
    // Port 0 lets the system pick a free one. The number has to be read before close(), after
    // which serverPort() returns 0.
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

/// A WebSocket peer on 127.0.0.1 speaking the sync protocol: "PONG" after the upgrade and for every
/// "PING", unless silent.
class FakeSyncPeer : public QObject {
public:
    FakeSyncPeer() : m_server(QStringLiteral("peer"), QWebSocketServer::NonSecureMode) {
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QWebSocketServer::newConnection, this, [this] {
            while (QWebSocket *socket = m_server.nextPendingConnection()) {
                ++connections;
                sockets.append(socket);
                // Reparented from the server to this object, which then deletes the socket.
                socket->setParent(this);
                lastRequestUrl = socket->requestUrl();
                // Read at each event, so silent must be set before the client connects to hold
                // back the greeting too. Connections and pings are counted either way.
                if (!silent)
                    socket->sendTextMessage(QStringLiteral("PONG"));
                QObject::connect(socket, &QWebSocket::textMessageReceived, socket, [this, socket](const QString &m) {
                    if (m == QLatin1String("PING")) {
                        ++pings;
                        if (!silent)
                            socket->sendTextMessage(QStringLiteral("PONG"));
                    }
                });
            }
        });
    }
    quint16 port() const { return m_server.serverPort(); }
    void sendToAll(const QString &message) {
        // Dropped sockets stay in the list, hence the state check.
        for (QWebSocket *socket : sockets)
            if (socket->state() == QAbstractSocket::ConnectedState)
                socket->sendTextMessage(message);
    }
    void dropAll() {
        for (QWebSocket *socket : sockets)
            socket->abort();
    }

    bool silent = false;
    int connections = 0;
    int pings = 0;
    QUrl lastRequestUrl;
    QList<QWebSocket *> sockets;

private:
    QWebSocketServer m_server;
};

/// An HTTP peer on 127.0.0.1 with the routes a test gives it.
struct FakeHttpPeer {
    FakeHttpPeer() {
        // Listening from construction on makes the port, and so base(), known before the routes
        // are written.
        listener = std::make_unique<QTcpServer>();
        listener->listen(QHostAddress::LocalHost, 0);
        port = listener->serverPort();
    }
    // Hands the listener over to the HTTP server and leaves the pointer empty, so call it once.
    void bind() { server.bind(listener.release()); }
    QString base() const { return QStringLiteral("http://127.0.0.1:") + QString::number(port); }

    QHttpServer server;
    std::unique_ptr<QTcpServer> listener;
    quint16 port = 0;
};

/// The encrypted envelope {success, message, data} under the payload key of base.
inline QByteArray encryptedReply(const QString &base, const QJsonValue &data, bool success = true,
                                 const QString &message = QStringLiteral("success")) {
    // The base passed in must be the one the client decrypts with, since the key depends on it.
    const QJsonObject envelope{{"success", success}, {"message", message}, {"data", data}};
    return encryptPayload(base, QString::fromUtf8(QJsonDocument(envelope).toJson(QJsonDocument::Compact))).toUtf8();
}

} // namespace brevane::test
