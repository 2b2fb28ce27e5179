#pragma once

// The sync socket of remote mode: one WebSocket to the serving instance, kept alive with
// "PING"/"PONG", reopened on its own after a failure, and handing every pushed commit to the
// data cache.

#include "data/data_cache.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>

class QTimer;
class QWebSocket;

namespace brevane {

/// The delays of the sync socket (tests shorten them).
struct SyncTimings {
    int keepAliveMs = 5000;      ///< silence before a "PING" is sent
    int answerWaitMs = 5000;     ///< wait for any message after a "PING" (also the connect guard)
    int reconnectDelayMs = 5000; ///< pause between a failure and the next attempt
};

/// The socket address of a base address: scheme "ws" ("wss" for an "https" base), the base's host
/// and port, path "/ws" and the query parameter auth_code.
QUrl syncSocketAddress(const QString &base, const QString &authCode);

/// One connection record: attempts to connect, keeps the connection alive and reconnects until closed.
class SyncSocket : public QObject {
    Q_OBJECT
public:
    struct Callbacks {
        std::function<void(const QString &)> onError;   ///< once per failed attempt, with "error"
        std::function<void(const QString &)> onMessage; ///< every message but "PONG"
        std::function<void()> onOpen;                   ///< every opened connection
    };

    /// address is asked anew for every attempt (a login in between changes its auth code).
    SyncSocket(std::function<QUrl()> address, Callbacks callbacks, SyncTimings timings = {},
               QObject *parent = nullptr);
    ~SyncSocket() override;

    /// Runs the first attempt.
    void start();
    /// Closes the socket and stops every timer at once; no callback runs afterwards.
    void close();
    bool isClosed() const { return m_closed; }
    /// Connection attempts made so far.
    int attempts() const { return m_attempts; }
    /// True while the current attempt's socket is open.
    bool isOpen() const;

private:
    struct Attempt;

    void connectAttempt();
    void disposeAttempt();
    void onOpened(Attempt *attempt);
    void onMessage(Attempt *attempt, const QString &message);
    void onKeepAlive(Attempt *attempt);
    void onFailure(Attempt *attempt);

    std::function<QUrl()> m_address;
    Callbacks m_callbacks;
    SyncTimings m_timings;
    Attempt *m_attempt = nullptr;
    QTimer *m_reconnect = nullptr;
    bool m_closed = false;
    int m_attempts = 0;
};

/// Decrypts a pushed message under the payload key of base and decodes its commit. Throws
/// AppException when it does not decrypt or decode.
StoreCommit decodeSyncMessage(const QString &base, const QString &message);

/// The data cache's connector: a SyncSocket to syncSocketAddress(base, auth code) whose messages
/// become commits (a message that does not decode goes to the uncaught-error handler and the socket
/// stays open). authCode is read at every attempt.
SyncSocketConnector syncSocketConnector(std::function<QString()> authCode, SyncTimings timings = {});

/// Registers the SyncSocketProvider of the data cache, reading the registered AuthCodeHolder.
void registerSyncClient(SyncTimings timings = {});

} // namespace brevane
