// Reads a store database file directly, past the application's own code.
#pragma once

#include <QFile>
#include <QMap>
#include <QString>

#include <sqlite3.h>

namespace brevane::test {

/// The number of rows of each record type in the `store` table (empty when the file can't be read).
inline QMap<QString, int> rowsByType(const QString &dbFile) {
    QMap<QString, int> rows;
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(dbFile).constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt *stmt = nullptr;
        sqlite3_prepare_v2(db, "SELECT type, COUNT(*) FROM store GROUP BY type", -1, &stmt, nullptr);
        while (stmt && sqlite3_step(stmt) == SQLITE_ROW)
            rows.insert(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0))),
                        sqlite3_column_int(stmt, 1));
        sqlite3_finalize(stmt);
    }
    sqlite3_close_v2(db);
    return rows;
}

} // namespace brevane::test
