/*
 * Keeps one WebSocket alive through a chain of attempts, each owning its socket and timers.
 * Opening an attempt starts an answer timer; traffic swaps it for a silence timer, whose expiry
 * sends a ping and starts the answer timer again. A failure arms the single reconnect timer, and
 * the next attempt disposes of the one before it. Handlers carry the attempt they were connected
 * for, so signals from a replaced one can be told apart. On top of this, the connector decrypts
 * messages into commits and returns a function that closes the socket.
 */
#include "service/sync_socket.h"

#include "data/app_exception.h"
#include "data/cipher.h"
#include "data/preferences.h"
#include "data/run_detached.h"
#include "data/service_locator.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkProxy>
#include <QTimer>
#include <QUrlQuery>
#include <QWebSocket>

namespace brevane {

namespace {
const QString kPing = QStringLiteral("PING");
const QString kPong = QStringLiteral("PONG");
const QString kError = QStringLiteral("error");
} // namespace

QUrl syncSocketAddress(const QString &base, const QString &authCode) {
    const QUrl parsed(base);
    QUrl url;
    // A service reached over TLS takes its socket over TLS too.
    url.setScheme(parsed.scheme() == QLatin1String("https") ? QStringLiteral("wss") : QStringLiteral("ws"));
    url.setHost(parsed.host());
    url.setPort(parsed.port());
    url.setPath(QStringLiteral("/ws"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("auth_code"), authCode);
    url.setQuery(query);
    return url;
}

// One connection attempt: its socket, its two timers and whether it failed. The socket and the
// timers are its children; it is deleted on a later turn of the event loop, after its signals have
// been cut, so a handler running while it is disposed still finds it.
struct SyncSocket::Attempt : QObject {
    explicit Attempt(QObject *parent) : QObject(parent) {
        socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
        // The socket connects directly, whatever proxy the application uses.
        socket->setProxy(QNetworkProxy::NoProxy);
        keepAlive = new QTimer(this);
        keepAlive->setSingleShot(true);
        answer = new QTimer(this);
        answer->setSingleShot(true);
    }

    // Works because every connection in connectAttempt names the attempt as its context object. A
    // handler connected with another context would survive this call.
    void cut() {
        keepAlive->stop();
        answer->stop();
        socket->disconnect(this);
        keepAlive->disconnect(this);
        answer->disconnect(this);
    }

    QWebSocket *socket;
    QTimer *keepAlive;
    QTimer *answer;
    bool failed = false;
};

SyncSocket::SyncSocket(std::function<QUrl()> address, Callbacks callbacks, SyncTimings timings, QObject *parent)
    : QObject(parent), m_address(std::move(address)), m_callbacks(std::move(callbacks)), m_timings(timings) {
    m_reconnect = new QTimer(this);
    m_reconnect->setSingleShot(true);
    connect(m_reconnect, &QTimer::timeout, this, &SyncSocket::connectAttempt);
}

// Children are deleted in the QObject destructor, after this class's own members are gone. Closing
// here cuts the handlers that would still use those members.
SyncSocket::~SyncSocket() { close(); }

void SyncSocket::start() {
    // Does nothing while an attempt exists or a reconnect is pending, so repeated calls do not
    // open a second socket. A closed object cannot be started again, since m_closed is never
    // reset.
    if (!m_closed && !m_attempt && !m_reconnect->isActive())
        connectAttempt();
}

void SyncSocket::close() {
    m_closed = true;
    m_reconnect->stop();
    disposeAttempt();
}

bool SyncSocket::isOpen() const { return m_attempt && m_attempt->socket->state() == QAbstractSocket::ConnectedState; }

void SyncSocket::disposeAttempt() {
    if (!m_attempt)
        return;
    Attempt *attempt = m_attempt;
    // The pointer is cleared and the signals are cut before abort(), because aborting can emit
    // disconnected, which would otherwise count as a failure and schedule a reconnect. Deletion is
    // deferred because this may run inside one of the attempt's own signal handlers.
    m_attempt = nullptr;
    attempt->cut();
    attempt->socket->abort();
    attempt->deleteLater();
}

void SyncSocket::connectAttempt() {
    if (m_closed)
        return;
    // The previous socket is closed before the next one opens.
    disposeAttempt();
    auto *attempt = new Attempt(this);
    m_attempt = attempt;
    ++m_attempts;
    QWebSocket *socket = attempt->socket;
    connect(socket, &QWebSocket::connected, attempt, [this, attempt] { onOpened(attempt); });
    connect(socket, &QWebSocket::textMessageReceived, attempt,
            [this, attempt](const QString &message) { onMessage(attempt, message); });
    connect(socket, &QWebSocket::disconnected, attempt, [this, attempt] { onFailure(attempt); });
    connect(socket, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), attempt, [this, attempt] { onFailure(attempt); });
    connect(attempt->keepAlive, &QTimer::timeout, attempt, [this, attempt] { onKeepAlive(attempt); });
    connect(attempt->answer, &QTimer::timeout, attempt, [this, attempt] { onFailure(attempt); });
    // A host that never answers the connection fails like a silent server.
    attempt->answer->start(m_timings.answerWaitMs);
    // The address function runs here, once per attempt, so a changed auth code takes effect at the
    // next connection.
    socket->open(m_address());
}

void SyncSocket::onOpened(Attempt *attempt) {
    if (m_closed || attempt != m_attempt)
        return;
    // The callback may close or even delete this object. The guard is therefore tested first
    // afterwards, before any member is read.
    QPointer<SyncSocket> self(this);
    if (m_callbacks.onOpen)
        m_callbacks.onOpen();
    if (!self || m_closed || attempt != m_attempt)
        return;
    attempt->answer->stop();
    attempt->keepAlive->start(m_timings.keepAliveMs);
}

void SyncSocket::onMessage(Attempt *attempt, const QString &message) {
    if (m_closed || attempt != m_attempt)
        return;
    // Any message proves the server alive, "PONG" included, so the answer wait ends and the
    // silence countdown starts over.
    attempt->answer->stop();
    attempt->keepAlive->start(m_timings.keepAliveMs);
    // The callback comes last because it may destroy this object; no member is used after it.
    if (message != kPong && m_callbacks.onMessage)
        m_callbacks.onMessage(message);
}

void SyncSocket::onKeepAlive(Attempt *attempt) {
    if (m_closed || attempt != m_attempt)
        return;
    if (attempt->socket->state() == QAbstractSocket::ConnectedState)
        attempt->socket->sendTextMessage(kPing);
    // The wait starts even when the socket was not connected and no ping went out, so a dead
    // connection still ends in onFailure. With the default timings a server that falls silent is
    // pinged after 5 s, given up after 10 s and tried again after 15 s.
    attempt->answer->start(m_timings.answerWaitMs);
}

void SyncSocket::onFailure(Attempt *attempt) {
    // One broken connection can emit both error and disconnected; the flag lets only the first of
    // them through.
    if (m_closed || attempt->failed)
        return;
    // Each attempt reports one error and schedules one new attempt.
    attempt->failed = true;
    attempt->keepAlive->stop();
    attempt->answer->stop();
    // The failed attempt is not disposed of here; connectAttempt does that when the timer fires.
    // The timer is armed before the error callback, so a callback that calls close() also stops
    // the reconnect.
    if (attempt == m_attempt)
        m_reconnect->start(m_timings.reconnectDelayMs);
    if (m_callbacks.onError)
        m_callbacks.onError(kError);
}

StoreCommit decodeSyncMessage(const QString &base, const QString &message) {
    const QString text = decryptPayload(base, message);
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    // Valid JSON that is not an object, such as an array, is refused like a syntax error.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw AppException(QStringLiteral("sync message: JSON object expected"));
    return StoreCommit::fromJson(document.object());
}

SyncSocketConnector syncSocketConnector(std::function<QString()> authCode, SyncTimings timings) {
    return [authCode = std::move(authCode), timings](const QString &address, SyncSocketCallbacks callbacks) {
        SyncSocket::Callbacks own;
        own.onOpen = callbacks.onOpen;
        own.onError = [onError = callbacks.onError](const QString &) {
            if (onError)
                onError();
        };
        own.onMessage = [address, onCommit = callbacks.onCommit](const QString &message) {
            if (message.isEmpty())
                return;
            // Nothing may escape into the event loop that delivers the message, so errors from
            // decoding and from onCommit itself are both caught and reported here.
            try {
                const StoreCommit commit = decodeSyncMessage(address, message);
                if (onCommit)
                    onCommit(commit);
            } catch (...) {
                reportUncaughtError(std::current_exception());
            }
        };
        // The socket has no parent, so the returned function is what releases it.
        auto *socket = new SyncSocket(
            [address, authCode] { return syncSocketAddress(address, authCode ? authCode() : QString()); },
            std::move(own), timings);
        socket->start();
        QPointer<SyncSocket> guard(socket);
        // The guard makes a repeated call harmless: once the socket has been deleted, the function
        // returns at once.
        return std::function<void()>([guard] {
            if (!guard)
                return;
            guard->close();
            guard->deleteLater();
        });
    };
}

void registerSyncClient(SyncTimings timings) {
    auto provider = std::make_shared<SyncSocketProvider>();
    provider->connect = syncSocketConnector(
        [] {
            // The holder is looked up on every call rather than captured, so one registered or
            // replaced later is still found. Without a holder the code is empty.
            const auto holder = ServiceLocator::instance().findService<AuthCodeHolder>();
            return holder ? holder->code() : QString();
        },
        timings);
    registerService<SyncSocketProvider>(provider);
}

} // namespace brevane
