/*
 * Keeps JSON records as rows of one SQLite table, where several named stores share a file and are
 * told apart by the type column. A store gets its connection from StoreDatabase, which opens it on
 * first use, and prepares each statement when it is first needed. A write turns the record into
 * JSON text, encrypts it and replaces the row inside a transaction; get() takes the reverse path.
 * loadAll() steps through the rows on the calling thread and passes the values to ListDecoder,
 * which may spread decryption and parsing over helper threads.
 */
#include "data/document_store.h"

#include "data/app_exception.h"
#include "data/cipher.h"
#include "data/lazy_cut.h"
#include "data/records.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>

#include <sqlite3.h>

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <type_traits>
#include <vector>

namespace brevane {

namespace {

// The values index both kSql and m_statements. A new statement goes before StatementCount, with
// its text at the same position in kSql and one more slot in the class.
enum StatementId { Load, Get, Put, Delete, Clear, TypeOfKey, EncryptedValues, StatementCount };

const char *const kSql[StatementCount] = {
    "SELECT * FROM store WHERE type=?",
    "SELECT * FROM store WHERE type=? AND id=?",
    "REPLACE INTO store (id, type, value, createdAt, updatedAt) VALUES (?,?,?,?,?)",
    "DELETE FROM store WHERE type=? AND id=?",
    "DELETE FROM store WHERE type=?",
    "SELECT type FROM store WHERE id=?",
    "SELECT value FROM store WHERE substr(value, 1, 10) = 'encrypted_'",
};

// The id alone is the primary key, so a key exists once in the whole file, whatever its type. An
// existing table is left as it is, possibly with another column order, which is why the value
// column is looked up by name.
const char kCreateTable[] = "CREATE TABLE IF NOT EXISTS store ("
                            "id TEXT NOT NULL PRIMARY KEY, "
                            "type TEXT NOT NULL, "
                            "value TEXT NOT NULL, "
                            "createdAt TEXT NOT NULL, "
                            "updatedAt TEXT NOT NULL)";

constexpr int kBusyTimeoutMs = 5000;
constexpr int kBusyStepMs = 10;

// Call it before anything else touches the connection: sqlite3_errmsg() describes the most recent
// call, and a reset or rollback in between could replace the message.
[[noreturn]] void fail(sqlite3 *db, const QString &what) {
    const QString detail = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("out of memory");
    throw AppException(what + QStringLiteral(": ") + detail);
}

// Both failures are thrown as AppException, which keyOpensAnyRow() relies on to move on to the
// next row.
QJsonObject parseObject(const QByteArray &utf8) {
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(utf8, &error);
    if (error.error != QJsonParseError::NoError)
        throw AppException(QStringLiteral("stored value is not JSON: ") + error.errorString());
    if (!doc.isObject())
        throw AppException(QStringLiteral("stored value is not a JSON object"));
    return doc.object();
}

// The column's bytes without a copy; valid until the statement steps or resets.
QByteArray columnBytes(sqlite3_stmt *stmt, int column) {
    // The text is fetched first because that call may convert the value to UTF-8; only afterwards
    // does sqlite3_column_bytes() give the length of this text.
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(stmt, column));
    return text ? QByteArray::fromRawData(text, sqlite3_column_bytes(stmt, column)) : QByteArray();
}

QString columnText(sqlite3_stmt *stmt, int column) {
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(stmt, column));
    return text ? QString::fromUtf8(text, sqlite3_column_bytes(stmt, column)) : QString();
}

// Decodes the stored values of a list load into list records, in row order. A small store is decoded
// on the calling thread once it is read; a large one is handed over in batches to helper threads as
// it is read, so that reading and decoding overlap, and the calling thread joins them at the end.
class ListDecoder {
public:
    ListDecoder() = default;
    ListDecoder(const ListDecoder &) = delete;
    ListDecoder &operator=(const ListDecoder &) = delete;
    ~ListDecoder() { stopHelpers(); }

