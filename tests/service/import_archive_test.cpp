// Importing a backup: a round trip restores notes and attachments byte for byte; every refused or
// failed archive leaves the data folder exactly as it was.

#include "service/import_archive.h"

#include "service/backup_archive.h"
#include "service/backup_test_support.h"

#include "data/addresses.h"
#include "data/app_exception.h"

#include <functional>

namespace brevane::test {
namespace {

class ImportArchive : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_root.isValid());
        ASSERT_TRUE(m_out.isValid());
    }
    QString root() const { return m_root.path(); }
    QString out(const QString &name) const { return QDir(m_out.path()).filePath(name); }

    // A data folder with notes, attachments (one with a Chinese name), a legacy box and leftovers.
    void fillRoot(const QString &folder, int notes) {
        writeNotes(folder, notes, QStringLiteral("正文 **粗体** "));
        writeFile(folder, QStringLiteral("uploads/n1/图片.png"), randomBytes(300 * 1024));
        writeFile(folder, QStringLiteral("uploads/n1/a.txt"), "attachment a");
        writeFile(folder, QStringLiteral("uploads/n2/b.bin"), randomBytes(4096));
        QDir(folder).mkpath(QStringLiteral("uploads/n3"));
        writeFile(folder, QStringLiteral("category.hive"), randomBytes(1024));
    }

    QString backupOf(const QString &folder, const QString &name = QStringLiteral("backup.zip")) {
        runTask(writeBackupArchive(folder, backupEntries(), out(name)));
        return out(name);
    }

    void import(const QString &archive, ExtractLimits limits = {}, RenameFunction rename = renamePath) {
        runTask(extractBackup(backupEntries(), root(), fileEntryFromPath(archive), limits, std::move(rename)));
    }

    QTemporaryDir m_root;
    QTemporaryDir m_out;
};

TEST_F(ImportArchive, RoundTripRestoresNotesAndAttachmentsByteForByte) {
    fillRoot(root(), 40);
    const auto notesBefore = readNotes(root());
    const auto filesBefore = folderDigest(root(), {QStringLiteral("note.db")});
    const QString archive = backupOf(root());

    // Change everything after the backup; leave a journal and earlier leftovers behind.
    writeNotes(root(), 45, QStringLiteral("changed "));
    writeFile(root(), QStringLiteral("uploads/n1/a.txt"), "changed");
    writeFile(root(), QStringLiteral("uploads/n9/new.txt"), "new");
    QFile::remove(QDir(root()).filePath(QStringLiteral("category.hive")));
    writeFile(root(), QStringLiteral("note.db-journal"), "stale journal");
    writeFile(root(), QStringLiteral("note.db.old"), "leftover");
    writeFile(root(), QStringLiteral("uploads.old/x"), "leftover");
    writeFile(root(), QStringLiteral(".import-crashed/uploads/x"), "interrupted import");

    import(archive);

    EXPECT_EQ(readNotes(root()), notesBefore);
    EXPECT_EQ(folderDigest(root(), {QStringLiteral("note.db")}), filesBefore);
    EXPECT_EQ(checkDatabase(QDir(root()).filePath(QStringLiteral("note.db"))).first, QStringLiteral("ok"));
}

