#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace brevane {

/// The records of one store name ("category", "note" or "setting") in some backing file.
/// Every operation is synchronous and throws AppException with a message on failure.
class RecordStore {
public:
    virtual ~RecordStore() = default;

    /// Every record of the store (list copies: lazy fields may be cut, `loaded` false).
    virtual QList<QJsonObject> loadAll() = 0;
    /// The whole record under the key, or nothing.
    virtual std::optional<QJsonObject> get(const QString &key) = 0;
    /// Inserts or replaces the record under the key.
    virtual void put(const QString &key, const QJsonObject &record) = 0;
    /// Puts every (key, record) pair: all of them or, on failure, none.
    virtual void putMany(const QList<std::pair<QString, QJsonObject>> &records) = 0;
    /// Removes the record under the key (no error when there is none).
    virtual void remove(const QString &key) = 0;
    /// Removes every key: all of them or, on failure, none.
    virtual void removeMany(const QStringList &keys) = 0;
    /// Removes every record of the store.
    virtual void clear() = 0;
    /// Rows the last loadAll() skipped because they could not be read.
    virtual int skippedRows() const { return 0; }
};

} // namespace brevane
