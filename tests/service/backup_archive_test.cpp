// The backup archive: what it carries and in which order, its names, and a consistent database
// copy while the store keeps writing.

#include "service/backup_archive.h"

#include "service/backup_test_support.h"
#include "service/import_archive.h"

#include "data/addresses.h"
#include "data/app_exception.h"
#include "data/local_files.h"

#include <QDate>
#include <QTimer>

#include <atomic>
#include <thread>

namespace brevane::test {
namespace {

// Gives each test a data folder to back up and a separate folder for the results. Keeping them
// apart means that an archive or an extracted copy cannot turn up in the tree being archived, and
// lets a test count the files in the output folder.
class BackupArchive : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs on a
        // folder that could not be made.
        ASSERT_TRUE(m_root.isValid());
        ASSERT_TRUE(m_out.isValid());
    }
    QString root() const { return m_root.path(); }
    QString out(const QString &name = QStringLiteral("b.zip")) const { return QDir(m_out.path()).filePath(name); }

    QTemporaryDir m_root;
    QTemporaryDir m_out;
};

TEST_F(BackupArchive, CarriesTheDatabaseBoxesAndUploadsTreeFoldersFirst) {
    writeNotes(root(), 3);
    // note.db-wal, other.txt and note_setting.lock are the items that must stay out. old_note.db
    // holds three plain bytes and no database, and is still expected among the names.
    writeFile(root(), QStringLiteral("note.db-wal"), "wal");
    writeFile(root(), QStringLiteral("old_note.db"), "old");
    writeFile(root(), QStringLiteral("other.txt"), "other");
    writeBox(root(), QStringLiteral("category"), 2);
    writeBox(QDir(root()).filePath(QStringLiteral("note")), QStringLiteral("note_setting"), 1);
    writeFile(root(), QStringLiteral("note/note_setting.lock"), "lock");
    writeFile(root(), QStringLiteral("uploads/n1/a.txt"), "a");
    writeFile(root(), QStringLiteral("uploads/n3/子/图片.png"), randomBytes(4096));
    // A folder without files can appear in the archive just through an entry of its own,
    // uploads/n2/.
    QDir(root()).mkpath(QStringLiteral("uploads/n2"));

    runTask(writeBackupArchive(root(), backupEntries(), out()));

    const QStringList names = zipNames(out());
    // Names ending in a slash are folder entries. Ten names are expected, and uploads/ itself is
    // not one of them.
    const QSet<QString> expected{QStringLiteral("note.db"),          QStringLiteral("old_note.db"),
                                 QStringLiteral("category.hive"),    QStringLiteral("note/note_setting.hive"),
                                 QStringLiteral("uploads/n1/"),      QStringLiteral("uploads/n1/a.txt"),
                                 QStringLiteral("uploads/n2/"),      QStringLiteral("uploads/n3/"),
                                 QStringLiteral("uploads/n3/子/"),   QStringLiteral("uploads/n3/子/图片.png")};
    EXPECT_EQ(QSet<QString>(names.begin(), names.end()), expected) << names.join(u' ').toStdString();
    // The set comparison hides an entry written twice; comparing the sizes finds it.
    EXPECT_EQ(names.size(), expected.size());
    // A reader that works through the entries in order needs a folder before what it holds, so
    // both nesting levels are checked.
    EXPECT_LT(names.indexOf(QStringLiteral("uploads/n3/")), names.indexOf(QStringLiteral("uploads/n3/子/")));
    EXPECT_LT(names.indexOf(QStringLiteral("uploads/n3/子/")), names.indexOf(QStringLiteral("uploads/n3/子/图片.png")));
    EXPECT_EQ(zipEntryBytes(out(), QStringLiteral("uploads/n3/子/图片.png")),
              readFile(QDir(root()).filePath(QStringLiteral("uploads/n3/子/图片.png"))));
    EXPECT_EQ(zipEntryBytes(out(), QStringLiteral("note/note_setting.hive")),
              readFile(QDir(root()).filePath(QStringLiteral("note/note_setting.hive"))));

    // Files are deflated and carry their mode bits and time.
    int code = 0;
    zip_t *zip = zip_open(QFile::encodeName(out()).constData(), ZIP_RDONLY, &code);
    ASSERT_NE(zip, nullptr);
    zip_stat_t st;
    ASSERT_EQ(zip_stat(zip, "uploads/n1/a.txt", 0, &st), 0);
    EXPECT_EQ(st.comp_method, ZIP_CM_DEFLATE);
    // The DOS time field of a zip entry counts in steps of two seconds, so the stored time may be
    // off by up to 2.
    EXPECT_LE(std::abs(qint64(st.mtime) - QFileInfo(QDir(root()).filePath(QStringLiteral("uploads/n1/a.txt")))
                                              .lastModified().toSecsSinceEpoch()), 2);
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    zip_file_get_external_attributes(zip, zip_uint64_t(zip_name_locate(zip, "uploads/n2/", 0)), 0, &system, &attributes);
    EXPECT_EQ(system, ZIP_OPSYS_UNIX);
    // The upper 16 bits hold the unix mode. Masking with 0170000 leaves the file type, and 0040000
    // is the type of a directory, so the permission bits do not affect the result.
    EXPECT_EQ((attributes >> 16) & 0170000, 0040000u);
    // Discarding closes the archive without writing, which suits one opened for reading.
    zip_discard(zip);

    // The database in the archive is a whole database with the notes.
    const QString copy = out(QStringLiteral("copy.db"));
    // The database is taken out alone, with no -wal file beside it, so all three notes must be in
    // note.db itself.
    writeFile(m_out.path(), QStringLiteral("copy.db"), zipEntryBytes(out(), QStringLiteral("note.db")));
    EXPECT_EQ(checkDatabase(copy), std::make_pair(QStringLiteral("ok"), 3));
}

