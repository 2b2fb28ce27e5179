// First run against the real SQLite store: exactly the seed rows, and none added by a second start.

#include "support/store_rows.h"
#include "cache_fake_store.h"

#include <QTest>

#include "data/api_client.h"
#include "data/cipher.h"
#include "data/app_data_state.h"
#include "data/document_store.h"
#include "data/store_hub.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sqlite3.h>

namespace brevane::test {
namespace {

// Both rounds share one hub and folder, but the state is destroyed at the end of each round. The
// second start therefore has to find its data in the database, and seeding again would show up as
// higher row counts.
TEST(StateSeedStore, FirstStartSeedsOnceIntoTheDatabase) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    useLocalAddresses();
    StoreHub hub(dir.path());
    ApiClient client;
    const QMap<QString, int> seeded{{"category", 4}, {"note", 1}, {"setting", 1}};

    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start == 0 ? "first start" : "second start");
        DataCacheOptions options;
        options.callStore = hubStoreCaller(hub, client);
        options.subscribeLocal = hubCommitSubscriber(hub);
        AppDataState state(options);
        QCoro::waitFor(state.initAppData());
        ASSERT_TRUE(state.ready());
        // Seed records may still be queued when loading ends, so the rows are counted only after
        // the flush.
        EXPECT_TRUE(QCoro::waitFor(state.cache().flushPendingSaves()));
        // The hub's own commits come back.
        EXPECT_TRUE(QTest::qWaitFor([&] { return state.cache().lastCommitId() == hub.lastCommitId(); }, 5000));
        EXPECT_EQ(rowsByType(DocumentStore::databaseFile(dir.path())), seeded);
        EXPECT_EQ(state.notes().size(), 1);
        EXPECT_EQ(state.categories().size(), 4);
    }
}

// Seeds under the default key, starts again under another key of the same kind, and expects the
// row counts to stay as they were.
TEST(StateSeedStore, AWrongStoreKeyNeverSeedsBesideTheUnreadableRows) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    useLocalAddresses();
    // The key is set by a free function and not per store, so the test keeps the current one to
    // put it back afterwards.
    const QString key = storeKey();
    StoreHub hub(dir.path());
    ApiClient client;
    auto start = [&] {
        DataCacheOptions options;
        options.callStore = hubStoreCaller(hub, client);
        options.subscribeLocal = hubCommitSubscriber(hub);
        auto state = std::make_unique<AppDataState>(options);
        QCoro::waitFor(state->initAppData());
        QCoro::waitFor(state->cache().flushPendingSaves());
        return state;
    };
    // The returned state is dropped at once; only the rows it seeded matter.
    start();
    const QMap<QString, int> seeded = rowsByType(DocumentStore::databaseFile(dir.path()));

    setStoreKey(QStringLiteral("ffffffffffffffffffffffffffffffff"));
    const auto state = start();
    setStoreKey(key);
    // Either a failed start or a ready state without notes passes. Only notes appearing under the
    // wrong key would fail.
    EXPECT_FALSE(state->ready() && !state->notes().isEmpty());
    EXPECT_EQ(rowsByType(DocumentStore::databaseFile(dir.path())), seeded);
}

} // namespace
} // namespace brevane::test
