// The remote-mode client (callStore, apiRequest) against the real LocalServer on 127.0.0.1: every
// action, the request it sends, AuthError, and replies keyed by the address the client used.
#include "server_fixture.h"

#include "data/addresses.h"
#include "data/api_client.h"
#include "data/app_exception.h"
#include "data/attachment_files.h"
#include "data/cipher.h"
#include "data/json_text.h"
#include "data/local_files.h"
#include "data/records.h"
#include "data/service_locator.h"
#include "service/service_auth.h"
#include "support/await_task.h"
#include "workspace/attachment_service.h"

#include <QJsonArray>
#include <QJsonObject>

using namespace brevane;
using namespace brevane::test;

namespace {

// The title is fixed and not ASCII, so reading it back also checks the text encoding along the
// whole way.
QJsonObject note(const QString &id, const QString &content = QStringLiteral("remote text")) {
    Note n(QStringLiteral("远程"));
    n.id = id;
    n.content = content;
    return noteToJson(n);
}

class RemoteClient : public ServerTest {
protected:
    void SetUp() override {
        // The base class goes first, because base() needs the port of a running server.
        ServerTest::SetUp();
        setBaseAddress(base());
        setCurrentNodeId(QStringLiteral("k3f"));
        client.setAuthCodeProvider([this] { return code; });
    }
    void TearDown() override {
        // The address outlives the fixture, so it is cleared here and the next test does not start
        // out pointing at a stopped server.
        setBaseAddress(QString());
        ServerTest::TearDown();
    }

    // Blocks until the reply is in. An empty result stands both for a reply whose data is null, as
    // after put, and for a refused action, so tests look at the commits or lastCommitId to tell
    // them apart.
    std::optional<QJsonValue> call(const QString &name, const QString &action, const QJsonValue &params = {}) {
        return brevane::test::await(callStore(localHub, client, name, action, params));
    }

