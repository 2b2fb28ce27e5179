// WebSocket push, start and stop, the migration stream and clients that go away mid-request.
#include "server_fixture.h"

#include "data/cipher.h"
#include "data/json_text.h"
#include "data/records.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QNetworkReply>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QWebSocket>

#include <QCoro/QCoroTimer>

using namespace brevane;
using namespace brevane::test;

namespace {

// Adds WebSocket clients that record what they receive, and a temporary folder for migration
// archives, to the running server of the base fixture.
class Sockets : public ServerTest {
protected:
    struct Client {
        std::unique_ptr<QWebSocket> socket = std::make_unique<QWebSocket>();
        QStringList messages;
    };

    // Returns before the handshake is done, so callers must wait for a message or a disconnect
    // before they check anything. The query carries the code, if any.
    std::unique_ptr<Client> connectClient(const QString &query) {
        auto client = std::make_unique<Client>();
        // The handler keeps this plain pointer. It stays valid when the unique_ptr is returned,
        // because the Client itself does not move on the heap.
        Client *raw = client.get();
        QObject::connect(raw->socket.get(), &QWebSocket::textMessageReceived,
                         [raw](const QString &m) { raw->messages.append(m); });
        raw->socket->open(QUrl(QStringLiteral("ws://127.0.0.1:") + QString::number(server->boundPort()) +
                               QStringLiteral("/ws") + query));
        return client;
    }

    // A migration archive: a file alone in a folder of its own.
    QString makeArchive(qint64 size) {
        // The folder is made on each call because the server removes it together with the archive
        // once it has been streamed.
        QDir(archiveRoot.path()).mkpath(QStringLiteral("m"));
        const QString path = QDir(archiveRoot.path()).filePath(QStringLiteral("m/1700000000000"));
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(QByteArray(size, 'z'));
        return path;
    }

    QTemporaryDir archiveRoot;
};

TEST_F(Sockets, ACommitReachesEveryConnectedSocketEncryptedForIt) {
    auto first = connectClient(QStringLiteral("?auth_code=") + QString::fromLatin1(kCode));
    auto second = connectClient(QStringLiteral("?auth_code=") + QString::fromLatin1(kCode));
    // The server greets each accepted socket with an unasked PONG. Waiting for both greetings
    // matters, since a socket that joined after the put would miss the commit.
    ASSERT_TRUE(waitUntil([&] { return first->messages.size() == 1 && second->messages.size() == 1; }));
    EXPECT_EQ(first->messages.first(), u"PONG");
    EXPECT_EQ(server->sockets().size(), 2);

    Note n(QStringLiteral("推送"));
    n.id = QStringLiteral("p1");
    // The node id in the path, "writer", comes back as nodeId in the pushed commit.
    const ApiResponse put = opened(post(QStringLiteral("/api/writer/note/put"), sealed(noteToJson(n))));
    ASSERT_TRUE(put.success);
    ASSERT_TRUE(waitUntil([&] { return first->messages.size() == 2 && second->messages.size() == 2; }));
    for (const Client *client : {first.get(), second.get()}) {
        const QJsonObject commit = parseJsonText(decryptPayload(base(), client->messages.last())).toObject();
        EXPECT_EQ(commit.value(u"nodeId").toString(), QStringLiteral("writer"));
        EXPECT_EQ(commit.value(u"name").toString(), QStringLiteral("note"));
        EXPECT_EQ(commit.value(u"action").toString(), QStringLiteral("put"));
        EXPECT_EQ(commit.value(u"commitId").toString(), hub->lastCommitId());
        EXPECT_EQ(commit.value(u"params").toObject().value(u"id").toString(), QStringLiteral("p1"));
    }

    // PING gets PONG; a socket that leaves is dropped from the list.
    first->socket->sendTextMessage(QStringLiteral("PING"));
    first->socket->sendTextMessage(QStringLiteral("hello"));
    // The greeting, the commit and the answer to PING make three. "hello" is not expected to bring
    // a reply of its own.
    ASSERT_TRUE(waitUntil([&] { return first->messages.size() == 3; }));
    EXPECT_EQ(first->messages.last(), u"PONG");
    second->socket->close();
    // Closing is a handshake between both ends, so the server's list shrinks a little later and
    // has to be waited for.
    EXPECT_TRUE(waitUntil([&] { return server->sockets().size() == 1; }));
    EXPECT_TRUE(console.filter(u"/ws"_qs).isEmpty()) << "the upgrade is not logged";
}

TEST_F(Sockets, AnUpgradeWithoutTheRightCodeIsRefused) {
    for (const QString &query : {QString(), QStringLiteral("?auth_code=bad")}) {
        auto client = connectClient(query);
        bool failed = false;
        // A refused upgrade may show up as a disconnect or as an error; either one sets the flag.
        QObject::connect(client->socket.get(), &QWebSocket::disconnected, [&] { failed = true; });
        QObject::connect(client->socket.get(), QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), [&] { failed = true; });
        ASSERT_TRUE(waitUntil([&] { return failed; }));
        // A refused client does not even get the greeting.
        EXPECT_TRUE(client->messages.isEmpty());
    }
    EXPECT_TRUE(server->sockets().isEmpty());
    // An ordinary GET on "/ws" with a wrong code ends like a missing web file.
    const HttpResult plain = send("GET", QStringLiteral("/ws?auth_code=bad"));
    EXPECT_EQ(plain.status, 404);
    EXPECT_EQ(plain.body, "not found");

