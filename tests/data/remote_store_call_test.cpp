/*
 * Drives the client side of remote store calls over real HTTP on the loopback interface.
 * StoreServer answers in the same process from its own StoreHub, or misbehaves when its mode says
 * so. The fixture points the base address at that server, and callStore sends its request there
 * with the auth code from the provider. Failures are followed on two levels: apiRequest throws
 * AppException, while callStore turns a failure into an empty optional. The base address is shared
 * by the whole process, so the tests that set it clear it again.
 */
#include "data/addresses.h"
#include "data/api_client.h"
#include "data/app_exception.h"
#include "data/json_text.h"
#include "data/records.h"
#include "data/store_hub.h"
#include "support/qhttp_fakes.h"
#include "store_fixture.h"

#include <QElapsedTimer>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpSocket>

#include <QCoro/QCoroNetworkReply>
#include <QCoro/QCoroTask>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace brevane;
using brevane::test::StoreFolder;

namespace {

const QString kPassword = QStringLiteral("123456");
// Must stay the code that checkAuthCode accepts for kPassword, because the server checks one
// against the other.
const QString kCode = QStringLiteral("e10adc3949ba59abbe56e057f20f883e");

QJsonObject note(const QString &id, const QString &content = QStringLiteral("remote text")) {
    Note n(QStringLiteral("远程"));
    n.id = id;
    n.content = content;
    return noteToJson(n);
}

// A store-call peer that can misbehave (garbage replies, status 500), which the real LocalServer
// never does; the wire itself is tested against LocalServer in the service tests.
class StoreServer {
public:
    enum class Mode { Normal, Garbage, Status500 };

    // Each <arg> matches a single path segment, so the store route takes exactly node id, store
    // name and action. A name containing slashes finds no route and gives 404.
    explicit StoreServer(const QString &folder) : hub(folder) {
        server.route(QStringLiteral("/api/<arg>/<arg>/<arg>"), QHttpServerRequest::Method::Post,
                     [this](const QString &nodeId, const QString &name, const QString &action,
                            const QHttpServerRequest &request) { return handle(nodeId, name, action, request); });
        server.route(QStringLiteral("/reply"), [](const QHttpServerRequest &request) {
            return buildReply(request, QJsonArray{"中", 1});
        });
        // Puts the request body between quotes without escaping it, so callers must send text that
        // needs no escapes. A body of 5 comes back as the string "5", not as a number.
        server.route(QStringLiteral("/json"), [](const QHttpServerRequest &request) {
            return QHttpServerResponse(QByteArray("{\"echo\":\"") + request.body() + QByteArray("\"}"));
        });
        // Port 0 lets the system choose a free one. A failed listen leaves 0 in `port`, which
        // SetUp checks.
        port = server.listen(QHostAddress::LocalHost, 0);
    }

    QString address() const { return QStringLiteral("http://127.0.0.1:%1").arg(port); }

    QHttpServerResponse handle(const QString &nodeId, const QString &name, const QString &action,
                               const QHttpServerRequest &request) {
        // The failure modes come before the authorization check, so the client sees them whatever
        // code it sends.
        if (mode == Mode::Garbage)
            return QHttpServerResponse(QByteArray("not an encrypted reply"));
        if (mode == Mode::Status500)
            return QHttpServerResponse(QHttpServerResponse::StatusCode::InternalServerError);
        if (!checkAuthCode(request, password))
            return authErrorReply(request);
        // An unknown action name ends in a bare 500, before the body is decoded.
        const std::optional<DbAction> dbAction = dbActionFromName(action);
        if (!dbAction)
            return QHttpServerResponse(QHttpServerResponse::StatusCode::InternalServerError);
        QJsonValue params;
        try {
            params = readEncryptedJson(request, JsonKind::Any);
        } catch (const AppException &) {
            return QHttpServerResponse(QHttpServerResponse::StatusCode::InternalServerError);
        }
        // This fake's server stack answers synchronously: the test waits for the hub here.
        const ApiResponse r = test::await(hub.executeStoreAction(*dbAction, name, nodeId, params));
        // A refusal by the hub travels inside a regular reply with its success flag and message.
        // That is how the caller learns "unknown store", which a bare status could not tell it.
        return buildReply(request, r.data, r.success, kReplyCustom, r.message);
    }

