// A real note.db with records that cannot be read among good ones: the good ones show, the bad ones
// stay untouched on disk and are reported once; a settings row that cannot be read is never seeded
// over, and a missing one is seeded without the first-run categories and note.

#include "cache_fake_store.h"

#include <QTest>
#include "store_fixture.h"
#include "support/store_rows.h"

#include "data/api_client.h"
#include "data/app_data_state.h"
#include "data/store_hub.h"

#include <QRegularExpression>

namespace brevane::test {
namespace {

class DamagedStoreTest : public StoreFolder {
protected:
    void SetUp() override {
        StoreFolder::SetUp();
        useLocalAddresses();
    }

    // A record of the store whose JSON decrypts but does not decode as its type.
    void insertRaw(const QString &id, const QString &type, const QString &value) {
        sql("INSERT INTO store VALUES (?,?,?,?,?)", {id, type, value, "2024-01-01T00:00:00.000", "2024-01-01T00:00:00.000"});
    }
    void putGood(const QString &type, const QJsonObject &record) {
        DocumentStore(type, basePath()).put(record.value("id").toString(), record);
    }

    std::unique_ptr<AppDataState> start(StoreHub &hub, ApiClient &client) {
        DataCacheOptions options;
        options.callStore = hubStoreCaller(hub, client);
        options.subscribeLocal = hubCommitSubscriber(hub);
        options.notifyFailure = [this](const QString &message) { toasts.append(message); };
        auto state = std::make_unique<AppDataState>(options);
        QCoro::waitFor(state->initAppData());
        EXPECT_TRUE(QCoro::waitFor(state->cache().flushPendingSaves()));
        // The hub's own commits come back to a state that loaded.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return !state->ready() || state->cache().lastCommitId() == hub.lastCommitId(); }, 5000));
        return state;
    }

    void emptyTable() {
        sql("CREATE TABLE IF NOT EXISTS store (id TEXT NOT NULL PRIMARY KEY, type TEXT NOT NULL, value TEXT NOT NULL, "
            "createdAt TEXT NOT NULL, updatedAt TEXT NOT NULL)");
        sql("DELETE FROM store");
    }

    QMap<QString, QString> rawValues(const QStringList &ids) const {
        QMap<QString, QString> values;
        for (const QString &id : ids)
            values.insert(id, rawValue(id));
        return values;
    }