    // The folder does not exist and must not appear: an action that ran locally instead of on the
    // server would have to use it.
    StoreHub localHub{QStringLiteral("/nonexistent-local-folder")};
    ApiClient client;
    QString code = QString::fromLatin1(kCode);
};

TEST_F(RemoteClient, EveryActionRunsOnTheServingInstance) {
    ASSERT_TRUE(isRemoteMode());
    QList<StoreCommit> commits;
    QObject::connect(hub.get(), &StoreHub::committed, [&](const StoreCommit &c) { commits.append(c); });

    const QJsonObject record = note("n1", QString(120, QLatin1Char('r')));
    EXPECT_FALSE(call("note", "put", record).has_value()); // data null
    ASSERT_EQ(commits.size(), 1);
    EXPECT_EQ(commits[0].params.toObject(), record); // the record arrived whole
    EXPECT_TRUE(console.last().endsWith(u"[200] /api/k3f/note/put")) << console.last().toStdString();
    EXPECT_FALSE(call("note", "putMany", QJsonArray{note("n2"), note("n3")})->toArray().isEmpty());

    const auto list = call("note", "load"); // params null
    ASSERT_TRUE(list.has_value());
    // One note from put and two from putMany.
    ASSERT_EQ(list->toArray().size(), 3);
    const auto whole = call("note", "get", "n1"); // params a key text
    ASSERT_TRUE(whole.has_value());
    EXPECT_EQ(whole->toObject().value("content").toString().size(), 120);
    EXPECT_EQ(whole->toObject().value("title").toString(), QStringLiteral("远程"));
    EXPECT_FALSE(call("note", "get", "missing").has_value());

    // n1 goes first, then n2 through the list form, which leaves n3 alone.
    call("note", "delete", "n1");
    call("note", "deleteMany", QJsonArray{"n2"});
    EXPECT_EQ(call("note", "load")->toArray().size(), 1);
    call("note", "clear");
    EXPECT_TRUE(call("note", "load")->toArray().isEmpty());

    const auto stat = call("category", "stat");
    ASSERT_TRUE(stat.has_value());
    // The last commit id belongs to the hub and not to one store: nothing was written to category,
    // yet its stat reports the id left by the note actions.
    EXPECT_EQ(StoreStat::fromJson(stat->toObject()).lastCommitId, hub->lastCommitId());
    // put, putMany, delete, deleteMany and clear make one commit each, however many records they
    // touch; load, get and stat make none.
    ASSERT_EQ(commits.size(), 5);
    for (const StoreCommit &c : commits)
        EXPECT_EQ(c.nodeId, "k3f"); // the caller's node id travels in the path
    EXPECT_FALSE(QFile::exists(QStringLiteral("/nonexistent-local-folder")));
    // Bad calls yield no value and store nothing.
    const QString before = hub->lastCommitId();
    EXPECT_FALSE(call("note", "nonsense").has_value());
    EXPECT_FALSE(call("bogus", "put", note("n9")).has_value());
    // A stored change would have moved the id, so an equal id shows that neither the unknown
    // action nor the unknown store left a trace.
    EXPECT_EQ(hub->lastCommitId(), before);
}

TEST_F(RemoteClient, AWrongCodeRaisesAuthErrorAndStoresNothing) {
    // The right code in upper case, no code, and one of the wrong length. The first matters
    // because hex digits are often compared without regard to case; here case counts.
    for (const QString &wrong : {QString::fromLatin1(kCode).toUpper(), QString(), QStringLiteral("x")}) {
        code = wrong;
        try {
            call("note", "put", note("n1"));
            // ADD_FAILURE records the failure without throwing, so the handler below does not
            // swallow it and the remaining codes are still tried.
            ADD_FAILURE() << "no AuthError for " << wrong.toStdString();
        } catch (const AppException &error) {
            EXPECT_TRUE(error.isAuthError());
            // The kind of error travels in isAuthError() alone; the text stays empty.
            EXPECT_EQ(error.message(), "");
        }
    }
    // The hub starts without a commit, so an empty id covers all three attempts.
    EXPECT_TRUE(hub->lastCommitId().isEmpty());
}

// The same reply under two addresses of one server: each client decrypts its own, and they differ.
TEST_F(RemoteClient, RepliesAreKeyedByTheAddressTheClientUsed) {
    // Both addresses reach the same listener. The server takes its key from the Host header, so it
    // follows the name the client used and not the address it is bound to.
    const QString viaIp = base();
    const QString viaName = QStringLiteral("http://localhost:%1").arg(server->boundPort());
    QStringList bodies;
    for (const QString &address : {viaIp, viaName}) {
        setBaseAddress(address);
        ApiRequestOptions options;
        options.data = QJsonValue(QString::fromLatin1(kCode));
        // Plain hands over the body still encrypted, so the test can decrypt it itself under a
        // chosen address.
        options.kind = ReplyKind::Plain;
        const ApiReply reply = brevane::test::await(client.apiRequest(QStringLiteral("/auth"), options));
        bodies << reply.text();
        // The envelope's keys in the order success, message, data.
        EXPECT_EQ(decryptPayload(address, reply.text()), QStringLiteral(R"({"success":true,"message":"success","data":true})"));
    }
    // Both bodies decrypted to the same text, so the difference comes from the encryption.
    EXPECT_NE(bodies[0], bodies[1]);
}

// The attachment client's chunked upload, download and removal, through the real routes.
TEST_F(RemoteClient, AttachmentsTravelThroughTheServer) {
    auto api = std::make_shared<ApiClient>();
    api->setAuthCodeProvider([this] { return code; });
    // AttachmentService is given no client here; it finds the registered one.
    registerService<ApiClient>(api);
    AttachmentService attachments;
    QTemporaryDir downloads;
    attachments.setDownloadsFolder(downloads.path());
    // Two and a half chunks: three upload requests with index 0, 1, 2.
    QByteArray bytes(kStreamChunkBytes * 5 / 2, Qt::Uninitialized);
    // The pattern repeats every 251 bytes (i = 0, 1, 2 give 0, 7, 14), so a chunk written at a
    // wrong offset changes the content unless it is off by a multiple of 251.
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i * 7 % 251);
    // A space, a '#' and non-ASCII letters: unescaped in a URL, the '#' would start the fragment
    // and cut the name short.
    const QString name = QStringLiteral("报告 #1.bin");
    QTemporaryDir picked;
    const QString source = QDir(picked.path()).filePath(name);
    QFile file(source);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    // Closing flushes the bytes, so the entry built from the path sees the whole file.
    file.close();
    FileEntry entry = fileEntryFromPath(source); // read in chunks, as a picked file is
    brevane::test::await(attachments.uploadAttachment(QStringLiteral("n1"), entry));
    QFile stored(dataPath(QStringLiteral("uploads/n1/") + name));
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    EXPECT_EQ(stored.readAll(), bytes);
    EXPECT_EQ(console.filter(QStringLiteral("[200] /file/upload")).size(), 3);

    EXPECT_EQ(brevane::test::await(attachments.downloadAttachment(name, QStringLiteral("n1"))), name);
    QFile downloaded(QDir(downloads.path()).filePath(name));
    ASSERT_TRUE(downloaded.open(QIODevice::ReadOnly));
    EXPECT_EQ(downloaded.readAll(), bytes);

    // A wrong code: AuthError, nothing written, nothing removed.
    code = QStringLiteral("wrong");
    FileEntry other{QStringLiteral("b.txt"), "b", 1, {}, {}};
    try {
        brevane::test::await(attachments.uploadAttachment(QStringLiteral("n1"), other));
        ADD_FAILURE() << "no AuthError";
    } catch (const AppException &error) {
        EXPECT_TRUE(error.isAuthError());
    }
    EXPECT_THROW(brevane::test::await(attachments.removeAttachment(name, QStringLiteral("n1"))), AppException);
    // The exact listing settles both refusals: b.txt did not come in, and the first upload is
    // still there.
    EXPECT_EQ(dataFiles(), (QStringList{QStringLiteral("uploads"), QStringLiteral("uploads/n1"),
                                        QStringLiteral("uploads/n1/") + name}));