    // Declared before `server`, so it is destroyed after it and the route handlers do not outlive
    // the hub they use.
    StoreHub hub;
    QHttpServer server;
    quint16 port = 0;
    QString password = kPassword;
    Mode mode = Mode::Normal;
};

class RemoteStoreCallTest : public StoreFolder {
protected:
    void SetUp() override {
        // Must run first, because folder() is passed to the server next.
        StoreFolder::SetUp();
        m_server = std::make_unique<StoreServer>(folder());
        ASSERT_NE(m_server->port, 0);
        setBaseAddress(m_server->address());
        setCurrentNodeId(QStringLiteral("k3f"));
        // The provider reads m_code when it is called, so a test can change the code after SetUp.
        m_client.setAuthCodeProvider([this] { return m_code; });
    }
    void TearDown() override {
        setBaseAddress(QString());
        StoreFolder::TearDown();
    }

    std::optional<QJsonValue> call(const QString &name, const QString &action, const QJsonValue &params = {}) {
        return brevane::test::await(callStore(m_localHub, m_client, name, action, params));
    }

    std::unique_ptr<StoreServer> m_server;
    // Points at a folder that does not exist, so a call wrongly handled locally would not find the
    // remote notes.
    StoreHub m_localHub{QStringLiteral("/nonexistent-local-folder")};
    ApiClient m_client;
    QString m_code = kCode;
};

} // namespace

TEST_F(RemoteStoreCallTest, OtherFailuresYieldNoValue) {
    // A refused action: the result says why, callStore answers nothing.
    const StoreCallResult refused =
        brevane::test::await(callStoreResult(m_localHub, m_client, "bogus", "put", note("n1")));
    EXPECT_FALSE(refused.ok);
    EXPECT_TRUE(refused.error.contains("unknown store")) << refused.error.toStdString();
    EXPECT_FALSE(call("../../x", "put", note("n1")).has_value()); // 404: no such route
    EXPECT_FALSE(call("note", "nonsense").has_value());       // 500 from the server
    // The action and store are valid here, but a number is no note id.
    EXPECT_FALSE(call("note", "get", 3).has_value());

    m_server->mode = StoreServer::Mode::Garbage;
    // The reply arrives with a success status and fails only in decoding, and that must still
    // produce an error text.
    const StoreCallResult garbage = brevane::test::await(callStoreResult(m_localHub, m_client, "note", "load", {}));
    EXPECT_FALSE(garbage.ok);
    EXPECT_FALSE(garbage.error.isEmpty());
    m_server->mode = StoreServer::Mode::Status500;
    EXPECT_FALSE(call("note", "load").has_value());

    // Nothing listening any more.
    const QString address = m_server->address();
    // address() needs the server object, so the address is copied before the server is destroyed
    // and its port closed.
    m_server.reset();
    setBaseAddress(address);
    EXPECT_FALSE(call("note", "load").has_value());
}

TEST_F(RemoteStoreCallTest, ReplyKinds) {
    ApiRequestOptions json;
    json.encrypt = false;
    // Without encryption the value is sent as the plain JSON text 5, which the route wraps in
    // quotes.
    json.data = QJsonValue(5);
    json.kind = ReplyKind::Json;
    const ApiReply parsed = brevane::test::await(m_client.apiRequest(QStringLiteral("/json"), json));
    EXPECT_EQ(parsed.json.toObject().value("echo").toString(), "5");

    ApiRequestOptions bytes;
    bytes.encrypt = false;
    bytes.body = "raw";
    bytes.kind = ReplyKind::Bytes;
    // A path that is a whole address is used as it is.
    const ApiReply raw = brevane::test::await(m_client.apiRequest(m_server->address() + "/json", bytes));
    EXPECT_EQ(raw.body, QByteArray("{\"echo\":\"raw\"}"));

    ApiRequestOptions stream = bytes;
    stream.kind = ReplyKind::Stream;
    const ApiReply streamed = brevane::test::await(m_client.apiRequest(QStringLiteral("/json"), stream));
    ASSERT_TRUE(streamed.stream);
    // A stream reply can be handed over before its body has arrived. Reading without waiting for
    // the end could return just the first part.
    if (!streamed.stream->isFinished())
        brevane::test::await(qCoro(streamed.stream.get()).waitForFinished());
    EXPECT_EQ(streamed.stream->readAll(), QByteArray("{\"echo\":\"raw\"}"));

    // Status outside 200-299 and a body that is not JSON raise errors with a message.
    ApiRequestOptions plain = bytes;
    plain.kind = ReplyKind::Plain;
    try {
        brevane::test::await(m_client.apiRequest(QStringLiteral("/no-such-route"), plain));
        // Reached when nothing was thrown. Without it, a 404 taken for success would pass
        // unnoticed.
        ADD_FAILURE() << "no error for 404";
    } catch (const AppException &error) {
        EXPECT_TRUE(error.message().contains("404")) << error.message().toStdString();
    }
    ApiRequestOptions notJson = bytes;
    notJson.kind = ReplyKind::Json;
    // What buildReply produces on this route is not plain JSON text, so parsing it directly must
    // fail.
    EXPECT_THROW(brevane::test::await(m_client.apiRequest(QStringLiteral("/reply"), notJson)), AppException);
}

