// Importing a backup: a round trip restores notes and attachments byte for byte; every refused or
// failed archive leaves the data folder exactly as it was; the replaced data stays until the new
// store has loaded.

#include "service/import_archive.h"

#include "service/backup_archive.h"
#include "service/backup_test_support.h"

#include "data/addresses.h"
#include "data/app_exception.h"
#include "data/local_files.h"
#include "data/open_store.h"

#include <functional>

namespace brevane::test {
namespace {

// These tests run imports against a temporary data folder and compare its contents before and
// after. Archives are built in a second temporary folder, so they never show up in a digest of the
// data folder. Most tests fill the data folder, take a digest or read the notes, import through
// the fixture's helper and compare again. Replaced data stays beside the imported data until
// discardImportLeftovers runs, so a test that checks the final folder contents has to call that
// first.
class ImportArchive : public ::testing::Test {
protected:
    // A fatal assertion here makes googletest skip the test body, so no test runs with an empty
    // path for its data folder.
    void SetUp() override {
        ASSERT_TRUE(m_root.isValid());
        ASSERT_TRUE(m_out.isValid());
    }
    QString root() const { return m_root.path(); }
    QString out(const QString &name) const { return QDir(m_out.path()).filePath(name); }

    // A data folder with notes, attachments (one with a Chinese name), a legacy box and leftovers.
    void fillRoot(const QString &folder, int notes) {
        writeNotes(folder, notes, QStringLiteral("正文 **粗体** "));
        // Random bytes hardly compress, so this attachment takes about 300 KiB in the archive too.
        // The corrupt-data case relies on that: it looks for this file name in the archive bytes
        // and flips 64 bytes behind it.
        writeFile(folder, QStringLiteral("uploads/n1/图片.png"), randomBytes(300 * 1024));
        writeFile(folder, QStringLiteral("uploads/n1/a.txt"), "attachment a");
        writeFile(folder, QStringLiteral("uploads/n2/b.bin"), randomBytes(4096));
        QDir(folder).mkpath(QStringLiteral("uploads/n3"));
        writeBox(folder, QStringLiteral("category"), 3);
    }

    // Answers the path of the archive it wrote. A test that needs two backups at once has to give
    // the second its own name, because the default leads to the same path each time.
    QString backupOf(const QString &folder, const QString &name = QStringLiteral("backup.zip")) {
        runTask(writeBackupArchive(folder, backupEntries(), out(name)));
        return out(name);
    }

    // Calls extractBackup directly, so a refusal reaches the test as an AppException instead of
    // the plain false that importBackup answers. The rename parameter lets a test make a chosen
    // move of the swap fail.
    void import(const QString &archive, ExtractLimits limits = {}, RenameFunction rename = renamePath) {
        runTask(extractBackup(backupEntries(), root(), fileEntryFromPath(archive), limits, std::move(rename)));
    }

