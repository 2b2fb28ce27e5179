#include "data/recovery_file.h"

#include "data/app_exception.h"
#include "data/cipher.h"
#include "data/json_text.h"
#include "data/open_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QSaveFile>

namespace brevane {

namespace {

constexpr QFile::Permissions kOwnerOnly = QFile::ReadOwner | QFile::WriteOwner;

QJsonObject entryJson(const RecoveredRecord &entry) {
    return QJsonObject{{QStringLiteral("store"), entry.store},
                       {QStringLiteral("id"), entry.id},
                       {QStringLiteral("value"), encryptValue(toJsonText(entry.record))}};
}

} // namespace

QString recoveryFilePath(const QString &dataFolder) { return QDir(dataFolder).filePath(QStringLiteral("note.recovery")); }

std::optional<QList<RecoveredRecord>> readRecoveryFile(const QString &path) {
    QList<RecoveredRecord> records;
    QFile file(path);
    if (!file.exists())
        return records;
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    try {
        const QJsonValue root = parseJsonText(QString::fromUtf8(file.readAll()));
        for (const QJsonValue &item : root.toObject().value(QStringLiteral("records")).toArray()) {
            const QJsonObject entry = item.toObject();
            const QString store = entry.value(QStringLiteral("store")).toString();
            const QString id = entry.value(QStringLiteral("id")).toString();
            const QJsonValue record = parseJsonText(decryptValue(entry.value(QStringLiteral("value")).toString()));
            if (!isKnownStoreName(store) || id.isEmpty() || !record.isObject())
                throw AppException(QStringLiteral("malformed recovery entry"));
            records.append({store, id, record.toObject()});
        }
    } catch (const AppException &) {
        return std::nullopt;
    }
    return records;
}

bool writeRecoveryFile(const QString &path, const QList<RecoveredRecord> &records) {
    std::optional<QList<RecoveredRecord>> kept = readRecoveryFile(path);
    if (!kept) {
        // A file that cannot be read (another store key, damage) is never written over.
        const QString aside = path + QStringLiteral(".unreadable");
        QFile::remove(aside);
        if (!QFile::rename(path, aside))
            return false;
        kept.emplace();
    }
    QList<RecoveredRecord> all = std::move(*kept);
    for (const RecoveredRecord &record : records) {
        all.removeIf([&](const RecoveredRecord &kept) { return kept.store == record.store && kept.id == record.id; });
        all.append(record);
    }
    QJsonArray list;
    for (const RecoveredRecord &record : std::as_const(all))
        list.append(entryJson(record));
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // The temporary file is owner-only before the first byte goes in.
    file.setPermissions(kOwnerOnly);
    const QByteArray bytes = toJsonText(QJsonObject{{QStringLiteral("records"), list}}).toUtf8();
    if (file.write(bytes) != bytes.size() || !file.commit())
        return false;
    return QFile::setPermissions(path, kOwnerOnly);
}

} // namespace brevane
