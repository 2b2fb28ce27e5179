/*
 * Exercises AppDataState on top of a fake store, from loading and seeding to queries, edits, batch
 * operations and connection changes. Records are placed in the store of a CacheRig, initAppData
 * loads them, and the tests then compare the state with what reached the store. Hooks record
 * navigation and attachment removal instead of performing them. Saves and some deletions finish
 * later on the event loop, so their results are awaited with qWaitFor. The base address decides
 * between local and remote mode, and tests that change it set a local one again at the end.
 */
#include "cache_fake_store.h"

#include <QTest>

#include "data/app_data_state.h"
#include "data/seed.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace brevane::test {
namespace {

std::shared_ptr<Category> category(const QString &id, std::optional<QString> pid = std::nullopt, int order = 0) {
    auto c = std::make_shared<Category>();
    c->id = id;
    c->pid = std::move(pid);
    c->order = order;
    return c;
}

std::shared_ptr<Note> note(const QString &id, const QString &title, const QString &categoryId, int createdDay = 1,
                           bool onTop = false) {
    auto n = std::make_shared<Note>(title);
    n->id = id;
    n->category = categoryId;
    n->onTop = onTop;
    // The day is padded to two digits, so 5 gives 2024-01-05. It must be a valid day of January,
    // because the parse result is dereferenced without a check. A higher day means a newer note,
    // which the sorting tests rely on.
    n->createdAt = *Timestamp::parse(QStringLiteral("2024-01-%1T10:00:00.000").arg(createdDay, 2, 10, QChar('0')));
    n->updatedAt = n->createdAt;
    return n;
}

class AppDataStateTest : public ::testing::Test {
protected:
    void SetUp() override { useLocalAddresses(); }

    std::unique_ptr<AppDataState> makeState() {
        AppDataStateHooks hooks;
        // The hooks write into the fixture, so a state must not outlive it.
        hooks.navigate = [this](const QString &route, const QVariantMap &args) { routes.append({route, args}); };
        hooks.removeAttachments = [this](QString id) -> QCoro::Task<void> {
            removedFolders.append(id);
            co_return;
        };
        // Takes its options from the current `rig`, so a test that replaces the rig must do so
        // before calling this.
        auto state = std::make_unique<AppDataState>(rig.options(), hooks);
        return state;
    }

    // A loaded state holding the given records.
    std::unique_ptr<AppDataState> stateWith(const QList<std::shared_ptr<Category>> &categories,
                                            const QList<std::shared_ptr<Note>> &notes, const QString &orderType = "createdAt") {
        // The records must be in the store before initAppData runs, since that is when they are
        // loaded.
        for (const auto &c : categories)
            rig.store->records["category"].append(categoryToJson(*c));
        for (const auto &n : notes)
            rig.store->records["note"].append(noteToJson(*n));
        Settings settings;
        settings.orderType = orderType;
        // Stored settings also keep initAppData from seeding, so the state holds just the given
        // records.
        rig.store->records["setting"] = {settingsToJson(settings)};
        auto state = makeState();
        QCoro::waitFor(state->initAppData());
        // Forgets the calls made while loading, so a test counts just its own.
        rig.store->calls.clear();
        return state;
    }

    static QStringList ids(const QList<std::shared_ptr<Note>> &notes) {
        QStringList out;
        for (const auto &n : notes)
            out << n->id;
        return out;
    }

