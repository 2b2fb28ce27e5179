// Routes, auth, the web client, data files, CORS and the request log of the local server.
#include "server_fixture.h"

#include "data/cipher.h"
#include "data/document_store.h"
#include "data/json_text.h"
#include "data/records.h"
#include "data/translations.h"
#include "service/service_auth.h"

#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkReply>
#include <QRegularExpression>

#include <sqlite3.h>

using namespace brevane;
using namespace brevane::test;

namespace {

using Routes = ServerTest;

// Every POST route that checks the code, with a right, a wrong and a missing code.
TEST_F(Routes, EveryGuardedRouteAnswersAuthErrorWithoutTheRightCode) {
    // Without an archiver "/data/migrate" has nothing to send, so even the right code ends in a
    // 500 there. That puts it in the same branch as the two file routes below.
    server->setMigrationArchiver({});
    struct Case {
        QString path;
        QByteArray code;
        bool passes;
    };
    const QStringList paths = {QStringLiteral("/file/upload"), QStringLiteral("/data/migrate"),
                               QStringLiteral("/file/remove"), QStringLiteral("/api/n1/note/load")};
    for (const QString &path : paths) {
        // Four codes for each of the four paths make sixteen requests. The upper-case variant
        // shows that the code is compared case-sensitively; it is a wrong code only as long as
        // kCode holds at least one letter.
        for (const Case &c : {Case{path, kCode, true}, Case{path, "e10adc3949ba59abbe56e057f20f883f", false},
                              Case{path, QByteArray(kCode).toUpper(), false}, Case{path, {}, false}}) {
            // A sealed null is a valid body for "load", which takes no parameters, so a failure on
            // that route can only come from the code.
            const HttpResult result = post(c.path, sealed(QJsonValue()), c.code);
            SCOPED_TRACE((c.path + u' ' + QString::fromLatin1(c.code)).toStdString());
            if (c.passes) {
                // Past the check: the store call succeeds, the others fail on their body (500).
                if (path.startsWith(u"/api"))
                    EXPECT_TRUE(opened(result).success);
                else
                    EXPECT_EQ(result.status, 500);
            } else {
                // A refused POST is still HTTP 200. The refusal sits in the sealed reply, so a
                // client has to open the body and cannot go by the status.
                EXPECT_EQ(result.status, 200);
                const ApiResponse reply = opened(result);
                EXPECT_FALSE(reply.success);
                EXPECT_EQ(reply.message, QStringLiteral("AuthError"));
                EXPECT_EQ(reply.data, QJsonValue(false));
            }
        }
    }
    // "/info" and "/auth" need no code.
    EXPECT_EQ(post(QStringLiteral("/info"), {}, {}).body, "note 1.0");
    // "/auth" takes the code as a sealed JSON string in the body, not from the header, and gives
    // its verdict in data as true or false.
    EXPECT_EQ(opened(post(QStringLiteral("/auth"), sealed(QString::fromLatin1(kCode)), {})).data, QJsonValue(true));
    EXPECT_EQ(opened(post(QStringLiteral("/auth"), sealed(QStringLiteral("abc")), {})).data, QJsonValue(false));
}

// An empty password turns the check off for store calls and data files, with a missing code as
// well as a made-up one. "/auth" still compares: it accepts the digest of the empty text and
// refuses kCode, which belongs to the fixture's usual password.
TEST_F(Routes, AnEmptyPasswordLetsEveryCodeAndMethodPass) {
    start(QString());
    EXPECT_TRUE(opened(post(QStringLiteral("/api/n1/note/load"), sealed(QJsonValue()), {})).success);
    EXPECT_TRUE(opened(post(QStringLiteral("/api/n1/note/load"), sealed(QJsonValue()), "nonsense")).success);
    // Only the digest of the empty text logs in.
    EXPECT_EQ(opened(post(QStringLiteral("/auth"), sealed(md5Hex({})), {})).data, QJsonValue(true));
    EXPECT_EQ(opened(post(QStringLiteral("/auth"), sealed(QString::fromLatin1(kCode)), {})).data, QJsonValue(false));
    // The path below the data root is also the URL path. No auth_code query is needed here, unlike
    // in the data file test further down.
    writeDataFile(QStringLiteral("uploads/n1/a.txt"), "A");
    EXPECT_EQ(send("GET", QStringLiteral("/uploads/n1/a.txt")).body, "A");
}

// The steps build on each other: put stores a1 and putMany stores a2, so load finds two; delete
// and deleteMany take one each, so the next load finds none.
TEST_F(Routes, EveryStoreActionRoundTripsEncrypted) {
    Note n(QStringLiteral("标题"));
    n.id = QStringLiteral("a1");
    n.content = QStringLiteral("正文");
    // The JSON is a snapshot, so changing the id afterwards gives a second, separate record with
    // the same title and content.
    const QJsonObject first = noteToJson(n);
    n.id = QStringLiteral("a2");
    const QJsonObject second = noteToJson(n);
    // Parameters differ by action: a whole note for put, an array for the "Many" forms, a bare id
    // string for get and delete, and null where nothing is needed.
    const auto call = [&](const QString &action, const QJsonValue &params) {
        return opened(post(QStringLiteral("/api/n1/note/") + action, sealed(params)));
    };
    EXPECT_TRUE(call(QStringLiteral("put"), first).success);
    EXPECT_TRUE(call(QStringLiteral("putMany"), QJsonArray{second}).success);
    EXPECT_EQ(call(QStringLiteral("get"), QStringLiteral("a1")).data.toObject().value(u"content").toString(), QStringLiteral("正文"));
    EXPECT_EQ(call(QStringLiteral("load"), QJsonValue()).data.toArray().size(), 2);
    // The commit id reported over HTTP must equal the one the hub holds in this process, after the
    // two writes above.
    EXPECT_EQ(call(QStringLiteral("stat"), QJsonValue()).data.toObject().value(u"lastCommitId").toString(), hub->lastCommitId());
    EXPECT_TRUE(call(QStringLiteral("delete"), QStringLiteral("a1")).success);
    EXPECT_TRUE(call(QStringLiteral("deleteMany"), QJsonArray{QStringLiteral("a2")}).success);
    EXPECT_EQ(call(QStringLiteral("load"), QJsonValue()).data.toArray().size(), 0);
    // Both notes are already gone here, so this also shows that clearing an empty store counts as
    // success.
    EXPECT_TRUE(call(QStringLiteral("clear"), QJsonValue()).success);
}

// A store call that waits for a database another connection holds: the server goes on answering
// other requests meanwhile, and the call succeeds once the lock is gone.
TEST_F(Routes, AStoreCallWaitingForALockedDatabaseLeavesTheServerAnswering) {
    Note n(QStringLiteral("标题"));
    // This first put must come before the lock. It gives the later put a stored title to replace,
    // and the open below needs an existing database file because it does not pass
    // SQLITE_OPEN_CREATE.
    ASSERT_TRUE(opened(post(QStringLiteral("/api/n1/note/put"), sealed(noteToJson(n)))).success);
    sqlite3 *lock = nullptr;
    ASSERT_EQ(sqlite3_open_v2(QFile::encodeName(DocumentStore::databaseFile(dataDir.path())).constData(), &lock,
                              SQLITE_OPEN_READWRITE, nullptr),
              SQLITE_OK);
    // BEGIN EXCLUSIVE takes the lock at once, whereas a plain BEGIN would wait for the first
    // statement that touches the database. From here on the store cannot write until the COMMIT
    // below.
    ASSERT_EQ(sqlite3_exec(lock, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);

    // Only the title changes and the id stays, so the final get can tell the second put from the
    // first.
    n.title = QStringLiteral("锁住时的修改");
    // The request is built by hand because post() returns a finished result. This put has to stay
    // pending while other requests run.
    QNetworkRequest request(QUrl(base() + QStringLiteral("/api/n1/note/put")));
    request.setRawHeader("auth_code", kCode);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("text/plain"));
    std::unique_ptr<QNetworkReply> put(nam->post(request, sealed(noteToJson(n))));
    // If the waiting put blocked the thread that answers requests, these calls could not come back
    // with their normal reply.
    for (int i = 0; i < 3; ++i) {
        const HttpResult info = post(QStringLiteral("/info"), {});
        EXPECT_EQ(info.status, 200);
        EXPECT_EQ(info.body, "note 1.0");
    }
    // Proves that the three answers really came while the put was open. Had it finished early, the
    // loop above would show nothing.
    EXPECT_FALSE(put->isFinished());

    // Ending the transaction frees the lock. The put then needs no new request and gets a longer
    // wait than usual to finish.
    sqlite3_exec(lock, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close_v2(lock);
    ASSERT_TRUE(waitUntil([&] { return put->isFinished(); }, 10000));
    // The raw reply is copied into an HttpResult so that opened() can decode it like the result of
    // post().
    HttpResult result;
    result.status = put->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    result.body = put->readAll();
    EXPECT_TRUE(opened(result).success);
    // Reads the note back, so the test rests on the stored title and not just on the success flag.
    EXPECT_EQ(opened(post(QStringLiteral("/api/n1/note/get"), sealed(n.id))).data.toObject().value(u"title").toString(),
              n.title);
}

// Bad bodies, names and actions: 500, nothing stored, the log line says why without the body.
TEST_F(Routes, BadStoreCallsFailWithoutStoring) {
    // In order: text that is not base64; a payload sealed for another address, which shows that
    // the address takes part in the encryption; a payload that decrypts but is not JSON; an
    // unknown action; a node id with encoded parent folders; and an unknown store name.
    const QList<QPair<QString, QByteArray>> cases = {
        {QStringLiteral("/api/n1/note/put"), "not base64 !!"},
        {QStringLiteral("/api/n1/note/put"), encryptPayload(QStringLiteral("http://other:1"), u"{}"_qs).toLatin1()},
        {QStringLiteral("/api/n1/note/put"), encryptPayload(base(), QStringLiteral("{oops")).toLatin1()},
        {QStringLiteral("/api/n1/note/explode"), sealed(QJsonValue())},
        {QStringLiteral("/api/n1/..%2F..%2Fx/load"), sealed(QJsonValue())},
        {QStringLiteral("/api/n1/notes/load"), sealed(QJsonValue())},
    };
    const QStringList before = dataFiles();
    for (const auto &[path, body] : cases) {
        // Cleared for each case so that a size of one below means exactly one line for this
        // request.
        console.clear();
        const HttpResult result = post(path, body);
        EXPECT_EQ(result.status, 500) << path.toStdString();
        EXPECT_EQ(result.body, "Internal Server Error");
        EXPECT_FALSE(result.headers.contains("access-control-allow-origin"));
        ASSERT_EQ(console.size(), 1);
        EXPECT_TRUE(console.first().startsWith(u"[ERROR] ")) << console.first().toStdString();
        // The code travels in the request header and must not turn up in the log line either.
        EXPECT_FALSE(console.first().contains(QString::fromLatin1(kCode)));
    }
    EXPECT_EQ(dataFiles(), before);
    EXPECT_TRUE(events.isEmpty()) << "request failures are no server failures";
}

TEST_F(Routes, WebClientFilesWithEtagCharsetAndFallbacks) {
    struct Case {
        QString path;
        int status;
        QByteArray body;
        QByteArray type;
    };
    // A path ending in a slash yields that folder's index page, and an unknown extension falls
    // back to HTML. Text types get a charset and the PNG does not. "/info" exists for POST only,
    // so a GET looks for a file and finds none. Encoded parent folders end in the same 404 as a
    // missing file. The type column is not checked for 404 rows.
    const QList<Case> cases = {
        {QStringLiteral("/"), 200, "<h1>web</h1>", "text/html;charset=UTF-8"},
        {QStringLiteral("/sub/"), 200, "<h1>sub</h1>", "text/html;charset=UTF-8"},
        {QStringLiteral("/style.css"), 200, "body{}", "text/css;charset=UTF-8"},
        {QStringLiteral("/data.zzunknown"), 200, "???", "text/html;charset=UTF-8"},
        {QStringLiteral("/assets/assets/images/empty_state.png"), 200, "\x89PNG", "image/png"},
        {QStringLiteral("/info"), 404, "not found", {}},
        {QStringLiteral("/..%2Fsecret.txt"), 404, "not found", {}},
        {QStringLiteral("/sub/..%2F..%2Fsecret.txt"), 404, "not found", {}},
        {QStringLiteral("/assets/assets/..%2Fsecret.txt"), 404, "not found", {}},
        {QStringLiteral("/missing.html"), 404, "not found", {}},
    };
    for (const Case &c : cases) {
        const HttpResult result = send("GET", c.path);
        SCOPED_TRACE(c.path.toStdString());
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.body, c.body);
        // Web client answers carry the CORS header even when they are 404s, unlike the 500 answers
        // of the store calls.
        EXPECT_EQ(result.headers.value("access-control-allow-origin"), "*");
        if (c.status == 200) {
            EXPECT_EQ(result.headers.value("content-type"), c.type);
            EXPECT_EQ(result.headers.value("etag"), md5Hex(c.body).toLatin1());
        }
    }
    // The ETag is the bare MD5 hex of the body, without quotes, and If-None-Match is compared
    // literally. The bare value therefore gives 304 with no body, while the same value in quotes
    // gives the full page with 200.
    const QByteArray etag = md5Hex("<h1>web</h1>").toLatin1();
    const HttpResult again = send("GET", QStringLiteral("/"), {}, {{"If-None-Match", etag}});
    EXPECT_EQ(again.status, 304);
    EXPECT_TRUE(again.body.isEmpty());
    EXPECT_EQ(send("GET", QStringLiteral("/"), {}, {{"If-None-Match", "\"" + etag + "\""}}).status, 200);
}

TEST_F(Routes, TheShippedWebPageIsServed) {
    // An empty folder drops the one set by the fixture, so the server falls back to the shipped
    // assets.
    server->setAssetFolder({});
    const HttpResult result = send("GET", QStringLiteral("/"));
    EXPECT_EQ(result.status, 200);
    EXPECT_TRUE(result.body.contains("Brevane互联"));
}

TEST_F(Routes, TheShippedEmptyStatePictureIsServed) {
    server->setAssetFolder({});
    // The URL prefix "/assets/assets" stands for the asset folder, so "/assets/assets/images/x" is
    // read from "images/x" inside it.
    QFile shipped(brevane::assetDir() + QStringLiteral("/images/empty_state.png"));
    ASSERT_TRUE(shipped.open(QIODevice::ReadOnly)) << shipped.fileName().toStdString();
    const QByteArray bytes = shipped.readAll();
    const HttpResult result = send("GET", QStringLiteral("/assets/assets/images/empty_state.png"));
    EXPECT_EQ(result.status, 200);
    EXPECT_EQ(result.headers.value("content-type"), "image/png");
    EXPECT_EQ(result.body, bytes);
    // Comparing bytes alone would also pass for a damaged file; decoding shows that the shipped
    // picture is a valid PNG.
    EXPECT_FALSE(QImage::fromData(result.body, "PNG").isNull());
}

TEST_F(Routes, DataFilesNeedTheCodeAndCarryNoCors) {
    writeDataFile(QStringLiteral("uploads/n1/page.html"), "<script>1</script>");
    const QString path = QStringLiteral("/uploads/n1/page.html");
    // A refused GET looks just like a missing web file, 404 with the CORS header, and not like the
    // sealed "AuthError" of the POST routes.
    const HttpResult refused = send("GET", path + QStringLiteral("?auth_code=wrong"));
    EXPECT_EQ(refused.status, 404);
    EXPECT_EQ(refused.body, "not found");
    EXPECT_EQ(refused.headers.value("access-control-allow-origin"), "*");
    // A code in a header does not count on a GET.
    EXPECT_EQ(send("GET", path, {}, {{"auth_code", kCode}}).status, 404);

    const HttpResult served = send("GET", path + QStringLiteral("?auth_code=") + QString::fromLatin1(kCode));
    EXPECT_EQ(served.status, 200);
    EXPECT_EQ(served.body, "<script>1</script>");
    EXPECT_FALSE(served.headers.contains("access-control-allow-origin"));
    // Stored HTML keeps its own type, here without a charset. "nosniff" stops the browser from
    // guessing another type, and "sandbox" keeps scripts in the stored page from running.
    EXPECT_EQ(served.headers.value("content-type"), "text/html");
    EXPECT_EQ(served.headers.value("x-content-type-options"), "nosniff");
    EXPECT_EQ(served.headers.value("content-security-policy"), "sandbox");
    // With download=true the type becomes a generic one, so that a browser saves the file instead
    // of showing it.
    const HttpResult download =
        send("GET", path + QStringLiteral("?download=true&auth_code=") + QString::fromLatin1(kCode));
    EXPECT_EQ(download.headers.value("content-type"), "application/octet-stream");

    // Nothing outside the data root, no folders.
    const QString code = QStringLiteral("?auth_code=") + QString::fromLatin1(kCode);
    // The code is right in both requests, so the refusal comes from the path: one leaves the data
    // root, the other names a folder.
    EXPECT_EQ(send("GET", QStringLiteral("/uploads/..%2F..%2Fetc%2Fpasswd") + code).body, "not found");
    EXPECT_EQ(send("GET", QStringLiteral("/uploads/n1") + code).body, "not found");
    // This file was requested four times: with a wrong code, with a header code, served, and as a
    // download. Only the first two leave a line.
    EXPECT_TRUE(console.filter(u"/uploads/n1/page.html"_qs).size() == 2) << "only refused files are logged";
}

TEST_F(Routes, OptionsAnswersOkWithCorsAndLeavesActivity) {
    // Taken before the OPTIONS request, which must leave this stamp exactly as it is; a browser's
    // preflight is no sign of use.
    const QDateTime before = server->lastActivity();
    const HttpResult result = send("OPTIONS", QStringLiteral("/api/n1/note/load"));
    EXPECT_EQ(result.status, 200);
    EXPECT_EQ(result.body, "ok");
    EXPECT_EQ(result.headers.value("access-control-allow-origin"), "*");
    EXPECT_EQ(result.headers.value("access-control-allow-headers"), "*");
    EXPECT_EQ(server->lastActivity(), before);
    // Any other request stamps it; unknown routes get 404 "Route not found".
    const HttpResult missing = send("PUT", QStringLiteral("/info"));
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(missing.body, "Route not found");
    EXPECT_GT(server->lastActivity(), before);
}

TEST_F(Routes, OneLogLinePerRequestInTheFixedForm) {
    console.clear();
    // The query is there to be dropped: the logged path must end at "/style.css", which also keeps
    // the auth_code value out of the log.
    send("GET", QStringLiteral("/style.css?auth_code=x&y=1"));
    post(QStringLiteral("/info"), {});
    ASSERT_EQ(console.size(), 2);
    // The fields are the time with microseconds, the duration, the method padded to seven
    // characters, the status and the path.
    const QRegularExpression form(QStringLiteral(
        R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6} ( *\d+:\d\d:\d\d\.\d{6}) (GET    |POST   ) \[200\] (/style\.css|/info)$)"));
    for (const QString &line : console) {
        const auto match = form.match(line);
        ASSERT_TRUE(match.hasMatch()) << line.toStdString();
        // The duration is padded on the left to 15 characters: "0:00:00.001234" has 14, so it gets
        // one extra space in front.
        EXPECT_EQ(match.captured(1).size(), 15);
    }
    EXPECT_TRUE(console[0].endsWith(u"GET     [200] /style.css"));
    EXPECT_TRUE(console[1].endsWith(u"POST    [200] /info"));
}

} // namespace