    // Copies one stored value; it is decoded later.
    void add(const QByteArray &value) {
        // Guesses the batch size from its first value. With 1,000 bytes it reserves min(128,000,
        // 1,048,576) + 1,000 = 129,000 bytes; the extra value leaves room for the one that crosses
        // the byte limit.
        if (m_current.bytes.capacity() == 0)
            m_current.bytes.reserve(std::min(value.size() * kBatchRows, kBatchBytes) + value.size());
        m_current.bytes.append(value);
        m_current.ends.append(m_current.bytes.size());
        if (m_current.ends.size() < kBatchRows && m_current.bytes.size() < kBatchBytes)
            return;
        submit();
        // The helpers start with the first full batch: a store of fewer rows is decoded in place.
        if (!m_helpersStarted) {
            m_helpersStarted = true;
            // The calling thread decodes too, in finish(), so one core is left to it. With a
            // single core no helper starts, and the batches queue up until finish() works through
            // them.
            const int helpers = std::min(kMaxHelpers, QThread::idealThreadCount() - 1);
            for (int i = 0; i < helpers; ++i)
                m_helpers.append(QtConcurrent::run([this] { decodeBatches(); }));
        }
    }

    // Every decoded record, and the rows that did not decode.
    QList<QJsonObject> finish(int &skipped) {
        // The last batch is usually not full: 300 small rows give batches of 128 and 128 from
        // add(), and the remaining 44 are submitted here.
        if (!m_current.ends.isEmpty())
            submit();
        {
            const std::lock_guard lock(m_mutex);
            m_closed = true;
        }
        m_ready.notify_all();
        // Closing the queue first is what lets this call return: with m_closed still false, it
        // would wait for more batches as soon as the queue ran empty.
        decodeBatches();
        stopHelpers();
        // Checked after the helpers are joined, so no thread still uses the batches when the
        // exception leaves, and m_error can be read without the lock.
        if (m_error)
            std::rethrow_exception(m_error);
        qsizetype total = 0;
        for (const auto &batch : m_batches)
            total += batch->records.size();
        QList<QJsonObject> records;
        records.reserve(total);
        skipped = 0;
        // Batches are stored in the order they were read, so the result keeps the row order no
        // matter which thread decoded which batch. The records are moved out, so finish() yields
        // them once.
        for (const auto &batch : m_batches) {
            records.append(std::move(batch->records));
            skipped += batch->skipped;
        }
        return records;
    }

private:
    // A batch closes at whichever limit it reaches first: rows of 1,000 bytes close it at 128
    // rows, rows of 16,384 bytes at 64, where the bytes reach 1,048,576.
    static constexpr qsizetype kBatchRows = 128;
    static constexpr qsizetype kBatchBytes = 1 << 20;
    static constexpr int kMaxHelpers = 2;

    // Stored values one after the other, each ending at its entry of `ends`.
    struct Values {
        QByteArray bytes;
        // Offsets into bytes, not lengths: values of 5 and 3 bytes give the ends 5 and 8, and
        // decode() cuts them out as 0 to 5 and 5 to 8.
        QList<qsizetype> ends;
    };
    struct Batch {
        Values values;
        QList<QJsonObject> records;
        int skipped = 0;
    };

    void submit() {
        {
            const std::lock_guard lock(m_mutex);
            // Each batch has its own allocation, so the pointer a helper holds stays valid when
            // the vector grows and moves its elements.
            m_batches.push_back(std::make_unique<Batch>(Batch{std::move(m_current), {}, 0}));
        }
        // Starts the next batch with no capacity, which is the sign for add() to reserve a buffer
        // again.
        m_current = Values();
        m_ready.notify_one();
    }

    // Takes batches until none is left and no more will come.
    void decodeBatches() {
        QByteArray plain; // one decryption buffer for every row
        for (;;) {
            Batch *batch = nullptr;
            {
                std::unique_lock lock(m_mutex);
                m_ready.wait(lock, [this] { return m_next < m_batches.size() || m_closed || m_error; });
                // Without an error, waking up to an empty queue means it was closed. A closed
                // queue that still holds batches is worked off first.
                if (m_error || m_next == m_batches.size())
                    return;
                batch = m_batches[m_next++].get();
            }
            try {
                // Runs without the lock: m_next has moved past this batch, so no other thread
                // takes it.
                decode(*batch, plain);
            } catch (...) {
                {
                    const std::lock_guard lock(m_mutex);
                    // The first error wins. It makes the other threads stop before their next
                    // batch, and finish() rethrows it on the calling thread.
                    if (!m_error)
                        m_error = std::current_exception();
                }
                m_ready.notify_all();
                return;
            }
        }
    }

