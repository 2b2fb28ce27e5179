/*
 * Moves attachment bytes to and from disk and works out the names they are stored under. The
 * coroutines hand file work to the plain worker functions at the top, which report failure as
 * text; the coroutine turns that text into an AppException once it resumes. Streams are copied
 * through readStreamChunk and writeChunk, each awaited before the next so the bytes stay in order.
 * The remaining functions choose free names, parse numbers, classify extensions and look names up
 * without suspending.
 */
#include "data/attachment_files.h"

#include "data/app_exception.h"
#include "data/records.h"

#include <QCoro/QCoroFuture>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QFileDevice>
#include <QSet>
#include <QtConcurrent/QtConcurrentRun>

#include <limits>

namespace brevane {

namespace {

// Runs on a worker; returns an error text, empty on success.
QString writeBytes(const QString &target, const QByteArray &bytes, WriteMode mode) {
    const QFileInfo info(target);
    // The folder comes first because QFile::open does not create missing parents.
    if (!QDir().mkpath(info.absolutePath()))
        return QStringLiteral("无法创建文件夹: ") + info.absolutePath();
    QFile file(target);
    const auto flags = mode == WriteMode::Write ? QIODevice::WriteOnly | QIODevice::Truncate
                                                : QIODevice::WriteOnly | QIODevice::Append;
    if (!file.open(flags))
        return QStringLiteral("无法写入文件: ") + file.errorString();
    // Empty bytes still leave the file created, or emptied in Write mode; writeLocalFile relies on
    // this when it starts a stream.
    if (!bytes.isEmpty() && file.write(bytes) != bytes.size())
        return QStringLiteral("无法写入文件: ") + file.errorString();
    // QFile buffers writes, so a full disk may show up only here and not in write().
    if (!file.flush())
        return QStringLiteral("无法写入文件: ") + file.errorString();
    return {};
}

// Carries bytes or an error text back from a read. An empty error means success, even when no
// bytes came.
struct ReadResult {
    QByteArray bytes;
    QString error;
};

ReadResult readBytes(const std::shared_ptr<QIODevice> &stream, qint64 maxBytes) {
    ReadResult out;
    out.bytes.resize(maxBytes);
    const qint64 got = stream->read(out.bytes.data(), maxBytes);
    if (got < 0) {
        out.bytes.clear();
        out.error = QStringLiteral("无法读取文件: ") + stream->errorString();
        return out;
    }
    // Shrinks the buffer to what arrived: 300 bytes read into a 1 MiB buffer give a 300-byte
    // array, and 0 gives an empty one.
    out.bytes.resize(got);
    return out;
}

QString deletePath(const QString &path) {
    const QFileInfo info(path);
    // exists() follows links and is false for a dangling one, so the link itself is tested as well
    // and can still be deleted.
    if (!info.exists() && !info.isSymLink())
        return {};
    // A link to a folder goes to QFile::remove, because removeRecursively would delete the
    // contents of the folder it points to.
    const bool ok = info.isDir() && !info.isSymLink() ? QDir(path).removeRecursively() : QFile::remove(path);
    return ok ? QString() : QStringLiteral("无法删除: ") + path;
}
} // namespace

bool isSafePathSegment(const QString &name) {
    if (name.isEmpty() || name == u"." || name == u"..")
        return false;
    // Separators could lead out of the folder, and on Windows ':' can name a drive or an alternate
    // stream.
    for (const QChar c : name)
        if (c == u'/' || c == u'\\' || c == u':' || c.unicode() < 0x20 || c.unicode() == 0x7f)
            return false;
    // Windows drops trailing dots and blanks, so "a.txt." would reach a.txt under a second name.
    return !name.endsWith(u'.') && !name.endsWith(u' ');
}

std::optional<QString> attachmentFolderIn(const QString &root, const QString &base, const QString &noteId) {
    // root is a whole path and is only tested for being empty, while base and noteId must each be
    // one segment: a noteId of "../x" yields none.
    if (root.isEmpty() || !isSafePathSegment(base) || !isSafePathSegment(noteId))
        return std::nullopt;
    return joinWindowsPath({root, base, noteId});
}

QCoro::Task<void> writeChunk(QString target, QByteArray bytes, WriteMode mode) {
    // target and bytes are by-value parameters, so the coroutine frame keeps its own copies while
    // it is suspended.
    const QString error = co_await QtConcurrent::run(writeBytes, target, bytes, mode);
    if (!error.isEmpty())
        throw AppException(error);
}

QCoro::Task<void> writeLocalFile(QString name, QString folder, FileEntry entry, WriteMode mode) {
    if (!isSafePathSegment(name))
        throw AppException(QStringLiteral("文件名无效: ") + name);
    const QString target = joinWindowsPath({folder, name});
    // Every call that takes arguments by value is made in a statement of its own before it is awaited:
    // GCC 12 destroys the argument objects of an awaited call twice.
    if (!entry.stream) {
        auto whole = writeChunk(target, entry.bytes, mode);
        co_await std::move(whole);
        co_return;
    }
    // This empty chunk applies mode once, so even an empty stream creates the file, and the loop
    // can append whichever mode was asked for.
    auto start = writeChunk(target, QByteArray(), mode);
    co_await std::move(start);
    // One chunk at a time: at most one chunk of the stream is in memory.
    const auto stream = entry.stream;
    // A 2.5 MiB file is appended as 1 MiB, 1 MiB and 0.5 MiB; the next read comes back empty and
    // ends the loop.
    for (;;) {
        auto read = readStreamChunk(stream, kStreamChunkBytes);
        const QByteArray chunk = co_await std::move(read);
        if (chunk.isEmpty())
            break;
        auto write = writeChunk(target, chunk, WriteMode::Append);
        co_await std::move(write);
    }
}

QCoro::Task<QByteArray> readStreamChunk(std::shared_ptr<QIODevice> stream, qint64 maxBytes) {
    if (!stream || maxBytes <= 0)
        co_return QByteArray();
    // A file is read on a worker; other devices (network replies) belong to their own thread.
    ReadResult result;
    // The worker gets its own shared pointer, which keeps the device alive until the read is done.
    if (qobject_cast<QFileDevice *>(stream.get()))
        result = co_await QtConcurrent::run(readBytes, stream, maxBytes);
    else
        result = readBytes(stream, maxBytes);
    if (!result.error.isEmpty())
        throw AppException(result.error);
    co_return std::move(result.bytes);
}

QCoro::Task<void> deleteLocalFile(QString name, QString folder) {
    // An empty name skips the check and turns the call into removal of the whole folder, so a
    // caller that means one file must pass a non-empty name.
    if (!name.isEmpty() && !isSafePathSegment(name))
        throw AppException(QStringLiteral("文件名无效: ") + name);
    const QString path = name.isEmpty() ? folder : joinWindowsPath({folder, name});
    const QString error = co_await QtConcurrent::run(deletePath, path);
    if (!error.isEmpty())
        throw AppException(error);
}

// Reads sign, prefix and digits in that order: "-0x1F" sets negative and base 16, goes through -1
// to -31, and returns -31.
std::optional<qint64> parseWholeNumber(const QString &text) {
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text.at(i) == u'+' || text.at(i) == u'-')) {
        negative = text.at(i) == u'-';
        ++i;
    }
    int base = 10;
    if (i + 1 < text.size() && text.at(i) == u'0' && (text.at(i + 1) == u'x' || text.at(i + 1) == u'X')) {
        base = 16;
        i += 2;
    }
    // A lone sign or a bare "0x" has no digits left and yields none.
    if (i == text.size())
        return std::nullopt;
    // Accumulated as a negative number so that the lowest 64-bit value fits too.
    qint64 value = 0;
    constexpr qint64 lowest = std::numeric_limits<qint64>::min();
    for (; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        int d = -1;
        if (c >= u'0' && c <= u'9')
            d = c - u'0';
        else if (base == 16 && c >= u'a' && c <= u'f')
            d = c - u'a' + 10;
        else if (base == 16 && c >= u'A' && c <= u'F')
            d = c - u'A' + 10;
        if (d < 0 || d >= base)
            return std::nullopt;
        // Tests before multiplying, as signed overflow is undefined. Division rounds toward zero,
        // which makes the bound exact: after -922337203685477580 a decimal 8 still fits and gives
        // the lowest value, while a 9 is refused.
        if (value < (lowest + d) / base)
            return std::nullopt;
        value = value * base - d;
    }
    if (!negative) {
        // The lowest value has no positive counterpart in 64 bits, so it is accepted only with a
        // minus sign.
        if (value == lowest)
            return std::nullopt;
        value = -value;
    }
    return value;
}

