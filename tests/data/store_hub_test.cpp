#include "data/addresses.h"
#include "data/api_client.h"
#include "data/app_exception.h"
#include "data/json_text.h"
#include "data/records.h"
#include "data/store_hub.h"
#include "store_fixture.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QTimer>

#include <vector>

#include <QCoro/QCoroTask>

using namespace brevane;
using brevane::test::StoreFolder;

namespace {

QJsonObject note(const QString &id, const QString &content = QStringLiteral("text")) {
    Note n(QStringLiteral("t"));
    n.id = id;
    n.content = content;
    return noteToJson(n);
}

class StoreHubTest : public StoreFolder {
protected:
    void SetUp() override {
        StoreFolder::SetUp();
        m_hub = std::make_unique<StoreHub>(folder());
        QObject::connect(m_hub.get(), &StoreHub::committed, [this](const StoreCommit &c) { m_commits.append(c); });
    }

    ApiResponse run(const char *action, const char *name, const QJsonValue &params = QJsonValue()) {
        return test::await(m_hub->executeStoreAction(QLatin1String(action), QLatin1String(name), QStringLiteral("node1"), params));
    }

    std::unique_ptr<StoreHub> m_hub;
    QList<StoreCommit> m_commits;
};

} // namespace

TEST(DbActionNames, RoundTripAndRefuseOthers) {
    for (DbAction a : {DbAction::Stat, DbAction::Load, DbAction::Get, DbAction::Put, DbAction::PutMany,
                       DbAction::Delete, DbAction::DeleteMany, DbAction::Clear})
        EXPECT_EQ(dbActionFromName(dbActionName(a)), a);
    EXPECT_EQ(dbActionName(DbAction::PutMany), "putMany");
    for (const char *bad : {"", "PUT", "putmany", "remove", "stat "})
        EXPECT_FALSE(dbActionFromName(QLatin1String(bad)).has_value()) << bad;
}

TEST(StoreCommitJson, RoundTripAndRequiredKeys) {
    const StoreCommit commit{"c2", "c1", "n", "note", "deleteMany", QJsonArray{"a", "b"}};
    const StoreCommit back = StoreCommit::fromJson(commit.toJson());
    EXPECT_EQ(back.toJson(), commit.toJson());
    EXPECT_TRUE(commit.toJson().contains("params"));
    for (const char *key : {"commitId", "lastCommitId", "nodeId", "name", "action"}) {
        QJsonObject broken = commit.toJson();
        broken.remove(QLatin1String(key));
        EXPECT_THROW(StoreCommit::fromJson(broken), AppException) << key;
    }
    EXPECT_EQ(StoreStat::fromJson(QJsonObject{{"lastCommitId", "x"}}).lastCommitId, "x");
    EXPECT_THROW(StoreStat::fromJson(QJsonObject{{"lastCommitId", 1}}), AppException);
}

TEST_F(StoreHubTest, StatOnAFreshHubOpensNothing) {
    const ApiResponse r = run("stat", "note");
    EXPECT_TRUE(r.success);
    EXPECT_EQ(r.message, "success");
    EXPECT_EQ(r.data.toObject(), (QJsonObject{{"lastCommitId", ""}}));
    EXPECT_FALSE(QFile::exists(dbFile()));
    EXPECT_TRUE(m_commits.isEmpty());
}

TEST_F(StoreHubTest, WritesFormAChainOfCommits) {
    const QJsonObject n1 = note("n1");
    ASSERT_TRUE(run("put", "note", n1).success);
    ASSERT_TRUE(run("delete", "note", "missing").success); // a missing key still counts as a write
    ASSERT_TRUE(run("clear", "category").success);
    ASSERT_EQ(m_commits.size(), 3);
    EXPECT_EQ(m_commits[0].lastCommitId, "");
    EXPECT_EQ(m_commits[1].lastCommitId, m_commits[0].commitId);
    EXPECT_EQ(m_commits[2].lastCommitId, m_commits[1].commitId);
    EXPECT_EQ(m_hub->lastCommitId(), m_commits[2].commitId);
    EXPECT_EQ(run("stat", "note").data.toObject().value("lastCommitId").toString(), m_commits[2].commitId);

    const StoreCommit &put = m_commits[0];
    EXPECT_EQ(put.nodeId, "node1");
    EXPECT_EQ(put.name, "note");
    EXPECT_EQ(put.action, "put");
    EXPECT_EQ(put.params.toObject(), n1);
    EXPECT_EQ(m_commits[1].params, QJsonValue("missing"));
    EXPECT_TRUE(m_commits[2].params.isNull());
    EXPECT_NE(m_commits[0].commitId, m_commits[1].commitId);
}

