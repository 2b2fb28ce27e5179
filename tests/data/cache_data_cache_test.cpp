/*
 * Drives a DataCache against a fake store, feed and toast list, and checks what it keeps in memory
 * and what it sends. Loading fills the lists and fixes the last commit id; saves wait for a delay,
 * go out one at a time per record and stay pending until the store takes them; commits from
 * elsewhere are applied, merged or answered by a reload. Tests steer the store by making actions
 * fail or holding back its answers, then read its call log. Work moves on only while the event
 * loop runs, so tests wait with pump, qWaitFor or QCoro::waitFor.
 */
#include "cache_fake_store.h"

#include "data/data_cache.h"
#include "data/run_detached.h"

#include <QSemaphore>
#include <QSignalSpy>
#include <QThreadPool>
#include <QTest>

#include <gtest/gtest.h>

namespace brevane::test {
namespace {

class DataCacheTest : public ::testing::Test {
protected:
    void SetUp() override { useLocalAddresses(); }
    // The handler is global and may hold references to a finished test's locals, so it is dropped
    // after each test.
    void TearDown() override { setUncaughtErrorHandler({}); }

    // A cache whose lists were loaded from the fake store at commit "c0".
    std::unique_ptr<DataCache> loadedCache(int saveDelayMs = 40) {
        rig.store->lastCommitId = QStringLiteral("c0");
        auto cache = std::make_unique<DataCache>(rig.options(saveDelayMs));
        QCoro::waitFor(cache->loadAllData());
        // Empties the call log, so that tests count only the calls they cause and not those of the
        // first load.
        rig.store->calls.clear();
        return cache;
    }

