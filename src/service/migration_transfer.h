#pragma once

// Data migration between two instances: the serving side makes the archive that "/data/migrate"
// streams; the remote-mode side downloads it to disk and restores it into its own local data folder.
// The archive never sits in memory whole and never lies readable for other users. No widget code.

#include <QCoro/QCoroTask>

#include <QString>

namespace brevane {

class ApiClient;

/// The archive of "/data/migrate": the backup archive of dataRoot, named by the current time in
/// milliseconds, alone in an owner-only folder made for it in temporaryFolder(), itself owner-only.
/// Answers its path; the caller deletes the file and the folder once sent. Throws AppException.
QCoro::Task<QString> makeMigrationArchive(QString dataRoot);

/// Downloads the archive of the instance that client talks to ("data/migrate" with the auth code)
/// into an owner-only temporary file and restores it into localRoot (see extractBackup()); the file
/// is gone afterwards. A failed or interrupted download throws before anything in localRoot changed.
QCoro::Task<void> migrateRemoteDataInto(ApiClient &client, QString localRoot);

/// In remote mode: migrateRemoteDataInto() with the registered client and the folder of
/// localBaseAddress(). In local mode: nothing.
QCoro::Task<void> migrateRemoteData();

/// The migration task of the busy dialog: migrateRemoteData(); true on success, false on any failure.
QCoro::Task<bool> migrateFromRemote();

} // namespace brevane