TEST_F(StoreHubTest, ReadsAnswerDataWithoutCommits) {
    run("put", "note", note("n1", QString(80, QLatin1Char('x'))));
    m_commits.clear();

    const ApiResponse load = run("load", "note");
    ASSERT_TRUE(load.success);
    ASSERT_EQ(load.data.toArray().size(), 1);
    EXPECT_EQ(load.data.toArray()[0].toObject().value("content").toString().size(), 50);

    const ApiResponse get = run("get", "note", "n1");
    ASSERT_TRUE(get.success);
    EXPECT_EQ(get.data.toObject().value("content").toString().size(), 80);

    const ApiResponse missing = run("get", "note", "nope");
    EXPECT_TRUE(missing.success);
    EXPECT_TRUE(missing.data.isNull());
    EXPECT_TRUE(m_commits.isEmpty());
}

TEST_F(StoreHubTest, PutKeyRule) {
    QJsonObject both = note("by-id");
    both.insert("key", "by-key");
    QJsonObject nullKey = note("id-used");
    nullKey.insert("key", QJsonValue());
    ASSERT_TRUE(run("put", "note", both).success);
    ASSERT_TRUE(run("put", "note", nullKey).success);
    EXPECT_FALSE(run("get", "note", "by-key").data.isNull());
    EXPECT_TRUE(run("get", "note", "by-id").data.isNull());
    EXPECT_FALSE(run("get", "note", "id-used").data.isNull());
    EXPECT_EQ(m_commits.size(), 2);
}

TEST_F(StoreHubTest, ManyActionsMakeOneCommitEach) {
    const QJsonArray three{note("a"), note("b"), note("c")};
    const ApiResponse put = run("putMany", "note", three);
    ASSERT_TRUE(put.success);
    EXPECT_EQ(put.data.toArray(), (QJsonArray{QJsonValue(), QJsonValue(), QJsonValue()}));
    ASSERT_EQ(m_commits.size(), 1);
    EXPECT_EQ(m_commits[0].action, "putMany");
    EXPECT_EQ(m_commits[0].params.toArray(), three);
    EXPECT_EQ(run("load", "note").data.toArray().size(), 3);

    const ApiResponse del = run("deleteMany", "note", QJsonArray{"a", "b"});
    ASSERT_TRUE(del.success);
    EXPECT_EQ(del.data.toArray().size(), 2);
    EXPECT_EQ(m_commits.size(), 2);
    EXPECT_EQ(run("load", "note").data.toArray().size(), 1);
}

TEST_F(StoreHubTest, RefusedActionsChangeNothingAndMakeNoCommit) {
    ASSERT_TRUE(run("put", "setting", settingsToJson(Settings())).success);
    const QString settingId = run("load", "setting").data.toArray()[0].toObject().value("id").toString();
    m_commits.clear();
    const QString last = m_hub->lastCommitId();

    QJsonObject noDates = note("n2");
    noDates.remove("createdAt");
    QJsonObject noKey = note("x");
    noKey.remove("id");
    struct Case {
        const char *action;
        const char *name;
        QJsonValue params;
    };
    const Case cases[] = {
        {"get", "note", QJsonValue(5)},
        {"put", "note", QJsonValue("not a record")},
        {"put", "note", noKey},
        {"put", "note", note(settingId)}, // key of another type
        {"putMany", "note", QJsonObject()},
        {"putMany", "note", QJsonArray{note("n1"), noDates}}, // fails in the middle
        {"delete", "note", QJsonArray{"a"}},
        {"deleteMany", "note", QJsonArray{"a", 1}},
        {"load", "../../etc", QJsonValue()},
        {"put", "notes", note("n3")},
        {"clear", "", QJsonValue()},
        {"explode", "note", QJsonValue()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.action) + " " + c.name);
        const ApiResponse r = run(c.action, c.name, c.params);
        EXPECT_FALSE(r.success);
        EXPECT_FALSE(r.message.isEmpty());
        EXPECT_NE(r.message, "success");
        EXPECT_TRUE(r.data.isNull());
    }
    EXPECT_TRUE(m_commits.isEmpty());
    EXPECT_EQ(m_hub->lastCommitId(), last);
    EXPECT_TRUE(run("load", "note").data.toArray().isEmpty());
    EXPECT_EQ(rowCount(), 1);
    // Unknown names touch no file: the data folder holds only note.db.
    EXPECT_EQ(QDir(folder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"note.db"});
}