    QStringList toasts;
};

TEST_F(DamagedStoreTest, BadRecordsAreSkippedLeftAsTheyAreAndReportedOnce) {
    Category work;
    work.name = QStringLiteral("工作");
    putGood("category", categoryToJson(work));
    Settings settings;
    settings.initialized = true;
    putGood("setting", settingsToJson(settings));
    for (int i = 0; i < 3; ++i)
        putGood("note", noteJson(QStringLiteral("good%1").arg(i), QStringLiteral("笔记%1").arg(i)));
    // One record per store that another device wrote with a wrong value type, and one row that
    // does not decrypt at all.
    insertRaw("badNote", "note", encryptValue(R"({"id":"badNote","title":42})"));
    insertRaw("badCategory", "category", encryptValue(R"({"id":"badCategory","color":"red"})"));
    insertRaw("badSetting", "setting", encryptValue(R"({"id":"badSetting","serverPort":"7760"})"));
    insertRaw("garbled", "note", "encrypted_AAAAAAAAAAAAAAAAAAAAAA==");
    const QStringList bad{"badNote", "badCategory", "badSetting", "garbled"};
    const QMap<QString, QString> before = rawValues(bad);
    const QMap<QString, int> rows = rowsByType(dbFile());

    StoreHub hub(folder());
    ApiClient client;
    const auto state = start(hub, client);
    ASSERT_TRUE(state->ready());
    EXPECT_FALSE(state->loadFailed());
    EXPECT_EQ(state->notes().size(), 3);
    EXPECT_EQ(state->categories().size(), 1);
    ASSERT_TRUE(state->settings());
    EXPECT_EQ(state->settings()->id, settings.id);
    EXPECT_EQ(toasts, QStringList{QStringLiteral("有 4 条记录无法读取，已跳过")});

    // Edits of the good records leave the bad ones alone; nothing was seeded.
    state->notes().first()->title = QStringLiteral("改过");
    state->saveNote(state->notes().first());
    EXPECT_TRUE(QCoro::waitFor(state->cache().flushPendingSaves()));
    EXPECT_EQ(rowsByType(dbFile()), rows);
    EXPECT_EQ(rawValues(bad), before);
}

// The one settings row damaged, either as bytes that no longer decrypt or as JSON of wrong types:
// the start goes on with the notes and unsaved defaults, and the row stays as it is.
TEST_F(DamagedStoreTest, AnUnreadableSettingsRowIsSkippedAndTheDefaultsStandIn) {
    const struct {
        const char *name;
        QString value;
    } cases[] = {
        {"garbled bytes", QStringLiteral("encrypted_AAAAAAAAAAAAAAAAAAAAAA==")},
        {"cut cipher text", encryptValue(R"({"id":"badSetting","initialized":true})").chopped(8)},
        {"wrong value types", encryptValue(R"({"id":"badSetting","initialized":"yes"})")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        emptyTable();
        toasts.clear();
        putGood("note", noteJson("n1", "一"));
        insertRaw("badSetting", "setting", c.value);
        const QMap<QString, int> rows = rowsByType(dbFile());

        StoreHub hub(folder());
        ApiClient client;
        const auto state = start(hub, client);
        EXPECT_TRUE(state->ready());
        EXPECT_FALSE(state->loadFailed());
        EXPECT_EQ(state->notes().size(), 1);
        ASSERT_TRUE(state->settings());
        EXPECT_TRUE(state->settings()->initialized);
        EXPECT_EQ(state->settings()->orderType, QStringLiteral("createdAt"));
        EXPECT_EQ(state->settings()->serverPort, 7760);
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9]{6}$")).match(state->settings()->serverPassword).hasMatch());
        EXPECT_FALSE(state->cache().hasPendingSaves());
        EXPECT_EQ(rowsByType(dbFile()), rows);
        EXPECT_EQ(rawValue("badSetting"), c.value);
        EXPECT_EQ(toasts, QStringList{QStringLiteral("有 1 条记录无法读取，已跳过")});
        // A reload of every list keeps the stand-in.
        const auto standIn = state->settings();
        EXPECT_TRUE(QCoro::waitFor(state->cache().reloadAll()));
        EXPECT_EQ(state->settings(), standIn);

        // A changed setting is kept as a record of its own; the damaged row is still not touched.
        state->settings()->orderType = QStringLiteral("title");
        state->saveSettings(state->settings());
        EXPECT_TRUE(QCoro::waitFor(state->cache().flushPendingSaves()));
        EXPECT_EQ(rowsByType(dbFile()).value("setting"), 2);
        EXPECT_EQ(rawValue("badSetting"), c.value);
    }
}

// A store that lost only its settings row gets a settings record and nothing else; only an empty
// store gets the first-run categories and welcome note.
TEST_F(DamagedStoreTest, AMissingSettingsRowSeedsOnlyTheSettingsBesideExistingData) {
    Category work;
    work.name = QStringLiteral("工作");
    const struct {
        const char *name;
        QList<std::pair<QString, QJsonObject>> records;
        QMap<QString, int> after;
    } cases[] = {
        {"empty store", {}, {{"category", 4}, {"note", 1}, {"setting", 1}}},
        {"notes only", {{"note", noteJson("n1", "一")}, {"note", noteJson("n2", "二")}}, {{"note", 2}, {"setting", 1}}},
        {"categories only", {{"category", categoryToJson(work)}}, {{"category", 1}, {"setting", 1}}},
        {"both", {{"category", categoryToJson(work)}, {"note", noteJson("n1", "一")}},
         {{"category", 1}, {"note", 1}, {"setting", 1}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        emptyTable();
        for (const auto &[type, record] : c.records)
            putGood(type, record);

        StoreHub hub(folder());
        ApiClient client;
        const auto state = start(hub, client);
        EXPECT_TRUE(state->ready());
        EXPECT_EQ(rowsByType(dbFile()), c.after);
        ASSERT_TRUE(state->settings());
        EXPECT_TRUE(state->settings()->initialized);
        EXPECT_EQ(state->settings()->serverPassword.size(), 6);
        EXPECT_TRUE(toasts.isEmpty());
    }
}

// A note store whose rows all fail to decrypt, beside readable rows of other stores: damaged rows,
// not a wrong key, so nothing is seeded in their place.
TEST_F(DamagedStoreTest, AStoreOfOnlyDamagedRowsIsNotMistakenForAWrongKey) {
    Settings settings;
    settings.initialized = true;
    putGood("setting", settingsToJson(settings));
    insertRaw("garbled1", "note", "encrypted_AAAAAAAAAAAAAAAAAAAAAA==");
    insertRaw("garbled2", "note", "encrypted_BBBBBBBBBBBBBBBBBBBBBB==");
    const QMap<QString, int> rows = rowsByType(dbFile());

    StoreHub hub(folder());
    ApiClient client;
    const auto state = start(hub, client);
    EXPECT_TRUE(state->ready());
    EXPECT_TRUE(state->notes().isEmpty());
    EXPECT_EQ(rowsByType(dbFile()), rows);
    EXPECT_EQ(toasts, QStringList{QStringLiteral("有 2 条记录无法读取，已跳过")});
}

TEST_F(DamagedStoreTest, AWrongKeyFailsTheStartWritesNothingAndARetryWithTheRightKeyLoads) {
    StoreHub hub(folder());
    ApiClient client;
    start(hub, client); // the first run seeds
    const QMap<QString, int> seeded = rowsByType(dbFile());
    QMap<QString, QString> before;
    sql("SELECT id, value FROM store", {}, [&](sqlite3_stmt *s) {
        before.insert(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(s, 0))),
                      QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(s, 1))));
    });