    // Caches are locals of the test bodies and are destroyed before this member, so the fakes
    // outlive each cache that uses them.
    CacheRig rig;
};

TEST_F(DataCacheTest, LoadAllDataLoadsEveryListOnceAndFollowsTheHub) {
    rig.store->lastCommitId = QStringLiteral("c7");
    rig.store->records["note"] = {noteJson("n1", "一")};
    rig.store->records["category"] = {categoryToJson(Category())};
    DataCache cache(rig.options());
    QCoro::waitFor(cache.loadAllData());

    EXPECT_EQ(cache.lastCommitId(), "c7");
    EXPECT_TRUE(cache.lastReloadSucceeded());
    EXPECT_EQ(cache.cachedListOf<Note>().size(), 1);
    EXPECT_EQ(cache.cachedListOf<Category>().size(), 1);
    QStringList order;
    for (const auto &call : rig.store->calls)
        order << call.name + "/" + call.action;
    // The whole log is compared, so a repeated or extra call would fail the test as well as a
    // missing one.
    EXPECT_EQ(order, QStringList({"category/stat", "category/load", "setting/load", "note/load"}));
    EXPECT_EQ(rig.feed.subscriptions, 1);
}

// One edit in a debounce case: the title is changed on the shared note and the note is saved.
// afterSent decides whether the edit falls into the delay of the one before it or starts a new
// one.
struct SaveStep {
    bool afterSent; // made once the saves before it went out; else right after them
    int note;       // which of two notes is saved
    const char *title;
};
struct DebounceCase {
    const char *name;
    std::vector<SaveStep> steps;
    int expectedPuts;
    // Null when the order of the last puts is not fixed, as with two different notes.
    const char *lastTitleSent;
};

// The delay is counted per record: edits a, b, c of one note within it give one put with "c",
// while edits of two notes give two puts.
TEST_F(DataCacheTest, SavesAreDebouncedPerRecord) {
    const std::vector<DebounceCase> cases = {
        {"same note twice, quickly", {{false, 0, "a"}, {false, 0, "b"}}, 1, "b"},
        {"two different notes", {{false, 0, "a"}, {false, 1, "b"}}, 2, nullptr},
        {"same note after the delay", {{false, 0, "a"}, {true, 0, "b"}}, 2, "b"},
        {"three quick edits", {{false, 0, "a"}, {false, 0, "b"}, {false, 0, "c"}}, 1, "c"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Long enough that no machine takes it between two quick edits, which see the event loop
        // run once in between.
        auto cache = loadedCache(300);
        auto first = std::make_shared<Note>(QStringLiteral("x"));
        auto second = std::make_shared<Note>(QStringLiteral("y"));
        const std::shared_ptr<Note> notes[] = {first, second};
        for (const auto &step : c.steps) {
            // Waits until nothing is pending, so the put of the earlier edit has been taken before
            // the next edit is made.
            if (step.afterSent)
                ASSERT_TRUE(QTest::qWaitFor([&] { return !cache->hasPendingSaves(); }, 5000));
            else
                QCoreApplication::processEvents();
            notes[step.note]->title = QString::fromUtf8(step.title);
            cache->saveItem(notes[step.note]);
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return !cache->hasPendingSaves(); }, 5000));
        // The log was emptied by loadedCache, so this counts only the puts of the current row.
        const auto puts = rig.store->callsOf("put");
        EXPECT_EQ(puts.size(), c.expectedPuts);
        if (c.lastTitleSent) {
            ASSERT_FALSE(puts.isEmpty());
            EXPECT_EQ(puts.last().params.toObject().value("title").toString(), c.lastTitleSent);
        }
        EXPECT_FALSE(cache->hasPendingSaves());
    }
}

TEST_F(DataCacheTest, SaveKeyNamesStoreAndId) {
    EXPECT_EQ(DataCache::saveKey("note", "Ab3"), "save_note_Ab3");
    auto cache = loadedCache();
    auto note = std::make_shared<Note>(QStringLiteral("t"));
    cache->saveItem(note);
    // No event loop has run since the save, so its timer cannot have fired and the save must still
    // be waiting.
    EXPECT_TRUE(cache->isSavePending("save_note_" + note->id));
}

TEST_F(DataCacheTest, UpsertKeepsOneRecordPerId) {
    auto cache = loadedCache();
    auto note = std::make_shared<Note>(QStringLiteral("t"));
    cache->upsertCached(note);
    const auto createdStamp = note->updatedAt;
    // The same object again: stays once, updatedAt moves on.
    cache->upsertCached(note);
    EXPECT_EQ(cache->cachedListOf<Note>().size(), 1);
    // Not strictly greater, since both calls may fall into the same tick of the clock.
    EXPECT_GE(note->updatedAt, createdStamp);
    // Another object with the same id (a view kept a replaced copy): replaces it, no duplicate.
    auto stale = std::make_shared<Note>(*note);
    stale->title = QStringLiteral("stale edit");
    cache->saveItem(stale);
    ASSERT_EQ(cache->cachedListOf<Note>().size(), 1);
    // The newer object takes the place of the cached one; its edit would be lost if the cache held
    // on to its own.
    EXPECT_EQ(cache->cachedListOf<Note>().first(), stale);
}

// One commit applied to a cache that stands at "c0" and holds the single note "n1". The
// expectations cover the three ways to react: ignore it, apply it, or load everything again.
struct CommitCase {
    const char *name;
    // Filled in the order new commit id, the id before it, sender, store, action and parameters.
    StoreCommit commit;
    const char *expectedLast;
    bool expectReload;
    bool expectSignal;
    QStringList expectedTitles; // notes after the commit, in order
};

// A commit is applied when its previous id is the cache's last one: c1 after c0. An id the cache
// already has is skipped. In the last row c5 follows c4 while the cache is at c0, so something was
// missed and the lists are loaded again; note "n9" does not appear, because the fake store never
// got it.
TEST_F(DataCacheTest, ApplyCommitByChainAndAction) {
    const QJsonObject whole = noteJson("n1", "一", QString(60, QChar('x')));
    // A shortened copy as lists carry it: new title, four characters of text and loaded false. Its
    // title must be taken over, while its text must not replace the full 60 characters.
    QJsonObject listCopy = noteJson("n1", "一改", "xxxx");
    listCopy.insert("loaded", false);
    const std::vector<CommitCase> cases = {
        {"known commit", {"c0", "c-1", "other", "note", "put", noteJson("n9", "九")}, "c0", false, false, {"一"}},
        {"own commit only advances", {"c1", "c0", "me", "note", "put", noteJson("n9", "九")}, "c1", false, false, {"一"}},
        {"foreign put of a new id appends", {"c1", "c0", "other", "note", "put", noteJson("n9", "九")}, "c1", false, true, {"一", "九"}},
        {"foreign list copy keeps the whole text", {"c1", "c0", "other", "note", "put", listCopy}, "c1", false, true, {"一改"}},
        {"foreign putMany", {"c1", "c0", "other", "note", "putMany", QJsonArray{noteJson("n1", "甲"), noteJson("n2", "乙")}}, "c1", false, true, {"甲", "乙"}},
        {"foreign delete", {"c1", "c0", "other", "note", "delete", "n1"}, "c1", false, true, {}},
        {"foreign deleteMany of unknown ids", {"c1", "c0", "other", "note", "deleteMany", QJsonArray{"zz"}}, "c1", false, true, {"一"}},
        {"foreign clear changes no list", {"c1", "c0", "other", "note", "clear", QJsonValue()}, "c1", false, true, {"一"}},
        {"unknown store leaves the chain", {"c1", "c0", "other", "nope", "put", noteJson("n9", "九")}, "c0", false, true, {"一"}},
        {"missing commit reloads", {"c5", "c4", "other", "note", "put", noteJson("n9", "九")}, "c5", true, true, {"一"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Set again for each row, and before the cache loads from it.
        rig.store->records["note"] = {whole};
        auto cache = loadedCache();
        // Created after the first load, so only signals caused by the commit are counted.
        QSignalSpy changed(cache.get(), &DataCache::changed);
        QCoro::waitFor(cache->applyCommit(c.commit));
        EXPECT_EQ(cache->lastCommitId(), c.expectedLast);
        // Any load in the log now comes from a reload, since the first ones were cleared.
        EXPECT_EQ(!rig.store->callsOf("load").isEmpty(), c.expectReload);
        EXPECT_EQ(changed.count() > 0, c.expectSignal);
        QStringList titles;
        for (const auto &n : cache->cachedListOf<Note>())
            titles << n->title;
        EXPECT_EQ(titles, c.expectedTitles);
        if (QString(c.name).contains("list copy")) {
            const auto n1 = cache->findCached<Note>("n1");
            EXPECT_EQ(n1->content, QString(60, QChar('x')));
            EXPECT_TRUE(n1->loaded);
        }
    }
}

// The gap from c0 to c8 forces a reload, and that reload fails. The lists stay as they were, and
// so does the commit id: moving it to c9 would hide that changes are still missing.
TEST_F(DataCacheTest, FailedReloadKeepsListsAndCommitId) {
    rig.store->records["note"] = {noteJson("n1", "一")};
    auto cache = loadedCache();
    // The store is emptied too, so if anything were taken over from it the note below would be
    // gone.
    rig.store->records["note"].clear();
    rig.store->failing.insert("load");
    QCoro::waitFor(cache->applyCommit({"c9", "c8", "other", "note", "put", noteJson("n2", "二")}));
    EXPECT_EQ(cache->lastCommitId(), "c0");
    ASSERT_EQ(cache->cachedListOf<Note>().size(), 1);
    EXPECT_EQ(cache->cachedListOf<Note>().first()->title, "一");
    EXPECT_FALSE(cache->lastReloadSucceeded());
    EXPECT_EQ(rig.toasts.size(), 1);
}

// The note is saved once, and the second put comes from the cache trying again by itself. The user
// is told about the first refusal only.
TEST_F(DataCacheTest, ARefusedPutIsSentAgainWithoutAnEditUntilTheCacheCloses) {
    auto cache = loadedCache();
    auto note = std::make_shared<Note>(QStringLiteral("草稿"));
    rig.store->failing.insert("put");
    cache->saveItem(note);
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.store->callsOf("put").size() >= 2; }, 10000));
    EXPECT_EQ(rig.toasts.size(), 1);

