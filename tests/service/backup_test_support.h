/*
 * Builds the inputs of the backup tests on disk and reads results back, through the real stores,
 * SQLite and libzip. Writers and readers pair up: notes put in through the document store come
 * back by id, and archive entries come back by name or in order. The file and archive readers
 * answer an item they cannot open with an empty value, so a test has to compare contents to notice
 * it. Calls share no state but the files themselves. The archive builder is the one piece with a
 * fixed order, as closing it comes last.
 */
#pragma once

// Data folders for the backup, import and migration tests: notes in a real note.db, attachment
// files, a digest of a whole folder, and reading archives back with libzip.

#include "data/box_store.h"
#include "data/cipher.h"
#include "data/document_store.h"
#include "support/await_task.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonObject>
#include <QMap>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <QCoro/QCoroTask>

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <zip.h>

#include <exception>
#include <optional>

namespace brevane::test {

// Runs a task to its end on the event loop; rethrows its error.
template <typename T> T runTask(QCoro::Task<T> task) { return await(std::move(task)); }

// Writes bytes to root/relative, creating the folders.
inline void writeFile(const QString &root, const QString &relative, const QByteArray &bytes) {
    const QString path = QDir(root).filePath(relative);
    // The folders come first because opening a file for writing does not create them.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // ASSERT returns from this helper and not from the test, which goes on with the failure
    // recorded.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(bytes);
}

// A file that cannot be opened and an empty one give the same empty result.
inline QByteArray readFile(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline QByteArray randomBytes(qsizetype size) {
    QByteArray bytes(size, Qt::Uninitialized);
    // Fills whole 32-bit words, so size has to be a multiple of 4: 4096 bytes are 1024 words. The
    // buffer starts uninitialized and gets its content here.
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), size / 4);
    return bytes;
}

// The fixed times make two records with the same id and content equal, so records can be compared
// across folders.
inline QJsonObject noteRecord(const QString &id, const QString &content) {
    return QJsonObject{{QStringLiteral("id"), id},
                       {QStringLiteral("title"), QStringLiteral("笔记 ") + id},
                       {QStringLiteral("content"), content},
                       {QStringLiteral("category"), QStringLiteral("0")},
                       {QStringLiteral("createdAt"), QStringLiteral("2026-03-07T10:00:00.000")},
                       {QStringLiteral("updatedAt"), QStringLiteral("2026-03-07T10:00:00.000")}};
}

// Puts count notes "n0"… into root/note.db.
inline void writeNotes(const QString &root, int count, const QString &text = QStringLiteral("内容")) {
    // The path ends in note without a suffix, yet the data lands in note.db. readNotes has to pass
    // the same name and path to find it.
    DocumentStore store(QStringLiteral("note"), QDir(root).filePath(QStringLiteral("note")));
    QList<std::pair<QString, QJsonObject>> records;
    for (int i = 0; i < count; ++i) {
        const QString id = QStringLiteral("n%1").arg(i);
        // The index is added to the text, so the notes differ in content: n2 gets 内容2 by default.
        records.append({id, noteRecord(id, text + QString::number(i))});
    }
    store.putMany(records);
}

// Puts count category records into the box `name` of folder (a real box file).
inline void writeBox(const QString &folder, const QString &name, int count) {
    // The store takes the name and then the folder, the reverse of this helper. The box category
    // in root becomes root/category.hive.
    LegacyBoxStore box(name, folder);
    for (int i = 0; i < count; ++i) {
        const QString id = QStringLiteral("c%1").arg(i);
        box.put(id, QJsonObject{{QStringLiteral("id"), id},
                                {QStringLiteral("name"), QStringLiteral("分类 ") + id},
                                {QStringLiteral("createdAt"), QStringLiteral("2026-03-07T10:00:00.000")},
                                {QStringLiteral("updatedAt"), QStringLiteral("2026-03-07T10:00:00.000")}});
    }
}

// Runs SQL on a database file (created when missing).
inline void runSql(const QString &file, const char *sql) {
    // SQLite creates a missing database file but not the folders above it.
    QDir().mkpath(QFileInfo(file).absolutePath());
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(QFile::encodeName(file).constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                              nullptr),
              SQLITE_OK);
    char *error = nullptr;
    // Runs several statements separated by semicolons and stops at the first that fails. The
    // message is allocated by SQLite and has to go back through sqlite3_free, which accepts null.
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &error);
    EXPECT_EQ(rc, SQLITE_OK) << (error ? error : "");
    sqlite3_free(error);
    sqlite3_close_v2(db);
}

// Copies a folder tree.
inline void copyFolder(const QString &from, const QString &to) {
    // Made up front so that an empty source still yields a folder.
    QDir().mkpath(to);
    const QDir source(from);
    QDirIterator it(from, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString target = QDir(to).filePath(source.relativeFilePath(path));
        if (it.fileInfo().isDir()) {
            QDir().mkpath(target);
        } else {
            // Created here too, so the copy does not depend on the iterator listing a folder
            // before its files.
            QDir().mkpath(QFileInfo(target).absolutePath());
            // QFile::copy does not overwrite: a file already at the target keeps its content.
            QFile::copy(path, target);
        }
    }
}

