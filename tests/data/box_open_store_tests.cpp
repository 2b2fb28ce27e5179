// Which store openStore picks: a legacy box whenever one exists, the SQLite store otherwise; a box in
// which nothing reads as a box never hides the database.
#include "data/app_exception.h"
#include "data/box_file.h"
#include "data/box_store.h"
#include "data/document_store.h"
#include "data/open_store.h"
#include "data/store_hub.h"
#include "support/await_task.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace brevane {
namespace {

// Each test gets its own temporary folder, which goes away with the fixture. The table-driven
// tests ignore m_dir and make a fresh folder per row, because a file left by one row would change
// which store the next row opens.
class OpenStoreBoxTest : public ::testing::Test {
protected:
    QString path(const QString &relative) const { return QDir(m_dir.path()).filePath(relative); }
    // Makes the parent folders first, since QFile::open creates a file but no directories. Append
    // leaves the bytes of an existing file alone. The ASSERT ends only this helper, so a test goes
    // on after a failure here.
    void touch(const QString &relative) const {
        QDir().mkpath(QFileInfo(path(relative)).absolutePath());
        QFile file(path(relative));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Append));
    }
    // Looks in one folder only; with the default argument that is the data folder itself, and a
    // box in the "note" subfolder would not be listed.
    QStringList boxFiles(const QString &relativeFolder = QString()) const {
        return QDir(path(relativeFolder)).entryList({"*.hive", "*.hivec", "*.lock"}, QDir::Files);
    }
    QTemporaryDir m_dir;
};

