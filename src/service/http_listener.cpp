#include "service/http_listener.h"

#include "data/run_detached.h"

#include <QTcpSocket>
#include <QTimer>

#include <exception>

namespace brevane {

namespace {
constexpr qint64 kStreamChunk = 64 << 10;
constexpr qint64 kMaxQueued = 1 << 20;
constexpr qint64 kReadChunk = 256 << 10;
constexpr qint64 kMaxDrained = 1 << 20;

QByteArray errorText(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}
} // namespace

HttpListener::HttpListener(const ServerLimits &limits, Handler handler, QByteArray upgradePath, UpgradeGate gate,
                           BodyPolicy bodyPolicy, QObject *parent)
    : QObject(parent), m_limits(limits), m_handler(std::move(handler)), m_upgradePath(std::move(upgradePath)),
      m_gate(std::move(gate)), m_bodyPolicy(std::move(bodyPolicy)),
      m_webSockets(QStringLiteral("Brevane"), QWebSocketServer::NonSecureMode) {
    m_clock.start();
    m_tcp.setListenBacklogSize(std::max(1, m_limits.listenBacklog));
    connect(&m_tcp, &QTcpServer::newConnection, this, &HttpListener::accept);
}

HttpListener::~HttpListener() { close(); }

bool HttpListener::listen(const QHostAddress &address, quint16 port) { return m_tcp.listen(address, port); }

void HttpListener::close() {
    m_tcp.close();
    for (HttpConnection *connection : std::exchange(m_connections, {}))
        connection->drop();
}

void HttpListener::accept() {
    while (QTcpSocket *socket = m_tcp.nextPendingConnection()) {
        if (!makeRoom()) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        new HttpConnection(socket, this);
    }
}

bool HttpListener::makeRoom() {
    if (m_connections.size() < std::max(1, m_limits.maxConnections))
        return true;
    HttpConnection *quietest = nullptr;
    for (HttpConnection *connection : std::as_const(m_connections))
        if (connection->isQuiet() && (!quietest || connection->lastSeen() < quietest->lastSeen()))
            quietest = connection;
    if (!quietest)
        return false;
    quietest->drop();
    return true;
}

HttpConnection::HttpConnection(QTcpSocket *socket, HttpListener *listener)
    : QObject(listener), m_socket(socket), m_listener(listener), m_timer(new QTimer(this)),
      m_lastSeen(listener->now()) {
    m_socket->setParent(this);
    // What waits unread stays small: a client that sends ahead of the replies is held back by TCP.
    m_socket->setReadBufferSize(std::max<qint64>(kReadChunk, listener->m_limits.maxHeaderBytes + 1));
    listener->m_connections.append(this);
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &HttpConnection::timedOut);
    connect(m_socket, &QTcpSocket::readyRead, this, &HttpConnection::readMore);
    connect(m_socket, &QTcpSocket::bytesWritten, this, [this] {
        if (m_listener)
            m_lastSeen = m_listener->now();
        restartIdle();
        if (m_stream)
            pump();
        else if (m_state == State::Closing && !m_linger && m_socket->bytesToWrite() == 0)
            m_socket->disconnectFromHost();
    });
    connect(m_socket, &QTcpSocket::disconnected, this, &HttpConnection::release);
    connect(m_socket, &QTcpSocket::errorOccurred, this, [this] { release(); });
    restartIdle();
    readMore();
}

HttpConnection::~HttpConnection() {
    // A reply that was never sent whole still releases what it holds.
    if (m_onDone)
        std::exchange(m_onDone, nullptr)();
}

void HttpConnection::release() {
    // What a reply still holds goes now, not when the object is deleted.
    if (m_onDone)
        std::exchange(m_onDone, nullptr)();
    m_stream.reset();
    m_body = QByteArray();
    releaseBody();
    if (m_listener)
        m_listener->m_connections.removeAll(this);
    m_state = State::Closing;
    m_timer->stop();
    deleteLater();
}

void HttpConnection::reserveBody(qint64 bytes) {
    m_reserved = bytes;
    if (m_listener)
        m_listener->m_bodiesInFlight += bytes;
}

void HttpConnection::releaseBody() {
    if (m_listener)
        m_listener->m_bodiesInFlight -= m_reserved;
    m_reserved = 0;
}

void HttpConnection::drop() {
    if (!m_socket)
        return;
    release();
    m_socket->abort();
}

