// Clients that try to hold the server's memory or connections: refused codes with large bodies,
// oversize and over-budget bodies, slow heads, stalled bodies, too many connections and WebSocket
// subscribers that stop reading. Raw sockets on a real server on 127.0.0.1.
#include "server_fixture.h"

#include "data/cipher.h"
#include "data/json_text.h"
#include "data/records.h"
#include "service/http_listener.h"
#include "support/await_task.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QWebSocket>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

using namespace brevane;
using namespace brevane::test;

namespace {

// A non-blocking loopback client on a plain socket: what it sends waits in the kernel, never in a
// user-space buffer of this process, so the process's memory shows only what the server holds.
class RawClient {
public:
    explicit RawClient(quint16 port, int receiveBuffer = 0) {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (receiveBuffer > 0)
            ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_connected = ::connect(m_fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
        ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) | O_NONBLOCK);
    }
    ~RawClient() { ::close(m_fd); }
    RawClient(const RawClient &) = delete;
    RawClient &operator=(const RawClient &) = delete;

    bool connected() const { return m_connected; }

    /// Sends what the kernel takes now; answers the bytes taken.
    qint64 send(const QByteArray &bytes) {
        const ssize_t n = ::send(m_fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL);
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            m_closed = true;
        return n > 0 ? n : 0;
    }
    /// Reads what has arrived; notices the server's close.
    void poll() {
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
            if (n > 0) {
                received.append(buffer, n);
                continue;
            }
            if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
                m_closed = true;
            return;
        }
    }
    /// True once the server closed the connection (polls first).
    bool closed() {
        poll();
        return m_closed;
    }

    QByteArray received;

private:
    int m_fd = -1;
    bool m_connected = false;
    bool m_closed = false;
};

qint64 residentBytes() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.value(1).toLongLong() * ::sysconf(_SC_PAGESIZE);
}

void pump(int ms) {
    waitUntil([] { return false; }, ms);
}

// The body of a complete reply in received (after its head), if one arrived.
std::optional<QByteArray> replyBody(const QByteArray &received) {
    const qsizetype end = received.indexOf("\r\n\r\n");
    if (end < 0)
        return std::nullopt;
    const QByteArray headText = received.left(end).toLower();
    const qsizetype at = headText.indexOf("content-length: ");
    if (at < 0)
        return std::nullopt;
    const qint64 length = headText.mid(at + 16, headText.indexOf('\r', at) - at - 16).toLongLong();
    if (received.size() < end + 4 + length)
        return std::nullopt;
    return received.mid(end + 4, length);
}

class Hostile : public ServerTest {
protected:
    HttpListener &listener() { return *server->servers().first(); }

    /// A request head; a null code sends no auth_code header.
    QByteArray head(const QByteArray &line, qint64 length, const QByteArray &code) const {
        QByteArray text = line + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(server->boundPort()) +
                          "\r\nContent-Length: " + QByteArray::number(length) + "\r\n";
        if (!code.isNull())
            text += "auth_code: " + code + "\r\n";
        return text + "\r\n";
    }
};

