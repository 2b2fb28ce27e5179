// Usage: backup_bench [work folder] [attachment MiB]. Builds a data folder of 10,000 notes (about
// 1 KB each) and, by default, 1 GiB of attachments (512 KiB files, half random, half text), then
// times a backup and a restore beside `zip -r -6` and `unzip` on the same folder. Memory: the
// growth of the peak resident size over the resident size before each step (Linux VmHWM, reset
// through /proc/self/clear_refs). Exit code 1 when a limit is missed (growth >= 64 MiB, or more
// than twice the tool's time).
#include "service/backup_archive.h"
#include "service/import_archive.h"

#include "data/document_store.h"
#include "support/await_task.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cstdio>
#include <exception>
#include <functional>

using namespace brevane;

namespace {

// Also the modulus that spreads the attachments over the note folders: up to 10,000 files (5,000
// MiB) each folder gets one at most, beyond that the folders are filled again from n0.
constexpr int kNotes = 10000;
constexpr qint64 kFileBytes = 512 * 1024;

// The key must include its colon. For a line such as "VmRSS:   1234 kB" the key is cut off, the
// padding trimmed and the part before the next space read, giving 1234. Returns -1 when the file
// can't be opened or no line starts with the key.
qint64 statusKiB(const char *key) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(qstrlen(key)).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// Writing 5 sets VmHWM back to the current resident size. Without it, a peak reached while
// building the data folder or in an earlier step would count towards the next one.
void resetPeak() {
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

// Blocks until the task is done and drops its result, so tasks of different result types fit the
// plain void step that measure() takes.
template <typename T> void runTask(QCoro::Task<T> task) { brevane::test::await(std::move(task)); }

struct Measure {
    double seconds = 0;
    qint64 growthKiB = 0;
};

// The resident size is read before the reset and the peak only after the time is taken, so reading
// /proc is not timed. A step that starts at 40,000 KiB and peaks at 52,000 KiB has a growth of
// 12,000.
Measure measure(const std::function<void()> &step) {
    const qint64 before = statusKiB("VmRSS:");
    resetPeak();
    QElapsedTimer timer;
    timer.start();
    step();
    Measure m;
    m.seconds = double(timer.nsecsElapsed()) / 1e9;
    m.growthKiB = statusKiB("VmHWM:") - before;
    return m;
}

// The time includes starting the process. A tool that can't start or exits with a non-zero code
// gives -1, which main() counts as a missed limit.
double tool(const QString &program, const QStringList &arguments, const QString &folder) {
    QProcess process;
    process.setWorkingDirectory(folder);
    QElapsedTimer timer;
    timer.start();
    process.start(program, arguments);
    // The -1 turns off the 30 second default timeout, which a large folder could exceed.
    if (!process.waitForStarted() || !process.waitForFinished(-1) || process.exitCode() != 0) {
        std::fprintf(stderr, "%s failed\n", qPrintable(program));
        return -1;
    }
    return double(timer.nsecsElapsed()) / 1e9;
}

void buildDataFolder(const QString &root, qint64 attachmentBytes) {
    DocumentStore store(QStringLiteral("note"), QDir(root).filePath(QStringLiteral("note")));
    QList<std::pair<QString, QJsonObject>> records;
    const QString text = QStringLiteral("Markdown 正文，带一些文字。 ").repeated(40);
    for (int i = 0; i < kNotes; ++i) {
        const QString id = QStringLiteral("n%1").arg(i);
        records.append({id, QJsonObject{{QStringLiteral("id"), id},
                                        {QStringLiteral("title"), QStringLiteral("笔记 %1").arg(i)},
                                        {QStringLiteral("content"), text},
                                        {QStringLiteral("createdAt"), QStringLiteral("2026-03-07T10:00:00.000")},
                                        {QStringLiteral("updatedAt"), QStringLiteral("2026-03-07T10:00:00.000")}}});
    }
    store.putMany(records);

    // May start uninitialized: the loop below fills the second half once, and each file's pass
    // fills the first half before writing.
    QByteArray bytes(kFileBytes, Qt::Uninitialized);
    const QByteArray line = "A line of plain text in an attachment, repeated to fill the file.\n";
    for (qint64 at = kFileBytes / 2; at < kFileBytes; ++at)
        bytes[at] = line[at % line.size()];
    const qint64 files = attachmentBytes / kFileBytes;
    for (qint64 i = 0; i < files; ++i) {
        // The count is in 4-byte words: 524,288 / 8 = 65,536 words, or 262,144 bytes, exactly the
        // first half. Fresh random data per file keeps the files from being copies of each other.
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), kFileBytes / 8);
        const QString folder = QDir(root).filePath(QStringLiteral("uploads/n%1").arg(i % kNotes));
        QDir().mkpath(folder);
        QFile file(QDir(folder).filePath(QStringLiteral("file%1.bin").arg(i)));
        // The exception ends in main()'s handler, so a full disk gives exit code 2 instead of
        // timings over a partial folder.
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            throw std::runtime_error("cannot write the attachments");
    }
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    // The XXXXXX is replaced by a unique suffix, and the folder with everything in it is removed
    // when main() returns.
    QTemporaryDir work(QDir(args.value(1, QDir::tempPath())).filePath(QStringLiteral("backup-bench-XXXXXX")));
    // MiB to bytes: 1024 becomes 1,073,741,824, which makes 2,048 files. Text that is not a number
    // gives 0, so no attachments.
    const qint64 attachmentBytes = qint64(args.value(2, QStringLiteral("1024")).toLongLong()) << 20;
    const QString root = QDir(work.path()).filePath(QStringLiteral("data"));
    QDir().mkpath(root);
    try {
        buildDataFolder(root, attachmentBytes);
        const QString ours = QDir(work.path()).filePath(QStringLiteral("ours.zip"));
        const QString theirs = QDir(work.path()).filePath(QStringLiteral("theirs.zip"));
        const QString restored = QDir(work.path()).filePath(QStringLiteral("restored"));
        const QString unzipped = QDir(work.path()).filePath(QStringLiteral("unzipped"));

        const Measure backup = measure([&] { runTask(writeBackupArchive(root, backupEntries(), ours)); });
        // Runs inside the data folder so that the archive holds relative names.
        const double zipSeconds = tool(QStringLiteral("zip"), {QStringLiteral("-r"), QStringLiteral("-q"), QStringLiteral("-6"),
                                                               theirs, QStringLiteral("note.db"), QStringLiteral("uploads")},
                                       root);
        const Measure restore = measure([&] { runTask(extractBackup(backupEntries(), restored, fileEntryFromPath(ours))); });
        QDir().mkpath(unzipped);
        // Unpacks the archive written by the backup step, not zip's own, so both restores read the
        // same input.
        const double unzipSeconds = tool(QStringLiteral("unzip"), {QStringLiteral("-q"), ours, QStringLiteral("-d"), unzipped}, work.path());

        const double mib = double(QFileInfo(ours).size()) / (1 << 20);
        std::printf("data folder: %d notes, %lld MiB of attachments; archive %.0f MiB\n", kNotes,
                    attachmentBytes >> 20, mib);
        std::printf("backup : %6.2f s (zip -6: %6.2f s, ratio %.2f), peak RSS growth %lld KiB\n", backup.seconds,
                    zipSeconds, backup.seconds / zipSeconds, backup.growthKiB);
        std::printf("restore: %6.2f s (unzip : %6.2f s, ratio %.2f), peak RSS growth %lld KiB\n", restore.seconds,
                    unzipSeconds, restore.seconds / unzipSeconds, restore.growthKiB);
        // Growth of exactly 65,536 KiB misses, while exactly twice the tool's time passes: with
        // zip at 20 s, a backup may take up to 40 s.
        const bool ok = backup.growthKiB < 64 * 1024 && restore.growthKiB < 64 * 1024 && zipSeconds > 0 &&
                        unzipSeconds > 0 && backup.seconds <= 2 * zipSeconds && restore.seconds <= 2 * unzipSeconds;
        std::printf("%s\n", ok ? "within limits" : "LIMIT MISSED");
        return ok ? 0 : 1;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "backup_bench: %s\n", e.what());
        // Keeps a run that broke off apart from one that finished but missed a limit.
        return 2;
    }
}
