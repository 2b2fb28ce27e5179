// Editing one note from two instances: this process in remote mode on a serving instance started as
// a second process. The open note follows the other side without moving the caret; edits made on
// both sides at once, or while the connection was down, are merged.

#include "remote/remote_peer_fixture.h"

#include "app/main_window.h"
#include "app/startup.h"
#include "data/addresses.h"
#include "data/api_client.h"
#include "data/note_merge.h"
#include "data/preferences.h"
#include "data/run_detached.h"
#include "data/service_locator.h"
#include "editor/highlight_controller.h"
#include "editor/note_editor.h"
#include "service/service_auth.h"
#include "service/sync_socket.h"
#include "service/views/connection_banner.h"
#include "ui/kit/theme.h"
#include "workspace/attachment_service.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QDir>
#include <QFile>
#include <QTest>

#include <gtest/gtest.h>
#include <sqlite3.h>

namespace brevane {
namespace {

using test::Peer;
using test::pumpFor;
using test::waitUntil;

QString lines(std::initializer_list<const char *> list) {
    QStringList out;
    for (const char *line : list)
        out << QString::fromUtf8(line);
    return out.join(QLatin1Char('\n'));
}

class RemoteEditingTest : public test::RemotePeerTest {
protected:
    // The data state of remote mode, as the application makes it, with its own save delay and the
    // toasts it shows recorded.
    AppDataState &startState(int saveDelayMs = 300) {
        DataCacheOptions options;
        options.callStore = hubStoreCaller(lookupService<StoreHub>(), lookupService<ApiClient>());
        options.connectSync = lookupService<SyncSocketProvider>().connect;
        options.notifyFailure = [this](const QString &message) { toasts << message; };
        options.saveDelayMs = saveDelayMs;
        AppDataStateHooks hooks;
        hooks.removeAttachments = [](QString noteId) -> QCoro::Task<void> {
            co_await attachmentService().removeAttachment(QString(), noteId, QStringLiteral("uploads"));
        };
        m_state = std::make_unique<AppDataState>(options, hooks);
        runDetached(m_state->initAppData());
        return *m_state;
    }
    // Waits until this side holds the note whole with that text.
    bool holds(const QString &id, const QString &text, int ms = 5000) {
        return waitUntil(
            [&] {
                auto note = m_state->findNote(id);
                // A reload leaves list copies: fetched whole, as the note page does when it opens one.
                if (note && !note->loaded)
                    note = QCoro::waitFor(m_state->loadNote(id));
                return note && note->loaded && note->content == text;
            },
            ms);
    }
    QStringList notesTitled(const QString &title) const {
        QStringList ids;
        for (const auto &note : m_state->notes())
            if (note->title == title)
                ids << note->id;
        return ids;
    }