    // After a restart with an empty password, an upgrade without any code is accepted and greeted.
    start(QString());
    auto open = connectClient(QString());
    EXPECT_TRUE(waitUntil([&] { return open->messages == QStringList{QStringLiteral("PONG")}; }));
}

TEST_F(Sockets, StopClosesSocketsAndTheListener) {
    auto client = connectClient(QStringLiteral("?auth_code=") + QString::fromLatin1(kCode));
    ASSERT_TRUE(waitUntil([&] { return !client->messages.isEmpty(); }));
    bool closed = false;
    QObject::connect(client->socket.get(), &QWebSocket::disconnected, [&] { closed = true; });
    // Read while the server still runs; the probe below needs the port after it has stopped.
    const quint16 port = server->boundPort();
    console.clear();
    // waitFor runs an event loop until the task is done, so the sockets can be served while the
    // server shuts down.
    QCoro::waitFor(server->stopServer());
    EXPECT_FALSE(server->isRunning());
    EXPECT_TRUE(server->sockets().isEmpty());
    EXPECT_TRUE(waitUntil([&] { return closed; }));
    EXPECT_EQ(console, QStringList{QStringLiteral("Server closed")});
    QTcpSocket probe;
    probe.connectToHost(QHostAddress::LocalHost, port);
    // A failed connection to the old port shows that the listener is gone, not just the flag
    // behind isRunning().
    EXPECT_FALSE(probe.waitForConnected(1000));
    // Stopping a stopped server only prints the line.
    QCoro::waitFor(server->stopServer());
    EXPECT_EQ(console.size(), 2);
}

TEST_F(Sockets, ABusyPortLeavesTheServerStoppedWithOneEvent) {
    QTcpServer holder;
    // Port 0 lets the system pick a free port, which the holder then keeps. The port is thus
    // surely taken without a fixed number in the test.
    ASSERT_TRUE(holder.listen(QHostAddress::LocalHost, 0));
    LocalServer other;
    other.setDataRoot(dataDir.path());
    QStringList seen;
    QObject::connect(&other, &LocalServer::stateEvents, [&](const QString &e) { seen.append(e); });
    // The failure is reported through stateEvents; startServer itself finishes normally, so
    // callers must check isRunning().
    QCoro::waitFor(other.startServer(QHostAddress::LocalHost, holder.serverPort(), kPassword));
    EXPECT_FALSE(other.isRunning());
    EXPECT_TRUE(other.servers().isEmpty());
    EXPECT_EQ(seen.size(), 1);
    // A missing data root fails the same way.
    other.setDataRoot(dataDir.filePath(QStringLiteral("missing")));
    // Port 0 rules out a busy port as the cause, which leaves the missing folder. The count goes
    // from one event to two.
    QCoro::waitFor(other.startServer(QHostAddress::LocalHost, 0, kPassword));
    EXPECT_FALSE(other.isRunning());
    EXPECT_EQ(seen.size(), 2);
}

TEST_F(Sockets, TheMigrationArchiveIsStreamedThenDeleted) {
    // 3 << 20 is 3 * 1048576 = 3145728 bytes, and the body must have exactly that length.
    const qint64 size = 3 << 20;
    QString archive;
    // Capturing locals by reference works here because post() waits for the whole reply, so they
    // outlive the coroutine.
    server->setMigrationArchiver([&]() -> QCoro::Task<QString> {
        archive = makeArchive(size);
        co_return archive;
    });
    const HttpResult result = post(QStringLiteral("/data/migrate"), {});
    EXPECT_EQ(result.status, 200);
    EXPECT_EQ(result.body.size(), size);
    EXPECT_FALSE(result.headers.contains("content-type"));
    // The archive is removed after the reply has gone out, so the client can be done first. The
    // folder around it must go too.
    EXPECT_TRUE(waitUntil([&] { return !QFile::exists(archive); }));
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(archive).absolutePath()));
}