// A reply too large to decode on the event loop (a long note) is decoded beside it and comes back whole.
TEST_F(RemoteStoreCallTest, ALargeReplyIsDecodedWhole) {
    // 409600 characters of three UTF-8 bytes each, about 1.2 MB before encoding.
    const QString content = QString(400 * 1024, QChar(u'长'));
    ASSERT_TRUE(brevane::test::await(callStoreResult(m_localHub, m_client, "note", "put", note("big", content))).ok);
    const std::optional<QJsonValue> fetched = call("note", "get", QStringLiteral("big"));
    ASSERT_TRUE(fetched.has_value());
    // Compares inside EXPECT_TRUE so that a failure does not print both long strings.
    EXPECT_TRUE(fetched->toObject().value("content").toString() == content);
}

TEST(AuthorizedUrl, EncodesEachPart) {
    setBaseAddress(QStringLiteral("http://192.168.1.5:7760"));
    EXPECT_EQ(authorizedUrl({"uploads", "Ab3x9", "a.png"}, kCode),
              "http://192.168.1.5:7760/uploads/Ab3x9/a.png?auth_code=" + kCode);
    // Each part stays one path segment: the slash in "../x" becomes %2F, so the part cannot climb
    // to another folder. Unescaped, # would begin the fragment and ? the query.
    EXPECT_EQ(authorizedUrl({"uploads", "id", QStringLiteral("我的 #1?.png"), "../x"}, "c"),
              "http://192.168.1.5:7760/uploads/id/%E6%88%91%E7%9A%84%20%231%3F.png/..%2Fx?auth_code=c");
    setBaseAddress(QString());
}

TEST(ApiRequest, ConnectTimeoutEndsTheCall) {
    // A listening socket whose accept queue is full: the kernel drops further SYNs, so connecting hangs.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    // Zero-initialized, so the port is 0 and bind picks a free one. getsockname then reads back
    // which one it was.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(fd, 0), 0);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len);
    const quint16 port = ntohs(addr.sin_port);
    std::vector<std::unique_ptr<QTcpSocket>> fillers;
    // Nothing accepts these connections, so they stay in the queue of the smallest backlog. The
    // later ones are expected to hang, which is why the result of the 300 ms wait is ignored. The
    // sockets must live until the end of the test to keep the queue full.
    for (int i = 0; i < 3; ++i) {
        fillers.push_back(std::make_unique<QTcpSocket>());
        fillers.back()->connectToHost(QHostAddress::LocalHost, port);
        fillers.back()->waitForConnected(300);
    }

    setBaseAddress(QStringLiteral("http://127.0.0.1:%1").arg(port));
    ApiClient client;
    QElapsedTimer clock;
    clock.start();
    try {
        brevane::test::await(client.apiRequest(QStringLiteral("/api/n/note/load")));
        ADD_FAILURE() << "the request completed";
    } catch (const AppException &error) {
        EXPECT_TRUE(error.message().contains("time-out")) << error.message().toStdString();
    }
    // The lower bound shows that the call really waited instead of being refused at once. The 100
    // ms allow for timer inaccuracy.
    EXPECT_GE(clock.elapsed(), kConnectTimeoutMs - 100);
    StoreHub hub(QStringLiteral("/nonexistent"));
    // The same time-out that apiRequest throws comes out of callStore as no value. This call waits
    // for its own time-out again.
    EXPECT_FALSE(brevane::test::await(callStore(hub, client, "note", "load", {})).has_value());
    ::close(fd);
    setBaseAddress(QString());
}