TEST_F(StoreHubTest, UnknownNameIsRefusedBeforeAnyFileExists) {
    EXPECT_FALSE(run("put", "../escape", note("n")).success);
    EXPECT_TRUE(QDir(folder()).isEmpty());
}

TEST_F(StoreHubTest, DamagedRowFailsGetButNotLoad) {
    run("put", "note", note("good"));
    sql("INSERT INTO store VALUES (?,?,?,?,?)", {"bad", "note", "encrypted_%%%%", "t", "t"});
    EXPECT_EQ(run("load", "note").data.toArray().size(), 1);
    EXPECT_FALSE(run("get", "note", "bad").success);
}

TEST_F(StoreHubTest, LocalCallStoreRunsOnTheWorkerAndRaises) {
    setBaseAddress(QStringLiteral("file:///tmp/local"));
    setCurrentNodeId(QStringLiteral("me"));
    ApiClient client;
    ASSERT_FALSE(isRemoteMode());

    auto put = callStore(*m_hub, client, "note", "put", note("n1"));
    auto get = callStore(*m_hub, client, "note", "get", "n1");
    EXPECT_FALSE(put.isReady()); // answered on a later turn of the event loop
    EXPECT_FALSE(brevane::test::await(std::move(put)).has_value());
    const std::optional<QJsonValue> record = brevane::test::await(std::move(get));
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->toObject().value("id").toString(), "n1");
    ASSERT_EQ(m_commits.size(), 1);
    EXPECT_EQ(m_commits[0].nodeId, "me");

    EXPECT_FALSE(brevane::test::await(callStore(*m_hub, client, "note", "get", "missing")).has_value());
    try {
        brevane::test::await(callStore(*m_hub, client, "note", "get", 1));
        ADD_FAILURE() << "no error";
    } catch (const AppException &error) {
        EXPECT_EQ(error.type(), AppException::kAppException);
        EXPECT_FALSE(error.message().isEmpty());
    }
    EXPECT_THROW(brevane::test::await(callStore(*m_hub, client, "note", "nonsense", {})), AppException);
}

TEST_F(StoreHubTest, PutsOfRecordsTheirStoreCannotReadAreRefused) {
    struct Case {
        const char *name;
        const char *store;
        const char *action;
        const char *params;
        const char *id;
    };
    const Case cases[] = {
        {"note with a numeric title", "note", "put", R"({"id":"n1","title":5})", "n1"},
        {"note with a date that is no date", "note", "put", R"({"id":"n2","createdAt":"yesterday"})", "n2"},
        {"note with attachments that are not texts", "note", "put", R"({"id":"n3","attachments":[1]})", "n3"},
        {"category with a text colour", "category", "put", R"({"id":"c1","color":"red"})", "c1"},
        {"category with a numeric parent", "category", "put", R"({"id":"c2","pid":7})", "c2"},
        {"settings with a text port", "setting", "put", R"({"id":"s1","serverPort":"7760"})", "s1"},
        {"one bad record in a batch", "note", "putMany",
         R"([{"id":"ok","createdAt":"2024-01-01T00:00:00","updatedAt":"2024-01-01T00:00:00"},{"id":"n4","onTop":"yes"}])",
         "n4"},
    };
    ASSERT_TRUE(run("load", "note").success); // the database exists
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QJsonValue params = parseJsonText(QString::fromUtf8(c.params));
        const ApiResponse reply = run(c.action, c.store, params);
        EXPECT_FALSE(reply.success);
        EXPECT_TRUE(reply.message.contains(QLatin1String(c.id))) << reply.message.toStdString();
        EXPECT_TRUE(reply.message.contains(QLatin1String(c.store))) << reply.message.toStdString();
        EXPECT_EQ(rowCount(), 0);
        EXPECT_TRUE(m_commits.isEmpty());
    }
}