TEST_F(BackupArchive, LeavesOutABoxInWhichNothingReadsSoThatTheBackupCanBeImported) {
    writeNotes(root(), 3);
    // These two boxes hold random bytes and no readable record. One lies in the root and one in
    // the note folder, and both must be left out while the real setting box stays.
    writeFile(root(), QStringLiteral("note.hive"), randomBytes(1000));
    writeFile(root(), QStringLiteral("note/note_category.hive"), randomBytes(1000));
    writeBox(root(), QStringLiteral("setting"), 1);
    runTask(writeBackupArchive(root(), backupEntries(), out()));
    const QStringList names = zipNames(out());
    EXPECT_EQ(QSet<QString>(names.begin(), names.end()),
              (QSet<QString>{QStringLiteral("note.db"), QStringLiteral("setting.hive")}));

    QTemporaryDir other;
    // The target starts with the single note n0, so three notes afterwards show that the archive's
    // database took effect.
    writeNotes(other.path(), 1);
    runTask(extractBackup(backupEntries(), other.path(), fileEntryFromPath(out())));
    EXPECT_EQ(readNotes(other.path()).size(), 3);
}

TEST_F(BackupArchive, EmptyUploadsAddsNothingAndAnEmptyRootIsAnError) {
    writeNotes(root(), 1);
    // An uploads folder that exists but is empty must not lead to an uploads/ entry, so note.db is
    // the whole archive.
    QDir(root()).mkpath(QStringLiteral("uploads"));
    runTask(writeBackupArchive(root(), backupEntries(), out()));
    EXPECT_EQ(zipNames(out()), QStringList{QStringLiteral("note.db")});

    QTemporaryDir empty;
    EXPECT_THROW(runTask(writeBackupArchive(empty.path(), backupEntries(), out(QStringLiteral("e.zip")))), AppException);
    // The failed run must also leave no file behind under the archive's name.
    EXPECT_FALSE(QFileInfo::exists(out(QStringLiteral("e.zip"))));
}