    QStringList toasts;
};

TEST_F(RemoteEditingTest, TheOpenNoteFollowsTheOtherSideWithoutMovingCaretOrSelection) {
    Peer peer;
    connectTo(peer);
    AppDataState &state = startState();
    ASSERT_TRUE(waitUntil([&] { return state.ready(); }, 10000));
    const QString base = lines({"# 标题", "第一行 文字", "第二行 文字", "第三行 光标在这里", "第四行 文字", "第五行 文字"});
    peer.setContent("n1", base);
    ASSERT_TRUE(holds("n1", base));

    QWidget window;
    window.resize(800, 600);
    MarkdownEditor *editor = buildNoteEditor(state, "n1", {}, &window);
    editor->resize(window.size());
    window.show();
    MarkdownHighlightController *controller = editor->controller();
    const int line3 = int(base.indexOf(QStringLiteral("第三行")));
    // "光标" selected, the caret after it.
    const TextSelection selected{line3 + 4, line3 + 6};
    const auto changed = [&](int line, const QString &text) {
        QStringList list = base.split(QLatin1Char('\n'));
        list[line] = text;
        return list.join(QLatin1Char('\n'));
    };
    const struct {
        const char *name;
        QString other;
        TextSelection expected;
    } cases[] = {
        {"a line before", changed(1, QStringLiteral("第一行 文字 多了")), {selected.base + 3, selected.extent + 3}},
        {"a line inserted before", changed(2, QStringLiteral("第二行 文字\n新的一行")), {selected.base + 5, selected.extent + 5}},
        {"a line after", changed(5, QStringLiteral("第五行")), selected},
        {"the caret's line before the selection", changed(3, QStringLiteral("第三行， 光标在这里")), {selected.base + 1, selected.extent + 1}},
        {"the caret's line after the selection", changed(3, QStringLiteral("第三行 光标在这里！")), selected},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        peer.setContent("n1", base);
        ASSERT_TRUE(waitUntil([&] { return editor->text() == base; }));
        controller->setSelection(selected);
        editor->sourceEdit()->setFocus();

        peer.setContent("n1", c.other);
        ASSERT_TRUE(waitUntil([&] { return editor->text() == c.other; }));
        EXPECT_EQ(controller->selection(), c.expected);
        // The next keystroke lands where the caret is, and only there.
        QTest::keyClicks(editor->sourceEdit(), QStringLiteral("Z"));
        QString typed = c.other;
        typed.replace(c.expected.base, c.expected.extent - c.expected.base, QStringLiteral("Z"));
        EXPECT_EQ(editor->text(), typed);
        ASSERT_TRUE(waitUntil([&] { return peer.texts.value("n1") == typed; })) << peer.texts.value("n1").toStdString();
        ASSERT_TRUE(waitUntil([&] { return !state.cache().hasPendingSaves(); }));
    }
}

TEST_F(RemoteEditingTest, EditsOfBothSidesAreMergedOrKeptAsAConflictCopy) {
    const QString base = lines({"# 标题", "第一行", "第二行", "第三行", "第四行"});
    const struct {
        const char *name;
        bool offline;     // both edit while the connection is down
        QString mine;     // this side's text
        QString other;    // the serving side's text
        QString merged;   // the note on both sides afterwards
        bool conflict;    // whether a conflict copy is made (with the text of the side not merging)
        bool servingMerges = false; // the serving side waits with its save and merges instead
    } cases[] = {
        {"apart", false, lines({"# 标题", "第一行 本地", "第二行", "第三行", "第四行"}),
         lines({"# 标题", "第一行", "第二行", "第三行", "第四行 远端"}),
         lines({"# 标题", "第一行 本地", "第二行", "第三行", "第四行 远端"}), false},
        {"the same line", false, lines({"# 标题", "第一行", "第二行 本地", "第三行", "第四行"}),
         lines({"# 标题", "第一行", "第二行 远端", "第三行", "第四行"}),
         lines({"# 标题", "第一行", "第二行 本地", "第三行", "第四行"}), true},
        {"apart, offline", true, lines({"# 标题", "第一行 本地", "第二行", "第三行", "第四行"}),
         lines({"# 标题", "第一行", "第二行", "第三行 远端", "第四行"}),
         lines({"# 标题", "第一行 本地", "第二行", "第三行 远端", "第四行"}), false},
        {"the same line, offline", true, lines({"# 标题", "第一行 本地", "第二行", "第三行", "第四行"}),
         lines({"# 标题", "第一行 远端", "第二行", "第三行", "第四行"}),
         lines({"# 标题", "第一行 本地", "第二行", "第三行", "第四行"}), true},
        {"apart, merged on the serving side", false, lines({"# 标题", "第一行 本地", "第二行", "第三行", "第四行"}),
         lines({"# 标题", "第一行", "第二行", "第三行", "第四行 远端"}),
         lines({"# 标题", "第一行 本地", "第二行", "第三行", "第四行 远端"}), false, true},
        {"the same line, merged on the serving side", false, lines({"# 标题", "第一行", "第二行 本地", "第三行", "第四行"}),
         lines({"# 标题", "第一行", "第二行 远端", "第三行", "第四行"}),
         lines({"# 标题", "第一行", "第二行 远端", "第三行", "第四行"}), true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A long save delay on the merging side: the other side's change always arrives while it waits.
        Peer peer(QString(), c.servingMerges ? 3000 : 0);
        connectTo(peer);
        toasts.clear();
        AppDataState &state = startState(c.offline || c.servingMerges ? 300 : 3000);
        ASSERT_TRUE(waitUntil([&] { return state.ready(); }, 10000));
        peer.send("put m1 会议记录");
        peer.setContent("m1", base);
        ASSERT_TRUE(holds("m1", base, 10000));
        ASSERT_TRUE(waitUntil([&] { return peer.texts.value("m1") == base; }));

        if (c.offline) {
            peer.send("stop");
            ASSERT_TRUE(waitUntil([&] { return !state.connected(); }));
        }
        const auto note = state.findNote("m1");
        if (c.servingMerges) {
            peer.setContent("m1", c.other);
            pumpFor(100);
            note->content = c.mine;
            state.saveNote(note);
        } else {
            note->content = c.mine;
            state.saveNote(note);
            peer.setContent("m1", c.other);
        }
        if (c.offline) {
            ASSERT_TRUE(waitUntil([&] { return peer.texts.value("m1") == c.other; }));
            ASSERT_FALSE(QCoro::waitFor(state.cache().flushPendingSaves())) << "nothing reaches the other side";
            peer.send("start");
        }

        ASSERT_TRUE(holds("m1", c.merged, 10000)) << state.findNote("m1")->content.toStdString();
        ASSERT_TRUE(waitUntil([&] { return peer.texts.value("m1") == c.merged; }, 10000))
            << peer.texts.value("m1").toStdString();
        const QString copyTitle = conflictCopyTitle(QStringLiteral("会议记录"));
        if (c.conflict) {
            // The side that made the copy pushes it: it reaches the other side a moment later.
            ASSERT_TRUE(waitUntil([&] { return peer.idsTitled(copyTitle).size() == 1; }));
            ASSERT_TRUE(waitUntil([&] { return notesTitled(copyTitle).size() == 1; }));
            const QStringList copies = notesTitled(copyTitle);
            ASSERT_EQ(copies.size(), 1);
            EXPECT_EQ(peer.idsTitled(copyTitle), copies);
            const QString copyText = c.servingMerges ? c.mine : c.other;
            EXPECT_EQ(state.findNote(copies.first())->content, copyText);
            EXPECT_EQ(state.findNote(copies.first())->category, note->category);
            EXPECT_TRUE(waitUntil([&] { return peer.texts.value(copies.first()) == copyText; }));
            // The side that merged tells its user, once.
            EXPECT_EQ(toasts.filter(copyTitle).size(), c.servingMerges ? 0 : 1) << toasts.join(" | ").toStdString();
        }
        ASSERT_TRUE(waitUntil([&] { return !state.cache().hasPendingSaves(); }, 5000));
        pumpFor(300);
        // Nothing more goes back and forth, and both sides hold the same notes.
        EXPECT_EQ(state.findNote("m1")->content, c.merged);
        EXPECT_EQ(peer.texts.value("m1"), c.merged);
        EXPECT_EQ(notesTitled(copyTitle).size(), c.conflict ? 1 : 0);
        if (!c.conflict) {
            EXPECT_TRUE(peer.idsTitled(copyTitle).isEmpty());
            EXPECT_TRUE(toasts.filter(QStringLiteral("另存为")).isEmpty()) << toasts.join(" | ").toStdString();
        }
        m_state.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        shutdownServices();
        ServiceLocator::instance().clear();
        resetAddressesForTest();
    }
}

TEST_F(RemoteEditingTest, TheCoverTakesTheKeyboardAndClearsAfterAReconnectWithEditsOnBothSides) {
    Peer peer;
    connectTo(peer);
    AppDataState &state = startState();
    ASSERT_TRUE(waitUntil([&] { return state.ready(); }, 10000));
    const QString base = lines({"# 标题", "第一行", "第二行", "第三行"});
    peer.setContent("c1", base);
    ASSERT_TRUE(holds("c1", base));

    QWidget window;
    window.resize(900, 700);
    MarkdownEditor *editor = buildNoteEditor(state, "c1", {}, &window);
    editor->resize(window.size());
    auto *banner = new ConnectionBanner(state, &window);
    banner->resize(window.size());
    window.show();
    QApplication::setActiveWindow(&window);
    editor->sourceEdit()->setFocus();
    editor->controller()->setSelection({2, 2});
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == editor->sourceEdit(); }));

