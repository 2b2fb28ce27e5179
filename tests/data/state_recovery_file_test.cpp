// The recovery file of saves that never reached note.db: what a start writes back (only what is newer
// than the stored record), the one message about it, and a file that cannot be read.

#include "cache_fake_store.h"
#include "store_fixture.h"

#include "data/api_client.h"
#include "data/app_data_state.h"
#include "data/recovery_file.h"
#include "data/store_hub.h"

namespace brevane::test {
namespace {

// Runs a whole app state over a hub on the fixture's folder, with the recovery file switched on
// through the options. Each test prepares the stored rows and the file first, because only the
// start looks at them here, and then compares the database, the file and the collected messages.
class RecoveryFileTest : public StoreFolder {
protected:
    void SetUp() override {
        StoreFolder::SetUp();
        useLocalAddresses();
    }

    // Returns once loading has finished and pending saves are flushed, so recovered edits are
    // already in the database when a test reads it. Tests declare the hub and client before the
    // returned state, which makes them outlive it.
    std::unique_ptr<AppDataState> start(StoreHub &hub, ApiClient &client) {
        DataCacheOptions options;
        options.callStore = hubStoreCaller(hub, client);
        options.subscribeLocal = hubCommitSubscriber(hub);
        options.notifyFailure = [this](const QString &message) { toasts.append(message); };
        options.recoveryFile = recoveryFilePath(folder());
        auto state = std::make_unique<AppDataState>(options);
        QCoro::waitFor(state->initAppData());
        EXPECT_TRUE(QCoro::waitFor(state->cache().flushPendingSaves()));
        return state;
    }
    // Reads through a separate store object rather than the state, so it shows what is on disk. A
    // missing record becomes an empty object, and a title check then fails instead of
    // dereferencing an empty optional.
    QJsonObject stored(const QString &id) const { return DocumentStore("note", basePath()).get(id).value_or(QJsonObject()); }
    // Overwrites updatedAt because that stamp decides between the recovered edit and the stored
    // record.
    static QJsonObject edited(const QString &id, const QString &title, const char *updatedAt) {
        QJsonObject note = noteJson(id, title);
        note.insert("updatedAt", QLatin1String(updatedAt));
        return note;
    }

    QStringList toasts;
};

// The stored stamps cover each outcome against a recovered edit of 1 February: "older" (1 January)
// is replaced, "newer" (1 March) and "same" (equal stamp) keep the stored text, and "fresh" has no
// row and is added.
TEST_F(RecoveryFileTest, OnlyEditsNewerThanTheStoreGoBackAndTheFileGoes) {
    DocumentStore store("note", basePath());
    store.put("older", edited("older", "库里较旧", "2024-01-01T08:00:00.000"));
    store.put("newer", edited("newer", "库里较新", "2024-03-01T08:00:00.000"));
    store.put("same", edited("same", "一样", "2024-02-01T08:00:00.000"));
    const QString file = recoveryFilePath(folder());
    // Written in two goes: a later write keeps the earlier records and replaces one of the same id.
    ASSERT_TRUE(writeRecoveryFile(file, {{"note", "older", edited("older", "早先的修改", "2024-01-15T08:00:00.000")},
                                         {"note", "newer", edited("newer", "过时的修改", "2024-02-01T08:00:00.000")}}));
    // The edit of "older" from 15 January gives way to this one, and "newer" stays from the first
    // write, so the file holds older, newer, same and fresh: four records.
    ASSERT_TRUE(writeRecoveryFile(file, {{"note", "older", edited("older", "恢复的修改", "2024-02-01T08:00:00.000")},
                                         {"note", "same", edited("same", "同一时刻", "2024-02-01T08:00:00.000")},
                                         {"note", "fresh", edited("fresh", "从未保存", "2024-02-01T08:00:00.000")}}));
    ASSERT_EQ(readRecoveryFile(file)->size(), 4);

    StoreHub hub(folder());
    ApiClient client;
    const auto state = start(hub, client);
    ASSERT_TRUE(state->ready());
    EXPECT_EQ(stored("older").value("title").toString(), "恢复的修改");
    EXPECT_EQ(stored("newer").value("title").toString(), "库里较新");
    EXPECT_EQ(stored("same").value("title").toString(), "一样");
    EXPECT_EQ(stored("fresh").value("title").toString(), "从未保存");
    EXPECT_EQ(state->findNote("older")->title, "恢复的修改");
    EXPECT_TRUE(state->findNote("fresh"));
    // The message counts the two records written back, not the four in the file.
    EXPECT_EQ(toasts, QStringList{QStringLiteral("已恢复上次未能保存的2项修改")});
    // The file goes even though two of its edits lost to the stored records.
    EXPECT_FALSE(QFile::exists(file));
}

TEST_F(RecoveryFileTest, AFileThatCannotBeReadIsKeptAndReported) {
    DocumentStore("note", basePath()).put("n1", noteJson("n1", "原样"));
    const QString file = recoveryFilePath(folder());
    QFile broken(file);
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    // The file is well-formed JSON; what fails is the value of its one record, since percent signs
    // are not Base64.
    broken.write(R"({"records":[{"store":"note","id":"n1","value":"encrypted_%%%"}]})");
    broken.close();

    StoreHub hub(folder());
    ApiClient client;
    const auto state = start(hub, client);
    EXPECT_TRUE(state->ready());
    EXPECT_EQ(stored("n1").value("title").toString(), "原样");
    EXPECT_TRUE(QFile::exists(file));
    ASSERT_EQ(toasts.size(), 1);
    EXPECT_TRUE(toasts.first().startsWith(QStringLiteral("上次未能保存的修改无法读取"))) << toasts.first().toStdString();

    // The next file to keep edits in does not write over it.
    ASSERT_TRUE(writeRecoveryFile(file, {{"note", "n1", noteJson("n1", "新的修改")}}));
    // One record means that the new file starts afresh, while the old bytes move to a neighbour
    // with the suffix ".unreadable".
    EXPECT_EQ(readRecoveryFile(file)->size(), 1);
    QFile aside(file + ".unreadable");
    ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
    EXPECT_TRUE(aside.readAll().contains("encrypted_%%%"));
}

} // namespace
} // namespace brevane::test