TEST_F(Sockets, ClientsThatLeaveMidRequestOrMidStreamCrashNothing) {
    // Shared with the archive maker, whose coroutine may outlive the request.
    auto made = std::make_shared<QString>();
    auto slow = std::make_shared<bool>(false);
    const QString folder = archiveRoot.path();
    // Everything is captured by value. Captures live in the lambda object and not in the coroutine
    // frame, so the archiver must stay alive across the co_await below.
    server->setMigrationArchiver([made, slow, folder]() -> QCoro::Task<QString> {
        if (*slow) {
            // In slow mode the archive appears after 300 ms, while the client leaves after about
            // 50 ms, well before there is anything to send.
            QTimer timer;
            timer.start(300);
            co_await timer;
        }
        QDir(folder).mkpath(QStringLiteral("m"));
        const QString path = QDir(folder).filePath(QStringLiteral("m/1700000000001"));
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        // 64 << 20 is 67108864 bytes, far more than the client waits for, so the stream is still
        // under way when it leaves.
        file.write(QByteArray(64 << 20, 'z'));
        *made = path;
        co_return path;
    });
    // Refers to the same string that the coroutine fills, so each new archive path shows up here.
    QString &archive = *made;
    const QByteArray request = "POST /data/migrate HTTP/1.1\r\nHost: 127.0.0.1\r\nauth_code: " + kCode +
                               "\r\nContent-Length: 0\r\n\r\n";
    // Mid-stream: read a little of the archive, then go away.
    {
        QTcpSocket raw;
        raw.connectToHost(QHostAddress::LocalHost, server->boundPort());
        ASSERT_TRUE(raw.waitForConnected(3000));
        raw.write(request);
        // Nothing is read out, so the bytes pile up in the socket. Just over 100000 of them prove
        // that the stream has begun.
        ASSERT_TRUE(waitUntil([&] { return raw.bytesAvailable() > 100000; }));
        raw.abort();
    }
    // The path must be checked for being non-empty first: an empty name does not exist either, and
    // the wait would end before any archive was made.
    EXPECT_TRUE(waitUntil([&] { return !archive.isEmpty() && !QFile::exists(archive); }));
    // While the archive is still being made.
    *slow = true;
    // Forgets the first path; otherwise the wait below would be satisfied at once by the archive
    // already deleted.
    archive.clear();
    {
        QTcpSocket raw;
        raw.connectToHost(QHostAddress::LocalHost, server->boundPort());
        ASSERT_TRUE(raw.waitForConnected(3000));
        raw.write(request);
        // A condition that never holds makes this a 50 ms pause that keeps events running, so the
        // request can reach the server before the abort.
        waitUntil([] { return false; }, 50);
        raw.abort();
    }
    // The archive is still finished after its client has gone, and must be deleted although nobody
    // received it.
    EXPECT_TRUE(waitUntil([&] { return !archive.isEmpty() && !QFile::exists(archive); }));
    // Half a body, then gone.
    {
        QTcpSocket raw;
        raw.connectToHost(QHostAddress::LocalHost, server->boundPort());
        ASSERT_TRUE(raw.waitForConnected(3000));
        // The header promises 1000 bytes and only 3 follow, so the server is left waiting for 997
        // when the connection drops.
        raw.write("POST /api/n1/note/put HTTP/1.1\r\nHost: x\r\nContent-Length: 1000\r\n\r\nabc");
        waitUntil([] { return false; }, 50);
        raw.abort();
    }
    waitUntil([] { return false; }, 100);
    // After all three broken connections the server must still answer, and none of them may count
    // as a server event.
    EXPECT_EQ(post(QStringLiteral("/info"), {}).body, "note 1.0");
    EXPECT_TRUE(events.isEmpty());
}

// HTTP/1.1 keeps a connection open unless told otherwise, so neither request needs a Connection
// header.
TEST_F(Sockets, KeepAliveConnectionsServeRequestsInOrder) {
    QTcpSocket raw;
    raw.connectToHost(QHostAddress::LocalHost, server->boundPort());
    ASSERT_TRUE(raw.waitForConnected(3000));
    // Two requests in one write: answered one after the other on the same connection.
    raw.write("POST /info HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n"
              "GET /style.css HTTP/1.1\r\nHost: x\r\n\r\n");
    QByteArray seen;
    ASSERT_TRUE(waitUntil([&] {
        // readAll() empties the socket, so the pieces are gathered across polls; a reply may
        // arrive in several parts.
        seen += raw.readAll();
        return seen.contains("body{}");
    }));
    EXPECT_TRUE(seen.startsWith("HTTP/1.1 200 OK\r\n"));
    // "body{}" comes from the second request, so finding "note 1.0" before it shows that the
    // replies kept the order of the requests.
    EXPECT_LT(seen.indexOf("note 1.0"), seen.indexOf("body{}"));
}

} // namespace
