// The connect screen: address completion, the history and the "/info" check against loopback peers.

#include "remote/remote_test_support.h"

#include "data/api_client.h"
#include "data/app_info.h"
#include "data/preferences.h"
#include "data/service_locator.h"
#include "service/restart.h"
#include "service/views/connect_screen.h"
#include "ui/kit/theme.h"

#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace brevane {
namespace {

using test::waitUntil;

// Gives each test its own preferences file and freshly registered services, so a stored history
// never carries over from one test to the next.
class ConnectScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A failure here is fatal and keeps the test body from running without a usable folder.
        ASSERT_TRUE(m_dir.isValid());
        setPreferencesFile(m_dir.filePath("prefs.ini"));
        registerService<AppInfo>(std::make_shared<AppInfo>());
        registerService<ApiClient>(std::make_shared<ApiClient>());
        initUiScale();
    }
    void TearDown() override {
        ServiceLocator::instance().clear();
        // The folder is deleted together with the fixture, so the preferences must stop pointing
        // into it first.
        setPreferencesFile({});
    }
    QTemporaryDir m_dir;
};

TEST(RemoteAddress, CompletionAndOrigin) {
    const struct {
        const char *typed, *completed, *origin;
    } cases[] = {
        {"127.0.0.1:7760", "http://127.0.0.1:7760", "http://127.0.0.1:7760"},
        {"http://127.0.0.1:7760/", "http://127.0.0.1:7760", "http://127.0.0.1:7760"},
        {"192.168.1.5:7760//", "http://192.168.1.5:7760/", "http://192.168.1.5:7760"},
        {"https://x", "https://x", "https://x"},
        {"https://127.0.0.1:18561/", "https://127.0.0.1:18561", "https://127.0.0.1:18561"},
        {"HTTP://Notes.Example:80", "http://Notes.Example:80", "http://notes.example:80"},
        {"Https://Notes.Example", "https://Notes.Example", "https://notes.example"},
        {"ftp://x", "http://ftp://x", "http://ftp"}, // refused later: nothing answers there
        {"http://Notes.Example:7760", "http://Notes.Example:7760", "http://notes.example:7760"},
        {"[::1]:7760", "http://[::1]:7760", "http://[::1]:7760"},
        {"bücher.example:7760", "http://bücher.example:7760", "http://xn--bcher-kva.example:7760"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed);
        const QString completed = completeRemoteAddress(QString::fromUtf8(c.typed));
        EXPECT_EQ(completed, QString::fromUtf8(c.completed));
        EXPECT_EQ(remoteOrigin(completed), QString::fromUtf8(c.origin));
    }
}

TEST(RemoteAddress, ParseAppInfo) {
    EXPECT_EQ(parseAppInfo("note 1.0")->majorVersion, "1");
    EXPECT_EQ(parseAppInfo("note 1.5")->appName, "note");
    EXPECT_EQ(parseAppInfo("note 2")->majorVersion, "2");
    // Without a space there is no name and version to separate, so no result comes back.
    EXPECT_FALSE(parseAppInfo("note1.0"));
}

