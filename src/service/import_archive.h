#pragma once

// Restoring a backup archive into a data folder. The archive is read from its file (or from bytes
// when it has no path) and checked whole before anything on disk changes: every entry name must stay
// inside the data folder, no entry may be a link, the sizes must stay under the caps, inflate by no
// more than a sane ratio and fit on the disk, and a store must be present. The entries are unpacked
// on a worker into a staging folder beside the data and the store they bring is checked (database,
// boxes, store key); only then are the old items moved aside and the new ones moved in, on the
// calling (UI) thread where every store write happens, so no store action sees a half-replaced
// folder. A failure puts everything back as it was. A plan file written before the first move lets
// the next start finish or undo an import that a crash interrupted, and the saved items are deleted
// only once the new store has loaded. No widget code.

#include "data/local_files.h"

#include <QCoro/QCoroTask>

#include <QString>
#include <QStringList>

#include <functional>

namespace brevane {

/// Caps that an archive must keep to before anything is unpacked.
struct ExtractLimits {
    /// Largest sum of the entries' uncompressed sizes.
    qint64 maxTotalBytes = qint64(64) << 30;
    /// Largest number of entries.
    qint64 maxEntries = 2'000'000;
    /// Room left free on the data folder's disk after unpacking.
    qint64 diskReserve = qint64(64) << 20;
    /// An entry of more uncompressed bytes than this...
    qint64 ratioFloor = qint64(16) << 20;
    /// ...may inflate to at most this multiple of its compressed size.
    qint64 maxRatio = 200;
};

/// Renames from to to (replacing nothing); answers whether it worked. Replaceable in tests.
using RenameFunction = std::function<bool(const QString &from, const QString &to)>;

/// The rename used when moving items in and out of the data folder.
bool renamePath(const QString &from, const QString &to);

/// Replaces the data root items that belong to the backup (see belongsToBackup(), plus the database's
/// journal files) with the archive's contents; entries outside those items are not unpacked. The
/// replaced items stay in the data root's ".import-….old" folder until discardImportLeftovers().
/// Throws AppException with a Chinese message when the archive is refused or anything fails; the
/// data root is then as it was.
QCoro::Task<void> extractBackup(QStringList entryNames, QString dataRoot, FileEntry archive,
                                ExtractLimits limits = {}, RenameFunction rename = renamePath);

/// At start, before any store of dataRoot opens: every import that a crash interrupted is undone
/// (the replaced items come back, the new ones go), unless every new item is in place already; such
/// a finished import is left for discardImportLeftovers().
void recoverUnfinishedImports(const QString &dataRoot, RenameFunction rename = renamePath);

/// Once the store of dataRoot has loaded: deletes what finished imports saved and staged, their
/// plans and, when there was one, every other "*.old" item of the data root; also the unpacked data
/// of imports that never began to move. Answers whether a finished import was found.
bool discardImportLeftovers(const QString &dataRoot);

/// discardImportLeftovers() on a worker; the next extractBackup() waits for it.
void startDiscardingImportLeftovers(const QString &dataRoot);

/// In local mode: extractBackup() of backupEntries() into the data folder of baseAddress().
/// In remote mode: nothing.
QCoro::Task<void> restoreDataFolder(FileEntry archive);

/// The import task of the busy dialog: restoreDataFolder(); true on success, false on any failure.
QCoro::Task<bool> importBackup(FileEntry archive);

/// Why the last importBackup() or migrateFromRemote() failed (its AppException's Chinese message);
/// "" after a success or a failure without a message.
QString lastTransferFailure();
/// Sets lastTransferFailure() (the two tasks do).
void setLastTransferFailure(const QString &reason);

} // namespace brevane