TEST_F(BackupArchive, NamesFollowTheDateAndCountUpWhenTaken) {
    // Month and day are written without leading zeros: 7 March gives 3-7 and not 03-07.
    EXPECT_EQ(backupFileName(QStringLiteral("Brevane笔记"), QDate(2026, 3, 7)), QStringLiteral("Brevane笔记-2026-3-7.zip"));
    EXPECT_EQ(backupFileName(QStringLiteral("B"), QDate(2026, 12, 25)), QStringLiteral("B-2026-12-25.zip"));

    struct Case {
        QStringList taken;
        QString name;
        QString expected;
    };
    // A free name comes back unchanged, even without an extension. For a taken one, a number after
    // the underscore is counted up: 07 reads as 7 and gives scan_8, 0x0f reads as 15 and gives
    // a_16. In my_file the part after the underscore is no number, so _1 is added. With photo_1
    // taken as well, the search goes on to photo_2.
    const Case cases[] = {
        {{}, QStringLiteral("photo.png"), QStringLiteral("photo.png")},
        {{QStringLiteral("photo.png")}, QStringLiteral("photo.png"), QStringLiteral("photo_1.png")},
        {{QStringLiteral("photo.png"), QStringLiteral("photo_1.png")}, QStringLiteral("photo.png"), QStringLiteral("photo_2.png")},
        {{QStringLiteral("my_file.txt")}, QStringLiteral("my_file.txt"), QStringLiteral("my_file_1.txt")},
        {{QStringLiteral("scan_07.pdf")}, QStringLiteral("scan_07.pdf"), QStringLiteral("scan_8.pdf")},
        {{QStringLiteral("a_0x0f.txt")}, QStringLiteral("a_0x0f.txt"), QStringLiteral("a_16.txt")},
        {{}, QStringLiteral("1712345678901"), QStringLiteral("1712345678901")},
        {{}, QStringLiteral("a.b.c"), QStringLiteral("a.b.c")},
    };
    for (const Case &c : cases) {
        // A new folder per row keeps the names taken by one row out of the next.
        QTemporaryDir folder;
        for (const QString &name : c.taken)
            writeFile(folder.path(), name, "x");
        EXPECT_EQ(uniqueFileName(c.name, folder.path()), c.expected) << c.name.toStdString();
    }
    QTemporaryDir folder;
    // The two shapes that passed above while free, no dot and two dots, are refused once the name
    // is taken.
    for (const QString &name : {QStringLiteral("noext"), QStringLiteral("a.b.c")}) {
        writeFile(folder.path(), name, "x");
        EXPECT_THROW(uniqueFileName(name, folder.path()), AppException) << name.toStdString();
    }
}

TEST_F(BackupArchive, ZipDataFolderWritesSecondAndThirdBackupsUnderFreeNames) {
    writeNotes(root(), 2);
    resetAddressesForTest();
    // zipDataFolder is given a name and a target but no source, so the data folder has to be set
    // through the addresses first. That state outlives a test, hence the reset before use and
    // again at the end.
    initAddresses(fileAddressFromPath(root()));
    const QString name = backupFileName(QStringLiteral("Brevane笔记"), QDate(2026, 3, 7));
    QStringList written;
    // The name passed in stays the same in all three rounds; the suffixes come from the files that
    // earlier rounds left in m_out.
    for (int i = 0; i < 3; ++i)
        written.append(QFileInfo(runTask(zipDataFolder(name, m_out.path()))).fileName());
    EXPECT_EQ(written, (QStringList{QStringLiteral("Brevane笔记-2026-3-7.zip"), QStringLiteral("Brevane笔记-2026-3-7_1.zip"),
                                    QStringLiteral("Brevane笔记-2026-3-7_2.zip")}));

    // Remote mode writes nothing.
    setBaseAddress(QStringLiteral("http://127.0.0.1:1"));
    EXPECT_EQ(runTask(zipDataFolder(name, m_out.path())), QString());
    EXPECT_EQ(QDir(m_out.path()).entryList(QDir::Files).size(), 3);
    resetAddressesForTest();
}