    code = QString::fromLatin1(kCode);
    brevane::test::await(attachments.removeAttachment(name, QStringLiteral("n1")));
    EXPECT_FALSE(stored.exists());
    // The client's provider captures this fixture, so the client leaves the registry before the
    // fixture is destroyed.
    registerService<ApiClient>(nullptr);
}

// The code check over heads as the server parses them.
TEST(ServiceAuth, CheckAuthCodeTable) {
    struct Case {
        const char *password;
        const char *head; // request line and headers
        bool pass;
    };
    // With an empty password every request passes, even with a wrong header. Otherwise GET is
    // judged by the query alone and POST by the header alone, so the right code in the other place
    // fails, and PUT fails with both. The header's name ignores case, its value does not; a code
    // two characters short fails too.
    const Case cases[] = {
        {"", "POST /x HTTP/1.1", true},
        {"", "PUT /x HTTP/1.1", true},
        {"", "POST /x HTTP/1.1\r\nauth_code: wrong", true},
        {"123456", "POST /x HTTP/1.1\r\nauth_code: e10adc3949ba59abbe56e057f20f883e", true},
        {"123456", "POST /x HTTP/1.1\r\nAUTH_CODE: e10adc3949ba59abbe56e057f20f883e", true},
        {"123456", "POST /x HTTP/1.1\r\nauth_code: E10ADC3949BA59ABBE56E057F20F883E", false},
        {"123456", "POST /x HTTP/1.1\r\nauth_code: e10adc3949ba59abbe56e057f20f883", false},
        {"123456", "POST /x HTTP/1.1", false},
        {"123456", "POST /x?auth_code=e10adc3949ba59abbe56e057f20f883e HTTP/1.1", false},
        {"123456", "GET /x?auth_code=e10adc3949ba59abbe56e057f20f883e HTTP/1.1", true},
        {"123456", "GET /x HTTP/1.1\r\nauth_code: e10adc3949ba59abbe56e057f20f883e", false},
        {"123456", "PUT /x?auth_code=e10adc3949ba59abbe56e057f20f883e HTTP/1.1\r\nauth_code: "
                   "e10adc3949ba59abbe56e057f20f883e",
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.password) + " | " + c.head);
        HttpHead head;
        // The table's heads end without a line break; the added Host line and blank line complete
        // them. Going through the real parser means names and query are split as they are for a
        // live request.
        ASSERT_EQ(parseHttpHead(QByteArray(c.head) + "\r\nHost: a\r\n\r\n", 4096, head), HeadParse::Complete);
        HttpRequest request;
        request.method = head.method;
        request.path = head.path;
        request.query = QUrlQuery(QString::fromLatin1(head.query));
        request.headers = head.headers;
        EXPECT_EQ(checkAuthCode(request, QLatin1String(c.password)), c.pass);
    }
}

// Scheme, host and port form the key text; path and query drop out, IPv6 brackets stay, and a port
// that was not given is not added. Client and server must arrive at the same text, one from the
// URL and the other from the request, or replies do not decrypt.
TEST(ServiceAuth, KeyTextIsTheOrigin) {
    EXPECT_EQ(requestKeyText(QUrl("http://[fe80::1]:7760/ws?auth_code=x")), "http://[fe80::1]:7760");
    EXPECT_EQ(requestKeyText(QUrl("http://192.168.1.5:7760/api/a/note/load")), "http://192.168.1.5:7760");
    EXPECT_EQ(requestKeyText(QUrl("http://example.com/")), "http://example.com");
    HttpRequest request;
    request.headers.append(qMakePair(QByteArray("host"), QByteArray("[::1]:7760")));
    EXPECT_EQ(requestKeyText(request), "http://[::1]:7760");
    request.headers.clear(); // no Host: the address the request reached
    request.localAddress = QHostAddress(QStringLiteral("::1"));
    request.localPort = 7760;
    // The bare address ::1 gains its brackets here, which gives the same text as the Host header
    // did.
    EXPECT_EQ(requestKeyText(request), "http://[::1]:7760");
}

// The digest is lower-case hex, two digits for each of its 16 bytes, whatever the input's length
// or script.
TEST(ServiceAuth, Md5HexAndConstantTimeCompare) {
    EXPECT_EQ(md5Hex("123456"), "e10adc3949ba59abbe56e057f20f883e");
    EXPECT_EQ(md5Hex(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(md5Hex(QStringLiteral("密码").toUtf8()).size(), 32);
    EXPECT_TRUE(constantTimeEquals("abc", "abc"));
    EXPECT_FALSE(constantTimeEquals("abc", "abd"));
    // A common prefix is not enough: different lengths are unequal, also when one side is empty.
    EXPECT_FALSE(constantTimeEquals("abc", "ab"));
    EXPECT_FALSE(constantTimeEquals("", "a"));
}

} // namespace