TEST_F(ConnectScreenTest, HistoryKeepsFiveNewestFirstWithRepeats) {
    EXPECT_TRUE(loadHistory().isEmpty());
    QStringList history;
    for (const char *address : {"http://a", "http://b", "http://a", "http://c", "http://d", "http://e"})
        history = addToHistory(history, address);
    const QStringList five{"http://e", "http://d", "http://c", "http://a", "http://b"};
    EXPECT_EQ(history, five);
    EXPECT_EQ(loadHistory(), five);
    // Pins the stored form, a JSON array in a single preference, which existing preference files
    // depend on.
    EXPECT_EQ(readPreference(kHistoryPreference, QString()),
              R"(["http://e","http://d","http://c","http://a","http://b"])");

    history = addToHistory(loadHistory(), "http://c"); // the oldest, "http://b", drops out
    history = removeFromHistory(history, "http://c");  // only the first of two
    const QStringList four{"http://e", "http://d", "http://c", "http://a"};
    EXPECT_EQ(loadHistory(), four);
    // The returned list is ignored because adding and removing also write the preference
    // themselves.
    removeFromHistory(loadHistory(), "http://missing");
    EXPECT_EQ(loadHistory(), four);
}

TEST_F(ConnectScreenTest, InfoCheckTable) {
    test::FakeHttpPeer peer;
    QString answer;
    // The handler holds the variable by reference, so each row sets the peer's next reply without
    // a new route.
    peer.server.route("/info", QHttpServerRequest::Method::Post, [&answer] { return answer; });
    peer.bind();
    const QString closed = QStringLiteral("http://127.0.0.1:") + QString::number(test::closedPort());
    // Only the major version has to match, so 1.5 is accepted and 2.0 is not. A malformed answer
    // gives the same result as no answer. In the fragment row the peer would reply correctly, so
    // the address alone causes the refusal.
    const struct {
        const char *label;
        QString address;
        QString answer;
        RemoteCheck expected;
    } cases[] = {
        {"same name and version", peer.base(), "note 1.0", RemoteCheck::Accepted},
        {"same major version", peer.base(), "note 1.5", RemoteCheck::Accepted},
        {"other major version", peer.base(), "note 2.0", RemoteCheck::VersionMismatch},
        {"other application", peer.base(), "notes 1.0", RemoteCheck::AppMismatch},
        {"answer without a space", peer.base(), "note1.0", RemoteCheck::Unreachable},
        {"nothing listens", closed, "", RemoteCheck::Unreachable},
        {"fragment", peer.base() + "#x", "note 1.0", RemoteCheck::InvalidAddress},
        {"not absolute", "127.0.0.1", "note 1.0", RemoteCheck::InvalidAddress},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        answer = c.answer;
        // Waiting this way keeps the event loop running, which the peer in this process needs in
        // order to answer.
        EXPECT_EQ(QCoro::waitFor(checkRemoteAddressResult(c.address)), c.expected);
    }
}

// A restart scope that records what it was asked.
class RecordingScope : public QWidget, public AppRestarter {
public:
    QCoro::Task<void> onRestartRequest(std::optional<QString> address) override {
        // The placeholder tells a request without an address apart from one with an empty address.
        requests << address.value_or("<none>");
        co_return;
    }
    void replaceSubtree() override { ++rebuilds; }
    QStringList requests;
    int rebuilds = 0;
};

// Follows one address from typing to restart, then tries a stored address that does not answer and
// removes it.
TEST_F(ConnectScreenTest, ConnectCompletesChecksRemembersAndRestarts) {
    test::FakeHttpPeer peer;
    peer.server.route("/info", QHttpServerRequest::Method::Post, [] { return QStringLiteral("note 1.0"); });
    peer.bind();
    // Seeds the entry that the second half clicks and expects to be refused.
    addToHistory({}, "http://127.0.0.1:1");

    RecordingScope scope;
    scope.resize(1080, 800);
    showConnectScreen(&scope);
    scope.show();
    auto *screen = scope.findChild<ConnectScreen *>();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->historyRows().size(), 1);
    // Nothing has been typed yet, and an empty field cannot be confirmed.
    EXPECT_TRUE(screen->isConfirmDisabled());
    ASSERT_TRUE(waitUntil([&] { return screen->field()->hasFocus(); }));

    // Typed without a scheme and with a trailing slash, so the request and the history below match
    // the peer's base only if the completed address is used.
    QTest::keyClicks(screen->field(), QStringLiteral("127.0.0.1:%1/").arg(peer.port));
    EXPECT_FALSE(screen->isConfirmDisabled());
    screen->confirmButton()->click();
    // The check runs asynchronously after the click, so the rebuild has to be waited for.
    ASSERT_TRUE(waitUntil([&] { return scope.rebuilds == 1; }));
    EXPECT_EQ(scope.requests, QStringList{peer.base()});
    EXPECT_EQ(loadHistory(), (QStringList{peer.base(), "http://127.0.0.1:1"}));
    EXPECT_TRUE(waitUntil([&] { return scope.findChild<ConnectScreen *>() == nullptr; })) << "the dialog closed";

    // A refused history entry: toast, no restart, the dialog stays.
    showConnectScreen(&scope);
    // Looked up again because the first dialog is gone and the old pointer no longer refers to
    // anything.
    screen = scope.findChild<ConnectScreen *>();
    ASSERT_EQ(screen->historyRows().size(), 2);
    // The newest entry comes first, so row 0 is the peer and row 1 the seeded address.
    QTest::mouseClick(screen->historyRows().at(1), Qt::LeftButton, {}, QPoint(20, 10));
    test::pumpFor(300); // the check has answered: a restart would have happened by now
    EXPECT_EQ(scope.rebuilds, 1);
    EXPECT_NE(scope.findChild<ConnectScreen *>(), nullptr);
    auto *remove = screen->historyRows().at(1)->findChild<QWidget *>("removeHistory");
    ASSERT_NE(remove, nullptr);
    QTest::mouseClick(remove, Qt::LeftButton);
    // Removal reaches the stored history at once. A single entry left also shows that the refused
    // attempt did not add its address again.
    EXPECT_EQ(loadHistory(), QStringList{peer.base()});
}

} // namespace
} // namespace brevane
