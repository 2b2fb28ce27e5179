#pragma once

// Local files shared by attachments, backup and import: path joining, the data folder,
// picked-file records, and opening files and links with the desktop.

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

#include <functional>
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

/// Opens a local file with its default application. Returns a value above 32 on success and 32 or less
/// on failure: 2 when the file does not exist, 31 when no application took it.
int openWithShell(const QString &path);

/// True when an address may be handed to the desktop: http, https or mailto with a valid form.
bool isSafeExternalUrl(const QUrl &url);

/// Opens an http, https or mailto address with the desktop's default handler; other schemes
/// (file, custom handlers) are refused. Returns whether it was launched.
bool openUrl(const QString &address);

/// Replaces the desktop launcher used by openUrl and openWithShell (tests); nullptr restores QDesktopServices.
void setUrlLauncher(std::function<bool(const QUrl &)> launcher);

} // namespace brevane
