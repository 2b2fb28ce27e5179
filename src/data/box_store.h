#pragma once

#include "data/record_store.h"

#include <QString>
#include <memory>

namespace brevane {

class BoxFile;

/// A store kept in a legacy box file instead of the SQLite database. Keys pass through
/// normaliseKey(); records are stored whole as maps and loaded whole (no lazy fields are cut).
class LegacyBoxStore : public RecordStore {
public:
    /// The box `boxName` (lower-cased) in `folder`; nothing is opened before the first operation.
    LegacyBoxStore(const QString &boxName, QString folder);
    ~LegacyBoxStore() override;

    /// True when the box file, its compaction file or its lock file exists in `folder`.
    static bool boxExists(const QString &folder, const QString &boxName);
    /// True when `boxName` can name a box file: one path segment, not "." or "..".
    static bool isValidBoxName(const QString &boxName);

    /// The lower-cased box name.
    QString boxName() const { return m_name; }
    /// The folder holding the box files.
    QString folder() const { return m_folder; }

    /// Every record in key order; values that are not records are left out.
    QList<QJsonObject> loadAll() override;
    std::optional<QJsonObject> get(const QString &key) override;
    void put(const QString &key, const QJsonObject &record) override;
    void putMany(const QList<std::pair<QString, QJsonObject>> &records) override;
    void remove(const QString &key) override;
    void removeMany(const QStringList &keys) override;
    void clear() override;

private:
    BoxFile &box();

    QString m_name;
    QString m_folder;
    std::shared_ptr<BoxFile> m_box;
};

} // namespace brevane