    // Closed while a retry is out: its refusal starts no further one.
    rig.store->held = true;
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.store->inFlight == 1; }, 10000));
    const qsizetype sent = rig.store->callsOf("put").size();
    cache->close();
    rig.store->held = false;
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.store->inFlight == 0; }, 5000));
    // Longer than the pause between two tries: a retry would have gone out by then.
    QTest::qWait(4000);
    EXPECT_EQ(rig.store->callsOf("put").size(), sent);
    // The refused note still counts as unsaved after closing; it is not reported as delivered.
    EXPECT_TRUE(cache->hasPendingSaves());

    // Once the store takes it, the save is done.
    auto again = loadedCache();
    rig.store->failing.insert("put");
    again->saveItem(note);
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.store->callsOf("put").size() == 1 && rig.store->inFlight == 0; }, 5000));
    rig.store->failing.remove("put");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !again->hasPendingSaves(); }, 10000));
    // One refused put and one accepted: after success no further try follows.
    EXPECT_EQ(rig.store->callsOf("put").size(), 2);
}

TEST_F(DataCacheTest, ACacheDestroyedWhileAListLoadsIsLeftAloneByTheAnswer) {
    rig.store->records["note"] = {noteJson("n1", "一")};
    auto cache = loadedCache();
    rig.store->held = true;
    // The task is started but not awaited, so the cache can be destroyed while its first load is
    // still out.
    QCoro::Task<bool> reload = cache->reloadAll();
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.store->inFlight == 1; }, 5000));
    cache.reset();
    // The load answers after the cache went: nothing of it may be touched (ASan watches).
    rig.store->held = false;
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.store->inFlight == 0; }, 5000));
    QCoreApplication::processEvents();
    // Lists are loaded one after another. A single load shows that the reload did not go on to the
    // next list once the cache was gone.
    EXPECT_EQ(rig.store->callsOf("load").size(), 1);
}