    static void decode(Batch &batch, QByteArray &plain) {
        batch.records.reserve(batch.values.ends.size());
        qsizetype begin = 0;
        for (const qsizetype end : std::as_const(batch.values.ends)) {
            const QByteArray value = QByteArray::fromRawData(batch.values.bytes.constData() + begin, end - begin);
            begin = end;
            try {
                // Only AppException counts as a damaged row. Anything else, such as a failed
                // allocation, leaves decode() and ends the whole load.
                batch.records.append(decodeListRecord(decryptValueBytes(value, plain)));
            } catch (const AppException &) {
                // A damaged row must not hide the others; get() of it still fails.
                ++batch.skipped;
            }
        }
        // Frees the raw bytes right away, so a large load does not hold them next to the decoded
        // records until the end.
        batch.values = Values();
    }

    void stopHelpers() {
        // Runs from finish() and again from the destructor, where the cleared list makes it do
        // nothing. When reading rows throws, the destructor is the only caller, and it must wait
        // because the helpers use this object.
        if (m_helpers.isEmpty())
            return;
        {
            const std::lock_guard lock(m_mutex);
            m_closed = true;
        }
        m_ready.notify_all();
        for (QFuture<void> &helper : m_helpers)
            helper.waitForFinished();
        m_helpers.clear();
    }

    Values m_current;
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::vector<std::unique_ptr<Batch>> m_batches; // guarded by m_mutex while helpers run
    std::size_t m_next = 0;
    bool m_closed = false;
    std::exception_ptr m_error;
    bool m_helpersStarted = false;
    QList<QFuture<void>> m_helpers;
};

} // namespace

// A prepared statement that is reset and cleared after every use.
class DocumentStore::Statement {
public:
    Statement(sqlite3 *db, const char *sql) : m_db(db) {
        if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &m_stmt, nullptr) != SQLITE_OK)
            fail(db, QStringLiteral("cannot prepare statement"));
    }
    ~Statement() { sqlite3_finalize(m_stmt); }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    sqlite3_stmt *get() const { return m_stmt; }

    void bindText(int index, const QString &text) {
        const QByteArray utf8 = text.toUtf8();
        // SQLITE_TRANSIENT makes SQLite copy the text, since utf8 is gone when this function
        // returns, before the statement is stepped.
        if (sqlite3_bind_text(m_stmt, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT) != SQLITE_OK)
            fail(m_db, QStringLiteral("cannot bind parameter"));
    }
    void bindNull(int index) { sqlite3_bind_null(m_stmt, index); }

    // One step; true while a row is available.
    bool step() {
        const int rc = sqlite3_step(m_stmt);
        if (rc == SQLITE_ROW)
            return true;
        if (rc == SQLITE_DONE)
            return false;
        fail(m_db, QStringLiteral("store statement failed"));
    }

    int column(const char *name) const {
        const int count = sqlite3_column_count(m_stmt);
        for (int i = 0; i < count; ++i)
            if (qstrcmp(sqlite3_column_name(m_stmt, i), name) == 0)
                return i;
        throw AppException(QStringLiteral("table store has no column ") + QLatin1String(name));
    }

private:
    sqlite3 *m_db;
    sqlite3_stmt *m_stmt = nullptr;
};

namespace {
// Resets a statement when the scope ends, also on an exception.
struct ResetGuard {
    sqlite3_stmt *stmt;
    ~ResetGuard() {
        sqlite3_reset(stmt);
        sqlite3_clear_bindings(stmt);
    }
};
} // namespace

StoreDatabase::StoreDatabase(QString basePath, std::shared_ptr<const std::atomic<bool>> giveUp)
    : m_basePath(std::move(basePath)), m_giveUp(std::move(giveUp)) {}

int StoreDatabase::waitWhileBusy(void *database, int attempts) {
    const auto *self = static_cast<const StoreDatabase *>(database);
    // SQLite passes the number of earlier calls for the same lock. The calls with 0 to 499 each
    // sleep 10 ms, and the one with 500 gives up after about five seconds; returning 0 makes the
    // operation fail as busy.
    if ((self->m_giveUp && self->m_giveUp->load()) || attempts * kBusyStepMs >= kBusyTimeoutMs)
        return 0;
    sqlite3_sleep(kBusyStepMs);
    return 1;
}

StoreDatabase::~StoreDatabase() {
    if (m_db)
        sqlite3_close_v2(m_db);
}

