#pragma once

// Backup archives of the data folder: which items a backup carries, the archive's file name, and
// the ZIP writer. The database and the legacy box files are snapshotted on the calling (UI) thread,
// where every store write happens; the archive itself is written entry by entry on a worker.
// No widget code: the local server's migration route uses the same writer.

#include "data/attachment_files.h"

#include <QCoro/QCoroTask>

#include <QDate>
#include <QString>
#include <QStringList>

#include <optional>

namespace brevane {

/// The data root items a backup carries: the database file (AppInfo short name + ".db") and "uploads".
QStringList backupEntries();

/// The name of the legacy box folder below the data root (the AppInfo short name).
QString legacyBoxFolderName();

/// True for a data root item that a backup carries and an import replaces: a name that ends with one
/// of entries (a plain suffix test, so "old_note.db" counts and "note.db-wal" does not), a legacy box
/// file ("*.hive") or the legacy box folder.
bool belongsToBackup(const QString &itemName, const QStringList &entries);

/// displayName + "-" + year + "-" + month + "-" + day + ".zip", numbers without leading zeros.
QString backupFileName(const QString &displayName, const QDate &date);

/// The system's temporary folder.
QString temporaryFolder();

/// Writes the backup archive of dataRoot to archivePath (which must not exist): the database as a
/// consistent snapshot, the legacy box files, every other matching file, and every matching folder's
/// tree, Deflate-compressed with modification times and mode bits. The snapshot is taken before the
/// first suspension; the archive is written on a worker and appears complete under its name or not
/// at all. Throws AppException on failure.
QCoro::Task<void> writeBackupArchive(QString dataRoot, QStringList entries, QString archivePath);

/// Zips the data folder of baseAddress() into targetFolder (default userDownloadsFolder()) under
/// uniqueFileName(fileName); answers the archive's path. In remote mode it writes nothing and
/// answers "". Throws AppException on failure.
QCoro::Task<QString> zipDataFolder(QString fileName, std::optional<QString> targetFolder = std::nullopt);

/// The backup task of the busy dialog: zips the data folder into the Downloads folder under
/// backupFileName() of today; true when written, false on any failure.
QCoro::Task<bool> backupData();

} // namespace brevane
