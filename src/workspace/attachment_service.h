#pragma once

// The attachment files of notes in both modes: picked and stored under uploads/<noteId>/ on this
// machine, or uploaded in chunks to the serving instance in remote mode; replaced, removed,
// opened and downloaded to the Downloads folder.

#include "data/attachment_files.h"
#include "data/local_files.h"
#include "editor/markdown_toolbar.h"
#include "ui/kit/file_picker.h"

#include <QCoro/QCoroTask>

#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

namespace brevane {

/// Progress of an upload: (done, total); total is always 100, done a whole percentage.
using UploadProgress = std::function<void(int done, int total)>;
/// Receives a note's changed attachment list and stores it.
using AttachmentsChanged = std::function<QCoro::Task<void>(QStringList names)>;

/// One chunk request of a remote upload, before it is encoded.
struct UploadChunkPart {
    QByteArray bytes;
    int index = 0;
    QString noteId;
    QString storedName;
    QString basePath = kUploadsFolder;
    int progress = 0;
};

/// The multipart/form-data body of one chunk: a single part "file" without a file name, of type
/// application/octet-stream, with the headers index, path, file, basePath and progress in that order.
QByteArray uploadChunkBody(const UploadChunkPart &part, const QByteArray &boundary);

/// floor(count / size × 100) clamped to 0..100; 100 for a size of 0.
int uploadPercent(qint64 count, qint64 size);

/// The attachment service (one per process, registered at start-up). It keeps no state of its own:
/// the mode, the data folder and the auth code are read at every call.
class AttachmentService {
public:
    AttachmentService();

    /// True unless baseAddress() begins with "http".
    static bool isLocalMode();

    /// Replaces the Downloads folder (tests); empty restores the user's own.
    void setDownloadsFolder(const QString &folder) { m_downloads = folder; }

    /// Local mode: the file's path (the note's folder for an empty name); remote mode: its address with
    /// the auth code (ending in "/" before the query for an empty name). Empty for an unsafe id or name.
    QString attachmentLocation(const QString &fileName, const QString &noteId) const;

    /// The application's file dialog (pickFile() of the kit) for one file of any type, titled title.
    /// With openStream the entry carries a read stream and no bytes, else with loadBytes the whole
    /// content; none when cancelled.
    QCoro::Task<std::optional<FileEntry>> pickFile(QWidget *context, bool loadBytes = true, bool openStream = false,
                                                   QString title = {});

    /// Picks a file and stores it in the note, asking before it replaces one of the same name (names
    /// differing only in case are one name where the file system says so). The list is handed to
    /// onChanged once the file is stored; a cancelled pick or a declined replacement changes nothing.
    QCoro::Task<void> addAttachment(QStringList names, QWidget *context, AttachmentsChanged onChanged, QString noteId,
                                    UploadProgress progress = {});

    /// Stores an entry as storedName (default: its name) in the note's folder, or uploads it in chunks
    /// in remote mode, one request after the other. Throws AppException when a write or a request fails
    /// or the server refuses ("AuthError" for a refused auth code).
    QCoro::Task<void> uploadAttachment(QString noteId, FileEntry entry, QString storedName = {},
                                       UploadProgress progress = {});

    /// Removes one file of the note, or the note's whole folder for an empty name. Throws AppException
    /// for an unsafe id, folder or name, or when the removal fails or is refused.
    QCoro::Task<void> removeAttachment(QString fileName, QString noteId, QString baseFolder = kUploadsFolder);

    /// Opens the file with the desktop (local) or in the browser (remote); asks first for programs and
    /// scripts. A failed open is not reported.
    QCoro::Task<void> openAttachment(QString fileName, QString noteId, QWidget *context);

    /// Copies the file into the Downloads folder under a free name; answers that name.
    QCoro::Task<QString> downloadAttachment(QString fileName, QString noteId);
    /// downloadAttachment(), then the toast "已保存到下载文件夹", or "下载失败，请稍后重试" and the error again.
    QCoro::Task<void> downloadAttachmentWithToast(QString fileName, QString noteId, QWidget *context);

    /// The user's Downloads folder, created when missing.
    QString downloadsFolder() const;
    /// Writes into user folders are always allowed on this platform.
    bool checkStoragePermission() const { return true; }

    /// The editor's insert-file handler for a note: picks a file, stores it under a new id with the
    /// picked extension (not added to the note's list) and answers both names.
    InsertFileHandler insertAttachmentFromEditor(QString noteId, QWidget *context);

private:
    QCoro::Task<void> uploadRemote(QString noteId, FileEntry entry, QString storedName, UploadProgress progress);
    QCoro::Task<void> downloadRemote(QString address, QString target);

    QString m_downloads;
};

/// The registered service, or a process-wide default one when none is registered.
AttachmentService &attachmentService();

/// The confirmation asked before opening a program or script.
QString openExecutableQuestion(const QString &fileName);

} // namespace brevane