TEST_F(BackupArchive, SnapshotDuringConcurrentWritesIsAWholeDatabase) {
    // The base is 500 rows with ids n0 to n499. The writer's ids start with w, so its REPLACE adds
    // rows and leaves these alone.
    writeNotes(root(), 500, QString(200, QChar(u'文')));
    // Another connection keeps writing big transactions while the backup runs.
    std::atomic<bool> stop{false};
    std::atomic<int> commits{0};
    std::thread writer([&] {
        sqlite3 *db = nullptr;
        sqlite3_open_v2(QFile::encodeName(QDir(root()).filePath(QStringLiteral("note.db"))).constData(), &db,
                        SQLITE_OPEN_READWRITE, nullptr);
        // Lets the writer wait up to five seconds for a lock held by another connection instead of
        // failing at once.
        sqlite3_busy_timeout(db, 5000);
        const QByteArray value(4000, 'v');
        for (int round = 0; !stop; ++round) {
            sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
            for (int i = 0; i < 50; ++i) {
                // Ids run on across rounds: round 2 writes w100 to w149. A committed transaction
                // thus adds 50 new rows, which the modulo check below relies on.
                const QByteArray sql = "REPLACE INTO store (id, type, value, createdAt, updatedAt) VALUES ('w" +
                                       QByteArray::number(round * 50 + i) + "', 'note', '" + value + "', 'c', 'u')";
                sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr);
            }
            if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK)
                ++commits;
        }
        sqlite3_close_v2(db);
    });
    // Backups start after three commits, so the writer is known to be at work by then.
    while (commits < 3)
        std::this_thread::yield();
    for (int i = 0; i < 5; ++i)
        runTask(writeBackupArchive(root(), backupEntries(), out(QStringLiteral("b%1.zip").arg(i))));
    // The writer uses these locals by reference, so it must be stopped and joined before they go
    // away.
    stop = true;
    writer.join();

    for (int i = 0; i < 5; ++i) {
        const QString copy = out(QStringLiteral("copy%1.db").arg(i));
        writeFile(m_out.path(), QFileInfo(copy).fileName(), zipEntryBytes(out(QStringLiteral("b%1.zip").arg(i)), QStringLiteral("note.db")));
        const auto [check, rows] = checkDatabase(copy);
        EXPECT_EQ(check, QStringLiteral("ok")) << i;
        EXPECT_GE(rows, 500) << i;
        // The count must be 500 plus a multiple of 50. 650 passes; 627 leaves 27 and would mean
        // that part of a transaction was copied.
        EXPECT_EQ((rows - 500) % 50, 0) << "a transaction was cut in copy " << i;
    }
}

TEST_F(BackupArchive, TheEventLoopKeepsTurningWhileArchivesAreWrittenAndRead) {
    writeNotes(root(), 10);
    // Sixteen files of 2 MiB make 32 MiB of random bytes, which deflate cannot shrink, so the work
    // lasts long enough for a 1 ms timer to fire repeatedly.
    for (int i = 0; i < 16; ++i)
        writeFile(root(), QStringLiteral("uploads/n%1/f.bin").arg(i), randomBytes(2 << 20));
    int ticks = 0;
    QTimer timer;
    // The timer fires when this thread's event loop gets to run; work that blocked the thread
    // would leave ticks near 0.
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(1);
    runTask(writeBackupArchive(root(), backupEntries(), out()));
    EXPECT_GT(ticks, 5) << "the archive was written on the UI thread";
    // Starts again from 0 so that ticks from the writing half cannot hide a blocked unpacking.
    ticks = 0;
    QTemporaryDir restored;
    runTask(extractBackup(backupEntries(), restored.path(), fileEntryFromPath(out())));
    EXPECT_GT(ticks, 5) << "the archive was unpacked on the UI thread";
}

} // namespace
} // namespace brevane::test