// The files made here are all empty, so names and places alone decide the choice. The result is
// judged by the dynamic type of the store, then by the folder and name the box reports.
TEST_F(OpenStoreBoxTest, ChoosesABoxWheneverOneExists) {
    const struct {
        const char *what;
        // In the "note" subfolder a box name carries the prefix "note_": "setting" is found as
        // note/note_setting.hive, while note/category.hive does not count for "category". When
        // both places hold a box, the data folder wins.
        QStringList files; // relative to the data folder
        const char *store;
        const char *boxFolder; // "" for the SQLite store
        const char *boxName;
    } cases[] = {
        {"nothing", {}, "note", "", ""},
        {"only the database", {"note.db"}, "note", "", ""},
        {"box in the data folder", {"category.hive"}, "category", ".", "category"},
        {"other store's box", {"category.hive"}, "note", "", ""},
        {"box in the legacy folder", {"note/note_setting.hive"}, "setting", "note", "note_setting"},
        {"data folder first", {"note/note_note.hive", "note.hive"}, "note", ".", "note"},
        {"compaction file left", {"setting.hivec"}, "setting", ".", "setting"},
        {"lock file left", {"note/note_category.lock"}, "category", "note", "note_category"},
        {"unprefixed name in the legacy folder", {"note/category.hive"}, "category", "", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        for (const QString &file : c.files) {
            QDir().mkpath(QFileInfo(QDir(dir.path()).filePath(file)).absolutePath());
            QFile f(QDir(dir.path()).filePath(file));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        }
        const std::unique_ptr<RecordStore> store = openStore(c.store, dir.path());
        auto *box = dynamic_cast<LegacyBoxStore *>(store.get());
        // An empty boxFolder marks the rows that expect the SQLite store. Both casts are checked
        // there, so a null store or some third type would fail as well.
        if (*c.boxFolder == '\0') {
            EXPECT_EQ(box, nullptr);
            EXPECT_NE(dynamic_cast<DocumentStore *>(store.get()), nullptr);
            continue;
        }
        // ASSERT, because the next lines dereference the pointer.
        ASSERT_NE(box, nullptr);
        // The "." of the table and links in the temporary path would make equal folders differ as
        // text, so both sides are resolved to canonical paths first.
        EXPECT_EQ(QDir(box->folder()).canonicalPath(), QDir(QDir(dir.path()).filePath(c.boxFolder)).canonicalPath());
        EXPECT_EQ(box->boxName(), QString::fromLatin1(c.boxName));
    }
}

// After a real write through the hub, opening the same folder again must still choose the
// database, so the write may leave nothing behind that counts as a box.
TEST_F(OpenStoreBoxTest, SqliteStoreNeverCreatesBoxFiles) {
    StoreHub hub(m_dir.path());
    const QJsonObject note{{"id", "abcdefgh"}, {"title", "t"}, {"content", "c"},
                           {"createdAt", "2026-01-01T00:00:00.000"}, {"updatedAt", "2026-01-01T00:00:00.000"}};
    ASSERT_TRUE(test::await(hub.executeStoreAction(DbAction::Put, "note", "n", note)).success);
    EXPECT_TRUE(QFile::exists(path("note.db")));
    EXPECT_TRUE(boxFiles().isEmpty());
    EXPECT_EQ(dynamic_cast<LegacyBoxStore *>(openStore("note", m_dir.path()).get()), nullptr);
}

// An empty file with the right name is enough to send the hub's actions for this store to the box.
// The test then follows one record through put, load, delete and get.
TEST_F(OpenStoreBoxTest, HubActionsOnABoxBackedStoreUseTheBoxFile) {
    touch("note/note_category.hive");
    StoreHub hub(m_dir.path());
    // The color is above 2147483647 and so does not fit a 32-bit int, and pid is an explicit null.
    // Both must come back unchanged, because the loaded record is compared as a whole.
    const QJsonObject category{{"id", "c1"}, {"name", "工作"}, {"color", 4291611852LL}, {"pid", QJsonValue()}};
    ASSERT_TRUE(test::await(hub.executeStoreAction(DbAction::Put, "category", "n", category)).success);
    EXPECT_GT(QFileInfo(path("note/note_category.hive")).size(), 0);
    EXPECT_FALSE(QFile::exists(path("note.db")));

    const ApiResponse loaded = test::await(hub.executeStoreAction(DbAction::Load, "category", "n", QJsonValue()));
    ASSERT_TRUE(loaded.success);
    EXPECT_EQ(loaded.data, QJsonValue(QJsonArray{category}));
    EXPECT_TRUE(test::await(hub.executeStoreAction(DbAction::Delete, "category", "n", "c1")).success);
    // Getting a deleted record gives a null value.
    EXPECT_EQ(test::await(hub.executeStoreAction(DbAction::Get, "category", "n", "c1")).data, QJsonValue());
    // The hub keeps the box open between actions and lets it go for a pause.
    EXPECT_TRUE(QFile::exists(path("note/note_category.lock")));
    // The pause is kept in a variable so that it lasts until the check below has run.
    StorePause pause = test::await(hub.pauseStores());
    EXPECT_FALSE(QFile::exists(path("note/note_category.lock")));
}

// An exception from the box must reach the caller as a reply with success false and the
// exception's own message. The bytes are compared at the end to show that neither the load nor the
// put wrote to the file.
TEST_F(OpenStoreBoxTest, BoxErrorsBecomeUnsuccessfulReplies) {
    // A frame with a valid checksum and key type 9.
    const QByteArray fixture = QByteArray::fromHex("0c000000090161007db5a132");
    QFile file(path("setting.hive"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(fixture);
    // Closing flushes the bytes before the hub reads them, and lets the same QFile be opened again
    // for reading further down.
    file.close();
    StoreHub hub(m_dir.path());
    const ApiResponse reply = test::await(hub.executeStoreAction(DbAction::Load, "setting", "n", QJsonValue()));
    EXPECT_FALSE(reply.success);
    EXPECT_EQ(reply.message, QStringLiteral("Unsupported key type. Frame might be corrupted."));
    // A put needs the box opened first, so it fails for the same reason as the load.
    EXPECT_FALSE(test::await(hub.executeStoreAction(DbAction::Put, "setting", "n", QJsonObject{{"id", "s"}})).success);
    // A failed action creates no commit, so the hub's commit id is still empty.
    EXPECT_EQ(hub.lastCommitId(), QString());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), fixture);
}

TEST_F(OpenStoreBoxTest, ABoxInWhichNothingReadsNeverHidesTheDatabase) {
    const QByteArray badKey = QByteArray::fromHex("0c000000090161007db5a132");
    QByteArray random(4096, Qt::Uninitialized);
    // The fixed seed gives the same bytes on each run. fillRange counts 32-bit words, hence 4096 /
    // 4 = 1024.
    QRandomGenerator(7).fillRange(reinterpret_cast<quint32 *>(random.data()), random.size() / 4);
    const QJsonObject note{{"id", "n1"}, {"title", "笔记"}, {"content", "正文"},
                           {"createdAt", "2026-01-01T00:00:00.000"}, {"updatedAt", "2026-01-01T00:00:00.000"}};
    // One good frame, then a torn one: a box whose tail a crash damaged.
    QByteArray torn;
    {
        QTemporaryDir scratch;
        // The store is a temporary, destroyed at the end of this statement, so the box is closed
        // before its file is read.
        LegacyBoxStore(QStringLiteral("note"), scratch.path()).put(QStringLiteral("b1"), note);
        QFile file(QDir(scratch.path()).filePath(QStringLiteral("note.hive")));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        torn = file.readAll() + random.left(20);
    }
    const struct {
        const char *what;
        QByteArray box; // note.hive
        bool folder;    // note.hive is a folder
        const char *database; // "notes", "none" or "junk"
        // False only where the box yields no entry and a real database lies beside it. With no
        // database, or with a file that is none, the same random bytes still open as a box; an
        // empty box and one with a readable first frame count as boxes too.
        bool boxUsed;
    } cases[] = {
        {"random bytes beside the database", random, false, "notes", false},
        {"checksummed frame with a bad key", badKey, false, "notes", false},
        {"a folder", {}, true, "notes", false},
        {"damaged tail", torn, false, "notes", true},
        {"empty box", QByteArray(), false, "notes", true},
        {"random bytes and no database", random, false, "none", true},
        {"random bytes beside a file that is no database", random, false, "junk", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        const QString boxPath = QDir(dir.path()).filePath(QStringLiteral("note.hive"));
        // The path given to DocumentStore has no extension; the file it makes is the note.db of
        // the folder listing at the end.
        if (QByteArray(c.database) == "notes")
            DocumentStore(QStringLiteral("note"), QDir(dir.path()).filePath(QStringLiteral("note"))).put("n1", note);
        if (QByteArray(c.database) == "junk") {
            QFile junk(QDir(dir.path()).filePath(QStringLiteral("note.db")));
            ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
            junk.write(random);
        }
        if (c.folder) {
            ASSERT_TRUE(QDir().mkpath(boxPath));
        } else {
            QFile file(boxPath);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(c.box);
        }

        const std::unique_ptr<RecordStore> store = openStore(QStringLiteral("note"), dir.path());
        const bool boxUsed = dynamic_cast<LegacyBoxStore *>(store.get()) != nullptr;
        EXPECT_EQ(boxUsed, c.boxUsed);
        // The list of unreadable boxes must agree with the choice: a box is named there exactly
        // when openStore passed it over.
        EXPECT_EQ(unreadableBoxes(dir.path()), boxUsed ? QStringList() : QStringList{boxPath});
        if (boxUsed)
            continue;
        // The database's notes are there, new ones go into it, and the box is as it was.
        StoreHub hub(dir.path());
        // The one note put into the database before the store was opened.
        EXPECT_EQ(test::await(hub.executeStoreAction(DbAction::Load, "note", "n", QJsonValue())).data.toArray().size(), 1);
        QJsonObject second = note;
        second["id"] = "n2";
        ASSERT_TRUE(test::await(hub.executeStoreAction(DbAction::Put, "note", "n", second)).success);
        // Read through a separate DocumentStore, so the count of 2 shows that the second note went
        // into the database and not into the skipped box.
        EXPECT_EQ(DocumentStore(QStringLiteral("note"), QDir(dir.path()).filePath(QStringLiteral("note"))).loadAll().size(), 2);
        if (!c.folder) {
            QFile file(boxPath);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_EQ(file.readAll(), c.box);
        }
        // Taken while the hub is still open: no lock file, compaction file or saved copy may have
        // appeared. Dirs is needed for the row in which note.hive is a folder.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot),
                  (QStringList{QStringLiteral("note.db"), QStringLiteral("note.hive")}));
    }
}

} // namespace
} // namespace brevane
