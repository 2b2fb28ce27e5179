// Remote mode end to end: this process works on a serving instance started as a second process
// (its own data folder) over loopback.

#include "remote/remote_peer_fixture.h"

#include "app/main_window.h"
#include "app/startup.h"
#include "data/addresses.h"
#include "data/api_client.h"
#include "data/preferences.h"
#include "data/run_detached.h"
#include "data/service_locator.h"
#include "service/restart.h"
#include "service/service_auth.h"
#include "service/sync_socket.h"
#include "service/views/connection_banner.h"
#include "service/views/login_page.h"
#include "ui/kit/popup_panel.h"
#include "ui/kit/theme.h"
#include "ui/kit/toast.h"

#include <QApplication>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace brevane {
namespace {

using test::Peer;
using test::pumpFor;
using test::waitUntil;

// Adds to the shared fixture a data state without a window. A test calls connectTo first, which
// points this process at the peer and registers the services, and then startState.
class RemoteModeTest : public test::RemotePeerTest {
protected:
    // Returns while the initial load is still running, so a test waits for ready() before it
    // relies on the notes. The state is kept in m_state, which TearDown destroys before it shuts
    // the services down.
    AppDataState &startState() {
        m_state = initAppDataState({}, nullptr);
        runDetached(m_state->initAppData());
        return *m_state;
    }
    test::RecordingNavigator &navigator() { return test::recordingNavigator(); }
};

// Follows two notes: p1, created on the peer, and one created here. Each is created, edited, and
// finally deleted from the opposite side.
TEST_F(RemoteModeTest, EditsAndDeletionsReachTheOtherInstance) {
    Peer peer;
    connectTo(peer);
    AppDataState &state = startState();
    ASSERT_TRUE(waitUntil([&] { return state.ready(); }, 10000));
    EXPECT_TRUE(state.connected());
    EXPECT_EQ(state.notes().size(), 1) << "the peer's welcome note";

    // The peer's edits arrive over the sync socket.
    peer.send("put p1 来自服务端");
    // The change can only show up while this process runs its event loop, so each step pumps
    // events until the title matches instead of checking once.
    ASSERT_TRUE(waitUntil([&] { auto n = state.findNote("p1"); return n && n->title == "来自服务端"; }));
    peer.send("put p1 改过的标题");
    ASSERT_TRUE(waitUntil([&] { auto n = state.findNote("p1"); return n && n->title == "改过的标题"; }));

    // This instance's edits reach the peer.
    auto mine = std::make_shared<Note>(QStringLiteral("来自客户端"));
    state.saveNote(mine);
    // Flushing completes the pending save now, so the wait that follows covers only the peer's
    // view of it.
    ASSERT_TRUE(QCoro::waitFor(state.cache().flushPendingSaves()));
    ASSERT_TRUE(waitUntil([&] { return peer.hasNote(mine->id, "来自客户端"); })) << peer.notes.toStdString();
    // The same object is saved again under the same id, so the peer has to update the note it
    // already holds.
    mine->title = QStringLiteral("再次编辑");
    state.saveNote(mine);
    ASSERT_TRUE(QCoro::waitFor(state.cache().flushPendingSaves()));
    ASSERT_TRUE(waitUntil([&] { return peer.hasNote(mine->id, "再次编辑"); }));

    // Deletions, both ways.
    ASSERT_TRUE(QCoro::waitFor(state.deleteNote(state.findNote("p1"))));
    ASSERT_TRUE(waitUntil([&] { return peer.lacksNote("p1"); }));
    peer.send("delete " + mine->id);
    ASSERT_TRUE(waitUntil([&] { return !state.findNote(mine->id); }));
    // Welcome note, p1 and the client's note make three; with the last two deleted on both sides,
    // one remains.
    EXPECT_EQ(state.notes().size(), 1);
}

TEST_F(RemoteModeTest, AWholeLargeNoteLoadsFromTheOtherInstance) {
    Peer peer;
    connectTo(peer);
    AppDataState &state = startState();
    ASSERT_TRUE(waitUntil([&] { return state.ready(); }, 10000));
    // A reply of megabytes is decoded beside the event loop; it reads as a small one does.
    auto big = std::make_shared<Note>(QStringLiteral("大笔记"));
    // Each line ends with the length so far, which makes the lines differ: the first ends in 0 and
    // is 18 characters long, so the second ends in 18. The loop stops at the first length of
    // 1048576 or more.
    while (big->content.size() < 1024 * 1024)
        big->content += QStringLiteral("一行正文 with words %1\n").arg(big->content.size());
    // A copy of the text taken before saving, so the comparison at the end does not depend on the
    // object handed to the state.
    const QString content = big->content;
    state.saveNote(big);
    ASSERT_TRUE(QCoro::waitFor(state.cache().flushPendingSaves()));
    ASSERT_TRUE(waitUntil([&] { return peer.hasNote(big->id, "大笔记"); }));
    // After a full reload the note is listed but marked as not loaded; loadNote then has to fetch
    // the whole text.
    ASSERT_TRUE(QCoro::waitFor(state.cache().reloadAll()));
    const std::shared_ptr<Note> listed = state.findNote(big->id);
    ASSERT_TRUE(listed);
    EXPECT_FALSE(listed->loaded);
    const std::shared_ptr<Note> whole = QCoro::waitFor(state.loadNote(big->id));
    ASSERT_TRUE(whole);
    EXPECT_TRUE(whole->loaded);
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both texts, a million characters
    // each, on failure.
    EXPECT_TRUE(whole->content == content);
}

TEST_F(RemoteModeTest, AStoppedServerShowsTheBannerUntilTheClientReconnects) {
    Peer peer;
    connectTo(peer);
    AppDataState &state = startState();
    ASSERT_TRUE(waitUntil([&] { return state.ready(); }, 10000));
    ConnectionBanner banner(state);
    banner.resize(1080, 800);
    banner.show();
    // Checked before the stop, so that the wait below proves a change and not a banner that
    // covered from the beginning.
    EXPECT_FALSE(banner.covers());

    // Stops the serving only; the peer process keeps taking commands, which the "put" and "start"
    // below depend on.
    peer.send("stop");
    ASSERT_TRUE(waitUntil([&] { return banner.covers(); }));
    EXPECT_FALSE(state.connected());
    // While the server is away an edit on the peer's side is missed; the reconnect catches up.
    peer.send("put gap 断线期间");
    peer.send("start");
    ASSERT_TRUE(waitUntil([&] { return !banner.covers(); }, 5000));
    EXPECT_TRUE(state.connected());
    // The note was put before the server started again and is not sent a second time, so it has to
    // come from the catch-up after reconnecting.
    ASSERT_TRUE(waitUntil([&] { return state.findNote("gap") != nullptr; }));
}

TEST_F(RemoteModeTest, AWrongPasswordLeadsToTheLoginPageAndTheRightOneBackIn) {
    Peer peer(QStringLiteral("123456"));
    // The stored code is the MD5 hex of a different password from the one the peer was started
    // with, so the peer turns it down.
    connectTo(peer, md5Hex("654321"));
    AppDataState &state = startState();
    // The list is tested for emptiness first, since last() must not be called on an empty list.
    ASSERT_TRUE(waitUntil([&] {
        return !navigator().visits.isEmpty() && navigator().visits.last().route == "/login";
    }));
    EXPECT_TRUE(navigator().visits.last().useRoot);
    EXPECT_FALSE(state.ready());

    QWidget window;
    window.resize(1080, 800);
    auto *page = new LoginPage(&window);
    page->resize(window.size());
    window.show();
    EXPECT_FALSE(page->loginButton()->isEnabled()) << "no empty password is sent";
    // Asks the window for its focus widget, which is known even if the platform never activates
    // the window.
    ASSERT_TRUE(waitUntil([&] { return window.focusWidget() == page->field(); })) << "typing goes to the password at once";
    QTest::keyClicks(page->field(), "111111");
    EXPECT_EQ(page->field()->displayText(), "******");
    ASSERT_TRUE(page->loginButton()->isEnabled());
    page->loginButton()->click();
    ASSERT_TRUE(waitUntil([&] {
        QStringList texts;
        for (ToastLayer *layer : toastLayers(&window))
            texts += layer->texts();
        return texts.contains("密码不正确");
    }));
    // A rejected password adds no navigation: the last visit is still the one to the login page.
    EXPECT_EQ(navigator().visits.last().route, "/login");

    page->field()->setText("123456");
    page->loginButton()->click();
    ASSERT_TRUE(waitUntil([&] { return navigator().visits.last().route == "/"; }));
    EXPECT_TRUE(navigator().visits.last().useRoot);
    // The code is the MD5 hex of the accepted password. It is held for the running services and
    // also saved under the preference that connectTo fills for a start.
    EXPECT_EQ(lookupService<AuthCodeHolder>().code(), "e10adc3949ba59abbe56e057f20f883e");
    EXPECT_EQ(readPreference(kAuthCodePreference, QString()), "e10adc3949ba59abbe56e057f20f883e");
    // The sync socket's next attempt carries the new code and the data loads.
    ASSERT_TRUE(waitUntil([&] { return state.ready(); }, 5000));
    EXPECT_EQ(state.notes().size(), 1);
}

TEST_F(RemoteModeTest, RestartsDuringAnActiveSyncSocketLeaveNothingBehind) {
    Peer peer;
    ASSERT_TRUE(startWindowOn(peer));
    ASSERT_TRUE(isRemoteMode());
    // Each round uses an id of its own (r0, r1, r2), so a note from an earlier round cannot
    // satisfy the wait. The state is asked from the window every time, because a restart replaces
    // it.
    for (int round = 0; round < 3; ++round) {
        QCoro::waitFor(m_window->restart(std::nullopt));
        // The old tree goes on the next turn; its socket closes at once and never reports back.
        ASSERT_TRUE(waitUntil([&] { return m_window->state()->ready(); }, 10000));
        peer.send(QStringLiteral("put r%1 第%1次").arg(round));
        const QString id = QStringLiteral("r%1").arg(round);
        ASSERT_TRUE(waitUntil([&] { return m_window->state()->findNote(id) != nullptr; }));
    }
    // Leaving remote mode: the rebuilt tree runs on the local folder.
    QCoro::waitFor(m_window->restart(localBaseAddress()));
    EXPECT_FALSE(isRemoteMode());
    ASSERT_TRUE(waitUntil([&] { return m_window->state()->ready(); }, 10000));
    // r0 was put into the peer's data folder, so finding it here would mean remote data had leaked
    // into the local tree.
    EXPECT_EQ(m_window->state()->findNote("r0"), nullptr);
    peer.send("put late 之后");
    pumpFor(400); // a commit still reaching the local tree would have arrived by now
    EXPECT_EQ(m_window->state()->findNote("late"), nullptr);
}

} // namespace
} // namespace brevane
