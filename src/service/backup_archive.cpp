/*
 * Collects the data folder's database, box files and uploads into one ZIP file. backupData() calls
 * zipDataFolder(), which picks the target path and awaits writeBackupArchive(). That first copies
 * the files a running store may change into a temporary folder, then hands an ArchiveJob to a
 * worker, where writeArchive() walks the data root again and takes each file from its copy if
 * there is one, else from the root. belongsToBackup() filters both walks, and copies are looked up
 * by archive name, so both walks must build names alike.
 */
#include "service/backup_archive.h"

#include "service/backup_zip.h"

#include "data/addresses.h"
#include "data/api_client.h"
#include "data/app_exception.h"
#include "data/app_info.h"
#include "data/box_file.h"
#include "data/local_files.h"
#include "data/open_store.h"
#include "data/service_locator.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QTemporaryDir>

#include <sqlite3.h>

namespace brevane {

using namespace backupzip;

namespace {

// Deflate level of every entry: zlib's usual balance of speed and size.
constexpr zip_uint32_t kDeflateLevel = 6;

// Listing flags: every item, hidden ones included, in the order the file system gives them.
constexpr auto kListFilter = QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System;

// Without a registered AppInfo a default-constructed one supplies the name, so the functions built
// on it work before that service is set up.
QString shortName() {
    const auto info = ServiceLocator::instance().findService<AppInfo>();
    return info ? info->shortName : AppInfo().shortName;
}

QString boxSuffix() { return QLatin1Char('.') + QLatin1String(kBoxExtension); }

// Unix mode bits of a file or folder (symbolic links followed), as the ZIP external attributes carry them.
zip_uint32_t unixMode(const QFileInfo &info) {
    const QFile::Permissions p = info.permissions();
    // The type bits come first, then one bit per permission: a file that its owner may read and
    // write and others may only read gives 0100644.
    zip_uint32_t mode = info.isDir() ? 0040000 : 0100000;
    const std::pair<QFile::Permission, zip_uint32_t> bits[] = {
        {QFile::ReadOwner, 0400}, {QFile::WriteOwner, 0200}, {QFile::ExeOwner, 0100},
        {QFile::ReadGroup, 0040}, {QFile::WriteGroup, 0020}, {QFile::ExeGroup, 0010},
        {QFile::ReadOther, 0004}, {QFile::WriteOther, 0002}, {QFile::ExeOther, 0001}};
    for (const auto &[permission, bit] : bits)
        if (p.testFlag(permission))
            mode |= bit;
    return mode;
}

// Copies the live database into target through SQLite's backup API, so the copy is one consistent
// state even while the store writes.
void snapshotDatabase(const QString &source, const QString &target) {
    sqlite3 *from = nullptr;
    sqlite3 *to = nullptr;
    // Closing a null handle does nothing, so this also serves a failure before the second open.
    auto closeBoth = [&] {
        sqlite3_close_v2(from);
        sqlite3_close_v2(to);
    };
    // The message belongs to the handle, so it is read before the handles close. A null handle
    // means that SQLite could not allocate one. This always throws, so the code after a call to it
    // can rely on success.
    auto failWith = [&](sqlite3 *db, const QString &what) {
        const QString detail = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("out of memory");
        closeBoth();
        throw AppException(what + QStringLiteral(": ") + detail);
    };
    // Without SQLITE_OPEN_CREATE a missing database is an error, not a new empty file.
    if (sqlite3_open_v2(nativePath(source).constData(), &from, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        failWith(from, QStringLiteral("无法打开数据库 ") + source);
    sqlite3_busy_timeout(from, 5000);
    if (sqlite3_open_v2(nativePath(target).constData(), &to, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr)
        != SQLITE_OK)
        failWith(to, QStringLiteral("无法创建数据库副本"));
    sqlite3_backup *backup = sqlite3_backup_init(to, "main", from, "main");
    if (!backup)
        failWith(to, QStringLiteral("无法复制数据库"));
    int rc = SQLITE_OK;
    do {
        // -1 asks for all remaining pages in one step. SQLITE_DONE ends the loop as success; a
        // busy or locked database is tried again after 20 ms, and other error codes end the loop
        // as failure.
        rc = sqlite3_backup_step(backup, -1);
        if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED)
            sqlite3_sleep(20);
    } while (rc == SQLITE_OK || rc == SQLITE_BUSY || rc == SQLITE_LOCKED);
    // The backup must be finished before its connections close. Its errors are kept in the target
    // connection, which is why the message below is read from there.
    sqlite3_backup_finish(backup);
    if (rc != SQLITE_DONE)
        failWith(to, QStringLiteral("无法复制数据库"));
    closeBoth();
}

// The box files that the stores pass over because nothing in them reads as a box: a backup leaves
// them out, so that it can be imported again.
QSet<QString> unusedBoxes(const QString &root) {
    QSet<QString> files;
    // Stored as absolute paths, since copyBox() and the writer look files up by
    // absoluteFilePath().
    for (const QString &box : unreadableBoxes(root))
        files.insert(QFileInfo(box).absoluteFilePath());
    return files;
}

// Copies the files that the UI thread may change (the live database and the legacy boxes) into
// folder; answers archive name -> copy.
QHash<QString, QString> takeSnapshot(const QString &root, const QStringList &entries, const QString &folder,
                                     const QSet<QString> &unused) {
    QHash<QString, QString> copies;
    const QString database = shortName() + QStringLiteral(".db");
    auto copyBox = [&](const QString &source, const QString &name) {
        if (unused.contains(QFileInfo(source).absoluteFilePath()))
            return;
        // The snapshot folder is flat, so the slash of a box in the legacy folder is replaced:
        // with the short name note, note/a.hive is copied to note_a.hive but keeps note/a.hive as
        // its key.
        const QString target = QDir(folder).filePath(QString(name).replace(QLatin1Char('/'), QLatin1Char('_')));
        if (!QFile::copy(source, target))
            throw AppException(QStringLiteral("无法读取文件: ") + source);
        copies.insert(name, target);
    };
    const QDir dir(root);
    for (const QFileInfo &item : dir.entryInfoList(kListFilter, QDir::Unsorted)) {
        const QString name = item.fileName();
        if (!belongsToBackup(name, entries))
            continue;
        // Only the database with exactly this name goes through SQLite's copy. A file that merely
        // ends with the name, such as old_note.db, gets no copy and is read in place by the
        // worker.
        if (item.isFile() && name == database) {
            const QString target = QDir(folder).filePath(database);
            snapshotDatabase(item.filePath(), target);
            copies.insert(name, target);
        } else if (item.isFile() && name.endsWith(boxSuffix())) {
            copyBox(item.filePath(), name);
        } else if (item.isDir() && name == legacyBoxFolderName()) {
            for (const QFileInfo &box : QDir(item.filePath()).entryInfoList({QLatin1Char('*') + boxSuffix()}, QDir::Files))
                copyBox(box.filePath(), name + QLatin1Char('/') + box.fileName());
        }
    }
    return copies;
}

// What the worker needs to write one archive.
struct ArchiveJob {
    QString root;
    QStringList entries;
    QString archivePath;
    // Archive name to snapshot path; a file whose name is not in here is read from the data root.
    QHash<QString, QString> copies;
    QSet<QString> unused; // absolute paths of files left out
};

// Adds the entries of one archive; zip_close() then writes them all.
class ArchiveWriter {
public:
    // The job is kept by reference and must outlive the writer. ZIP_EXCL makes an existing file an
    // error instead of opening it for changes.
    explicit ArchiveWriter(const ArchiveJob &job) : m_job(job) {
        int code = 0;
        m_zip.reset(zip_open(nativePath(job.archivePath).constData(), ZIP_CREATE | ZIP_EXCL, &code));
        if (!m_zip)
            throw AppException(QStringLiteral("无法创建备份文件 %1: %2").arg(job.archivePath, zipErrorText(code)));
    }

    void addRootItem(const QFileInfo &item) {
        const QString name = item.fileName();
        if (m_job.unused.contains(item.absoluteFilePath()))
            return;
        if (item.isFile()) {
            // The original item is passed along even when the bytes come from a copy, so the entry
            // carries the original's time and mode, not those of the snapshot.
            addFile(name, m_job.copies.value(name, item.filePath()), item);
        } else if (item.isDir()) {
            // Starting the set with the folder itself stops a link inside it that leads back to
            // it. This folder gets no entry of its own, only its contents do.
            QSet<QString> visited{item.canonicalFilePath()};
            addTree(item.filePath(), name + QLatin1Char('/'), name == legacyBoxFolderName(), visited);
        }
    }

    void finish() {
        // libzip writes no file at all for an archive without entries.
        if (zip_get_num_entries(m_zip.get(), 0) <= 0)
            throw AppException(QStringLiteral("数据文件夹中没有可备份的数据"));
        if (zip_close(m_zip.get()) != 0)
            throw AppException(QStringLiteral("无法写入备份文件 %1: %2").arg(m_job.archivePath, zipErrorText(m_zip.get())));
        // A successful zip_close() has freed the archive, so the handle must let go or it would
        // discard freed memory. After a failed close the handle still owns the archive and
        // discards it.
        m_zip.release();
    }

private:
    // Each folder before its contents; a folder reached twice through symbolic links is skipped.
    void addTree(const QString &folder, const QString &prefix, bool boxFolder, QSet<QString> &visited) {
        for (const QFileInfo &item : QDir(folder).entryInfoList(kListFilter, QDir::Unsorted)) {
            const QString name = prefix + item.fileName();
            if (item.isDir()) {
                // Canonical paths have their links resolved, so a link to a parent folder ends the
                // recursion here instead of looping.
                if (visited.contains(item.canonicalFilePath()))
                    continue;
                visited.insert(item.canonicalFilePath());
                addFolder(name + QLatin1Char('/'), item);
                // The box filter holds for the legacy folder's own level only, hence false for its
                // subfolders.
                addTree(item.filePath(), name + QLatin1Char('/'), false, visited);
            } else if (item.isFile()) {
                // A box's lock and compaction files belong to the running store, not to its data.
                if (boxFolder && !item.fileName().endsWith(boxSuffix()))
                    continue;
                if (m_job.unused.contains(item.absoluteFilePath()))
                    continue;
                addFile(name, m_job.copies.value(name, item.filePath()), item);
            }
        }
    }

    void addFolder(const QString &name, const QFileInfo &meta) {
        const QByteArray utf8 = name.toUtf8();
        const zip_int64_t index = zip_dir_add(m_zip.get(), utf8.constData(), ZIP_FL_ENC_UTF_8);
        if (index < 0)
            throw AppException(QStringLiteral("无法添加 %1: %2").arg(name, zipErrorText(m_zip.get())));
        setMeta(index, meta);
    }

    void addFile(const QString &name, const QString &source, const QFileInfo &meta) {
        // The contents are read during zip_close(), so the source file must stay in place until
        // finish() returns. 0 and -1 stand for the whole file, from its start to its end.
        zip_source_t *data = zip_source_file(m_zip.get(), nativePath(source).constData(), 0, -1);
        if (!data)
            throw AppException(QStringLiteral("无法读取文件 %1: %2").arg(source, zipErrorText(m_zip.get())));
        const QByteArray utf8 = name.toUtf8();
        const zip_int64_t index = zip_file_add(m_zip.get(), utf8.constData(), data, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            // The archive owns a source only once it has been added; after a failed add it must be
            // freed here.
            zip_source_free(data);
            throw AppException(QStringLiteral("无法添加 %1: %2").arg(name, zipErrorText(m_zip.get())));
        }
        if (zip_set_file_compression(m_zip.get(), zip_uint64_t(index), ZIP_CM_DEFLATE, kDeflateLevel) != 0)
            throw AppException(QStringLiteral("无法压缩 %1: %2").arg(name, zipErrorText(m_zip.get())));
        setMeta(index, meta);
    }

    void setMeta(zip_int64_t index, const QFileInfo &meta) {
        const auto at = zip_uint64_t(index);
        // Unix modes sit in the upper 16 bits of the external attributes: 0100644 becomes
        // 0x81A40000.
        zip_file_set_external_attributes(m_zip.get(), at, 0, ZIP_OPSYS_UNIX, unixMode(meta) << 16);
        zip_file_set_mtime(m_zip.get(), at, time_t(meta.lastModified().toSecsSinceEpoch()), 0);
    }

    const ArchiveJob &m_job;
    ZipHandle m_zip;
};

void writeArchive(const ArchiveJob &job) {
    ArchiveWriter writer(job);
    for (const QFileInfo &item : QDir(job.root).entryInfoList(kListFilter, QDir::Unsorted))
        if (belongsToBackup(item.fileName(), job.entries))
            writer.addRootItem(item);
    writer.finish();
}

} // namespace

QStringList backupEntries() { return {shortName() + QStringLiteral(".db"), QStringLiteral("uploads")}; }

QString legacyBoxFolderName() { return shortName(); }

bool belongsToBackup(const QString &itemName, const QStringList &entries) {
    // The suffix test applies to folders as well: old-uploads matches uploads. The legacy box
    // folder has to match in full.
    for (const QString &entry : entries)
        if (itemName.endsWith(entry))
            return true;
    return itemName.endsWith(boxSuffix()) || itemName == legacyBoxFolderName();
}

QString backupFileName(const QString &displayName, const QDate &date) {
    return QStringLiteral("%1-%2-%3-%4.zip").arg(displayName).arg(date.year()).arg(date.month()).arg(date.day());
}

QString temporaryFolder() { return QDir::tempPath(); }

QCoro::Task<void> writeBackupArchive(QString dataRoot, QStringList entries, QString archivePath) {
    // The copies hold every note: keep them in an owner-only folder that goes with this call.
    auto snapshot = std::make_shared<QTemporaryDir>(QDir(temporaryFolder()).filePath(QStringLiteral("brevane-backup-XXXXXX")));
    if (!snapshot->isValid())
        throw AppException(QStringLiteral("无法创建临时文件夹"));
    QSet<QString> unused = unusedBoxes(dataRoot);
    ArchiveJob job{dataRoot, entries, archivePath, takeSnapshot(dataRoot, entries, snapshot->path(), unused), unused};
    // The lambda shares ownership of the temporary folder, so the copies last until the worker is
    // done with them, even if this coroutine is destroyed earlier.
    QFuture<QString> writing = startOnWorker([job = std::move(job), snapshot] { writeArchive(job); });
    // A failure on the worker arrives as text, not as an exception; here it becomes an
    // AppException for the awaiting caller.
    throwIfFailed(co_await writing);
}

QCoro::Task<QString> zipDataFolder(QString fileName, std::optional<QString> targetFolder) {
    if (isRemoteMode())
        co_return QString();
    // Writing into the user's folders needs no extra permission on this platform.
    const QString folder = targetFolder ? *targetFolder : userDownloadsFolder();
    // The name has to be unused, because ArchiveWriter refuses a path that exists.
    const QString path = joinWindowsPath({folder, uniqueFileName(fileName, folder)});
    co_await writeBackupArchive(localPathOfAddress(baseAddress()), backupEntries(), path);
    co_return path;
}

QCoro::Task<bool> backupData() {
    try {
        const auto info = ServiceLocator::instance().findService<AppInfo>();
        const QString displayName = info ? info->displayName : AppInfo().displayName;
        co_await zipDataFolder(backupFileName(displayName, QDate::currentDate()));
        co_return true;
    } catch (...) {
        // Every exception ends here, so a caller needs no handler of its own, but it does not
        // learn the reason either.
        co_return false;
    }
}

} // namespace brevane
