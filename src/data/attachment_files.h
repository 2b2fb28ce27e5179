#pragma once

// Attachment files on this machine's disk: the checks that keep every outside name inside its
// folder, and the writes and deletes, which run on worker threads. No widget code: the local
// server writes and removes uploaded files through these too.

#include "data/local_files.h"

#include <QCoro/QCoroTask>

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace brevane {

/// How writeChunk treats an existing file.
enum class WriteMode { Write, Append };

/// The folder under the data root that holds one sub-folder of attachments per note.
inline const QString kUploadsFolder = QStringLiteral("uploads");

/// How much of a stream one worker reads, writes or sends at a time.
inline constexpr qint64 kStreamChunkBytes = 1 << 20;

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

/// Reads the next chunk of at most maxBytes from stream: on a worker for a file, else here. Empty at
/// the end. Throws AppException when the read fails.
QCoro::Task<QByteArray> readStreamChunk(std::shared_ptr<QIODevice> stream, qint64 maxBytes = kStreamChunkBytes);

/// Deletes folder/name on a worker, or the whole folder when name is empty; nothing when absent.
/// Throws AppException for an unsafe non-empty name or when the deletion fails.
QCoro::Task<void> deleteLocalFile(QString name, QString folder);

/// The user's Downloads folder (the home's "Downloads" when the platform names none), created when
/// missing. Throws AppException when it cannot be created.
QString userDownloadsFolder();

/// A file name not taken in folder: name itself when free; else the part before its one "." gets
/// "_1" appended, or its last "_"-separated number counted up (scan_07.pdf -> scan_8.pdf), until free.
/// Throws AppException("Pattern matching error") when a taken name has no "." or more than one.
QString uniqueFileName(QString name, const QString &folder,
                       const std::function<bool(const QString &path)> &exists = {});

/// The whole number a text reads as: decimal digits with an optional sign, or hexadecimal after "0x";
/// none for anything else or a value outside 64 bits.
std::optional<qint64> parseWholeNumber(const QString &text);

/// The name the editor stores a picked file under: a new short id and the picked name's last "."
/// with what follows it (nothing when it has no ".").
QString storedNameForPicked(const QString &pickedName);

/// True when opening the file could run a program: executables, installers, scripts and shortcuts.
bool isExecutableOrScript(const QString &fileName);

/// True where the file system takes names that differ only in case for one file (Windows, macOS).
bool fileNamesIgnoreCase();

/// Index of name in names (exact, else ignoring case when ignoreCase), or -1.
qsizetype findAttachmentName(const QStringList &names, const QString &name, bool ignoreCase);

} // namespace brevane