// Writes asked for one after another without waiting run in that order: the commits form one chain
// in that order, and each reply comes after its commit was emitted.
TEST_F(StoreHubTest, UnawaitedWritesKeepTheirOrderAndCommitBeforeTheyAnswer) {
    constexpr int kWrites = 40;
    QList<int> commitsSeenByReply;
    std::vector<QCoro::Task<void>> calls;
    for (int i = 0; i < kWrites; ++i)
        calls.push_back([](StoreHub &hub, QList<StoreCommit> &commits, QList<int> &seen, int i) -> QCoro::Task<void> {
            const QString id = QStringLiteral("n%1").arg(i);
            QCoro::Task<ApiResponse> put = hub.executeStoreAction(DbAction::Put, "note", "node1", note(id));
            const ApiResponse reply = co_await std::move(put);
            EXPECT_TRUE(reply.success);
            seen.append(int(commits.size()));
        }(*m_hub, m_commits, commitsSeenByReply, i));
    for (auto &call : calls)
        test::await(std::move(call));
    ASSERT_EQ(m_commits.size(), kWrites);
    QString last;
    for (int i = 0; i < kWrites; ++i) {
        EXPECT_EQ(m_commits[i].params.toObject().value("id").toString(), QStringLiteral("n%1").arg(i));
        EXPECT_EQ(m_commits[i].lastCommitId, last);
        last = m_commits[i].commitId;
        EXPECT_GE(commitsSeenByReply.value(i), i + 1);
    }
    EXPECT_EQ(m_hub->lastCommitId(), last);
}

// Another connection holds the database: the write waits on the worker while the event loop goes
// on, and lands once the lock is gone.
TEST_F(StoreHubTest, AWriteWaitingForALockedDatabaseLeavesTheEventLoopRunning) {
    ASSERT_TRUE(run("put", "note", note("n0")).success);
    sqlite3 *other = nullptr;
    ASSERT_EQ(sqlite3_open_v2(QFile::encodeName(dbFile()).constData(), &other, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);

    auto put = m_hub->executeStoreAction(DbAction::Put, "note", "node1", note("n1"));
    int turns = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++turns; });
    ticker.start(0);
    while (turns < 200)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    EXPECT_FALSE(put.isReady());
    EXPECT_EQ(m_commits.size(), 1);

    sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close_v2(other);
    EXPECT_TRUE(test::await(std::move(put)).success);
    ASSERT_EQ(m_commits.size(), 2);
    EXPECT_EQ(run("get", "note", "n1").data.toObject().value("id").toString(), "n1");
}

// A pause closes the connection, so the file can be replaced; actions asked for meanwhile wait and
// then run on the new file.
TEST_F(StoreHubTest, APauseLetsTheDatabaseFileBeReplaced) {
    ASSERT_TRUE(run("put", "note", note("old")).success);
    const QString replacement = QDir(folder()).filePath("replacement");
    ASSERT_TRUE(QDir().mkpath(replacement));
    DocumentStore("note", QDir(replacement).filePath("note")).put("new", note("new"));

    StorePause pause = test::await(m_hub->pauseStores());
    ASSERT_TRUE(pause.holding());
    auto load = m_hub->executeStoreAction(DbAction::Load, "note", "node1", QJsonValue());
    ASSERT_TRUE(QFile::rename(dbFile(), dbFile() + ".old"));
    ASSERT_TRUE(QFile::rename(QDir(replacement).filePath("note.db"), dbFile()));
    QCoreApplication::processEvents();
    EXPECT_FALSE(load.isReady());
    pause.release();
    const QJsonArray notes = test::await(std::move(load)).data.toArray();
    ASSERT_EQ(notes.size(), 1);
    EXPECT_EQ(notes[0].toObject().value("id").toString(), "new");
    // A pause dropped before it was released lets the worker go as well.
    { StorePause dropped = test::await(m_hub->pauseStores()); }
    EXPECT_TRUE(run("get", "note", "new").success);
}
