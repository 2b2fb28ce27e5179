#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace brevane {

/// One record whose save had not reached the store when the application ended.
struct RecoveredRecord {
    QString store; ///< "category", "note" or "setting"
    QString id;
    QJsonObject record;
};

/// The recovery file beside note.db in a data folder: "note.recovery".
QString recoveryFilePath(const QString &dataFolder);

/// Writes the records to the recovery file, owner-only (0600), their values encrypted like the
/// store's. Records already in the file stay unless one of these replaces them (same store and id);
/// a file there that cannot be read is moved aside to path + ".unreadable" first. False when the
/// file could not be written.
bool writeRecoveryFile(const QString &path, const QList<RecoveredRecord> &records);

/// The records of the recovery file; empty when there is none, nothing when it cannot be read.
std::optional<QList<RecoveredRecord>> readRecoveryFile(const QString &path);

} // namespace brevane