sqlite3 *StoreDatabase::handle() {
    if (m_db)
        return m_db;
    const QString file = m_basePath + QStringLiteral(".db");
    QDir().mkpath(QFileInfo(file).absolutePath());
    sqlite3 *db = nullptr;
    const int rc = sqlite3_open_v2(QFile::encodeName(file).constData(), &db,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK) {
        // A failed open can still hand back a connection that has to be closed. The message is
        // copied before that, because it belongs to the connection.
        const QString detail = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc));
        sqlite3_close_v2(db);
        throw AppException(QStringLiteral("cannot open the database %1: %2").arg(file, detail));
    }
    // Another connection (another process, a backup) may hold the file for a moment: wait for it.
    sqlite3_busy_handler(db, &StoreDatabase::waitWhileBusy, this);
    char *error = nullptr;
    if (sqlite3_exec(db, kCreateTable, nullptr, nullptr, &error) != SQLITE_OK) {
        const QString detail = QString::fromUtf8(error ? error : sqlite3_errmsg(db));
        sqlite3_free(error);
        sqlite3_close_v2(db);
        throw AppException(QStringLiteral("cannot create the table store: ") + detail);
    }
    // Set only once the table exists. After a failure m_db stays null, so the next call tries the
    // whole opening again.
    m_db = db;
    return m_db;
}

DocumentStore::DocumentStore(QString type, QString basePath)
    : DocumentStore(std::move(type), std::make_shared<StoreDatabase>(std::move(basePath))) {}

DocumentStore::DocumentStore(QString type, std::shared_ptr<StoreDatabase> database)
    : m_type(std::move(type)), m_database(std::move(database)) {}

// Defined here because Statement is complete only in this file, and destroying the unique_ptr
// elements needs the full type.
DocumentStore::~DocumentStore() {
    for (auto &statement : m_statements)
        statement.reset();
}

// The base path given to a constructor must not have the suffix, as handle() appends ".db" itself.
QString DocumentStore::databaseFile(const QString &dataFolder) {
    return QDir(dataFolder).filePath(QStringLiteral("note.db"));
}

sqlite3 *DocumentStore::openDatabase() { return m_database->handle(); }

DocumentStore::Statement &DocumentStore::statement(int which) {
    static_assert(std::extent_v<decltype(m_statements)> == StatementCount);
    sqlite3 *db = openDatabase();
    if (!m_statements[which])
        m_statements[which] = std::make_unique<Statement>(db, kSql[which]);
    return *m_statements[which];
}

QList<QJsonObject> DocumentStore::loadAll() {
    // A misconfigured key would make every row look damaged and the store look empty.
    checkStoreKey();
    Statement &stmt = statement(Load);
    ResetGuard guard{stmt.get()};
    stmt.bindText(1, m_type);
    m_skippedRows = 0;
    int valueColumn = -1;
    ListDecoder decoder;
    while (stmt.step()) {
        // Looked up once, on the first row; a store without rows never needs the column.
        if (valueColumn < 0)
            valueColumn = stmt.column("value");
        decoder.add(columnBytes(stmt.get(), valueColumn));
    }
    const QList<QJsonObject> records = decoder.finish(m_skippedRows);
    // Rows but not one readable: the wrong store key when it opens no row of any store either.
    // Otherwise they are damaged rows, skipped like any other (the caller does not seed over them).
    if (records.isEmpty() && m_skippedRows > 0 && !keyOpensAnyRow())
        throw StoreKeyError(QStringLiteral("none of the %1 rows of the store \"%2\" can be read; is the store key right?")
                               .arg(m_skippedRows)
                               .arg(m_type));
    return records;
}

bool DocumentStore::keyOpensAnyRow() {
    // Has no type parameter, so it covers the encrypted rows of all stores. If three rows of this
    // store are damaged but another store has one that opens, the key is right, and loadAll()
    // returns an empty list with three skipped rows.
    Statement &stmt = statement(EncryptedValues);
    ResetGuard guard{stmt.get()};
    bool any = false;
    while (stmt.step()) {
        any = true;
        try {
            // Parsing is part of the test: bytes that decrypt to something other than a JSON
            // object do not count as opened.
            parseObject(decryptValueBytes(columnBytes(stmt.get(), 0)));
            return true;
        } catch (const AppException &) {
        }
    }
    // A file of plain rows only has nothing to say about the key.
    return !any;
}

std::optional<QJsonObject> DocumentStore::get(const QString &key) {
    Statement &stmt = statement(Get);
    ResetGuard guard{stmt.get()};
    stmt.bindText(1, m_type);
    stmt.bindText(2, key);
    if (!stmt.step())
        return std::nullopt;
    // The bytes point into the statement's row, so the object is built here, before the guard
    // resets the statement.
    return parseObject(decryptValueBytes(columnBytes(stmt.get(), stmt.column("value"))));
}