TEST_F(DataCacheTest, FailedPutStaysPendingAndSurvivesReload) {
    auto cache = loadedCache();
    auto note = std::make_shared<Note>(QStringLiteral("草稿"));
    rig.store->failing.insert("put");
    cache->saveItem(note);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !rig.toasts.isEmpty(); }, 5000));
    // The same key the cache uses for its waiting saves, so one record can be asked about.
    const QString key = DataCache::saveKey("note", note->id);
    EXPECT_TRUE(cache->isSavePending(key));
    ASSERT_EQ(rig.toasts.size(), 1);
    EXPECT_TRUE(rig.toasts.first().contains("保存失败"));

    // Further failures of the same run show no further message.
    note->title = QStringLiteral("草稿二");
    cache->saveItem(note);
    // Waits for the answer as well as for the call, since a message would be shown only after the
    // refusal.
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.store->callsOf("put").size() == 2 && rig.store->inFlight == 0; }, 5000));
    QCoreApplication::processEvents();
    EXPECT_EQ(rig.toasts.size(), 1);

    // A reload from a store that never got the note keeps the user's record.
    QCoro::waitFor(cache->reloadAll());
    ASSERT_EQ(cache->cachedListOf<Note>().size(), 1);
    EXPECT_EQ(cache->cachedListOf<Note>().first(), note);

    // Once the store answers again a flush delivers it.
    rig.store->failing.clear();
    EXPECT_TRUE(QCoro::waitFor(cache->flushPendingSaves()));
    EXPECT_FALSE(cache->hasPendingSaves());
    ASSERT_EQ(rig.store->records["note"].size(), 1);
    // The flush sends the note's present title, not the one it had at the first failed put.
    EXPECT_EQ(rig.store->records["note"].first().value("title").toString(), "草稿二");
}

TEST_F(DataCacheTest, FlushSendsWaitingSavesAtOnce) {
    // With a delay of ten seconds no timer can fire during the test, so both puts must come from
    // the flush.
    auto cache = loadedCache(10000);
    auto a = std::make_shared<Note>(QStringLiteral("a"));
    auto b = std::make_shared<Category>();
    cache->saveItem(a);
    cache->saveItem(b);
    EXPECT_TRUE(QCoro::waitFor(cache->flushPendingSaves()));
    EXPECT_EQ(rig.store->callsOf("put").size(), 2);
    EXPECT_FALSE(cache->hasPendingSaves());
}

// The save waits 40 ms and the delete comes before that. A put sent afterwards would bring the
// deleted note back, so the timer has to go with the record.
TEST_F(DataCacheTest, DeleteCancelsThePendingSave) {
    auto cache = loadedCache();
    auto note = std::make_shared<Note>(QStringLiteral("t"));
    cache->saveItem(note);
    EXPECT_TRUE(QCoro::waitFor(cache->deleteItem(note)));
    pump(120); // three save delays: the cancelled save would have gone out by now
    EXPECT_TRUE(rig.store->callsOf("put").isEmpty());
    EXPECT_EQ(rig.store->callsOf("delete").size(), 1);
    EXPECT_TRUE(cache->cachedListOf<Note>().isEmpty());
}

