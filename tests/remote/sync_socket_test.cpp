// The sync socket of remote mode against a WebSocket peer on loopback, with short delays.

#include "remote/remote_test_support.h"

#include "data/app_exception.h"
#include "data/cipher.h"
#include "data/data_cache.h"
#include "data/run_detached.h"
#include "service/sync_socket.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace brevane {
namespace {

using test::FakeSyncPeer;
using test::pumpFor;
using test::waitUntil;

// Three delays in milliseconds, the last being the reconnect delay. The pumpFor waits below are
// sized against them: 400 covers six periods of 60 and 300 covers five, so changing a value here
// means rechecking those waits and the lower bound on pings.
const SyncTimings kFast{60, 60, 60};

// Counts what a socket reports. The callbacks capture this, so a Recorder must stay where it is
// and outlive its socket; the tests get that by declaring it before the socket, as locals are
// destroyed in reverse order.
struct Recorder {
    QStringList messages;
    int errors = 0;
    int opens = 0;

    SyncSocket::Callbacks callbacks() {
        // The error text is checked inside the callback, so the tests below need to look at the
        // count alone.
        return {[this](const QString &text) {
                    EXPECT_EQ(text, "error");
                    ++errors;
                },
                [this](const QString &m) { messages << m; }, [this] { ++opens; }};
    }
};

QUrl peerUrl(quint16 port) { return syncSocketAddress(QStringLiteral("http://127.0.0.1:") + QString::number(port), "c0de"); }

TEST(SyncSocketAddress, WsSchemeSameHostAndPortPathAndCode) {
    EXPECT_EQ(syncSocketAddress("http://127.0.0.1:7760", "e10adc3949ba59abbe56e057f20f883e").toString(),
              "ws://127.0.0.1:7760/ws?auth_code=e10adc3949ba59abbe56e057f20f883e");
    // An IPv6 host keeps its brackets, and an empty code still leaves the auth_code key in the
    // query.
    EXPECT_EQ(syncSocketAddress("http://[::1]:8080", "").toString(), "ws://[::1]:8080/ws?auth_code=");
    EXPECT_EQ(syncSocketAddress("http://notes.example", "x").toString(), "ws://notes.example/ws?auth_code=x");
    // https turns into wss just as http turns into ws, with the port unchanged.
    EXPECT_EQ(syncSocketAddress("https://127.0.0.1:18561", "x").toString(), "wss://127.0.0.1:18561/ws?auth_code=x");
}

TEST(SyncSocket, OpensKeepsAliveAndPassesEverythingButPong) {
    FakeSyncPeer peer;
    Recorder record;
    SyncSocket socket([&] { return peerUrl(peer.port()); }, record.callbacks(), kFast);
    socket.start();
    // Both sides are awaited, since client and peer learn of the finished handshake at different
    // moments.
    ASSERT_TRUE(waitUntil([&] { return record.opens == 1 && peer.connections == 1; }));
    EXPECT_EQ(peer.lastRequestUrl.query(), "auth_code=c0de");
    peer.sendToAll("commit-text");
    ASSERT_TRUE(waitUntil([&] { return !record.messages.isEmpty(); }));
    // Quiet for several keep-alive periods: PINGs go out, PONGs come back, nothing fails.
    pumpFor(400);
    EXPECT_EQ(record.messages, QStringList{"commit-text"}) << "the PONGs never reach onMessage";
    // 400 ms hold six periods of 60 ms; asking for three leaves room for a slow machine.
    EXPECT_GE(peer.pings, 3);
    EXPECT_EQ(record.errors, 0);
    EXPECT_EQ(socket.attempts(), 1);
    EXPECT_TRUE(socket.isOpen());
}

TEST(SyncSocket, FailuresReportOnceEachAndReconnect) {
    struct Case {
        const char *label;
        bool silentPeer;  // connected but never answering
        bool dropPeer;    // the connection is cut once open
        bool noPeer;      // nothing listens
    };
    const Case cases[] = {
        {"silent peer", true, false, false},
        {"dropped connection", false, true, false},
        {"unreachable", false, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        FakeSyncPeer peer;
        peer.silent = c.silentPeer;
        // With noPeer the fake peer still runs, but the socket is pointed at a port where nothing
        // listens. peer.connections then says nothing about the row and is not checked for it.
        const quint16 port = c.noPeer ? test::closedPort() : peer.port();
        Recorder record;
        SyncSocket socket([&] { return peerUrl(port); }, record.callbacks(), kFast);
        socket.start();
        if (c.dropPeer) {
            ASSERT_TRUE(waitUntil([&] { return record.opens == 1; }));
            peer.dropAll();
        }
        // A dropped connection comes back on the next attempt; the others keep failing.
        const int wanted = c.dropPeer ? 2 : 3;
        ASSERT_TRUE(waitUntil([&] { return socket.attempts() >= wanted; }, 5000));
        if (c.dropPeer) {
            ASSERT_TRUE(waitUntil([&] { return record.opens == 2; }));
        }
        // Each failed attempt: one error, then one new attempt.
        EXPECT_GE(record.errors, socket.attempts() - 1);
        // The newest attempt may or may not have failed yet: with attempts at 3, errors is 2 while
        // it is pending and 3 once it is reported.
        EXPECT_LE(record.errors, socket.attempts());
        if (!c.noPeer) {
            EXPECT_GE(peer.connections, 2);
        }

        socket.close();
        // The counts are taken after close and before the peer cuts its connections, so a report
        // or attempt caused by that cut shows up as a difference.
        const int attempts = socket.attempts();
        const int errors = record.errors;
        peer.dropAll();
        pumpFor(300); // several reconnect delays: an attempt would have been made
        EXPECT_EQ(socket.attempts(), attempts) << "no attempt after close";
        EXPECT_EQ(record.errors, errors) << "no error after close";
    }
}

TEST(SyncSocket, ASilentServerIsNoticedAfterKeepAliveAndAnswerWait) {
    FakeSyncPeer peer;
    Recorder record;
    // Long reconnect delay: only the first failure is timed.
    SyncSocket socket([&] { return peerUrl(peer.port()); }, record.callbacks(), {100, 100, 10'000});
    socket.start();
    ASSERT_TRUE(waitUntil([&] { return record.opens == 1 && record.messages.isEmpty() && peer.connections == 1; }));
    // The peer turns silent after the socket has opened, so it is the unanswered PING that gives
    // it away and not a failed connect.
    peer.silent = true;
    QElapsedTimer silence;
    silence.start();
    // Noticed after one keep-alive period and one answer wait, long before the reconnect delay.
    ASSERT_TRUE(waitUntil([&] { return record.errors == 1; }, 2000));
    // The expected time is 100 + 100 = 200 ms. The bound is lower because the keep-alive period
    // may have started shortly before this clock did.
    EXPECT_GE(silence.elapsed(), 150);
    EXPECT_EQ(peer.pings, 1);
    pumpFor(300); // three more keep-alive periods: no second error and no new attempt
    EXPECT_EQ(record.errors, 1);
    EXPECT_EQ(socket.attempts(), 1) << "the next attempt waits for the reconnect delay";
}

TEST(SyncConnector, PushedCommitsDecodeAndABadMessageLeavesTheSocketOpen) {
    FakeSyncPeer peer;
    const QString base = QStringLiteral("http://127.0.0.1:") + QString::number(peer.port());
    QList<StoreCommit> commits;
    int errors = 0;
    int uncaught = 0;
    // Messages that cannot be decoded are expected in this handler, while onError stays at 0 for
    // them.
    setUncaughtErrorHandler([&](std::exception_ptr) { ++uncaught; });
    SyncSocketCallbacks callbacks;
    callbacks.onCommit = [&](const StoreCommit &commit) { commits << commit; };
    callbacks.onError = [&] { ++errors; };
    int opens = 0;
    callbacks.onOpen = [&] { ++opens; };
    // The connector is called in two steps: the code source and the timings first, then the base
    // address and the callbacks. What comes back is the function that closes the socket.
    auto close = syncSocketConnector([] { return QStringLiteral("code"); }, kFast)(base, callbacks);
    ASSERT_TRUE(waitUntil([&] { return opens == 1; }));

    StoreCommit commit;
    commit.commitId = "c2";
    commit.lastCommitId = "c1";
    commit.nodeId = "n";
    commit.name = "note";
    commit.action = "delete";
    commit.params = QJsonValue("abc");
    // Both bad messages go out before the good one: the first cannot be decoded, the second
    // carries a JSON array where a commit is an object. The commit arriving after them shows that
    // the socket outlived both.
    peer.sendToAll("not base64 at all");
    peer.sendToAll(encryptPayload(base, "[1,2]"));
    peer.sendToAll(encryptPayload(base, QString::fromUtf8(QJsonDocument(commit.toJson()).toJson())));
    ASSERT_TRUE(waitUntil([&] { return commits.size() == 1; }));
    EXPECT_EQ(uncaught, 2);
    EXPECT_EQ(commits.first().commitId, "c2");
    EXPECT_EQ(commits.first().params, QJsonValue("abc"));
    EXPECT_EQ(errors, 0);

    close();
    peer.dropAll();
    pumpFor(200); // a report of the drop would have arrived by now
    EXPECT_EQ(errors, 0) << "a closed socket reports nothing";
    EXPECT_EQ(peer.connections, 1);
    // The handler captures uncaught by reference, so it is removed before that local goes away.
    setUncaughtErrorHandler({});
}

} // namespace
} // namespace brevane
