#pragma once

// Attachment files on this machine's disk: the checks that keep every outside name inside its
// folder, and the writes and deletes, which run on worker threads. No widget code: the local
// server writes and removes uploaded files through these too.

#include "ui/kit/local_files.h"

#include <QCoro/QCoroTask>

#include <QString>

#include <optional>

namespace brevane {

/// How writeChunk treats an existing file.
enum class WriteMode { Write, Append };

/// The folder under the data root that holds one sub-folder of attachments per note.
inline const QString kUploadsFolder = QStringLiteral("uploads");

/// True when name is one path segment naming an entry inside its folder: not empty, not "." or "..",
/// no '/', '\\', ':' or control character, and no trailing dot or blank.
bool isSafePathSegment(const QString &name);

/// root/base/noteId when base and noteId are safe segments; none otherwise.
std::optional<QString> attachmentFolderIn(const QString &root, const QString &base, const QString &noteId);

/// Writes bytes to target on a worker: creates missing parent folders and the file, then writes
/// (Write empties the file first) or appends. Throws AppException when the file cannot be written.
QCoro::Task<void> writeChunk(QString target, QByteArray bytes, WriteMode mode);

/// Writes an entry as folder/name: its bytes in one chunk, or its stream chunk by chunk (the first
/// chunk in mode, the rest appended), each chunk on a worker. Throws AppException for an unsafe name.
QCoro::Task<void> writeLocalFile(QString name, QString folder, FileEntry entry, WriteMode mode = WriteMode::Write);

/// Deletes folder/name on a worker, or the whole folder when name is empty; nothing when absent.
/// Throws AppException for an unsafe non-empty name or when the deletion fails.
QCoro::Task<void> deleteLocalFile(QString name, QString folder);

} // namespace brevane