TEST_F(DataCacheTest, ALargeNoteIsEncodedBesideTheUiThreadAndADeleteWaitsForIt) {
    // A note of megabytes is encoded for its put on a worker; deleted while that waits, the
    // delete waits for the put and goes last (the other way round would bring the note back).
    auto cache = loadedCache(10);
    auto note = std::make_shared<Note>(QStringLiteral("大"));
    // 640,000 characters, enough to take the path that encodes on a worker thread.
    const QString large = QStringLiteral("一行文字 with words\n").repeated(40000);
    note->content = large;
    cache->saveItem(note);
    EXPECT_TRUE(QCoro::waitFor(cache->flushPendingSaves()));
    const auto puts = rig.store->callsOf("put");
    ASSERT_EQ(puts.size(), 1);
    EXPECT_EQ(puts.first().params.toObject().value("content").toString(), large);
    ASSERT_EQ(rig.store->records["note"].size(), 1);

    // Every worker busy: the next put's encoding waits.
    QThreadPool *pool = QThreadPool::globalInstance();
    QSemaphore release;
    const int workers = pool->maxThreadCount();
    // Blocks each thread of the pool until the semaphore is released, so an encoding job can only
    // queue. The jobs refer to a local semaphore, so the pool must be done before the test
    // returns.
    for (int i = 0; i < workers; ++i)
        pool->start([&release] { release.acquire(); });
    note->content = large + QStringLiteral("更多");
    cache->saveItem(note);
    // Well past the 10 ms delay: the save has begun, but its put cannot go out without a free
    // worker.
    pump(40);
    EXPECT_EQ(rig.store->callsOf("put").size(), 1);
    // Started and not awaited, as it cannot finish while the workers are blocked.
    auto deleted = cache->deleteItem(note);
    pump(20);
    release.release(workers);
    EXPECT_TRUE(QCoro::waitFor(std::move(deleted)));
    pump(60);
    pool->waitForDone();
    ASSERT_EQ(rig.store->callsOf("put").size(), 2);
    // The put carries the note's text even though the delete was asked for before it went out.
    EXPECT_EQ(rig.store->callsOf("put").last().params.toObject().value("content").toString(), note->content);
    EXPECT_EQ(rig.store->calls.last().action, QStringLiteral("delete"));
    EXPECT_TRUE(rig.store->records["note"].isEmpty());
}

TEST_F(DataCacheTest, FailedDeletePutsTheRecordBack) {
    rig.store->records["note"] = {noteJson("n1", "一"), noteJson("n2", "二")};
    auto cache = loadedCache();
    rig.store->failing.insert("delete");
    const auto n1 = cache->findCached<Note>("n1");
    EXPECT_FALSE(QCoro::waitFor(cache->deleteItem(n1)));
    ASSERT_EQ(cache->cachedListOf<Note>().size(), 2);
    // The record returns to its old place at the front, and as the same object, not as a copy at
    // the end.
    EXPECT_EQ(cache->cachedListOf<Note>().first(), n1);
    EXPECT_EQ(rig.toasts.size(), 1);

    // An edit still waiting for its save when the delete failed is saved all the same.
    n1->title = QStringLiteral("改过");
    // The title change is still waiting for its delay when the delete begins.
    cache->saveItem(n1);
    EXPECT_FALSE(QCoro::waitFor(cache->deleteItem(n1)));
    // The delete cancels the waiting save, so a failed delete has to set it up again or the edit
    // would be lost.
    EXPECT_TRUE(cache->hasPendingSaves());
    EXPECT_TRUE(QCoro::waitFor(cache->flushPendingSaves()));
    const auto puts = rig.store->callsOf("put");
    ASSERT_EQ(puts.size(), 1);
    EXPECT_EQ(puts.first().params.toObject().value("title").toString(), QStringLiteral("改过"));
}

// Two puts of one record on their way at once could arrive in the wrong order and leave the older
// text in the store. Later edits therefore wait for the answer and are then sent in their newest
// form.
TEST_F(DataCacheTest, NextPutOfARecordWaitsForTheOneInFlight) {
    auto cache = loadedCache(20);
    rig.store->held = true;
    auto note = std::make_shared<Note>(QStringLiteral("v1"));
    cache->saveItem(note);
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.store->inFlight == 1; }, 5000)); // first put out
    note->title = QStringLiteral("v2");
    cache->saveItem(note);
    // Changed without a save call: the follow-up put must read the note when it is sent and not
    // reuse the "v2" of its timer.
    note->title = QStringLiteral("v3");
    pump(100); // five save delays: a put that did not wait for the first would be out by now
    cache->saveItem(note);
    EXPECT_EQ(rig.store->callsOf("put").size(), 1);
    rig.store->held = false;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !cache->hasPendingSaves() && rig.store->inFlight == 0; }, 5000));
    const auto puts = rig.store->callsOf("put");
    // At least two: how many follow-ups go out is left open, but each must carry "v3".
    ASSERT_GE(puts.size(), 2);
    // The highest number of calls the store saw at the same time; above 1, the puts would have
    // overlapped.
    EXPECT_EQ(rig.store->maxInFlight, 1);
    // The put after the first one carries the newest text, not the one of its timer.
    for (qsizetype i = 1; i < puts.size(); ++i)
        EXPECT_EQ(puts[i].params.toObject().value("title").toString(), "v3") << i;
    EXPECT_EQ(rig.store->records["note"].first().value("title").toString(), "v3");
    EXPECT_FALSE(cache->hasPendingSaves());
}

