/*
 * Gives a test its own temporary data folder and a direct SQLite path to the database file in it,
 * so rows can be checked or damaged without going through the store code. sql() opens and closes
 * its own connection on every successful run, and rawValue() and rowCount() are thin queries on
 * top of it.
 */
#pragma once

#include "data/cipher.h"
#include "data/document_store.h"
#include "support/await_task.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <QCoro/QCoroTask>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <exception>
#include <functional>
#include <optional>

namespace brevane::test {

// A fresh data folder per test, and raw access to its note.db.
class StoreFolder : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        // The key is set by a free function and would outlast the test, so SetUp and TearDown both
        // put the default back.
        setStoreKey(QString::fromLatin1(kDefaultStoreKey));
    }
    void TearDown() override { setStoreKey(QString::fromLatin1(kDefaultStoreKey)); }

    QString folder() const { return m_dir.path(); }
    QString basePath() const { return QDir(folder()).filePath(QStringLiteral("note")); }
    QString dbFile() const { return DocumentStore::databaseFile(folder()); }

    // Runs one SQL statement on the database file with the given text parameters; each row goes to onRow.
    void sql(const char *statement, const QStringList &params = {},
             const std::function<void(sqlite3_stmt *)> &onRow = {}) const {
        // A failed ASSERT leaves only this function, not the test: the caller carries on, with
        // rawValue() giving "" and rowCount() giving 0.
        sqlite3 *db = nullptr;
        ASSERT_EQ(sqlite3_open_v2(QFile::encodeName(dbFile()).constData(), &db,
                                  SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr),
                  SQLITE_OK);
        sqlite3_stmt *stmt = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db, statement, -1, &stmt, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        for (int i = 0; i < params.size(); ++i) {
            const QByteArray utf8 = params[i].toUtf8();
            // SQLite counts parameters from 1. SQLITE_TRANSIENT makes it copy the text, since utf8
            // is gone before sqlite3_step runs.
            sqlite3_bind_text(stmt, i + 1, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
        }
        int rc;
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW)
            if (onRow)
                onRow(stmt);
        EXPECT_EQ(rc, SQLITE_DONE) << sqlite3_errmsg(db);
        sqlite3_finalize(stmt);
        sqlite3_close_v2(db);
    }

    // The raw `value` column of a row, or "" when there is none.
    QString rawValue(const QString &id) const {
        QString value;
        sql("SELECT value FROM store WHERE id=?", {id}, [&](sqlite3_stmt *s) {
            // The column pointer is valid only until the next step or finalize, so the text is
            // copied here.
            value = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(s, 0)));
        });
        return value;
    }

    int rowCount() const {
        int count = 0;
        sql("SELECT count(*) FROM store", {}, [&](sqlite3_stmt *s) { count = sqlite3_column_int(s, 0); });
        return count;
    }

private:
    QTemporaryDir m_dir;
};

} // namespace brevane::test