void HttpConnection::watch(Watch what) {
    if (!m_listener)
        return;
    const ServerLimits &limits = m_listener->m_limits;
    m_watch = what;
    switch (what) {
    case Watch::Idle: m_timer->start(limits.idleTimeoutMs); break;
    case Watch::Head: m_timer->start(limits.headTimeoutMs); break;
    case Watch::Body:
        m_bodyAtWindow = m_body.size();
        m_timer->start(limits.bodyWindowMs);
        break;
    }
}

void HttpConnection::timedOut() {
    if (m_watch == Watch::Body && m_state == State::Body && m_listener) {
        // A body that keeps coming gets another window; one that stalls or trickles is dropped.
        const qint64 due = std::min(m_listener->m_limits.bodyMinBytes, m_head.contentLength - m_bodyAtWindow);
        if (m_body.size() - m_bodyAtWindow >= due) {
            watch(Watch::Body);
            return;
        }
    }
    drop();
}

void HttpConnection::restartIdle() {
    // Only quiet time restarts; the head's deadline and the body's window run on.
    if (m_state == State::Handling && !m_stream)
        m_timer->stop();
    else if (m_state == State::Closing || m_stream || (m_state == State::Head && m_watch == Watch::Idle))
        watch(Watch::Idle);
}

void HttpConnection::readMore() {
    if (m_listener)
        m_lastSeen = m_listener->now();
    if (m_state == State::Head && m_watch != Watch::Head && m_socket->bytesAvailable() > 0)
        watch(Watch::Head); // the first byte of a head starts its deadline
    if (m_state == State::Head)
        readHead();
    else if (m_state == State::Body)
        readBody();
    else if (m_state == State::Closing && m_drained < kMaxDrained)
        // Some of the rest of a refused body is dropped so that the client sees the reply; past
        // that nothing more is read, and what the client still sends waits until the close.
        m_drained += m_socket->skip(std::min(m_socket->bytesAvailable(), kMaxDrained - m_drained));
}

HttpRequest HttpConnection::requestFromHead() const {
    HttpRequest request;
    request.method = m_head.method;
    request.path = m_head.path;
    request.query = QUrlQuery(QString::fromLatin1(m_head.query));
    request.headers = m_head.headers;
    request.remoteAddress = m_socket->peerAddress();
    request.localAddress = m_socket->localAddress();
    request.localPort = m_socket->localPort();
    return request;
}

void HttpConnection::readHead() {
    if (!m_listener || m_socket->bytesAvailable() == 0)
        return;
    const ServerLimits &limits = m_listener->m_limits;
    // Peek, so that an upgrade leaves the handshake in the socket for the WebSocket server.
    const QByteArray data = m_socket->peek(limits.maxHeaderBytes);
    switch (parseHttpHead(data, limits.maxHeaderBytes, m_head)) {
    case HeadParse::Incomplete:
        return;
    case HeadParse::TooLarge:
        refuse(413, "Request header too large");
        return;
    case HeadParse::Malformed:
        refuse(400, "Bad Request");
        return;
    case HeadParse::Unsupported:
        refuse(411, "Length Required");
        return;
    case HeadParse::Complete:
        break;
    }
    if (m_head.path == m_listener->m_upgradePath) {
        const HttpRequest request = requestFromHead();
        std::optional<HttpReply> refusal = m_listener->m_gate(request);
        if (!refusal && !m_head.websocketUpgrade)
            refusal = HttpReply::text(400, "Bad Request");
        if (refusal) {
            m_socket->read(m_head.length);
            m_head.keepAlive = false;
            send(std::move(*refusal));
            return;
        }
        // Hand the socket over; the WebSocket server reads the handshake from it.
        QPointer<HttpListener> listener = m_listener;
        QTcpSocket *socket = m_socket;
        socket->disconnect(this);
        socket->setParent(nullptr);
        socket->setReadBufferSize(0);
        m_socket = nullptr;
        listener->m_connections.removeAll(this);
        m_state = State::Closing;
        m_timer->stop();
        deleteLater();
        listener->m_webSockets.handleConnection(socket);
        emit socket->readyRead();
        return;
    }
    m_socket->read(m_head.length);
    const qint64 allowed = m_listener->m_bodyPolicy ? m_listener->m_bodyPolicy(requestFromHead()) : limits.maxBodyBytes;
    if (allowed == HttpListener::kAnswerFromHead) {
        // Answered from its head (a refused code): none of the body is read, and the connection
        // closes after the reply, reading and dropping what the client still sends for a moment.
        m_linger = true;
        m_head.keepAlive = false;
        m_body.clear();
        dispatch();
        return;
    }
    if (m_head.contentLength > allowed) {
        // Refused before any of the body is read, with the same lingering close.
        m_linger = true;
        refuse(413, "Payload Too Large");
        return;
    }
    if (m_listener->m_bodiesInFlight + m_head.contentLength > limits.maxBodiesInFlight) {
        m_linger = true;
        refuse(503, "Service Unavailable");
        return;
    }
    reserveBody(m_head.contentLength);
    m_body.clear();
    m_body.reserve(m_head.contentLength);
    if (m_head.expectContinue && m_head.contentLength > 0)
        m_socket->write("HTTP/1.1 100 Continue\r\n\r\n");
    m_state = State::Body;
    watch(Watch::Body);
    readBody();
}