TEST_F(DataCacheTest, AnotherVersionArrivingWhileOursIsOnItsWayIsMergedAndSentAgain) {
    const QString base = QStringLiteral("一\n二\n三");
    const struct {
        const char *name;
        QString mine, theirs, merged;
        bool copy;
    } cases[] = {
        {"other lines", "一 本地\n二\n三", "一\n二\n三 远端", "一 本地\n二\n三 远端", false},
        {"the same line", "一\n二 本地\n三", "一\n二 远端\n三", "一\n二 本地\n三", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Messages of the previous row would otherwise count for this one.
        rig.toasts.clear();
        rig.store->records["note"] = {noteJson("n1", "笔记", base)};
        auto cache = loadedCache(20);
        // Slows the answer by 150 ms, so that the foreign commit arrives while the put is still
        // unanswered.
        rig.store->delayMs = 150;
        const auto note = cache->findCached<Note>("n1");
        note->content = c.mine;
        cache->saveItem(note);
        ASSERT_TRUE(QTest::qWaitFor([&] { return rig.store->inFlight == 1; }, 3000)); // the put is out
        QJsonObject theirs = noteJson("n1", "笔记", c.theirs);
        QCoro::waitFor(cache->applyCommit({"c1", "c0", "other", "note", "put", theirs}));
        // Read through the pointer taken before the commit, so the merge must have changed the
        // object in place.
        EXPECT_EQ(note->content, c.merged);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !cache->hasPendingSaves(); }, 3000));
        pump(50);
        // The put that was out carried our text only; the merged one follows it.
        const auto puts = rig.store->callsOf("put");
        EXPECT_EQ(puts.first().params.toObject().value("content").toString(), c.mine);
        // Looked up by id, because the store may also hold the conflict copy by now.
        const auto stored = std::find_if(rig.store->records["note"].cbegin(), rig.store->records["note"].cend(),
                                         [](const QJsonObject &r) { return r.value("id") == "n1"; });
        EXPECT_EQ(stored->value("content").toString(), c.merged);
        QStringList copies;
        for (const auto &n : cache->cachedListOf<Note>())
            if (n->title == "笔记（冲突副本）")
                copies << n->content;
        EXPECT_EQ(copies, c.copy ? QStringList{c.theirs} : QStringList{});
        EXPECT_EQ(rig.toasts.filter("冲突副本").size() + rig.toasts.filter("另存为").size() > 0, c.copy)
            << rig.toasts.join(" | ").toStdString();
        rig.store->delayMs = 0;
    }
}

// The unsaved edit meets a foreign change through a reload, not through a single commit. It must
// be merged just the same, while "n2", which has no local change, simply takes the store's text.
TEST_F(DataCacheTest, AReloadMergesTheSourcesVersionIntoAChangeNotYetDelivered) {
    rig.store->records["note"] = {noteJson("n1", "笔记", "一\n二\n三"), noteJson("n2", "别的", "x")};
    auto cache = loadedCache(20);
    rig.store->failing.insert("put");
    const auto note = cache->findCached<Note>("n1");
    note->content = QStringLiteral("一 本地\n二\n三");
    cache->saveItem(note);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !rig.store->callsOf("put").isEmpty(); }, 2000));
    pump(30);
    ASSERT_TRUE(cache->hasPendingSaves());
    // Meanwhile the source changed the note (and another one) on its own.
    QJsonObject changed = noteJson("n1", "笔记", "一\n二\n三 远端");
    rig.store->records["note"] = {changed, noteJson("n2", "别的", "y")};
    rig.store->lastCommitId = QStringLiteral("c9");
    rig.store->failing.clear();
    // c8 is not the cache's last id, so this commit makes it load all lists again.
    QCoro::waitFor(cache->applyCommit({"c9", "c8", "other", "note", "put", changed}));
    EXPECT_EQ(cache->findCached<Note>("n1"), note) << "the object views hold stays";
    EXPECT_EQ(note->content, QStringLiteral("一 本地\n二\n三 远端"));
    EXPECT_EQ(cache->findCached<Note>("n2")->content, "y");
    ASSERT_TRUE(QCoro::waitFor(cache->flushPendingSaves()));
    // The merged text also has to reach the store: the flush sends it in place of the edit refused
    // before.
    EXPECT_EQ(rig.store->records["note"].first().value("content").toString(), QStringLiteral("一 本地\n二\n三 远端"));
}

