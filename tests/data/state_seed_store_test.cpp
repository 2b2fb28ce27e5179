// First run against the real SQLite store: exactly the seed rows, and none added by a second start.

#include "cache_fake_store.h"

#include "data/api_client.h"
#include "data/app_data_state.h"
#include "data/document_store.h"
#include "data/store_hub.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sqlite3.h>

namespace brevane::test {
namespace {

QMap<QString, int> rowsByType(const QString &dbFile) {
    QMap<QString, int> rows;
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(dbFile).constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close_v2(db);
        return rows;
    }
    sqlite3_stmt *stmt = nullptr;
    sqlite3_prepare_v2(db, "SELECT type, COUNT(*) FROM store GROUP BY type", -1, &stmt, nullptr);
    while (stmt && sqlite3_step(stmt) == SQLITE_ROW)
        rows.insert(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0))),
                    sqlite3_column_int(stmt, 1));
    sqlite3_finalize(stmt);
    sqlite3_close_v2(db);
    return rows;
}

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
        EXPECT_TRUE(QCoro::waitFor(state.cache().flushPendingSaves()));
        pump(10); // the hub's own commits come back
        EXPECT_EQ(state.cache().lastCommitId(), hub.lastCommitId());
        EXPECT_EQ(rowsByType(DocumentStore::databaseFile(dir.path())), seeded);
        EXPECT_EQ(state.notes().size(), 1);
        EXPECT_EQ(state.categories().size(), 4);
    }
}

} // namespace
} // namespace brevane::test
