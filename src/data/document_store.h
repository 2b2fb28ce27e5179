#pragma once

#include "data/lazy_cut.h"
#include "data/record_store.h"

#include <QString>

#include <memory>

struct sqlite3;
struct sqlite3_stmt;

namespace brevane {

/// Records of one store name as encrypted JSON rows of the table `store` in "<base path>.db".
/// Opens its connection on the first operation; statements are prepared once per store object.
class DocumentStore : public RecordStore {
public:
    /// Store `type` in the database file basePath + ".db" (the data folder joined with "note").
    DocumentStore(QString type, QString basePath);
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
    QString m_basePath;
    sqlite3 *m_db = nullptr;
    std::unique_ptr<Statement> m_statements[7]; // one per statement text
    int m_skippedRows = 0;
};

} // namespace brevane