TEST_F(DataCacheTest, LoadItemFetchesListCopiesWhole) {
    QJsonObject full = noteJson("n1", "一", QString(80, QChar('y')));
    rig.store->records["note"] = {full};
    auto cache = loadedCache();
    auto copy = cache->findCached<Note>("n1");
    // Turns the cached note into a shortened list copy: marked as not loaded, with 50 of its 80
    // characters.
    copy->loaded = false;
    copy->content = QString(50, QChar('y'));

    const auto loaded = QCoro::waitFor(cache->loadItem<Note>("n1"));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded, copy); // filled in place: views holding it see the whole text
    EXPECT_TRUE(loaded->loaded);
    EXPECT_EQ(loaded->content.size(), 80);

    // An id that neither the cache nor the store knows gives a null pointer, not an exception.
    EXPECT_FALSE(QCoro::waitFor(cache->loadItem<Note>("unknown")));
}

TEST_F(DataCacheTest, LoadItemOfARecordDeletedMeanwhile) {
    rig.store->records["note"] = {noteJson("n1", "一", "whole")};
    auto cache = loadedCache();
    // Makes loadItem ask the store; a note already marked as loaded would leave nothing to fetch.
    cache->findCached<Note>("n1")->loaded = false;
    rig.store->held = true;
    auto task = cache->loadItem<Note>("n1");
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.store->inFlight == 1; }, 5000));
    // Another node deletes it while the fetch is out.
    QCoro::waitFor(cache->applyCommit({"c1", "c0", "other", "note", "delete", "n1"}));
    rig.store->held = false;
    const auto fetched = QCoro::waitFor(std::move(task));
    ASSERT_TRUE(fetched);
    EXPECT_EQ(fetched->content, "whole");
    // The caller gets the fetched note, but it must not return to the list, where the delete would
    // seem undone.
    EXPECT_TRUE(cache->cachedListOf<Note>().isEmpty());

    // At the source too: nothing, and the list copy stays.
    rig.store->records["note"].clear();
    // Only in the cache and marked as not loaded, so loadItem has to ask the store, which has
    // nothing.
    auto copy = std::make_shared<Note>(QStringLiteral("c"));
    copy->loaded = false;
    cache->upsertCached(copy);
    EXPECT_FALSE(QCoro::waitFor(cache->loadItem<Note>(copy->id)));
    EXPECT_EQ(cache->cachedListOf<Note>().size(), 1);
}

// The batch goes out as one call with an array of both records. If the store refuses it, each
// record falls back to the pending saves and is not lost.
TEST_F(DataCacheTest, SaveItemsSendsOnePutMany) {
    auto cache = loadedCache();
    auto a = std::make_shared<Category>();
    auto b = std::make_shared<Category>();
    EXPECT_TRUE(QCoro::waitFor(cache->saveItems(QList<std::shared_ptr<Category>>{a, b})));
    const auto many = rig.store->callsOf("putMany");
    ASSERT_EQ(many.size(), 1);
    EXPECT_EQ(many.first().params.toArray().size(), 2);
    EXPECT_EQ(cache->cachedListOf<Category>().size(), 2);

    rig.store->failing.insert("putMany");
    EXPECT_FALSE(QCoro::waitFor(cache->saveItems(QList<std::shared_ptr<Category>>{a})));
    EXPECT_TRUE(cache->isSavePending(DataCache::saveKey("category", a->id)));
}

TEST_F(DataCacheTest, AuthErrorOfADebouncedPutReachesTheHandler) {
    auto cache = loadedCache(10);
    int authErrors = 0;
    setUncaughtErrorHandler([&](std::exception_ptr error) {
        // The error arrives as an exception_ptr and has to be thrown again to see its type. The
        // bool adds 1 for an authentication error and 0 for any other.
        try {
            std::rethrow_exception(error);
        } catch (const AppException &e) {
            authErrors += e.isAuthError();
        }
    });
    rig.store->authError = true;
    cache->saveItem(std::make_shared<Note>(QStringLiteral("t")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return authErrors > 0; }, 5000));
    QCoreApplication::processEvents();
    // Events were processed once more before this check, so a second report already queued would
    // be counted.
    EXPECT_EQ(authErrors, 1);
    // The note stays unsaved, ready to be sent once the store accepts calls again.
    EXPECT_TRUE(cache->hasPendingSaves());
}

