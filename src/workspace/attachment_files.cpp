/*
 * Checks attachment names, joins them into folder paths, and writes or deletes files with the
 * blocking disk work on a worker thread. The coroutines hand writeBytes or deletePath to
 * QtConcurrent and await the result; the worker reports a failure as text, which the awaiting
 * coroutine turns into an AppException. writeLocalFile and deleteLocalFile check the name before
 * they build a path, while writeChunk takes its target as given, so its callers must have checked
 * it.
 */
#include "workspace/attachment_files.h"

#include "data/app_exception.h"

#include <QCoro/QCoroFuture>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>

namespace brevane {

namespace {
constexpr qint64 kStreamChunk = 1 << 20;

// Runs on a worker; returns an error text, empty on success.
QString writeBytes(const QString &target, const QByteArray &bytes, WriteMode mode) {
    const QFileInfo info(target);
    if (!QDir().mkpath(info.absolutePath()))
        return QStringLiteral("无法创建文件夹: ") + info.absolutePath();
    QFile file(target);
    const auto flags = mode == WriteMode::Write ? QIODevice::WriteOnly | QIODevice::Truncate
                                                : QIODevice::WriteOnly | QIODevice::Append;
    if (!file.open(flags))
        return QStringLiteral("无法写入文件: ") + file.errorString();
    if (!bytes.isEmpty() && file.write(bytes) != bytes.size())
        return QStringLiteral("无法写入文件: ") + file.errorString();
    if (!file.flush())
        return QStringLiteral("无法写入文件: ") + file.errorString();
    return {};
}

QString deletePath(const QString &path) {
    const QFileInfo info(path);
    // exists() follows links, so a link whose target is missing counts as absent there; the
    // isSymLink test lets it be deleted as well.
    if (!info.exists() && !info.isSymLink())
        return {};
    // A link to a folder goes to QFile::remove, so the recursive delete does not descend into the
    // folder it points to.
    const bool ok = info.isDir() && !info.isSymLink() ? QDir(path).removeRecursively() : QFile::remove(path);
    return ok ? QString() : QStringLiteral("无法删除: ") + path;
}
} // namespace

bool isSafePathSegment(const QString &name) {
    if (name.isEmpty() || name == u"." || name == u"..")
        return false;
    for (const QChar c : name)
        if (c == u'/' || c == u'\\' || c == u':' || c.unicode() < 0x20 || c.unicode() == 0x7f)
            return false;
    // Windows drops trailing dots and blanks, so "a.txt." would name the same file as "a.txt".
    return !name.endsWith(u'.') && !name.endsWith(u' ');
}

std::optional<QString> attachmentFolderIn(const QString &root, const QString &base, const QString &noteId) {
    if (root.isEmpty() || !isSafePathSegment(base) || !isSafePathSegment(noteId))
        return std::nullopt;
    return joinWindowsPath({root, base, noteId});
}

QCoro::Task<void> writeChunk(QString target, QByteArray bytes, WriteMode mode) {
    const QString error = co_await QtConcurrent::run(writeBytes, target, bytes, mode);
    if (!error.isEmpty())
        throw AppException(error);
}

QCoro::Task<void> writeLocalFile(QString name, QString folder, FileEntry entry, WriteMode mode) {
    if (!isSafePathSegment(name))
        throw AppException(QStringLiteral("文件名无效: ") + name);
    const QString target = joinWindowsPath({folder, name});
    if (!entry.stream) {
        co_await writeChunk(target, entry.bytes, mode);
        co_return;
    }
    // This empty write applies mode once, creating the file and, for Write, emptying it; the
    // chunks below can then all append, and an empty stream still leaves an empty file.
    co_await writeChunk(target, {}, mode);
    // The stream is read on the UI thread a chunk at a time, so at most one chunk is in memory.
    const auto stream = entry.stream;
    while (!stream->atEnd()) {
        const QByteArray chunk = stream->read(kStreamChunk);
        if (chunk.isEmpty())
            break;
        co_await writeChunk(target, chunk, WriteMode::Append);
    }
}

QCoro::Task<void> deleteLocalFile(QString name, QString folder) {
    if (!name.isEmpty() && !isSafePathSegment(name))
        throw AppException(QStringLiteral("文件名无效: ") + name);
    const QString path = name.isEmpty() ? folder : joinWindowsPath({folder, name});
    const QString error = co_await QtConcurrent::run(deletePath, path);
    if (!error.isEmpty())
        throw AppException(error);
}

} // namespace brevane