QString userDownloadsFolder() {
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (folder.isEmpty())
        folder = QDir::home().filePath(QStringLiteral("Downloads"));
    if (!QDir().mkpath(folder))
        throw AppException(QStringLiteral("无法创建下载文件夹: ") + folder);
    return folder;
}

// A taken photo.png leads to photo_1.png, then photo_2.png. The one-dot rule applies only to taken
// names, so a free archive.tar.gz is returned as it is.
QString uniqueFileName(QString name, const QString &folder, const std::function<bool(const QString &path)> &exists) {
    const auto taken = [&](const QString &candidate) {
        const QString path = joinWindowsPath({folder, candidate});
        return exists ? exists(path) : QFileInfo::exists(path);
    };
    // Every round changes the name; the bound only guards against a folder that claims every name.
    for (int round = 0; round < 1000000; ++round) {
        if (!taken(name))
            return name;
        const QStringList parts = name.split(u'.');
        if (parts.size() != 2)
            throw AppException(QStringLiteral("Pattern matching error"));
        QStringList pieces = parts.at(0).split(u'_');
        // Used when no number can be counted up: a_b.pdf becomes a_b_1.pdf, since "b" does not
        // parse.
        QString base = parts.at(0) + QStringLiteral("_1");
        if (pieces.size() > 1) {
            const std::optional<qint64> n = parseWholeNumber(pieces.last());
            // The largest 64-bit value cannot be counted up without overflow, so such a name gets
            // "_1" instead.
            if (n && *n < std::numeric_limits<qint64>::max()) {
                pieces.last() = QString::number(*n + 1);
                base = pieces.join(u'_');
            }
        }
        name = base + u'.' + parts.at(1);
    }
    throw AppException(QStringLiteral("没有可用的文件名: ") + name);
}