    // The connection goes while another window is active.
    QWidget other;
    other.resize(200, 100);
    other.show();
    QApplication::setActiveWindow(&other);
    peer.send("stop");
    ASSERT_TRUE(waitUntil([&] { return banner->covers(); }));
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() != nullptr; }));
    // The keyboard goes to the cover: nothing typed reaches the editor beneath.
    QWidget *focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    EXPECT_TRUE(focus == banner->cover() || banner->cover()->isAncestorOf(focus));
    QTest::keyClicks(focus, QStringLiteral("xyz"));
    QTest::keyClick(focus, Qt::Key_Tab);
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("abc"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_TRUE(banner->cover()->isAncestorOf(QApplication::focusWidget()) || QApplication::focusWidget() == banner->cover());
    EXPECT_EQ(editor->text(), base);
    // A click on the cover keeps the keyboard on it.
    QTest::mouseClick(banner->cover(), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(QApplication::focusWidget(), banner->cover());

    // Both sides change the note while the connection is down.
    const auto note = state.findNote("c1");
    note->content = lines({"# 标题 本地", "第一行", "第二行", "第三行"});
    state.saveNote(note);
    peer.setContent("c1", lines({"# 标题", "第一行", "第二行", "第三行 远端"}));
    ASSERT_TRUE(waitUntil([&] { return peer.texts.value("c1").endsWith("远端"); }));
    peer.send("start");

    const QString merged = lines({"# 标题 本地", "第一行", "第二行", "第三行 远端"});
    ASSERT_TRUE(waitUntil([&] { return !banner->covers(); }, 5000)) << "the cover clears once the connection is back";
    EXPECT_TRUE(state.connected());
    EXPECT_EQ(QApplication::focusWidget(), editor->sourceEdit()) << "the focus is back where it was";
    ASSERT_TRUE(waitUntil([&] { return editor->text() == merged && peer.texts.value("c1") == merged; }, 5000))
        << editor->text().toStdString() << " / " << peer.texts.value("c1").toStdString();
    pumpFor(500);
    EXPECT_FALSE(banner->covers());
    // Typing goes on in the editor, at the caret.
    QTest::keyClicks(editor->sourceEdit(), QStringLiteral("!"));
    EXPECT_EQ(editor->text(), QStringLiteral("# !标题 本地\n第一行\n第二行\n第三行 远端"));
}

TEST_F(RemoteEditingTest, AChangedServerPasswordLeadsToTheLoginPageOnce) {
    Peer peer(QStringLiteral("123456"));
    connectTo(peer, md5Hex("123456"));
    AppDataState &state = startState();
    ASSERT_TRUE(waitUntil([&] { return state.ready(); }, 10000));
    test::RecordingNavigator &navigator = test::recordingNavigator();
    const auto logins = [&] {
        int count = 0;
        for (const auto &visit : navigator.visits)
            count += visit.route == QLatin1String("/login") ? 1 : 0;
        return count;
    };
    ASSERT_EQ(logins(), 0);

    // The service goes down and comes back with another password.
    peer.send("stop");
    ASSERT_TRUE(waitUntil([&] { return !state.connected(); }));
    pumpFor(500); // a few failed attempts while it is away
    EXPECT_EQ(logins(), 0) << "an unreachable service is no reason to log in";
    peer.send("start 654321");
    ASSERT_TRUE(waitUntil([&] { return logins() == 1; }, 3000));
    EXPECT_TRUE(navigator.visits.last().useRoot);
    // Further refused attempts do not open the login page again over what the user types.
    pumpFor(1000);
    EXPECT_EQ(logins(), 1);
}

TEST_F(RemoteEditingTest, DeletingANoteRemovesItsAttachmentFolderOnTheServingSide) {
    Peer peer;
    connectTo(peer);
    AppDataState &state = startState();
    ASSERT_TRUE(waitUntil([&] { return state.ready(); }, 10000));

    // A fresh serving instance has no uploads folder yet: removing a folder is nothing to do.
    ASSERT_FALSE(QFileInfo::exists(peer.folder() + "/uploads"));
    EXPECT_NO_THROW(QCoro::waitFor(attachmentService().removeAttachment(QString(), "none", "uploads")));
    peer.send("put plain 没有附件");
    ASSERT_TRUE(waitUntil([&] { return state.findNote("plain") != nullptr; }));
    EXPECT_TRUE(QCoro::waitFor(state.deleteNote(state.findNote("plain"))));
    ASSERT_TRUE(waitUntil([&] { return peer.lacksNote("plain"); }));

    // A note with a file: its folder goes on the serving side; another note's folder stays.
    peer.send("put with 有附件");
    ASSERT_TRUE(waitUntil([&] { return state.findNote("with") != nullptr; }));
    for (const QString &id : {QStringLiteral("with"), QStringLiteral("other")}) {
        ASSERT_TRUE(QDir().mkpath(peer.folder() + "/uploads/" + id));
        QFile file(peer.folder() + "/uploads/" + id + "/a.txt");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
    }
    EXPECT_NO_THROW(QCoro::waitFor(attachmentService().removeAttachment(QString(), "gone", "uploads")));
    EXPECT_TRUE(QCoro::waitFor(state.deleteNote(state.findNote("with"))));
    ASSERT_TRUE(waitUntil([&] { return !QFileInfo::exists(peer.folder() + "/uploads/with"); }));
    EXPECT_TRUE(QFileInfo::exists(peer.folder() + "/uploads/other/a.txt"));
    EXPECT_TRUE(peer.lacksNote("with"));
}

// The serving side's store refuses a put while another connection holds its note.db; the connection
// stays up, so nothing but a retry sends the change once the lock is gone.
TEST_F(RemoteEditingTest, AChangeTheServingStoreRefusedWhileLockedArrivesAfterTheLockIsGone) {
    Peer peer;
    connectTo(peer);
    AppDataState &state = startState();
    ASSERT_TRUE(waitUntil([&] { return state.ready() && state.connected(); }, 10000));
    sqlite3 *lock = nullptr;
    ASSERT_EQ(sqlite3_open_v2(QFile::encodeName(peer.folder() + "/note.db").constData(), &lock,
                              SQLITE_OPEN_READWRITE, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(lock, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    auto note = std::make_shared<Note>(QStringLiteral("锁住时写的"));
    state.saveNote(note);
    ASSERT_TRUE(waitUntil([&] { return toasts.contains(QStringLiteral("保存失败，修改已保留，稍后将重试")); }, 20000));
    EXPECT_TRUE(state.connected());
    sqlite3_exec(lock, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close_v2(lock);
    EXPECT_TRUE(waitUntil([&] { return peer.hasNote(note->id, QStringLiteral("锁住时写的")); }, 20000));
    EXPECT_TRUE(waitUntil([&] { return !state.cache().hasPendingSaves(); }));
}

TEST_F(RemoteEditingTest, TheUnsentChangesPromptRetriesCountsDownAndClosesByItself) {
    Peer peer;
    ASSERT_TRUE(startWindowOn(peer));
    ASSERT_TRUE(isRemoteMode());
    m_window->setSaveWaitMs(500);
    AppDataState &state = *m_window->state();

    peer.send("stop");
    ASSERT_TRUE(waitUntil([&] { return !state.connected(); }, 15000));
    auto first = std::make_shared<Note>(QStringLiteral("离线一"));
    auto second = std::make_shared<Note>(QStringLiteral("离线二"));
    state.saveNote(first);
    state.saveNote(second);
    m_window->close();
    QPointer<QLabel> prompt;
    ASSERT_TRUE(waitUntil(
        [&] {
            prompt = m_window->findChild<QLabel *>(QStringLiteral("unsentChanges"));
            return prompt && prompt->isVisible();
        },
        10000));
    EXPECT_EQ(prompt->text(), QStringLiteral("还有2项修改未能发送到远程设备"));
    auto *retry = m_window->findChild<QAbstractButton *>(QStringLiteral("retrySaves"));
    ASSERT_NE(retry, nullptr);
    retry->click();
    // It shows that it retries, and stays while nothing can be delivered.
    EXPECT_EQ(prompt->text(), QStringLiteral("正在重试，还有2项修改未能发送到远程设备"));
    EXPECT_FALSE(retry->isEnabled());
    pumpFor(1500);
    ASSERT_TRUE(prompt && prompt->isVisible());
    EXPECT_TRUE(m_window->isVisible());
    EXPECT_EQ(prompt->text(), QStringLiteral("正在重试，还有2项修改未能发送到远程设备"));

    // Once the service is back the changes are delivered one by one; the count follows, and at none
    // left the prompt and the window close.
    QStringList shown;
    QObject::connect(&state.cache(), &DataCache::saveSettled, prompt, [&] {
        if (prompt && prompt->isVisible())
            shown << prompt->text();
    });
    peer.send("start");
    ASSERT_TRUE(waitUntil([&] { return !m_window->isVisible(); }, 20000));
    EXPECT_TRUE(!prompt || !prompt->isVisible());
    EXPECT_TRUE(shown.contains(QStringLiteral("正在重试，还有1项修改未能发送到远程设备"))) << shown.join(" | ").toStdString();
    EXPECT_FALSE(state.cache().hasPendingSaves());
    ASSERT_TRUE(waitUntil([&] { return peer.hasNote(first->id, "离线一") && peer.hasNote(second->id, "离线二"); }));
}

} // namespace
} // namespace brevane