void HttpConnection::readBody() {
    while (m_body.size() < m_head.contentLength && m_socket->bytesAvailable() > 0)
        m_body += m_socket->read(std::min(m_head.contentLength - m_body.size(), kReadChunk));
    if (m_body.size() == m_head.contentLength)
        dispatch();
}

void HttpConnection::dispatch() {
    m_state = State::Handling;
    m_timer->stop();
    HttpRequest request = requestFromHead();
    request.body = std::exchange(m_body, QByteArray());
    m_keepAlive = m_head.keepAlive;
    m_headOnly = m_head.method == "HEAD";
    runDetached(handle(std::move(request)));
}

QCoro::Task<void> HttpConnection::handle(HttpRequest request) {
    QPointer<HttpConnection> self(this);
    const HttpListener::Handler handler = m_listener->m_handler;
    HttpReply reply;
    try {
        reply = co_await handler(std::move(request));
    } catch (...) {
        if (self && self->m_listener)
            emit self->m_listener->failure(QString::fromUtf8(errorText(std::current_exception())));
        reply = HttpReply::text(500, "Internal Server Error");
    }
    if (!self || self->m_state != State::Handling) {
        if (reply.onDone)
            reply.onDone();
        co_return;
    }
    self->send(std::move(reply));
}

void HttpConnection::refuse(int status, const QByteArray &text) {
    m_keepAlive = false;
    m_headOnly = false;
    send(HttpReply::text(status, text));
}

void HttpConnection::send(HttpReply reply) {
    m_onDone = std::move(reply.onDone);
    const bool streamed = bool(reply.stream);
    const qint64 length = streamed ? reply.streamLength : reply.body.size();
    QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + statusReason(reply.status) + "\r\n";
    for (const auto &[name, value] : reply.headers)
        head += name + ": " + value + "\r\n";
    if (reply.status != 304)
        head += "Content-Length: " + QByteArray::number(length) + "\r\n";
    head += m_keepAlive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
    m_socket->write(head);
    if (streamed && !m_headOnly && reply.status != 304) {
        m_state = State::Handling;
        m_stream = std::move(reply.stream);
        m_streamLeft = length;
        pump();
        return;
    }
    if (!m_headOnly && reply.status != 304)
        m_socket->write(reply.body);
    finishReply();
}

void HttpConnection::pump() {
    while (m_streamLeft > 0 && m_socket->bytesToWrite() < kMaxQueued) {
        const QByteArray chunk = m_stream->read(std::min(m_streamLeft, kStreamChunk));
        if (chunk.isEmpty()) {
            // The length was promised in the head: a short stream can only end the connection.
            if (m_listener)
                emit m_listener->failure(QStringLiteral("reply stream ended early"));
            drop();
            return;
        }
        m_socket->write(chunk);
        m_streamLeft -= chunk.size();
    }
    if (m_streamLeft == 0) {
        m_stream.reset();
        finishReply();
    }
}

void HttpConnection::finishReply() {
    if (m_onDone)
        std::exchange(m_onDone, nullptr)();
    releaseBody();
    if (!m_keepAlive) {
        m_state = State::Closing;
        if (m_linger)
            QTimer::singleShot(m_listener ? m_listener->m_limits.closeLingerMs : 0, this,
                               [this] { m_socket->disconnectFromHost(); });
        else if (m_socket->bytesToWrite() == 0)
            m_socket->disconnectFromHost();
        return;
    }
    m_state = State::Head;
    watch(Watch::Idle);
    // A request that followed this one on the connection may already be waiting.
    if (m_socket->bytesAvailable() > 0)
        QTimer::singleShot(0, this, &HttpConnection::readMore);
}

} // namespace brevane