TEST_F(ImportArchive, ArchiveWithoutUploadsDropsTheOldAttachmentsAndBytesWork) {
    QTemporaryDir other;
    writeNotes(other.path(), 2);
    const QString archive = backupOf(other.path());
    fillRoot(root(), 5);

    // Without a path the archive's bytes are read.
    runTask(extractBackup(backupEntries(), root(), fileEntryFromBytes(QStringLiteral("data.zip"), readFile(archive))));
    EXPECT_EQ(readNotes(root()).size(), 2);
    EXPECT_FALSE(QFileInfo::exists(QDir(root()).filePath(QStringLiteral("uploads"))));
    EXPECT_FALSE(QFileInfo::exists(QDir(root()).filePath(QStringLiteral("category.hive"))));
    EXPECT_EQ(QDir(root()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{QStringLiteral("note.db")});
}

TEST_F(ImportArchive, EntriesWithoutFolderEntriesGetTheirFolders) {
    QByteArray db;
    {
        QTemporaryDir other;
        writeNotes(other.path(), 1);
        db = readFile(QDir(other.path()).filePath(QStringLiteral("note.db")));
    }
    ZipBuilder(out(QStringLiteral("a.zip")))
        .file(QStringLiteral("note.db"), db)
        .file(QStringLiteral("uploads/n7/deep/x.txt"), "x")
        .file(QStringLiteral("stray.txt"), "not part of a backup")
        .close();
    import(out(QStringLiteral("a.zip")));
    EXPECT_EQ(readFile(QDir(root()).filePath(QStringLiteral("uploads/n7/deep/x.txt"))), QByteArray("x"));
    EXPECT_FALSE(QFileInfo::exists(QDir(root()).filePath(QStringLiteral("stray.txt"))));
}

// Rewrites the uncompressed size of the named entry in both its local and its central header.
QByteArray withDeclaredSize(QByteArray zip, const QByteArray &name, quint32 size) {
    auto patch = [&](const QByteArray &signature, int nameLengthAt, int nameAt, int sizeAt) {
        for (qsizetype at = zip.indexOf(signature); at >= 0; at = zip.indexOf(signature, at + 4)) {
            const auto *p = reinterpret_cast<const uchar *>(zip.constData() + at);
            const int length = p[nameLengthAt] | (p[nameLengthAt + 1] << 8);
            if (zip.mid(at + nameAt, length) != name)
                continue;
            for (int i = 0; i < 4; ++i)
                zip[at + sizeAt + i] = char((size >> (8 * i)) & 0xff);
        }
    };
    patch(QByteArray("PK\x03\x04", 4), 26, 30, 22);
    patch(QByteArray("PK\x01\x02", 4), 28, 46, 24);
    return zip;
}

TEST_F(ImportArchive, RefusedArchivesLeaveTheDataFolderUnchanged) {
    fillRoot(root(), 10);
    writeFile(root(), QStringLiteral("note.db-journal"), "journal");
    writeFile(root(), QStringLiteral("note.db.old"), "earlier leftover");
    const auto before = folderDigest(root());

    QTemporaryDir source;
    fillRoot(source.path(), 3);
    const QString good = backupOf(source.path(), QStringLiteral("good.zip"));
    const QByteArray goodBytes = readFile(good);
    const QByteArray db = readFile(QDir(source.path()).filePath(QStringLiteral("note.db")));
    const QByteArray zeros(2 << 20, '\0');

    struct Case {
        const char *what;
        std::function<QString()> make;
        ExtractLimits limits = {};
    };
    auto bytesFile = [&](const char *name, const QByteArray &bytes) {
        writeFile(m_out.path(), QString::fromLatin1(name), bytes);
        return out(QString::fromLatin1(name));
    };
    auto withEntry = [&](const char *file, const QString &name, zip_uint32_t mode = 0100644) {
        return [&, file, name, mode] {
            return ZipBuilder(out(QString::fromLatin1(file)))
                .file(QStringLiteral("note.db"), db)
                .file(QStringLiteral("uploads/n1/ok.txt"), "fine")
                .file(name, "evil", mode)
                .close();
        };
    };
    ExtractLimits small;
    small.maxTotalBytes = 1 << 20;
    const Case cases[] = {
        {"not a zip", [&] { return bytesFile("text.zip", "这不是压缩文件\n"); }},
        {"empty file", [&] { return bytesFile("empty.zip", {}); }},
        {"truncated", [&] { return bytesFile("cut.zip", goodBytes.left(goodBytes.size() / 2)); }},
        {"corrupt data", [&] {
             QByteArray bytes = goodBytes;
             const qsizetype at = bytes.indexOf("图片.png") + 40;
             for (int i = 0; i < 64; ++i)
                 bytes[at + i] = char(~bytes[at + i]);
             return bytesFile("corrupt.zip", bytes);
         }},
        {"parent traversal", withEntry("t1.zip", QStringLiteral("../evil.txt"))},
        {"nested traversal", withEntry("t2.zip", QStringLiteral("uploads/n1/../../../evil.txt"))},
        {"absolute name", withEntry("t3.zip", QStringLiteral("/tmp/evil.txt"))},
        {"drive letter", withEntry("t4.zip", QStringLiteral("C:/evil.txt"))},
        {"backslashes", withEntry("t5.zip", QStringLiteral("uploads\\..\\..\\evil.txt"))},
        {"symbolic link", withEntry("t6.zip", QStringLiteral("uploads/n1/link"), 0120777)},
        {"file over folder", withEntry("t7.zip", QStringLiteral("uploads/n1/ok.txt/x"))},
        {"no database", [&] {
             return ZipBuilder(out(QStringLiteral("nodb.zip"))).file(QStringLiteral("uploads/n1/a.txt"), "a").close();
         }},
        {"declared size over the cap", [&] {
             return ZipBuilder(out(QStringLiteral("bomb1.zip")))
                 .file(QStringLiteral("note.db"), db)
                 .file(QStringLiteral("uploads/n1/zeros.bin"), zeros)
                 .close();
         }, small},
        {"actual size over the declared size", [&] {
             const QString path = ZipBuilder(out(QStringLiteral("bomb2.zip")))
                                      .file(QStringLiteral("note.db"), db)
                                      .file(QStringLiteral("uploads/n1/zeros.bin"), zeros)
                                      .close();
             return bytesFile("bomb2.zip", withDeclaredSize(readFile(path), "uploads/n1/zeros.bin", 1000));
         }},
    };
    for (const Case &c : cases) {
        const QString archive = c.make();
        EXPECT_THROW(import(archive, c.limits), AppException) << c.what;
        EXPECT_EQ(folderDigest(root()), before) << c.what;
        EXPECT_FALSE(QFileInfo::exists(QDir(root()).filePath(QStringLiteral("../evil.txt")))) << c.what;
    }
    // The same folder takes the good archive.
    import(good);
    EXPECT_EQ(readNotes(root()).size(), 3);
}

TEST_F(ImportArchive, AFailedMoveRollsEverythingBack) {
    fillRoot(root(), 10);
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
            if (++calls == failAt)
                return false;
            return renamePath(from, to);
        };
        EXPECT_THROW(import(archive, {}, failing), AppException) << failAt;
        EXPECT_EQ(folderDigest(root()), before) << failAt;
    }
    import(archive);
    EXPECT_EQ(readNotes(root()).size(), 3);
}

} // namespace
} // namespace brevane::test