    QTemporaryDir m_root;
    QTemporaryDir m_out;
};

TEST_F(ImportArchive, RoundTripRestoresNotesAndAttachmentsByteForByte) {
    fillRoot(root(), 40);
    const auto notesBefore = readNotes(root());
    // note.db is left out of this digest; its content is compared row by row through readNotes
    // instead.
    const auto filesBefore = folderDigest(root(), {QStringLiteral("note.db")});
    const QString archive = backupOf(root());

    // Change everything after the backup; leave a journal and earlier leftovers behind.
    writeNotes(root(), 45, QStringLiteral("changed "));
    writeFile(root(), QStringLiteral("uploads/n1/a.txt"), "changed");
    writeFile(root(), QStringLiteral("uploads/n9/new.txt"), "new");
    QFile::remove(QDir(root()).filePath(QStringLiteral("category.hive")));
    // SQLite looks for a journal under the database's own name, so the old one must not remain
    // beside the imported note.db.
    writeFile(root(), QStringLiteral("note.db-journal"), "stale journal");
    writeFile(root(), QStringLiteral("note.db.old"), "leftover");
    writeFile(root(), QStringLiteral("uploads.old/x"), "leftover");
    // None of these leftovers existed when filesBefore was taken, so the digest comparison at the
    // end passes only if they are gone as well.
    writeFile(root(), QStringLiteral(".import-crashed/uploads/x"), "interrupted import");

    // Taken after the last change, this is the state the import replaces, and the kept copy is
    // measured against it.
    const auto changed = folderDigest(root());
    import(archive);

    EXPECT_EQ(readNotes(root()), notesBefore);
    EXPECT_EQ(checkDatabase(QDir(root()).filePath(QStringLiteral("note.db"))).first, QStringLiteral("ok"));
    // Until the new store has loaded the replaced data is kept, whole, beside it.
    const QStringList saved = QDir(root()).entryList({QStringLiteral(".import-*.old")}, QDir::Dirs | QDir::Hidden);
    // The name .import-crashed does not match .import-*.old, so only folders of replaced data are
    // counted. The assertion is fatal because constFirst below needs a non-empty list.
    ASSERT_EQ(saved.size(), 1);
    const QDir aside(QDir(root()).filePath(saved.constFirst()));
    QMap<QString, QByteArray> kept;
    // The expectation is the part of the old digest whose paths exist in the kept folder.
    // Comparing it with that folder's own digest shows that each kept file has its old bytes and
    // that nothing foreign is there.
    for (auto it = changed.cbegin(); it != changed.cend(); ++it)
        if (QFileInfo::exists(aside.filePath(it.key())))
            kept.insert(it.key(), it.value());
    EXPECT_EQ(folderDigest(aside.path()), kept);
    // The comparison above would also pass if too little had been kept, so two files that must be
    // there are named: the database and an attachment added after the backup.
    EXPECT_TRUE(kept.contains(QStringLiteral("note.db")) && kept.contains(QStringLiteral("uploads/n9/new.txt")));

    EXPECT_TRUE(discardImportLeftovers(root()));
    EXPECT_EQ(folderDigest(root(), {QStringLiteral("note.db")}), filesBefore);
    // The second call finds nothing left to remove and answers false, which shows that the first
    // one removed everything it looks for.
    EXPECT_FALSE(discardImportLeftovers(root()));
}

TEST_F(ImportArchive, ArchiveWithoutUploadsDropsTheOldAttachmentsAndBytesWork) {
    QTemporaryDir other;
    writeNotes(other.path(), 2);
    // The source folder holds notes only, so this archive brings neither attachments nor a box.
    const QString archive = backupOf(other.path());
    fillRoot(root(), 5);

    // Without a path the archive's bytes are read.
    runTask(extractBackup(backupEntries(), root(), fileEntryFromBytes(QStringLiteral("data.zip"), readFile(archive))));
    // The replaced data has to go first, or the complete listing below would also contain the
    // folder it is kept in.
    discardImportLeftovers(root());
    EXPECT_EQ(readNotes(root()).size(), 2);
    EXPECT_FALSE(QFileInfo::exists(QDir(root()).filePath(QStringLiteral("uploads"))));
    EXPECT_FALSE(QFileInfo::exists(QDir(root()).filePath(QStringLiteral("category.hive"))));
    // Hidden entries are listed too, so a staging folder with a leading dot would fail this check.
    EXPECT_EQ(QDir(root()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{QStringLiteral("note.db")});
}

TEST_F(ImportArchive, EntriesWithoutFolderEntriesGetTheirFolders) {
    QByteArray db;
    {
        // The folder is deleted at the end of the block; only the bytes of its database are
        // needed.
        QTemporaryDir other;
        writeNotes(other.path(), 1);
        db = readFile(QDir(other.path()).filePath(QStringLiteral("note.db")));
    }
    // Only files are added, with no entry for uploads, n7 or deep, so the import has to create
    // these folders from the file's path.
    ZipBuilder(out(QStringLiteral("a.zip")))
        .file(QStringLiteral("note.db"), db)
        .file(QStringLiteral("uploads/n7/deep/x.txt"), "x")
        .file(QStringLiteral("stray.txt"), "not part of a backup")
        .close();
    import(out(QStringLiteral("a.zip")));
    EXPECT_EQ(readFile(QDir(root()).filePath(QStringLiteral("uploads/n7/deep/x.txt"))), QByteArray("x"));
    // An entry that is not part of a backup is passed over; it does not cause a refusal.
    EXPECT_FALSE(QFileInfo::exists(QDir(root()).filePath(QStringLiteral("stray.txt"))));
}

// Rewrites a 4-byte size field of the named entry in both its local and its central header; the
// field is at localAt of the local header and at centralAt of the central one.
QByteArray withSizeField(QByteArray zip, const QByteArray &name, quint32 size, int localAt, int centralAt) {
    // Finds headers by their signature and changes those whose name matches in full. Comparing the
    // name also passes over signature bytes that happen to occur inside packed data.
    auto patch = [&](const QByteArray &signature, int nameLengthAt, int nameAt, int sizeAt) {
        for (qsizetype at = zip.indexOf(signature); at >= 0; at = zip.indexOf(signature, at + 4)) {
            const auto *p = reinterpret_cast<const uchar *>(zip.constData() + at);
            // The name length is a little-endian 16-bit number: for uploads/n1/zeros.bin the bytes
            // are 14 00 in hex, which gives 20.
            const int length = p[nameLengthAt] | (p[nameLengthAt + 1] << 8);
            if (zip.mid(at + nameAt, length) != name)
                continue;
            // Writes the lowest byte first, as ZIP stores numbers: 1000 is 0x3E8 and becomes E8 03
            // 00 00.
            for (int i = 0; i < 4; ++i)
                zip[at + sizeAt + i] = char((size >> (8 * i)) & 0xff);
        }
    };
    patch(QByteArray("PK\x03\x04", 4), 26, 30, localAt);
    // The central header gets the same value, so the two headers still agree and the wrong size
    // cannot be noticed by comparing them.
    patch(QByteArray("PK\x01\x02", 4), 28, 46, centralAt);
    return zip;
}

// Rewrites the uncompressed size of the named entry in both its headers.
QByteArray withDeclaredSize(QByteArray zip, const QByteArray &name, quint32 size) {
    return withSizeField(std::move(zip), name, size, 22, 24);
}

// Rewrites the compressed size of the named entry in both its headers.
QByteArray withCompressedSize(QByteArray zip, const QByteArray &name, quint32 size) {
    // In both kinds of header the compressed size lies four bytes before the uncompressed one: 18
    // and 22 in the local header, 20 and 24 in the central one.
    return withSizeField(std::move(zip), name, size, 18, 20);
}

// All cases run against the same data folder, so the digest check after each one also guarantees
// that the next starts from the same state.
TEST_F(ImportArchive, RefusedArchivesLeaveTheDataFolderUnchanged) {
    fillRoot(root(), 10);
    writeFile(root(), QStringLiteral("note.db-journal"), "journal");
    // An earlier leftover is part of the state to preserve: a refused import must not tidy it away
    // either.
    writeFile(root(), QStringLiteral("note.db.old"), "earlier leftover");
    const auto before = folderDigest(root());

    QTemporaryDir source;
    fillRoot(source.path(), 3);
    const QString good = backupOf(source.path(), QStringLiteral("good.zip"));
    const QByteArray goodBytes = readFile(good);
    const QByteArray db = readFile(QDir(source.path()).filePath(QStringLiteral("note.db")));
    const QByteArray box = readFile(QDir(source.path()).filePath(QStringLiteral("category.hive")));
    // 2 MiB of zeros pack down to a few KiB, which makes a small archive with a large declared
    // content.
    const QByteArray zeros(2 << 20, '\0');

    // Databases that are no store of this application, or not one it can read.
    QTemporaryDir made;
    // Each database gets a folder of its own, because writeNotes takes a folder and not a file.
    // The bytes are read back so that they can be packed into any archive.
    auto database = [&](const char *name, const std::function<void(const QString &)> &fill) {
        const QString file = QDir(made.path()).filePath(QString::fromLatin1(name) + QStringLiteral("/note.db"));
        fill(file);
        return readFile(file);
    };
    const char *schema = "CREATE TABLE store (id TEXT NOT NULL PRIMARY KEY, type TEXT NOT NULL, value TEXT NOT NULL, "
                         "createdAt TEXT NOT NULL, updatedAt TEXT NOT NULL)";
    const QByteArray otherSchema = database("other", [](const QString &f) { runSql(f, "CREATE TABLE notes (x TEXT)"); });
    // The table has a row, so the refusal must come from the missing columns and not from an empty
    // store.
    const QByteArray missingColumn = database("column", [](const QString &f) {
        runSql(f, "CREATE TABLE store (id TEXT, type TEXT, value TEXT); INSERT INTO store VALUES ('a','note','{}')");
    });
    const QByteArray emptyTable = database("empty", [&](const QString &f) { runSql(f, schema); });
    const QByteArray foreignRows = database("foreign", [&](const QString &f) {
        runSql(f, schema);
        runSql(f, "INSERT INTO store VALUES ('a','other','{}','x','x')");
    });
    // The key is swapped only while these notes are written. It has to be put back, because the
    // later imports and readNotes work with the former one.
    const QByteArray otherKey = database("key", [](const QString &f) {
        const QString key = storeKey();
        setStoreKey(QStringLiteral("0123456789abcdef0123456789abcdef"));
        writeNotes(QFileInfo(f).absolutePath(), 5);
        setStoreKey(key);
    });
    const QByteArray damagedPages = database("pages", [](const QString &f) {
        writeNotes(QFileInfo(f).absolutePath(), 300, QString(400, QLatin1Char('x')));
        QFile file(f);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        // The file must be longer than 32768 bytes so that the damage, bytes 16384 to 24575, falls
        // inside it. The start of the file stays intact, so it still looks like a database.
        ASSERT_GT(file.size(), 8 * 4096);
        file.seek(4 * 4096);
        file.write(QByteArray(2 * 4096, '\x5a'));
    });
    QByteArray tornBox = box;
    tornBox.append(randomBytes(64));

    struct Case {
        const char *what;
        std::function<QString()> make;
        const char *reason = ""; // a part of the refusal's message
        ExtractLimits limits = {};
    };
    auto bytesFile = [&](const char *name, const QByteArray &bytes) {
        writeFile(m_out.path(), QString::fromLatin1(name), bytes);
        return out(QString::fromLatin1(name));
    };
    // Puts the entry under test last, behind a valid database and a valid attachment, so nothing
    // else in the archive gives a reason to refuse it.
    auto withEntry = [&](const char *file, const QString &name, zip_uint32_t mode = 0100644) {
        // The parameters are copied because they are gone by the time the loop calls this
        // function; db and the fixture live on and can be captured by reference.
        return [&, file, name, mode] {
            return ZipBuilder(out(QString::fromLatin1(file)))
                .file(QStringLiteral("note.db"), db)
                .file(QStringLiteral("uploads/n1/ok.txt"), "fine")
                .file(name, "evil", mode)
                .close();
        };
    };
    // An archive of the given store files beside an attachment.
    auto store = [&](const char *file, std::vector<std::pair<QString, QByteArray>> entries) {
        return [&, file, entries] {
            ZipBuilder zip(out(QString::fromLatin1(file)));
            zip.file(QStringLiteral("uploads/n1/ok.txt"), "fine");
            for (const auto &[name, bytes] : entries)
                zip.file(name, bytes);
            return zip.close();
        };
    };
    ExtractLimits small;
    small.maxTotalBytes = 1 << 20;
    ExtractLimits fullDisk;
    // 2^60 bytes is more than an ordinary disk has free, so the case does not depend on the
    // machine. The cast is needed because the shift would overflow an int.
    fullDisk.diskReserve = qint64(1) << 60;
    const Case cases[] = {
        {"not a zip", [&] { return bytesFile("text.zip", "这不是压缩文件\n"); }, "不是有效的备份文件"},
        {"empty file", [&] { return bytesFile("empty.zip", {}); }},
        {"truncated", [&] { return bytesFile("cut.zip", goodBytes.left(goodBytes.size() / 2)); }},
        {"corrupt data", [&] {
             QByteArray bytes = goodBytes;
             // The first match is the name in the entry's local header. The name takes 10 bytes in
             // UTF-8, so the flipping starts 30 bytes past its end and leaves the archive's
             // directory alone.
             const qsizetype at = bytes.indexOf("图片.png") + 40;
             for (int i = 0; i < 64; ++i)
                 bytes[at + i] = char(~bytes[at + i]);
             return bytesFile("corrupt.zip", bytes);
         }},
        {"parent traversal", withEntry("t1.zip", QStringLiteral("../evil.txt")), "无效的路径"},
        {"nested traversal", withEntry("t2.zip", QStringLiteral("uploads/n1/../../../evil.txt")), "无效的路径"},
        {"absolute name", withEntry("t3.zip", QStringLiteral("/tmp/evil.txt")), "无效的路径"},
        {"drive letter", withEntry("t4.zip", QStringLiteral("C:/evil.txt")), "无效的路径"},
        {"backslashes", withEntry("t5.zip", QStringLiteral("uploads\\..\\..\\evil.txt")), "无效的路径"},
        {"symbolic link", withEntry("t6.zip", QStringLiteral("uploads/n1/link"), 0120777), "链接"},
        {"file over folder", withEntry("t7.zip", QStringLiteral("uploads/n1/ok.txt/x")), "重复"},
        {"no database", [&] {
             return ZipBuilder(out(QStringLiteral("nodb.zip"))).file(QStringLiteral("uploads/n1/a.txt"), "a").close();
         }, "没有数据库"},
        // The store the archive brings must be one this application can read.
        {"note.db of random bytes", store("s1.zip", {{QStringLiteral("note.db"), randomBytes(64 * 1024)}}), "不是有效的数据库"},
        {"empty note.db", store("s2.zip", {{QStringLiteral("note.db"), {}}}), "不是笔记数据库"},
        {"note.db of another schema", store("s3.zip", {{QStringLiteral("note.db"), otherSchema}}), "不是笔记数据库"},
        {"store table without a column", store("s4.zip", {{QStringLiteral("note.db"), missingColumn}}), "createdAt"},
        {"empty store table", store("s5.zip", {{QStringLiteral("note.db"), emptyTable}}), "没有可读取的笔记数据"},
        {"rows of unknown stores only", store("s6.zip", {{QStringLiteral("note.db"), foreignRows}}), "没有可读取的笔记数据"},
        {"rows under another store key", store("s7.zip", {{QStringLiteral("note.db"), otherKey}}), "存储密钥"},
        {"damaged database pages", store("s8.zip", {{QStringLiteral("note.db"), damagedPages}}), "note.db"},
        {"folder named note.db beside a box", [&] {
             // The valid box supplies readable data, so the refusal has to be about note.db being
             // a folder. The next case has the same folder, implied only by the path of a file.
             return ZipBuilder(out(QStringLiteral("s9.zip")))
                 .folder(QStringLiteral("note.db/"))
                 .file(QStringLiteral("note.db/x"), "x")
                 .file(QStringLiteral("category.hive"), box)
                 .close();
         }, "不是文件"},
        {"entries below note.db beside a box", [&] {
             return ZipBuilder(out(QStringLiteral("s10.zip")))
                 .file(QStringLiteral("note.db/x"), "x")
                 .file(QStringLiteral("category.hive"), box)
                 .close();
         }, "note.db 不是文件"},
        {"entries below a box", store("s11.zip", {{QStringLiteral("note.db"), db}, {QStringLiteral("note/note_note.hive/x"), "x"}}), "note_note.hive 不是文件"},
        // A box that is not one never comes in beside (or instead of) a readable database.
        {"random note.hive beside note.db", store("b1.zip", {{QStringLiteral("note.db"), db}, {QStringLiteral("note.hive"), randomBytes(4096)}}), "note.hive 已损坏"},
        {"box with a damaged tail", store("b2.zip", {{QStringLiteral("note.db"), db}, {QStringLiteral("category.hive"), tornBox}}), "category.hive 已损坏"},
        {"damaged box in the box folder", store("b3.zip", {{QStringLiteral("note.db"), db}, {QStringLiteral("note/note_note.hive"), randomBytes(100)}}), "note_note.hive 已损坏"},
        {"only a damaged box", store("b4.zip", {{QStringLiteral("note.hive"), randomBytes(5)}}), "已损坏"},
        {"only an empty box", store("b5.zip", {{QStringLiteral("note.hive"), {}}}), "没有可读取的笔记数据"},
        // Sizes: the caps, the disk, the ratio, and sizes that lie.
        {"declared size over the cap", [&] {
             // The zeros alone declare 2 MiB, twice the 1 MiB total that the limits of this case
             // allow.
             return ZipBuilder(out(QStringLiteral("bomb1.zip")))
                 .file(QStringLiteral("note.db"), db)
                 .file(QStringLiteral("uploads/n1/zeros.bin"), zeros)
                 .close();
         }, "过大", small},
        {"past the free space", [&] { return good; }, "磁盘空间不足", fullDisk},
        {"inflates 1000 times over 16 MiB", [&] {
             return ZipBuilder(out(QStringLiteral("bomb2.zip")))
                 .file(QStringLiteral("note.db"), db)
                 .file(QStringLiteral("uploads/n1/zeros.bin"), QByteArray(17 << 20, '\0'))
                 .close();
         }, "压缩炸弹"},
        {"actual size over the declared size", [&] {
             const QString path = ZipBuilder(out(QStringLiteral("bomb3.zip")))
                                      .file(QStringLiteral("note.db"), db)
                                      .file(QStringLiteral("uploads/n1/zeros.bin"), zeros)
                                      .close();
             // The entry now declares 1000 bytes but inflates to 2097152, so checking declared
             // sizes is not enough; the bytes must be counted while unpacking.
             return bytesFile("bomb3.zip", withDeclaredSize(readFile(path), "uploads/n1/zeros.bin", 1000));
         }, "压缩炸弹"},
        {"compressed size beyond the archive", [&] {
             const QString path = ZipBuilder(out(QStringLiteral("bomb4.zip")))
                                      .file(QStringLiteral("note.db"), db)
                                      .file(QStringLiteral("uploads/n1/zeros.bin"), QByteArray(17 << 20, '\0'))
                                      .close();
             // With 200 KiB claimed for 17 MiB of content the declared ratio is only about 87 to
             // 1, so the ratio does not give this entry away.
             return bytesFile("bomb4.zip", withCompressedSize(readFile(path), "uploads/n1/zeros.bin", 200 << 10));
         }},
    };
    for (const Case &c : cases) {
        const QString archive = c.make();
        QString message;
        // The message stays empty when the import goes through, so the first check below also
        // catches an archive that was wrongly accepted. Only AppException counts as a refusal;
        // another exception fails the test.
        try {
            import(archive, c.limits);
        } catch (const AppException &error) {
            message = error.message();
        }
        EXPECT_FALSE(message.isEmpty()) << c.what;
        EXPECT_TRUE(message.contains(QString::fromUtf8(c.reason))) << c.what << ": " << message.toStdString();
        EXPECT_EQ(folderDigest(root()), before) << c.what;
        // The digest covers only the data folder, so the place where ../evil.txt would land, one
        // level above it, is checked separately.
        EXPECT_FALSE(QFileInfo::exists(QDir(root()).filePath(QStringLiteral("../evil.txt")))) << c.what;
    }
    // The same folder takes the good archive.
    import(good);
    EXPECT_EQ(readNotes(root()).size(), 3);
}

TEST_F(ImportArchive, BoxesThatReadAsBoxesComeInBesideOrInsteadOfTheDatabase) {
    QTemporaryDir source;
    writeNotes(source.path(), 4);
    writeBox(source.path(), QStringLiteral("category"), 2);
    // This box lies in the note subfolder and is called note_setting, yet it is opened below as
    // the store setting.
    writeBox(QDir(source.path()).filePath(QStringLiteral("note")), QStringLiteral("note_setting"), 1);
    import(backupOf(source.path()));
    EXPECT_EQ(readNotes(root()).size(), 4);
    EXPECT_EQ(openStore(QStringLiteral("category"), root())->loadAll().size(), 2);
    EXPECT_EQ(openStore(QStringLiteral("setting"), root())->loadAll().size(), 1);

    QTemporaryDir boxesOnly;
    writeBox(boxesOnly.path(), QStringLiteral("note"), 3);
    import(backupOf(boxesOnly.path(), QStringLiteral("boxes.zip")));
    discardImportLeftovers(root());
    EXPECT_EQ(openStore(QStringLiteral("note"), root())->loadAll().size(), 3);
    // The first import put a note.db here, so this shows that an archive with only boxes replaces
    // the database as well. It also shows that opening the store from its box created no note.db.
    EXPECT_FALSE(QFileInfo::exists(QDir(root()).filePath(QStringLiteral("note.db"))));
}

TEST_F(ImportArchive, TheImportTaskKeepsTheReasonOfARefusal) {
    resetAddressesForTest();
    // importBackup is not given a data folder, so the addresses must point at this one first. They
    // outlive a single test, hence the reset before and after.
    initAddresses(fileAddressFromPath(root()));
    fillRoot(root(), 2);
    const auto before = folderDigest(root());
    const QString archive = ZipBuilder(out(QStringLiteral("a.zip"))).file(QStringLiteral("note.db"), randomBytes(8192)).close();
    // Here a refusal is a false result, and its reason is read from lastTransferFailure.
    EXPECT_FALSE(runTask(importBackup(fileEntryFromPath(archive))));
    EXPECT_EQ(lastTransferFailure(), QStringLiteral("备份文件中的 note.db 不是有效的数据库或已损坏"));
    EXPECT_EQ(folderDigest(root()), before);
    QTemporaryDir source;
    fillRoot(source.path(), 1);
    EXPECT_TRUE(runTask(importBackup(fileEntryFromPath(backupOf(source.path())))));
    // A successful import must also clear the reason left by the refusal above.
    EXPECT_EQ(lastTransferFailure(), QString());
    resetAddressesForTest();
}

TEST_F(ImportArchive, AFailedMoveRollsEverythingBack) {
    fillRoot(root(), 10);
    // The write-ahead log is a fourth item to move aside, although the archive brings in only
    // three. Another store file in fillRoot would change the number of moves, and the loop bound
    // has to follow.
    writeFile(root(), QStringLiteral("note.db-wal"), "wal");
    const auto before = folderDigest(root());
    QTemporaryDir source;
    fillRoot(source.path(), 3);
    const QString archive = backupOf(source.path());

    // note.db, note.db-wal, category.hive and uploads go aside, then note.db, category.hive and
    // uploads come in: fail each of those moves in turn.
    for (int failAt = 1; failAt <= 7; ++failAt) {
        int calls = 0;
        auto failing = [&](const QString &from, const QString &to) {
            // Only this one call fails, without moving anything; later calls rename for real, so
            // the rollback can use the same function. With failAt 5 four items are already aside
            // when the new note.db cannot come in, and all four must return.
            if (++calls == failAt)
                return false;
            return renamePath(from, to);
        };
        EXPECT_THROW(import(archive, {}, failing), AppException) << failAt;
        EXPECT_EQ(folderDigest(root()), before) << failAt;
    }
    import(archive);
    // After seven failed attempts the same folder still takes the archive, so no failed attempt
    // left anything behind that blocks a later import.
    EXPECT_EQ(readNotes(root()).size(), 3);
}

} // namespace
} // namespace brevane::test