QString storedNameForPicked(const QString &pickedName) {
    // Only the last extension survives: archive.tar.gz keeps ".gz".
    const qsizetype dot = pickedName.lastIndexOf(u'.');
    return newShortId() + (dot < 0 ? QString() : pickedName.mid(dot));
}

bool isExecutableOrScript(const QString &fileName) {
    static const QSet<QString> extensions = {
        QStringLiteral("exe"),  QStringLiteral("com"),     QStringLiteral("bat"),     QStringLiteral("cmd"),
        QStringLiteral("msi"),  QStringLiteral("msp"),     QStringLiteral("scr"),     QStringLiteral("pif"),
        QStringLiteral("cpl"),  QStringLiteral("lnk"),     QStringLiteral("url"),     QStringLiteral("reg"),
        QStringLiteral("hta"),  QStringLiteral("ps1"),     QStringLiteral("psm1"),    QStringLiteral("vbs"),
        QStringLiteral("vbe"),  QStringLiteral("js"),      QStringLiteral("jse"),     QStringLiteral("wsf"),
        QStringLiteral("wsh"),  QStringLiteral("jar"),     QStringLiteral("sh"),      QStringLiteral("bash"),
        QStringLiteral("zsh"),  QStringLiteral("command"), QStringLiteral("app"),     QStringLiteral("appimage"),
        QStringLiteral("run"),  QStringLiteral("py"),      QStringLiteral("pyw"),
        QStringLiteral("pl"),   QStringLiteral("rb"),      QStringLiteral("desktop"), QStringLiteral("deb"),
        QStringLiteral("rpm"),  QStringLiteral("apk"),     QStringLiteral("dmg"),     QStringLiteral("pkg"),
        QStringLiteral("action"), QStringLiteral("workflow")};
    // Trailing dots and blanks are dropped by Windows when it opens a file.
    QString name = fileName;
    // Without this, "setup.exe. " would show an empty or blank extension and miss the list.
    while (name.endsWith(u'.') || name.endsWith(u' '))
        name.chop(1);
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot >= 0 && extensions.contains(name.mid(dot + 1).toLower());
}

// Decided by platform at compile time; the volume that holds the files is not probed.
bool fileNamesIgnoreCase() {
#if defined(Q_OS_WIN) || defined(Q_OS_MACOS)
    return true;
#else
    return false;
#endif
}

qsizetype findAttachmentName(const QStringList &names, const QString &name, bool ignoreCase) {
    // The exact match is tried over the whole list first, so with "A.png" and "a.png" present,
    // "a.png" finds index 1 and not 0.
    const qsizetype exact = names.indexOf(name);
    if (exact >= 0 || !ignoreCase)
        return exact;
    for (qsizetype i = 0; i < names.size(); ++i)
        if (names.at(i).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

} // namespace brevane