TEST_F(DataCacheTest, LocalCommitsFromTheFeedAreApplied) {
    auto cache = loadedCache();
    ASSERT_TRUE(rig.feed.handler);
    // Called directly and checked without running the event loop: a commit that fits the chain is
    // applied before the handler returns.
    rig.feed.handler({"c1", "c0", "other", "note", "put", noteJson("n5", "五")});
    EXPECT_EQ(cache->cachedListOf<Note>().size(), 1);
    EXPECT_EQ(cache->lastCommitId(), "c1");
}

// Covers both sources of commits: the feed with local addresses and the sync socket with a remote
// one. Each must be given up exactly once when the cache goes.
TEST_F(DataCacheTest, TeardownEndsSubscriptionAndClosesTheSyncSocket) {
    {
        auto cache = loadedCache();
        EXPECT_EQ(rig.feed.unsubscribed, 0);
    }
    EXPECT_EQ(rig.feed.unsubscribed, 1);
    EXPECT_FALSE(rig.feed.handler);

    setBaseAddress(QStringLiteral("http://127.0.0.1:7760"));
    int closed = 0;
    SyncSocketCallbacks callbacks;
    auto options = rig.options();
    // Replaces the real socket: the callbacks are kept so the test can play the server, and the
    // returned function is what the cache calls to close the connection.
    options.connectSync = [&](const QString &, SyncSocketCallbacks cb) {
        callbacks = std::move(cb);
        return std::function<void()>([&] { ++closed; });
    };
    {
        DataCache cache(options);
        auto waiting = cache.loadAllData();
        // loadAllData waits for the socket to open, so this has to come before waitFor, which
        // would not return otherwise.
        callbacks.onOpen();
        QCoro::waitFor(std::move(waiting));
    }
    EXPECT_EQ(closed, 1);
    // The test's copy of the callbacks outlives the cache, so they must notice that it is gone
    // before touching it.
    callbacks.onCommit({"x", "y", "other", "note", "put", noteJson("n", "n")}); // ignored after teardown
}

TEST_F(DataCacheTest, RemoteModeFollowsTheSyncSocket) {
    setBaseAddress(QStringLiteral("http://127.0.0.1:7760"));
    rig.store->lastCommitId = QStringLiteral("r1");
    rig.store->records["note"] = {noteJson("n1", "一")};
    SyncSocketCallbacks callbacks;
    QString openedFor;
    auto options = rig.options();
    options.connectSync = [&](const QString &address, SyncSocketCallbacks cb) {
        openedFor = address;
        callbacks = std::move(cb);
        return std::function<void()>([] {});
    };
    DataCache cache(options);
    // Watches from before the first opening, so the spy also counts that change.
    QSignalSpy connected(&cache, &DataCache::connectedChanged);
    auto waiting = cache.loadAllData();
    EXPECT_FALSE(waiting.isReady()); // waits for the socket to open
    callbacks.onOpen();
    QCoro::waitFor(std::move(waiting));
    EXPECT_EQ(openedFor, "http://127.0.0.1:7760");
    EXPECT_EQ(cache.lastCommitId(), "r1");
    EXPECT_EQ(cache.cachedListOf<Note>().size(), 1);

    // Follows r1, the id the cache got from the store, so the delete is applied directly without a
    // reload.
    callbacks.onCommit({"r2", "r1", "other", "note", "delete", "n1"});
    EXPECT_TRUE(cache.cachedListOf<Note>().isEmpty());

    callbacks.onError();
    EXPECT_FALSE(cache.isConnected());
    // A save made while the link is down goes out when it reopens.
    rig.store->failing.insert("put");
    auto note = std::make_shared<Note>(QStringLiteral("离线"));
    cache.saveItem(note);
    // The put was sent and refused; waiting for inFlight to reach 0 makes sure the refusal has
    // arrived.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !rig.store->callsOf("put").isEmpty() && rig.store->inFlight == 0; }, 5000));
    rig.store->failing.clear();
    // Opening again must send the waiting save without a new edit.
    callbacks.onOpen();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !cache.hasPendingSaves(); }, 5000));
    EXPECT_TRUE(cache.isConnected());
    EXPECT_FALSE(cache.hasPendingSaves());
    EXPECT_EQ(rig.store->records["note"].last().value("id").toString(), note->id);
    // At least two changes, to disconnected and back; the exact number is left open.
    EXPECT_GE(connected.count(), 2);
}

} // namespace
} // namespace brevane::test