// No code or a wrong one with a large announced body: AuthError from the head alone, the body is
// never read, the connection closes, and the server's memory does not grow with what was sent.
TEST_F(Hostile, ARefusedCodeIsAnsweredFromTheHeadWithoutReadingTheBody) {
    struct Case {
        QByteArray path;
        QByteArray code; // null: no header
    };
    const QList<Case> cases = {
        {"/api/x/note/load", QByteArray()},         {"/api/x/note/put", "wrong"},
        {"/file/upload", QByteArray()},             {"/file/remove", QByteArray(kCode).toUpper()},
        {"/data/migrate", "e10adc3949ba59abbe56e0"}, {"/api/x/note/putMany", QByteArray()},
        {"/file/upload", "wrong"},                  {"/api/x/note/load", ""},
    };
    const qint64 announced = qint64(60) << 20;
    const QByteArray chunk(256 << 10, 'x');
    std::vector<std::unique_ptr<RawClient>> clients;
    for (const Case &c : cases) {
        clients.push_back(std::make_unique<RawClient>(server->boundPort()));
        ASSERT_TRUE(clients.back()->connected());
        ASSERT_EQ(clients.back()->send(head("POST " + c.path, announced, c.code)), head("POST " + c.path, announced, c.code).size());
    }
    // Every client gets its AuthError while it still has nearly all of its body to send.
    for (size_t i = 0; i < clients.size(); ++i) {
        SCOPED_TRACE(cases[int(i)].path.toStdString() + " code " + cases[int(i)].code.toStdString());
        RawClient &client = *clients[i];
        ASSERT_TRUE(waitUntil([&] {
            client.poll();
            return replyBody(client.received).has_value();
        }));
        EXPECT_TRUE(client.received.startsWith("HTTP/1.1 200 ")) << client.received.left(200).toStdString();
        EXPECT_TRUE(client.received.contains("Connection: close\r\n"));
        const ApiResponse reply = opened(HttpResult{200, *replyBody(client.received), {}, false});
        EXPECT_FALSE(reply.success);
        EXPECT_EQ(reply.message, QStringLiteral("AuthError"));
        EXPECT_EQ(reply.data, QJsonValue(false));
    }
    EXPECT_EQ(listener().bodiesInFlight(), 0);

    // The clients go on sending their bodies: the server reads none of it and closes them all.
    const qint64 before = residentBytes();
    qint64 sent = 0;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 5000) {
        bool allClosed = true;
        for (auto &client : clients) {
            if (!client->closed()) {
                allClosed = false;
                sent += client->send(chunk);
            }
        }
        if (allClosed)
            break;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    for (auto &client : clients)
        EXPECT_TRUE(client->closed());
    EXPECT_LT(residentBytes() - before, qint64(16) << 20) << "after the clients sent " << sent << " bytes";
    EXPECT_EQ(listener().connectionCount(), 0);
    EXPECT_TRUE(hub->lastCommitId().isEmpty());
    EXPECT_TRUE(events.isEmpty());
    // Each refusal is still a request of the log, with the CORS headers of every reply.
    EXPECT_EQ(console.filter(QStringLiteral("[200] /")).size(), cases.size());
}

// Size bounds before the body: 413 past a route's bound, 503 past the budget all bodies share.
TEST_F(Hostile, BodiesAreBoundedPerRouteAndAcrossConnections) {
    limits.maxBodiesInFlight = 1 << 20;
    limits.closeLingerMs = 100;
    start();
    struct Case {
        QByteArray line;
        qint64 length;
        QByteArray code;
        QByteArray status;
    };
    const qint64 open = limits.maxOpenBodyBytes;
    const QList<Case> cases = {
        {"POST /info", open + 1, QByteArray(), "413"},
        {"POST /auth", open + 1, kCode, "413"},
        {"POST /nowhere", open + 1, kCode, "413"},
        {"GET /index.html", open + 1, QByteArray(), "413"},
        {"POST /api/x/note/put", limits.maxBodyBytes + 1, kCode, "413"},
        {"POST /api/x/note/put", (1 << 20) + 1, kCode, "503"}, // within the route's bound, past the budget
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        RawClient client(server->boundPort());
        client.send(head(c.line, c.length, c.code));
        ASSERT_TRUE(waitUntil([&] { return client.closed(); }));
        EXPECT_TRUE(client.received.startsWith("HTTP/1.1 " + c.status + ' ')) << client.received.left(100).toStdString();
    }
    // Two bodies share the budget: the second that would pass it is refused while the first is on its way.
    auto first = std::make_unique<RawClient>(server->boundPort());
    first->send(head("POST /api/x/note/put", 600 << 10, kCode) + "partial");
    ASSERT_TRUE(waitUntil([&] { return listener().bodiesInFlight() == 600 << 10; }));
    RawClient second(server->boundPort());
    second.send(head("POST /api/x/note/put", 600 << 10, kCode));
    ASSERT_TRUE(waitUntil([&] { return second.closed(); }));
    EXPECT_TRUE(second.received.startsWith("HTTP/1.1 503 "));
    EXPECT_FALSE(first->closed());
    // The budget comes back when the first connection goes.
    first.reset();
    ASSERT_TRUE(waitUntil([&] { return listener().bodiesInFlight() == 0; }));
    EXPECT_EQ(post(QStringLiteral("/api/x/note/load"), sealed(QJsonValue())).status, 200);
}

