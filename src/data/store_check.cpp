#include "data/store_check.h"

#include "data/app_exception.h"
#include "data/box_error.h"
#include "data/box_frame.h"
#include "data/box_index.h"
#include "data/cipher.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSet>

#include <sqlite3.h>

#include <QtEndian>

namespace brevane {

namespace {

[[noreturn]] void refuse(const QString &text) { throw AppException(text); }

// A read-write connection to an existing file (a hot journal may need writing); closed on scope end.
class Connection {
public:
    explicit Connection(const QString &file, const QString &label) {
        const int rc = sqlite3_open_v2(QFile::encodeName(file).constData(), &m_db, SQLITE_OPEN_READWRITE, nullptr);
        if (rc != SQLITE_OK)
            refuse(QStringLiteral("%1 无法作为数据库打开").arg(label));
    }
    ~Connection() { sqlite3_close_v2(m_db); }
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;
    sqlite3 *get() const { return m_db; }

private:
    sqlite3 *m_db = nullptr;
};

// One prepared statement, finalized on scope end; nullptr when it could not be prepared.
struct Query {
    Query(sqlite3 *db, const char *sql) { sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr); }
    ~Query() { sqlite3_finalize(stmt); }
    Query(const Query &) = delete;
    Query &operator=(const Query &) = delete;
    sqlite3_stmt *stmt = nullptr;
};

QString columnText(sqlite3_stmt *stmt, int column) {
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(stmt, column));
    return text ? QString::fromUtf8(text, sqlite3_column_bytes(stmt, column)) : QString();
}

// True when the stored value decrypts to a JSON object.
bool decodes(const QByteArray &value, QByteArray &buffer) {
    try {
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(decryptValueBytes(value, buffer), &error);
        return error.error == QJsonParseError::NoError && doc.isObject();
    } catch (const AppException &) {
        return false;
    }
}

} // namespace

bool checkDatabaseFile(const QString &file, const QString &label) {
    const QFileInfo info(file);
    if (!info.isFile())
        refuse(QStringLiteral("%1 不是数据库文件").arg(label));
    const Connection db(file, label);
    sqlite3_busy_timeout(db.get(), 2000);

    {
        Query check(db.get(), "PRAGMA quick_check");
        if (!check.stmt || sqlite3_step(check.stmt) != SQLITE_ROW)
            refuse(QStringLiteral("%1 不是有效的数据库或已损坏").arg(label));
        if (columnText(check.stmt, 0) != QLatin1String("ok"))
            refuse(QStringLiteral("%1 已损坏（数据库完整性检查未通过）").arg(label));
    }

    {
        QSet<QString> columns;
        Query table(db.get(), "PRAGMA table_info(store)");
        while (table.stmt && sqlite3_step(table.stmt) == SQLITE_ROW)
            columns.insert(columnText(table.stmt, 1));
        for (const char *column : {"id", "type", "value", "createdAt", "updatedAt"})
            if (!columns.contains(QLatin1String(column)))
                refuse(QStringLiteral("%1 不是笔记数据库（缺少数据表 store 或其列 %2）").arg(label, QLatin1String(column)));
    }

    try {
        checkStoreKey();
    } catch (const AppException &) {
        refuse(QStringLiteral("存储密钥（BREVANE_STORE_KEY）无效，无法检查 %1").arg(label));
    }
    Query rows(db.get(), "SELECT value FROM store WHERE type IN ('category','note','setting')");
    if (!rows.stmt)
        refuse(QStringLiteral("%1 不是有效的数据库或已损坏").arg(label));
    bool any = false;
    QByteArray buffer;
    for (;;) {
        const int rc = sqlite3_step(rows.stmt);
        if (rc == SQLITE_DONE)
            break;
        if (rc != SQLITE_ROW)
            refuse(QStringLiteral("%1 无法读取: %2").arg(label, QString::fromUtf8(sqlite3_errmsg(db.get()))));
        any = true;
        const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(rows.stmt, 0));
        const QByteArray value = text ? QByteArray::fromRawData(text, sqlite3_column_bytes(rows.stmt, 0)) : QByteArray();
        if (decodes(value, buffer))
            return true;
    }
    if (any)
        refuse(QStringLiteral("%1 中的记录无法用当前的存储密钥（BREVANE_STORE_KEY）解密").arg(label));
    return false;
}

qint64 checkBoxFile(const QString &file, const QString &label) {
    QFile box(file);
    if (!QFileInfo(file).isFile() || !box.open(QIODevice::ReadOnly))
        refuse(QStringLiteral("%1 不是有效的数据文件").arg(label));
    const QByteArray bytes = box.readAll();
    if (box.error() != QFileDevice::NoError)
        refuse(QStringLiteral("%1 无法读取").arg(label));
    BoxScan scan;
    try {
        scan = scanBox(bytes);
    } catch (const BoxError &) {
        refuse(QStringLiteral("%1 已损坏（不是有效的数据文件）").arg(label));
    }
    if (scan.validLength != bytes.size())
        refuse(QStringLiteral("%1 已损坏（不是有效的数据文件）").arg(label));
    qint64 records = 0;
    for (const auto &item : scan.index)
        if (item.second.value.isObject())
            ++records;
    return records;
}

bool hasDatabaseHeader(const QString &file) {
    if (!QFileInfo(file).isFile())
        return false;
    QFile db(file);
    static const QByteArray header("SQLite format 3\0", 16);
    return db.open(QIODevice::ReadOnly) && db.read(header.size()) == header;
}

bool isUnreadableBox(const QString &boxFile) {
    const QFileInfo info(boxFile);
    if (!info.exists() && !info.isSymLink())
        return false;
    if (!info.isFile())
        return true;
    QFile box(boxFile);
    if (!box.open(QIODevice::ReadOnly))
        return true;
    const qint64 size = box.size();
    if (size == 0)
        return false;
    const QByteArray head = box.read(4);
    if (head.size() < 4)
        return true;
    const auto length = qFromLittleEndian<quint32>(head.constData());
    if (length < kBoxFrameOverhead || qint64(length) > size)
        return true;
    box.seek(0);
    const QByteArray frame = box.read(length);
    try {
        return !readBoxFrame(frame);
    } catch (const BoxError &) {
        return true;
    }
}

} // namespace brevane
