// An import killed at each step of its swap (a second process, SIGKILL): the next start finds either
// the previous data, byte for byte, or the imported data whole; never a folder without its store.

#include "service/import_archive.h"

#include "service/backup_archive.h"
#include "service/backup_test_support.h"

#include <QProcess>

namespace brevane::test {
namespace {

struct PeerRun {
    bool killed = false;
    int renames = -1;
};

// Runs the peer with the arguments to its end.
PeerRun runPeer(const QStringList &arguments) {
    QProcess peer;
    peer.start(QStringLiteral(BREVANE_SERVICE_PEER), arguments);
    EXPECT_TRUE(peer.waitForStarted(30000));
    EXPECT_TRUE(peer.waitForFinished(120000));
    PeerRun run;
    run.killed = peer.exitStatus() == QProcess::CrashExit;
    const QString out = QString::fromUtf8(peer.readAllStandardOutput());
    if (out.startsWith(QLatin1String("renames ")))
        run.renames = out.mid(8).trimmed().toInt();
    return run;
}

class ImportCrash : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_work.isValid()); }
    QString path(const QString &name) const { return QDir(m_work.path()).filePath(name); }

    // The user's data: notes, attachments, a box and a journal.
    void fillOld(const QString &folder) {
        writeNotes(folder, 10, QStringLiteral("旧 "));
        writeFile(folder, QStringLiteral("uploads/n1/old.txt"), "old attachment");
        writeFile(folder, QStringLiteral("uploads/n2/big.bin"), randomBytes(256 * 1024));
        writeBox(folder, QStringLiteral("setting"), 1);
        writeFile(folder, QStringLiteral("note.db-journal"), QByteArray());
    }

    QTemporaryDir m_work;
};

TEST_F(ImportCrash, KilledAtEachStepTheNextStartHasTheOldDataOrTheNewDataWhole) {
    const QString source = path(QStringLiteral("source"));
    writeNotes(source, 3, QStringLiteral("新 "));
    writeFile(source, QStringLiteral("uploads/n7/new.txt"), "new attachment");
    writeBox(source, QStringLiteral("category"), 2);
    const QString archive = path(QStringLiteral("backup.zip"));
    runTask(writeBackupArchive(source, backupEntries(), archive));

    const QString original = path(QStringLiteral("original"));
    fillOld(original);
    const auto oldDigest = folderDigest(original);

    // A clean run gives the number of renames and the folder a finished import leaves.
    const QString clean = path(QStringLiteral("clean"));
    copyFolder(original, clean);
    const PeerRun full = runPeer({QStringLiteral("import"), clean, archive, QStringLiteral("0")});
    ASSERT_FALSE(full.killed);
    // Aside: note.db, its journal, setting.hive, uploads; in: note.db, category.hive, uploads.
    ASSERT_EQ(full.renames, 7);
    ASSERT_TRUE(discardImportLeftovers(clean));
    const auto newDigest = folderDigest(clean, {QStringLiteral("note.db")});
    EXPECT_EQ(readNotes(clean).size(), 3);

    for (int step = 1; step <= full.renames + 1; ++step) {
        SCOPED_TRACE(step);
        const QString root = path(QStringLiteral("root-%1").arg(step));
        copyFolder(original, root);
        ASSERT_TRUE(runPeer({QStringLiteral("import"), root, archive, QString::number(step)}).killed);

        // The next start, itself killed in the middle of putting the data back.
        const PeerRun recovery = runPeer({QStringLiteral("recover"), root, QStringLiteral("2")});
        recoverUnfinishedImports(root);

        if (step <= full.renames) {
            // Not every new item was in place: the previous data is back, nothing else is left.
            EXPECT_EQ(folderDigest(root), oldDigest);
            EXPECT_EQ(readNotes(root).size(), 10);
        } else {
            // Every new item was in place: the import stands, and the replaced data goes once the
            // store has loaded.
            EXPECT_FALSE(recovery.killed);
            EXPECT_EQ(readNotes(root).size(), 3);
            EXPECT_FALSE(QDir(root).entryList({QStringLiteral(".import-*.old")}, QDir::Dirs | QDir::Hidden).isEmpty());
            EXPECT_TRUE(discardImportLeftovers(root));
            EXPECT_EQ(folderDigest(root, {QStringLiteral("note.db")}), newDigest);
        }
    }
}

TEST_F(ImportCrash, AnImportKilledWhileUnpackingLeavesOnlyItsStagingFolder) {
    const QString root = path(QStringLiteral("root"));
    fillOld(root);
    const auto before = folderDigest(root);
    // What a kill during unpacking leaves: a staging folder and no plan.
    writeFile(root, QStringLiteral(".import-x1/uploads/n7/half.txt"), "half");
    recoverUnfinishedImports(root);
    EXPECT_EQ(readNotes(root).size(), 10);
    EXPECT_FALSE(discardImportLeftovers(root));
    EXPECT_EQ(folderDigest(root), before);
}

} // namespace
} // namespace brevane::test