    CacheRig rig;
    QList<std::pair<QString, QVariantMap>> routes;
    QStringList removedFolders;
};

// In the category ids below, "-1" stands for all notes and "0" for the default category.
struct QueryCase {
    const char *name;
    const char *categoryId;
    const char *keyword;
    bool sorted;
    const char *orderType;
    QStringList expected;
};

TEST_F(AppDataStateTest, NotesOfCategoryFiltersRecursesSortsAndPins) {
    // Tree: work > work-sub; life. Notes in each, one pinned.
    const QList<std::shared_ptr<Category>> categories = {category("work", std::nullopt, 1), category("life", std::nullopt, 2),
                                                         category("sub", QStringLiteral("work"), 1)};
    // The notes are created on days 1 to 5 in the order p, a, b, c, d, and p is pinned. "work"
    // yields a, and also c through its child "sub". "  FOO " becomes "foo" and finds "A foo" and
    // "B Foo bar". Newest first gives d, c, b, a, but p still leads although it is the oldest.
    const std::vector<QueryCase> cases = {
        {"all notes keep their order, pinned first", "-1", "", false, "createdAt", {"p", "a", "b", "c", "d"}},
        {"a category includes its sub-category", "work", "", false, "createdAt", {"a", "c"}},
        {"default category", "0", "", false, "createdAt", {"p", "d"}},
        {"keyword is trimmed and lower-cased", "-1", "  FOO ", false, "createdAt", {"a", "b"}},
        {"blank keyword lists everything", "-1", "   ", false, "createdAt", {"p", "a", "b", "c", "d"}},
        {"createdAt newest first, pinned still first", "-1", "", true, "createdAt", {"p", "d", "c", "b", "a"}},
        {"title ascending", "-1", "", true, "title", {"p", "a", "b", "c", "d"}},
        {"unknown order leaves the order", "-1", "", true, "other", {"p", "a", "b", "c", "d"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Starts each case with an empty store, otherwise the records of the previous case would
        // be loaded again. The previous state is already gone, as it is local to the loop body.
        rig = CacheRig();
        auto state = stateWith(categories,
                               {note("p", "置顶", "0", 1, true), note("a", "A foo", "work", 2), note("b", "B Foo bar", "life", 3),
                                note("c", "C", "sub", 4), note("d", "D", "0", 5)},
                               c.orderType);
        state->setSearchKeyword(c.keyword);
        EXPECT_EQ(ids(state->notesOfCategory(c.categoryId, c.sorted)), c.expected);
    }
}

TEST_F(AppDataStateTest, CategoryCyclesNeitherHangNorDuplicate) {
    auto state = stateWith({category("x", QStringLiteral("y")), category("y", QStringLiteral("x")),
                            category("self", QStringLiteral("self"))},
                           {note("n1", "1", "x"), note("n2", "2", "y"), note("n3", "3", "self")});
    // x and y are each other's parent. Walking down from x reaches y and then x again, and that
    // second visit must neither recurse nor list n1 twice.
    EXPECT_EQ(ids(state->notesOfCategory("x")), QStringList({"n1", "n2"}));
    EXPECT_EQ(ids(state->notesOfCategory("self")), QStringList({"n3"}));

    // Deleting x also takes y, its child in the cycle, along with the notes of both. The category
    // "self" is its own parent and stays.
    QCoro::waitFor(state->deleteCategory(state->findCategoryById("x")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return ids(state->notes()) == QStringList({"n3"}); }, 5000));
    EXPECT_EQ(state->categories().size(), 1);
}

TEST_F(AppDataStateTest, SortingWithoutSettingsLeavesTheOrder) {
    // initAppData is not called, so the state has no settings and no order type.
    auto state = makeState();
    state->cache().upsertCached(note("b", "B", "0", 1));
    state->cache().upsertCached(note("a", "A", "0", 2));
    // Sorting by title or by newest first would both put a before b, so b first proves that
    // nothing was sorted.
    EXPECT_EQ(ids(state->notesOfCategory("-1", true)), QStringList({"b", "a"}));
}

TEST_F(AppDataStateTest, CreateNoteFilesUnderTheSelectedCategoryAndOpensIt) {
    auto state = stateWith({category("work")}, {});
    auto created = state->createNote();
    EXPECT_EQ(created->title, "未命名");
    // The selection "-1" lists all notes and is no category a note can belong to, so the new note
    // goes to the default one.
    EXPECT_EQ(created->category, "0"); // "-1" is selected
    ASSERT_EQ(routes.size(), 1);
    EXPECT_EQ(routes.first().first, "/note");
    EXPECT_EQ(routes.first().second.value("id").toString(), created->id);
    EXPECT_FALSE(routes.first().second.value("animate").toBool());

    state->setSelectedCategory("work");
    EXPECT_EQ(state->createNote()->category, "work");
    // createNote returns before its note is saved, so the store is polled while the event loop
    // runs.
    EXPECT_TRUE(QTest::qWaitFor([&] { return rig.store->records["note"].size() == 2; }, 5000));
}

TEST_F(AppDataStateTest, AddCategoryOrdersAfterEveryOther) {
    auto state = stateWith({}, {});
    auto first = std::make_shared<Category>();
    state->addCategory(first);
    // A new category gets the highest existing order plus one: 0 + 1 here, and 1 + 1 for the
    // second.
    EXPECT_EQ(first->order, 1); // built-ins have order 0
    auto second = std::make_shared<Category>();
    state->saveCategoryFromDialog(second, QStringLiteral("x"), QStringLiteral("新"), 0xFF112233, true);
    EXPECT_EQ(second->order, 2);
    // No category "x" exists here, and the parent id is kept as given.
    EXPECT_EQ(second->pid, QStringLiteral("x"));
    // Two built-in entries plus the two added above.
    EXPECT_EQ(state->categoriesWithBuiltIns().size(), 4);
}

TEST_F(AppDataStateTest, DeleteCategoryRemovesTheSubtreeAndItsNotes) {
    auto state = stateWith({category("work"), category("sub", QStringLiteral("work")), category("life")},
                           {note("a", "A", "work"), note("c", "C", "sub"), note("l", "L", "life")});
    state->setSelectedCategory("work");
    QCoro::waitFor(state->deleteCategory(state->findCategoryById("work")));
    // Waits for the attachment folders as well as the notes, because both are cleaned up
    // asynchronously.
    EXPECT_TRUE(QTest::qWaitFor([&] { return ids(state->notes()) == QStringList({"l"}) && removedFolders.size() == 2; }, 5000));
    // The selected category no longer exists, so the selection falls back to all notes.
    EXPECT_EQ(state->selectedCategory(), "-1");
    EXPECT_EQ(ids(state->notes()), QStringList({"l"}));
    ASSERT_EQ(state->categories().size(), 1);
    EXPECT_EQ(state->categories().first()->id, "life");
    // The folders may be removed in any order, so the list is sorted before comparing.
    removedFolders.sort();
    EXPECT_EQ(removedFolders, QStringList({"a", "c"}));
}

TEST_F(AppDataStateTest, FailedNoteDeleteKeepsTheAttachments) {
    auto state = stateWith({}, {note("a", "A", "0")});
    // Makes the fake store refuse deletions. The attachments may go only after the record is
    // deleted, otherwise a note that stays would lose its files.
    rig.store->failing.insert("delete");
    EXPECT_FALSE(QCoro::waitFor(state->deleteNote(state->findNote("a"))));
    EXPECT_TRUE(removedFolders.isEmpty());
    EXPECT_EQ(state->notes().size(), 1);
}

TEST_F(AppDataStateTest, BatchOperationsSkipNotesNoLongerCached) {
    auto state = stateWith({category("work")}, {note("a", "A", "0"), note("b", "B", "0"), note("c", "C", "0")});
    state->setSelectionMode(true);
    // "gone" names no cached note. It must be skipped without stopping the work on a and b.
    state->setSelectedNoteIds({"a", "gone", "b"});
    EXPECT_TRUE(QCoro::waitFor(state->moveSelectedNotes("work")));
    EXPECT_FALSE(state->batchMode());
    EXPECT_TRUE(state->selectedNoteIds().isEmpty());
    EXPECT_EQ(state->findNote("a")->category, "work");
    // Both moved notes are saved in a single call instead of one put each.
    EXPECT_EQ(rig.store->callsOf("putMany").size(), 1);

    state->setSelectionMode(true);
    state->setSelectedNoteIds({"gone", "c"});
    QCoro::waitFor(state->deleteSelectedNotes());
    // Deleting ends the batch mode just as moving does, and the stale id does not stop c from
    // being removed.
    EXPECT_FALSE(state->batchMode());
    EXPECT_EQ(ids(state->notes()), QStringList({"a", "b"}));
}

TEST_F(AppDataStateTest, ToggleSelectAllSelectsTheListOrNothing) {
    auto state = stateWith({}, {note("a", "A", "0", 1), note("b", "B", "0", 2)});
    state->toggleSelectAll();
    // The ids follow the displayed order, here newest first, so b from day 2 precedes a.
    EXPECT_EQ(state->selectedNoteIds(), QStringList({"b", "a"}));
    state->toggleSelectAll();
    EXPECT_TRUE(state->selectedNoteIds().isEmpty());
}

// Seeding is expected just where all three flags are false: a local store that answered and holds
// no settings.
struct SeedCase {
    const char *name;
    bool remote;
    bool settingsStored;
    bool loadFails;
    bool expectSeed;
};

TEST_F(AppDataStateTest, SeedsOnlyAnEmptyLocalStoreThatAnswered) {
    const std::vector<SeedCase> cases = {
        {"empty local store", false, false, false, true},
        {"settings already stored", false, true, false, false},
        {"local load failed", false, false, true, false},
        {"remote mode", true, false, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        rig = CacheRig();
        if (c.settingsStored)
            rig.store->records["setting"] = {settingsToJson(Settings())};
        if (c.loadFails)
            rig.store->failing.insert("load");
        setBaseAddress(c.remote ? QStringLiteral("http://127.0.0.1:7760") : QStringLiteral("file:///tmp/x"));
        auto options = rig.options(10);
        // Declared before `state`, so it outlives the object whose options refer to it.
        SyncSocketCallbacks callbacks;
        // Replaces the socket with one that merely hands over its callbacks, so the test decides
        // when the connection opens. The returned function is the closer and has nothing to close.
        options.connectSync = [&](const QString &, SyncSocketCallbacks cb) {
            callbacks = std::move(cb);
            return std::function<void()>([] {});
        };
        AppDataState state(options);
        auto init = state.initAppData();
        // A remote load waits for the connection to open. The coroutine is therefore started
        // first, and waiting for it before this call would not end.
        if (c.remote)
            callbacks.onOpen();
        QCoro::waitFor(std::move(init));
        // A failed local load shows its failure instead of an empty application.
        EXPECT_EQ(state.ready(), !(c.loadFails && !c.remote));
        EXPECT_EQ(state.loadFailed(), c.loadFails && !c.remote);
        // The seed's saves are waiting or out once the load is done.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !state.cache().hasPendingSaves(); }, 5000));
        const int puts = rig.store->callsOf("put").size();
        // A store that failed to load may hold data, and a remote one belongs to the server, so
        // neither may receive a single put.
        if (!c.expectSeed) {
            EXPECT_EQ(puts, 0);
            continue;
        }
        // Four categories, one welcome note and one settings record, each saved by its own put.
        EXPECT_EQ(puts, 6);
        ASSERT_EQ(rig.store->records["category"].size(), 4);
        ASSERT_EQ(rig.store->records["note"].size(), 1);
        ASSERT_EQ(rig.store->records["setting"].size(), 1);
        QStringList names;
        for (const auto &cat : state.categories())
            names << QStringLiteral("%1:%2").arg(cat->name).arg(cat->order);
        EXPECT_EQ(names, QStringList({"工作:1", "生活:2", "随笔:3", "摘录:4"}));
        const auto welcome = state.notes().first();
        EXPECT_EQ(welcome->title, "欢迎您使用Brevane笔记");
        EXPECT_TRUE(welcome->onTop);
        EXPECT_EQ(welcome->category, "0");
        EXPECT_EQ(welcome->content, welcomeNoteContent());
        const auto settings = state.settings();
        EXPECT_TRUE(settings->initialized);
        EXPECT_TRUE(QRegularExpression("^[0-9]{6}$").match(settings->serverPassword).hasMatch());
    }
    setBaseAddress(QStringLiteral("file:///tmp/brevane-test"));
}

TEST_F(AppDataStateTest, DisconnectRemoteRestartsOnTheLocalAddress) {
    // The state is not initialized here, since disconnecting needs no loaded data.
    auto state = makeState();
    QStringList restarts;
    QCoro::waitFor(state->disconnectRemote([&](const QString &address) { restarts << address; }));
    EXPECT_EQ(restarts, QStringList({localBaseAddress()}));
    QCoro::waitFor(state->disconnectRemote({})); // no restarter above the caller: nothing happens
}

TEST_F(AppDataStateTest, ConnectionStateFollowsTheCache) {
    setBaseAddress(QStringLiteral("http://127.0.0.1:7760"));
    rig.store->records["setting"] = {settingsToJson(Settings())};
    SyncSocketCallbacks callbacks;
    auto options = rig.options();
    options.connectSync = [&](const QString &, SyncSocketCallbacks cb) {
        callbacks = std::move(cb);
        return std::function<void()>([] {});
    };
    AppDataState state(options);
    auto init = state.initAppData();
    // The load has started but cannot finish before the socket opens.
    EXPECT_FALSE(state.ready());
    callbacks.onOpen();
    QCoro::waitFor(std::move(init));
    callbacks.onError();
    EXPECT_FALSE(state.connected());
    callbacks.onOpen();
    // After an error, opening again does not report the connection at once, so the test waits up
    // to five seconds for it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return state.connected(); }, 5000));
    setBaseAddress(QStringLiteral("file:///tmp/brevane-test"));
}

} // namespace
} // namespace brevane::test