// A head that does not complete in time is closed although bytes keep coming; a body that stalls
// or trickles is closed; a body that keeps moving is read over many windows.
TEST_F(Hostile, SlowHeadsAndStalledBodiesAreClosed) {
    limits.headTimeoutMs = 300;
    limits.bodyWindowMs = 300;
    limits.bodyMinBytes = 16 << 10;
    limits.idleTimeoutMs = 60'000;
    start();
    struct Case {
        const char *what;
        QByteArray start;  // sent at once
        QByteArray drip;   // then sent every 50 ms
        bool closes;
    };
    const QByteArray bodyHead = head("POST /api/x/note/put", 1 << 20, kCode);
    const QList<Case> cases = {
        {"head one byte at a time", "POST /info HTTP/1.1\r\n", "X", true},
        {"head never finished", "POST /info HTTP/1.1\r\nHost: a", {}, true},
        {"body stalled", bodyHead + QByteArray(1000, 'b'), {}, true},
        {"body trickling", bodyHead, QByteArray(512, 'b'), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        RawClient client(server->boundPort());
        client.send(c.start);
        QElapsedTimer clock;
        clock.start();
        qint64 lastDrip = 0;
        const bool closed = waitUntil([&] {
            if (!c.drip.isEmpty() && clock.elapsed() - lastDrip >= 50) {
                client.send(c.drip);
                lastDrip = clock.elapsed();
            }
            return client.closed();
        }, 5000);
        EXPECT_EQ(closed, c.closes);
    }
    EXPECT_EQ(listener().bodiesInFlight(), 0);

    // A note of 600 KiB sent 32 KiB every 50 ms: slower than one window, never stalled.
    Note n(QStringLiteral("慢"));
    n.id = QStringLiteral("slow");
    n.content = QString(600 << 10, QLatin1Char('s'));
    const QByteArray body = sealed(noteToJson(n));
    RawClient client(server->boundPort());
    client.send(head("POST /api/x/note/put", body.size(), kCode));
    qsizetype at = 0;
    QElapsedTimer clock;
    clock.start();
    qint64 lastSend = -50;
    ASSERT_TRUE(waitUntil([&] {
        if (at < body.size() && clock.elapsed() - lastSend >= 50) {
            at += client.send(body.mid(at, 32 << 10));
            lastSend = clock.elapsed();
        }
        client.poll();
        return replyBody(client.received).has_value();
    }, 20'000));
    EXPECT_GT(clock.elapsed(), limits.bodyWindowMs);
    EXPECT_TRUE(opened(HttpResult{200, *replyBody(client.received), {}, false}).success);
    EXPECT_EQ(hub->lastCommitId().isEmpty(), false);
}

// Past the cap a new connection closes the one quiet for longest; one that is active stays.
TEST_F(Hostile, OverTheConnectionCapTheQuietestIsClosed) {
    limits.maxConnections = 3;
    start();
    const auto opens = [&](int count) { return waitUntil([&] { return listener().connectionCount() == count; }); };
    RawClient a(server->boundPort());
    ASSERT_TRUE(opens(1));
    RawClient b(server->boundPort());
    ASSERT_TRUE(opens(2));
    RawClient c(server->boundPort());
    ASSERT_TRUE(opens(3));
    // b answers a request: a and then c are the quietest.
    b.send(head("POST /info", 0, QByteArray()));
    ASSERT_TRUE(waitUntil([&] {
        b.poll();
        return b.received.contains("note 1.0");
    }));
    RawClient d(server->boundPort());
    ASSERT_TRUE(waitUntil([&] { return a.closed(); }));
    RawClient e(server->boundPort());
    ASSERT_TRUE(waitUntil([&] { return c.closed(); }));
    EXPECT_FALSE(b.closed());
    EXPECT_FALSE(d.closed());
    EXPECT_EQ(listener().connectionCount(), 3);
    // The newest connections are served.
    e.send(head("POST /info", 0, QByteArray()));
    EXPECT_TRUE(waitUntil([&] {
        e.poll();
        return e.received.contains("note 1.0");
    }));
}

// A burst of connects larger than a default backlog: the system queues them all before the server
// accepts any (it accepts nothing while the event loop does not run), and then all are served.
TEST_F(Hostile, ABurstOfConnectsIsQueuedWhole) {
    const int burst = 300;
    std::vector<int> fds;
    for (int i = 0; i < burst; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(server->boundPort());
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
        fds.push_back(fd);
    }
    std::vector<pollfd> polls;
    for (int fd : fds)
        polls.push_back({fd, POLLOUT, 0});
    int established = 0;
    for (int round = 0; round < 20 && established < burst; ++round) {
        ::poll(polls.data(), polls.size(), 100);
        established = 0;
        for (const pollfd &p : polls) {
            int error = 0;
            socklen_t length = sizeof error;
            ::getsockopt(p.fd, SOL_SOCKET, SO_ERROR, &error, &length);
            established += (p.revents & POLLOUT) && error == 0 ? 1 : 0;
        }
    }
    EXPECT_EQ(established, burst);
    EXPECT_TRUE(waitUntil([&] { return listener().connectionCount() == burst; }));
    for (int fd : fds)
        ::close(fd);
    EXPECT_TRUE(waitUntil([&] { return listener().connectionCount() == 0; }));
}

// A subscriber that stops reading is dropped once its unsent commits pass the bound; one that reads
// gets every commit and stays.
TEST_F(Hostile, ASubscriberThatStopsReadingIsDropped) {
    limits.maxSocketBacklogBytes = 1 << 20;
    start();
    QWebSocket reader;
    QStringList received;
    QObject::connect(&reader, &QWebSocket::textMessageReceived, [&](const QString &m) { received.append(m); });
    reader.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/ws?auth_code=%2").arg(server->boundPort()).arg(QString::fromLatin1(kCode))));
    ASSERT_TRUE(waitUntil([&] { return received.size() == 1; }));

    RawClient idle(server->boundPort(), 4096);
    idle.send("GET /ws?auth_code=" + kCode +
              " HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
              "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
    ASSERT_TRUE(waitUntil([&] {
        idle.poll();
        return idle.received.startsWith("HTTP/1.1 101") && server->sockets().size() == 2;
    }));
    // From here the idle client reads nothing more.
    Note n(QStringLiteral("大"));
    n.content = QString(64 << 10, QLatin1Char('c'));
    int puts = 0;
    while (server->sockets().size() == 2 && puts < 2000) {
        n.id = QStringLiteral("big") + QString::number(puts);
        ASSERT_TRUE(test::await(hub->executeStoreAction(DbAction::Put, QStringLiteral("note"), QStringLiteral("w"), noteToJson(n))).success);
        ++puts;
        ASSERT_TRUE(waitUntil([&] { return received.size() == puts + 1 || server->sockets().size() < 2; }));
    }
    EXPECT_EQ(server->sockets().size(), 1) << "after " << puts << " commits";
    ASSERT_TRUE(waitUntil([&] { return received.size() == puts + 1; }));
    EXPECT_EQ(reader.state(), QAbstractSocket::ConnectedState);
    EXPECT_TRUE(waitUntil([&] { return idle.closed(); }));
}

} // namespace
