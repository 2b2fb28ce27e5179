/*
 * Drives a StoreHub on a temporary folder by action and store name, and checks three things after
 * a call: the reply, the commits announced through the committed signal, and the rows left in the
 * database. Writes are expected to extend one chain of commits, while reads and refused calls must
 * leave that chain and the table as they were. The last tests go through callStore(), which turns
 * the same replies into values or exceptions, and through records whose fields have the wrong
 * type.
 */
#include "data/addresses.h"
#include "data/api_client.h"
#include "data/app_exception.h"
#include "data/json_text.h"
#include "data/records.h"
#include "data/store_hub.h"
#include "store_fixture.h"

#include <QJsonArray>
#include <QSignalSpy>

#include <QCoro/QCoroTask>

using namespace brevane;
using brevane::test::StoreFolder;

namespace {

// Goes through Note and noteToJson() so that the record carries the fields a put demands, such as
// createdAt; tests then remove or add single keys to break it in one known way.
QJsonObject note(const QString &id, const QString &content = QStringLiteral("text")) {
    Note n(QStringLiteral("t"));
    n.id = id;
    n.content = content;
    return noteToJson(n);
}

class StoreHubTest : public StoreFolder {
protected:
    // The base runs first because it checks the folder the hub is given. On the way out the order
    // is reversed: m_hub belongs to the derived class, so it is destroyed before the base's m_dir
    // deletes the folder.
    void SetUp() override {
        StoreFolder::SetUp();
        m_hub = std::make_unique<StoreHub>(folder());
        // Connected without a context object, the lambda runs directly in the emitting thread, so
        // m_commits can be read as soon as run() returns.
        QObject::connect(m_hub.get(), &StoreHub::committed, [this](const StoreCommit &c) { m_commits.append(c); });
    }

    ApiResponse run(const char *action, const char *name, const QJsonValue &params = QJsonValue()) {
        return m_hub->executeStoreAction(QLatin1String(action), QLatin1String(name), QStringLiteral("node1"), params);
    }

    std::unique_ptr<StoreHub> m_hub;
    QList<StoreCommit> m_commits;
};

} // namespace

// Names must match exactly: a different case, a trailing space or an empty string gives no action.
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
    // One key is removed at a time, so each is shown to be required by itself. "params" is not in
    // the list.
    for (const char *key : {"commitId", "lastCommitId", "nodeId", "name", "action"}) {
        QJsonObject broken = commit.toJson();
        broken.remove(QLatin1String(key));
        EXPECT_THROW(StoreCommit::fromJson(broken), AppException) << key;
    }
    EXPECT_EQ(StoreStat::fromJson(QJsonObject{{"lastCommitId", "x"}}).lastCommitId, "x");
    // A number is refused, not read as an empty string, which would look like a store without
    // commits.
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

// The chain belongs to the hub, not to one store name: the clear of "category" links back to the
// delete in "note". The first commit has "" as its predecessor, the same value stat gives on a
// fresh hub.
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

    // Taken after the last write, because another append to m_commits could move its elements and
    // leave this reference dangling.
    const StoreCommit &put = m_commits[0];
    EXPECT_EQ(put.nodeId, "node1");
    EXPECT_EQ(put.name, "note");
    EXPECT_EQ(put.action, "put");
    EXPECT_EQ(put.params.toObject(), n1);
    EXPECT_EQ(m_commits[1].params, QJsonValue("missing"));
    EXPECT_TRUE(m_commits[2].params.isNull());
    EXPECT_NE(m_commits[0].commitId, m_commits[1].commitId);
}

// Loading a list shortens the content and getting one record does not: of 80 characters, load
// returns 50 and get all 80. A get for an unknown id is a success with null data, so callers can
// tell it from a failure.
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

// A non-null "key" wins over "id" as the storage key, so the first record is found under by-key
// and not under by-id. A null "key" counts as absent and "id" is used.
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
    // The reply holds one null for each record put, so its length matches the batch even though
    // there is nothing to return.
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
    // Leaves one row of another type in the table. Its id serves below as a key that a note must
    // not take over, and the row is the baseline for the final count.
    ASSERT_TRUE(run("put", "setting", settingsToJson(Settings())).success);
    const QString settingId = run("load", "setting").data.toArray()[0].toObject().value("id").toString();
    m_commits.clear();
    const QString last = m_hub->lastCommitId();

    // Placed second in its batch, after a valid n1, so the failure comes when one record has
    // already been accepted.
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
    // The single row is the setting. A second one would mean that n1 survived its failed batch.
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
    // Written past the hub, as a put could not produce a value that fails to decode. Load skips
    // the row and still returns the good note, so one damaged record does not hide the others; get
    // asks for that very record and must report the failure.
    sql("INSERT INTO store VALUES (?,?,?,?,?)", {"bad", "note", "encrypted_%%%%", "t", "t"});
    EXPECT_EQ(run("load", "note").data.toArray().size(), 1);
    EXPECT_FALSE(run("get", "note", "bad").success);
}

TEST_F(StoreHubTest, LocalCallStoreAnswersOrRaises) {
    // With this base address isRemoteMode() is false, so callStore() answers from m_hub and the
    // client is only passed along.
    setBaseAddress(QStringLiteral("file:///tmp/local"));
    setCurrentNodeId(QStringLiteral("me"));
    ApiClient client;
    ASSERT_FALSE(isRemoteMode());

    auto put = callStore(*m_hub, client, "note", "put", note("n1"));
    ASSERT_TRUE(put.isReady()); // no event loop turn needed
    // A read of one record runs on a worker thread (a note can be many megabytes).
    auto get = callStore(*m_hub, client, "note", "get", "n1");
    const std::optional<QJsonValue> record = brevane::test::await(std::move(get));
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->toObject().value("id").toString(), "n1");
    ASSERT_EQ(m_commits.size(), 1);
    EXPECT_EQ(m_commits[0].nodeId, "me");

    // The successful null reply for an unknown id arrives here as an empty optional, while a
    // refused call arrives as an AppException.
    EXPECT_FALSE(brevane::test::await(callStore(*m_hub, client, "note", "get", "missing")).has_value());
    // A try block instead of EXPECT_THROW, because the type and message of the exception are
    // checked too; ADD_FAILURE covers the case where nothing is thrown.
    try {
        brevane::test::await(callStore(*m_hub, client, "note", "get", 1));
        ADD_FAILURE() << "no error";
    } catch (const AppException &error) {
        EXPECT_EQ(error.type(), AppException::kAppException);
        EXPECT_FALSE(error.message().isEmpty());
    }
    EXPECT_THROW(brevane::test::await(callStore(*m_hub, client, "note", "nonsense", {})), AppException);
}

// Each refusal must name both the record id and the store, so that the bad record can be found. In
// the batch the id is n4, not the valid "ok" before it.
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
    // rowCount() reads the table through its own connection and would fail at prepare if the hub
    // had not created it yet.
    ASSERT_TRUE(run("load", "note").success); // the database exists
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QJsonValue params = parseJsonText(QString::fromUtf8(c.params));
        const ApiResponse reply = run(c.action, c.store, params);
        EXPECT_FALSE(reply.success);
        EXPECT_TRUE(reply.message.contains(QLatin1String(c.id))) << reply.message.toStdString();
        EXPECT_TRUE(reply.message.contains(QLatin1String(c.store))) << reply.message.toStdString();
        // Zero rows also after the batch: "ok" is valid by itself but must not stay when n4 is
        // refused.
        EXPECT_EQ(rowCount(), 0);
        EXPECT_TRUE(m_commits.isEmpty());
    }
}