// The notes of root/note.db, by id.
inline QMap<QString, QJsonObject> readNotes(const QString &root) {
    DocumentStore store(QStringLiteral("note"), QDir(root).filePath(QStringLiteral("note")));
    QMap<QString, QJsonObject> notes;
    // The map is ordered by id as text, so n10 comes before n2.
    for (const QJsonObject &record : store.loadAll())
        notes.insert(record.value(QStringLiteral("id")).toString(), record);
    return notes;
}

// Every item below root: relative path -> SHA-256 of its bytes, "<dir>" for folders.
inline QMap<QString, QByteArray> folderDigest(const QString &root, const QStringList &skip = {}) {
    QMap<QString, QByteArray> digest;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    const QDir base(root);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = base.relativeFilePath(path);
        // The match is on the exact relative path: skipping uploads drops that one item, while
        // uploads/n1 is still listed.
        if (skip.contains(relative))
            continue;
        // Relative keys let trees under different roots be compared. The folder mark cannot be
        // mistaken for a file, whose value is 64 hex digits. Times and permissions do not count.
        digest.insert(relative, it.fileInfo().isDir()
                                    ? QByteArray("<dir>")
                                    : QCryptographicHash::hash(readFile(path), QCryptographicHash::Sha256).toHex());
    }
    return digest;
}

// The entry names of an archive in archive order (empty when it does not open).
inline QStringList zipNames(const QString &path) {
    QStringList names;
    int code = 0;
    zip_t *zip = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &code);
    if (!zip)
        return names;
    // The name belongs to the open archive, so it is copied into a QString before the archive is
    // discarded.
    for (zip_int64_t i = 0; i < zip_get_num_entries(zip, 0); ++i)
        names.append(QString::fromUtf8(zip_get_name(zip, zip_uint64_t(i), 0)));
    zip_discard(zip);
    return names;
}

// The bytes of one archive entry (empty when missing).
inline QByteArray zipEntryBytes(const QString &path, const QString &name) {
    int code = 0;
    zip_t *zip = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &code);
    if (!zip)
        return {};
    QByteArray bytes;
    zip_stat_t st;
    // st.size is the uncompressed size, so the buffer fits the whole entry.
    if (zip_stat(zip, name.toUtf8().constData(), 0, &st) == 0) {
        bytes.resize(qsizetype(st.size));
        zip_file_t *file = zip_fopen(zip, name.toUtf8().constData(), 0);
        if (file) {
            zip_fread(file, bytes.data(), st.size);
            zip_fclose(file);
        }
    }
    zip_discard(zip);
    return bytes;
}

// An archive written entry by entry with libzip: any name, file or folder, optional unix mode.
class ZipBuilder {
public:
    explicit ZipBuilder(const QString &path) : m_path(path) {
        int code = 0;
        QFile::remove(path);
        m_zip = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    }
    ZipBuilder &file(const QString &name, const QByteArray &bytes, zip_uint32_t mode = 0100644) {
        // With a last argument of 0, zip_source_buffer neither copies nor takes over the bytes,
        // and libzip reads them when the archive is closed. m_data keeps them alive until then.
        // When the list grows, the QByteArray objects may move but their heap data stays where it
        // is.
        m_data.append(bytes);
        zip_source_t *source = zip_source_buffer(m_zip, m_data.last().constData(), zip_uint64_t(bytes.size()), 0);
        const zip_int64_t index = zip_file_add(m_zip, name.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8);
        zip_set_file_compression(m_zip, zip_uint64_t(index), ZIP_CM_DEFLATE, 6);
        // The unix mode sits in the upper 16 bits; the default 0100644 is a regular file with
        // rw-r--r--. A mode such as 0120777 would mark the entry as a symbolic link.
        zip_file_set_external_attributes(m_zip, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX, mode << 16);
        return *this;
    }
    ZipBuilder &folder(const QString &name) {
        zip_dir_add(m_zip, name.toUtf8().constData(), ZIP_FL_ENC_UTF_8);
        return *this;
    }
    QString close() {
        // The entries are written to disk here and the handle is given up, so no file or folder
        // call may follow.
        zip_close(m_zip);
        return m_path;
    }

private:
    QString m_path;
    zip_t *m_zip = nullptr;
    QList<QByteArray> m_data;
};

// The result of PRAGMA integrity_check on a database file, and its number of store rows.
inline std::pair<QString, int> checkDatabase(const QString &file) {
    sqlite3 *db = nullptr;
    QString check;
    // -1 tells a failed count from a table with 0 rows.
    int rows = -1;
    if (sqlite3_open_v2(QFile::encodeName(file).constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt *stmt = nullptr;
        // The first row is ok for a sound database and otherwise the first problem found; further
        // rows are not read.
        if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &stmt, nullptr) == SQLITE_OK &&
            sqlite3_step(stmt) == SQLITE_ROW)
            check = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)));
        // Runs even when preparing failed, as a null statement is accepted; stmt can then be used
        // for the next query.
        sqlite3_finalize(stmt);
        if (sqlite3_prepare_v2(db, "SELECT count(*) FROM store", -1, &stmt, nullptr) == SQLITE_OK &&
            sqlite3_step(stmt) == SQLITE_ROW)
            rows = sqlite3_column_int(stmt, 0);
        sqlite3_finalize(stmt);
    }
    // SQLite can hand out a handle even when opening fails, so the close stands outside the if.
    sqlite3_close_v2(db);
    return {check, rows};
}

} // namespace brevane::test
