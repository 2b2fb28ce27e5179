#pragma once

// Local files shared by attachments, backup and import: path joining, the data folder and
// picked-file records. No widget code: the local server uses these too.

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <memory>
#include <optional>

namespace brevane {

/// A file handed to upload or import: a name, its bytes or a path / read stream, and its size.
struct FileEntry {
    QString name;
    QByteArray bytes;
    qint64 size = 0;
    QString path;
    std::shared_ptr<QIODevice> stream;
};

/// A FileEntry from a picked-file map with "name", "bytes" (empty when absent), "size" and "path".
FileEntry fileEntryFromMap(const QVariantMap &map);

/// A FileEntry for a local file: its file name, no bytes, size 0, the path and a read stream
/// (no stream when the file cannot be opened).
FileEntry fileEntryFromPath(const QString &path);

/// A FileEntry holding bytes: the file name of path, the bytes and their count.
FileEntry fileEntryFromBytes(const QString &path, const QByteArray &bytes);

/// The parts joined with the platform's separator; no doubled separator where parts meet.
QString joinWindowsPath(const QStringList &parts);

/// [root, parts…] with empty texts removed, joined with the platform's separator.
/// The default root is the local folder of baseAddress() (empty in remote mode).
QString dataPath(const QStringList &parts, const std::optional<QString> &root = std::nullopt);

/// The local path of a "file:" address (also accepts the "file:////path" form); empty for other addresses.
QString localPathFromAddress(const QString &address);

/// A proper "file:" address of a local folder or file (file:///home/…, never four slashes).
QString fileAddressFromPath(const QString &path);

/// The text after the last separator of a path ('/' or '\\').
QString fileNameOfPath(const QString &path);

} // namespace brevane