void DocumentStore::putOne(const QString &key, const QJsonObject &record) {
    {
        // The primary key spans all types: refuse a key that belongs to another store.
        Statement &owner = statement(TypeOfKey);
        ResetGuard guard{owner.get()};
        owner.bindText(1, key);
        // Without this check the REPLACE below would delete the other store's row, as it removes
        // any row with the same id. A row of this store's own type passes and is overwritten.
        if (owner.step()) {
            const QString type = columnText(owner.get(), 0);
            if (type != m_type)
                throw AppException(QStringLiteral("key \"%1\" already belongs to the store \"%2\"").arg(key, type));
        }
    }

    QJsonObject copy = record;
    const QJsonValue lazy = copy.value(QStringLiteral("lazyFields"));
    const QJsonValue loaded = copy.value(QStringLiteral("loaded"));
    if (lazy.isString() && !lazy.toString().isEmpty() && loaded.isBool() && !loaded.toBool()) {
        // A list copy: put the stored full texts back before writing.
        const QJsonValue ownId = copy.value(QStringLiteral("id"));
        const std::optional<QJsonObject> stored = ownId.isString() ? get(ownId.toString()) : std::nullopt;
        for (const QString &name : lazyFieldNames(lazy.toString())) {
            if (!copy.value(name).isString() || !stored)
                continue;
            // The stored text wins over the one in the list copy, so a change made to a lazy text
            // field there is not written. To change such a field, put a record whose loaded is
            // true.
            const QJsonValue full = stored->value(name);
            if (!full.isUndefined() && !full.isNull())
                copy.insert(name, full);
        }
        copy.insert(QStringLiteral("loaded"), true);
    }

    // Serialized from copy, not record, so that the restored texts and the new loaded flag reach
    // the row.
    const QString value = encryptValue(QString::fromUtf8(recordJsonText(m_type, copy)));
    Statement &stmt = statement(Put);
    ResetGuard guard{stmt.get()};
    stmt.bindText(1, key);
    stmt.bindText(2, m_type);
    stmt.bindText(3, value);
    int index = 4;
    for (const char *date : {"createdAt", "updatedAt"}) {
        const QJsonValue v = copy.value(QLatin1String(date));
        if (v.isString())
            stmt.bindText(index, v.toString());
        else
            stmt.bindNull(index); // NOT NULL refuses it with SQLite's message
        ++index;
    }
    stmt.step();
}

void DocumentStore::removeOne(const QString &key) {
    Statement &stmt = statement(Delete);
    ResetGuard guard{stmt.get()};
    stmt.bindText(1, m_type);
    stmt.bindText(2, key);
    stmt.step();
}

template <typename F> void DocumentStore::inTransaction(F &&body) {
    sqlite3 *db = openDatabase();
    // IMMEDIATE takes the write lock at once, waiting through the busy handler, so the owner check
    // in putOne() still holds when the row is written. Transactions do not nest: the body must
    // call putOne() or removeOne(), not put() or putMany().
    if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
        fail(db, QStringLiteral("cannot begin a transaction"));
    try {
        body();
    } catch (...) {
        // The connection may be shared with other stores, and a transaction left open would make
        // their next BEGIN fail.
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
    if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
        // Read before the ROLLBACK, which would replace the message.
        const QString detail = QString::fromUtf8(sqlite3_errmsg(db));
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw AppException(QStringLiteral("cannot commit: ") + detail);
    }
}

void DocumentStore::put(const QString &key, const QJsonObject &record) {
    // Check and write in one transaction so that nothing else slips in between.
    inTransaction([&] { putOne(key, record); });
}

void DocumentStore::putMany(const QList<std::pair<QString, QJsonObject>> &records) {
    // All or nothing: if the third record is refused, the first two are rolled back as well.
    inTransaction([&] {
        for (const auto &[key, record] : records)
            putOne(key, record);
    });
}

// A single statement is atomic in SQLite, so it needs no explicit transaction. A key that is
// missing or belongs to another store matches no row, and nothing happens.
void DocumentStore::remove(const QString &key) { removeOne(key); }

void DocumentStore::removeMany(const QStringList &keys) {
    inTransaction([&] {
        for (const QString &key : keys)
            removeOne(key);
    });
}

void DocumentStore::clear() {
    // Deletes only the rows of this store's type; other stores in the same file keep theirs.
    Statement &stmt = statement(Clear);
    ResetGuard guard{stmt.get()};
    stmt.bindText(1, m_type);
    stmt.step();
}

} // namespace brevane
