#pragma once

#include "data/lazy_cut.h"
#include "data/record_store.h"

#include <QString>

#include <atomic>
#include <memory>

struct sqlite3;
struct sqlite3_stmt;

namespace brevane {

/// One connection to the database file basePath + ".db", opened on first use (the file and the
/// table `store` are made when missing) and closed with the object. Use it on one thread at a time.
class StoreDatabase {
public:
    /// While another connection holds the file, an operation waits for it up to five seconds, or
    /// until `giveUp` (when given) turns true: then it fails as busy.
    explicit StoreDatabase(QString basePath, std::shared_ptr<const std::atomic<bool>> giveUp = {});
    ~StoreDatabase();
    StoreDatabase(const StoreDatabase &) = delete;
    StoreDatabase &operator=(const StoreDatabase &) = delete;

    /// The open connection; throws AppException when the file cannot be opened.
    sqlite3 *handle();

private:
    static int waitWhileBusy(void *database, int attempts);

    QString m_basePath;
    std::shared_ptr<const std::atomic<bool>> m_giveUp;
    sqlite3 *m_db = nullptr;
};

/// Records of one store name as encrypted JSON rows of the table `store` in "<base path>.db".
/// Opens its connection on the first operation; statements are prepared once per store object.
class DocumentStore : public RecordStore {
public:
    /// Store `type` in the database file basePath + ".db" (the data folder joined with "note"),
    /// on a connection of its own.
    DocumentStore(QString type, QString basePath);
    /// Store `type` on a connection shared with the other stores of the same file.
    DocumentStore(QString type, std::shared_ptr<StoreDatabase> database);
    ~DocumentStore() override;
    DocumentStore(const DocumentStore &) = delete;
    DocumentStore &operator=(const DocumentStore &) = delete;

    /// The database file of a data folder: "<folder>/note.db".
    static QString databaseFile(const QString &dataFolder);

    QList<QJsonObject> loadAll() override;
    std::optional<QJsonObject> get(const QString &key) override;
    void put(const QString &key, const QJsonObject &record) override;
    void putMany(const QList<std::pair<QString, QJsonObject>> &records) override;
    void remove(const QString &key) override;
    void removeMany(const QStringList &keys) override;
    void clear() override;

    /// Rows of the table skipped by the last loadAll() because they did not decode.
    int skippedRows() const override { return m_skippedRows; }

private:
    class Statement;
    sqlite3 *openDatabase();
    Statement &statement(int which);
    void putOne(const QString &key, const QJsonObject &record);
    void removeOne(const QString &key);
    /// True when some encrypted row of the file, of any store, decrypts with the store key (or the
    /// file holds no encrypted row).
    bool keyOpensAnyRow();
    template <typename F> void inTransaction(F &&body);

    QString m_type;
    std::shared_ptr<StoreDatabase> m_database;
    std::unique_ptr<Statement> m_statements[7]; // one per statement text, finalized before m_database goes
    int m_skippedRows = 0;
};

} // namespace brevane