    setStoreKey(QStringLiteral("ffffffffffffffffffffffffffffffff"));
    toasts.clear();
    const auto state = start(hub, client);
    EXPECT_FALSE(state->ready());
    EXPECT_TRUE(state->loadFailed());
    EXPECT_EQ(state->loadFailure(), DataCache::LoadFailure::StoreKey);
    EXPECT_FALSE(state->cache().writesAllowed());

    // Saves, batch saves and deletes are refused, each with a message, and nothing is queued.
    const auto note = std::make_shared<Note>(QStringLiteral("新笔记"));
    state->saveNote(note);
    EXPECT_FALSE(state->cache().hasPendingSaves());
    EXPECT_FALSE(QCoro::waitFor(state->saveCategories({std::make_shared<Category>()})));
    EXPECT_FALSE(QCoro::waitFor(state->cache().deleteItem(note)));
    EXPECT_EQ(toasts.size(), 3);
    for (const QString &toast : toasts)
        EXPECT_EQ(toast, QStringLiteral("数据尚未成功加载，不能保存或删除"));
    pump(50); // a refused write that went out anyway would have reached the file by now
    QMap<QString, QString> after;
    sql("SELECT id, value FROM store", {}, [&](sqlite3_stmt *s) {
        after.insert(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(s, 0))),
                     QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(s, 1))));
    });
    EXPECT_EQ(after, before);

    setStoreKey(QString::fromLatin1(kDefaultStoreKey));
    QCoro::waitFor(state->retryLoad());
    EXPECT_TRUE(state->ready());
    EXPECT_FALSE(state->loadFailed());
    EXPECT_EQ(state->notes().size(), 1);
    EXPECT_EQ(state->categories().size(), 4);
    EXPECT_TRUE(state->cache().writesAllowed());
    EXPECT_EQ(rowsByType(dbFile()), seeded);
}

TEST_F(DamagedStoreTest, AnUnopenableDatabaseFailsTheStartAsUnavailable) {
    QDir(folder()).mkpath("note.db"); // a folder where the database file should be
    StoreHub hub(folder());
    ApiClient client;
    const auto state = start(hub, client);
    EXPECT_TRUE(state->loadFailed());
    EXPECT_EQ(state->loadFailure(), DataCache::LoadFailure::Unavailable);
    EXPECT_TRUE(toasts.isEmpty()); // the root view shows it
}

} // namespace
} // namespace brevane::test
