/*
 * Stores, replaces, removes, opens and downloads note attachments, either in a local data folder
 * or on a server, depending on the base address. Names are checked before a path or request is
 * built from them; the local side then uses the worker-thread file functions, the remote side
 * ApiClient requests or, for downloads, a network manager of its own. addAttachment ties the steps
 * together: pick, ask about a name clash, remove the old file, upload, hand over the new list.
 * Where cleanup must await something, the exception is first kept in an exception_ptr, because
 * co_await is not allowed in a catch block.
 */
#include "workspace/attachment_service.h"

#include "editor/image_object.h"

#include "data/addresses.h"
#include "data/api_client.h"
#include "data/app_exception.h"
#include "data/preferences.h"
#include "data/reply_once.h"
#include "data/service_locator.h"
#include "data/translations.h"
#include "ui/kit/desktop_open.h"
#include "ui/kit/dialogs.h"
#include "ui/kit/toast.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroSignal>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRandomGenerator>

#include <algorithm>
#include <cmath>
#include <exception>

namespace brevane {

namespace {

QString dataRoot() { return localPathOfAddress(baseAddress()); }

// Without a registered ApiClient the address is built from the AuthCodeHolder's code, or with no
// code when there is no holder, so a location can be formed before either service exists.
QString authorizedAddress(const QStringList &parts) {
    if (const auto client = ServiceLocator::instance().findService<ApiClient>())
        return client->authorizedUrl(parts);
    const auto holder = ServiceLocator::instance().findService<AuthCodeHolder>();
    return authorizedUrl(parts, holder ? holder->code() : QString());
}

ApiClient &apiClient() { return lookupService<ApiClient>(); }

// A refused request is no success: "AuthError" goes to the login page, anything else fails the step.
void requireSuccess(const ApiResponse &response, const QString &what) {
    if (response.success)
        return;
    if (response.message == AppException::kAuthError)
        throw AppException::authError();
    throw AppException(what + (response.message.isEmpty() ? QString() : QStringLiteral(": ") + response.message));
}

void requireSafe(const QString &segment, const QString &what) {
    if (!isSafePathSegment(segment))
        throw AppException(what + QStringLiteral("无效: ") + segment);
}

QByteArray newBoundary() {
    // 64 random bits in hex make it very unlikely that the file's own bytes contain the boundary;
    // they are not searched for it.
    return QByteArrayLiteral("----BrevaneFormBoundary") +
           QByteArray::number(QRandomGenerator::global()->generate64(), 16);
}

} // namespace

// ---- Encoding ------------------------------------------------------------------------------------

QByteArray uploadChunkBody(const UploadChunkPart &part, const QByteArray &boundary) {
    QByteArray body;
    body.reserve(part.bytes.size() + 512);
    body += "--" + boundary + "\r\n";
    body += "Content-Disposition: form-data; name=\"file\"\r\n";
    body += "Content-Type: application/octet-stream\r\n";
    // The chunk's details travel as extra headers of the part. They go in as raw UTF-8, and a line
    // break in one would start a new header; uploadAttachment has checked noteId and storedName,
    // which excludes control characters.
    body += "index: " + QByteArray::number(part.index) + "\r\n";
    body += "path: " + part.noteId.toUtf8() + "\r\n";
    body += "file: " + part.storedName.toUtf8() + "\r\n";
    body += "basePath: " + part.basePath.toUtf8() + "\r\n";
    body += "progress: " + QByteArray::number(part.progress) + "\r\n";
    body += "\r\n";
    body += part.bytes;
    body += "\r\n--" + boundary + "--\r\n";
    return body;
}

int uploadPercent(qint64 count, qint64 size) {
    if (size <= 0)
        return 100;
    // Rounding down keeps 100 for a complete file: 1999 of 2000 bytes is 99.95 and gives 99. The
    // clamp covers a file that grew after its size was taken.
    const double percent = std::floor(double(count) / double(size) * 100.0);
    return int(std::clamp(percent, 0.0, 100.0));
}

// ---- AttachmentService ---------------------------------------------------------------------------

AttachmentService::AttachmentService() = default;

// The prefix also covers https. The base address is read on each call, so the mode is not cached
// here.
bool AttachmentService::isLocalMode() { return !baseAddress().startsWith(QLatin1String("http")); }

QString AttachmentService::attachmentLocation(const QString &fileName, const QString &noteId) const {
    // An empty fileName is allowed and asks for the note's folder; an unsafe name gives an empty
    // string, which openAttachment and downloadAttachment take as no location.
    if (!fileName.isEmpty() && !isSafePathSegment(fileName))
        return {};
    if (!isLocalMode())
        return isSafePathSegment(noteId) ? authorizedAddress({kUploadsFolder, noteId, fileName}) : QString();
    const std::optional<QString> folder = attachmentFolderIn(dataRoot(), kUploadsFolder, noteId);
    if (!folder)
        return {};
    return fileName.isEmpty() ? *folder : joinWindowsPath({*folder, fileName});
}

QCoro::Task<std::optional<FileEntry>> AttachmentService::pickFile(QWidget *context, bool loadBytes, bool openStream,
                                                                  QString title) {
    FilePickOptions options;
    options.title = title.isEmpty() ? uiText(QStringLiteral("选择文件")) : std::move(title);
    options.loadBytes = loadBytes;
    options.openStream = openStream;
    // The qualifier is needed: inside the class, pickFile would name this member and not the free
    // function. The task is passed on as it is, so this method is no coroutine itself.
    return brevane::pickFile(context, std::move(options));
}

QCoro::Task<void> AttachmentService::addAttachment(QStringList names, QWidget *context, AttachmentsChanged onChanged,
                                                   QString noteId, UploadProgress progress) {
    QPointer<QWidget> ctx(context);
    std::optional<FileEntry> picked = co_await pickFile(context, false, true, uiText(QStringLiteral("上传附件")));
    if (!picked)
        co_return;
    const QString name = picked->name;
    bool replacing = false;
    const qsizetype existing = findAttachmentName(names, name, fileNamesIgnoreCase());
    if (existing >= 0) {
        if (!ctx)
            co_return;
        const QString question =
            uiText(QStringLiteral("已存在名为") + name + QStringLiteral("的附件，是否进行替换?"));
        auto ask = showMessageDialog(question, ctx);
        const DialogResult answer = co_await std::move(ask);
        if (answer != true)
            co_return;
        // The removal uses the listed spelling, which can differ from the picked one when case is
        // ignored: with B.TXT picked over b.txt, b.txt is removed and B.TXT is appended later. If
        // the removal throws, nothing has been uploaded and the handler has not run.
        const QString old = names.takeAt(existing);
        auto removal = removeAttachment(old, noteId, kUploadsFolder);
        co_await std::move(removal);
        replacing = true;
    }
    std::exception_ptr failure;
    try {
        auto upload = uploadAttachment(noteId, std::move(*picked), name, progress);
        co_await std::move(upload);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // The old file is gone already: the note no longer lists it.
        if (replacing && onChanged) {
            auto changed = onChanged(names);
            co_await std::move(changed);
        }
        std::rethrow_exception(failure);
    }
    names.append(name);
    if (onChanged) {
        auto changed = onChanged(names);
        co_await std::move(changed);
    }
}

QCoro::Task<void> AttachmentService::uploadAttachment(QString noteId, FileEntry entry, QString storedName,
                                                      UploadProgress progress) {
    if (storedName.isEmpty())
        storedName = entry.name;
    requireSafe(noteId, QStringLiteral("笔记编号"));
    requireSafe(storedName, QStringLiteral("文件名"));
    if (!isLocalMode()) {
        auto upload = uploadRemote(std::move(noteId), std::move(entry), std::move(storedName), std::move(progress));
        co_await std::move(upload);
        co_return;
    }
    const std::optional<QString> folder = attachmentFolderIn(dataRoot(), kUploadsFolder, noteId);
    if (!folder)
        throw AppException(QStringLiteral("附件文件夹无效"));
    if (progress)
        progress(0, 100);
    // Built before the write from the same parts writeLocalFile joins, so the cache is told the
    // very path that was written.
    const QString target = joinWindowsPath({*folder, storedName});
    auto write = writeLocalFile(storedName, *folder, std::move(entry), WriteMode::Write);
    co_await std::move(write);
    // An open preview shows the new content of a picture stored under the same name at once.
    ImageCache::instance().forgetLocalImage(target);
    if (progress)
        progress(100, 100);
}

QCoro::Task<void> AttachmentService::uploadRemote(QString noteId, FileEntry entry, QString storedName,
                                                  UploadProgress progress) {
    ApiClient &client = apiClient();
    const QString address = client.authorizedUrl({QStringLiteral("file"), QStringLiteral("upload")});
    const QByteArray boundary = newBoundary();
    const QByteArray contentType = "multipart/form-data; boundary=" + boundary;
    qint64 count = 0;
    int reported = -1;
    // Chunks go strictly one after another, each request awaited before the next read. A file read
    // in four equal chunks sends index 0 to 3 with 25, 50, 75 and 100 percent; the fifth read is
    // empty and ends the loop.
    for (int index = 0;; ++index) {
        QByteArray chunk;
        if (!entry.stream) {
            chunk = entry.bytes;
        } else {
            auto read = readStreamChunk(entry.stream, kStreamChunkBytes);
            chunk = co_await std::move(read);
            // An empty file still goes as one empty chunk, so the server creates it.
            if (chunk.isEmpty() && index > 0)
                break;
        }
        if (index == 0 && progress)
            progress(0, 100);
        count += chunk.size();
        UploadChunkPart part;
        part.index = index;
        part.noteId = noteId;
        part.storedName = storedName;
        part.progress = uploadPercent(count, entry.size);
        // Decided before chunk is moved away. True for an entry without a stream, whose bytes go
        // in one request, and for the single empty chunk of an empty file.
        const bool last = !entry.stream || chunk.isEmpty();
        part.bytes = std::move(chunk);
        ApiRequestOptions options;
        options.encrypt = false;
        options.body = uploadChunkBody(part, boundary);
        options.contentType = contentType;
        // The bytes are already copied into options.body; dropping them here keeps a second copy
        // from staying in memory during the request.
        part.bytes.clear();
        auto request = client.apiRequest(address, std::move(options));
        const ApiReply reply = co_await std::move(request);
        requireSuccess(reply.response, QStringLiteral("上传失败"));
        reported = part.progress;
        if (progress)
            progress(part.progress, 100);
        if (last)
            break;
    }
    // A file that shrank after it was picked still ends at 100.
    if (progress && reported != 100)
        progress(100, 100);
}

QCoro::Task<void> AttachmentService::removeAttachment(QString fileName, QString noteId, QString baseFolder) {
    requireSafe(noteId, QStringLiteral("笔记编号"));
    requireSafe(baseFolder, QStringLiteral("文件夹"));
    // An empty fileName means the note's whole folder, so it skips the check that would refuse it.
    if (!fileName.isEmpty())
        requireSafe(fileName, QStringLiteral("文件名"));
    if (!isLocalMode()) {
        ApiRequestOptions options;
        options.data = QJsonObject{{QStringLiteral("path"), noteId},
                                   {QStringLiteral("file"), fileName},
                                   {QStringLiteral("basePath"), baseFolder}};
        ApiClient &client = apiClient();
        const QString address = client.authorizedUrl({QStringLiteral("file"), QStringLiteral("remove")});
        auto request = client.apiRequest(address, std::move(options));
        const ApiReply reply = co_await std::move(request);
        requireSuccess(reply.response, QStringLiteral("删除失败"));
        co_return;
    }
    const std::optional<QString> folder = attachmentFolderIn(dataRoot(), baseFolder, noteId);
    if (!folder)
        throw AppException(QStringLiteral("附件文件夹无效"));
    // Has to be composed before fileName is moved into deleteLocalFile. A file that is already
    // absent counts as removed, since deletePath reports success for it.
    const QString target = fileName.isEmpty() ? QString() : joinWindowsPath({*folder, fileName});
    auto removal = deleteLocalFile(std::move(fileName), *folder);
    co_await std::move(removal);
    if (!target.isEmpty())
        ImageCache::instance().forgetLocalImage(target);
}

QString openExecutableQuestion(const QString &fileName) {
    return uiText(QStringLiteral("“") + fileName + QStringLiteral("”是程序或脚本，打开后会在本机运行。确定要打开吗？"));
}

QCoro::Task<void> AttachmentService::openAttachment(QString fileName, QString noteId, QWidget *context) {
    QPointer<QWidget> ctx(context);
    const QString location = attachmentLocation(fileName, noteId);
    // attachmentLocation answers an empty name with the folder, so the name is tested here as
    // well; otherwise the folder would be opened.
    if (fileName.isEmpty() || location.isEmpty())
        co_return;
    if (isExecutableOrScript(fileName)) {
        // With no window left to ask in, the program or script stays unopened.
        if (!ctx)
            co_return;
        const QString question = openExecutableQuestion(fileName);
        auto ask = showMessageDialog(question, ctx);
        const DialogResult answer = co_await std::move(ask);
        if (answer != true)
            co_return;
    }
    if (isLocalMode())
        openWithShell(location);
    else
        openUrl(location);
}

QString AttachmentService::downloadsFolder() const {
    if (m_downloads.isEmpty())
        return userDownloadsFolder();
    if (!QDir().mkpath(m_downloads))
        throw AppException(QStringLiteral("无法创建下载文件夹: ") + m_downloads);
    return m_downloads;
}

QCoro::Task<QString> AttachmentService::downloadAttachment(QString fileName, QString noteId) {
    requireSafe(fileName, QStringLiteral("文件名"));
    const QString folder = downloadsFolder();
    if (!checkStoragePermission())
        co_return QString();
    const QString target = uniqueFileName(fileName, folder);
    const QString source = attachmentLocation(fileName, noteId);
    if (source.isEmpty())
        throw AppException(QStringLiteral("附件位置无效"));
    if (!isLocalMode()) {
        const QString targetPath = joinWindowsPath({folder, target});
        auto download = downloadRemote(source, targetPath);
        co_await std::move(download);
        co_return target;
    }
    FileEntry entry = fileEntryFromPath(source);
    if (!entry.stream)
        throw AppException(QStringLiteral("附件不存在: ") + fileName);
    auto write = writeLocalFile(target, folder, std::move(entry), WriteMode::Write);
    co_await std::move(write);
    co_return target;
}

QCoro::Task<void> AttachmentService::downloadRemote(QString address, QString target) {
    // A plain client of its own: the auth code travels in the query only.
    QNetworkAccessManager network;
    // Declared after network so that it is destroyed first: the manager is the parent of its
    // replies and would otherwise delete this one before the unique_ptr does.
    std::unique_ptr<QNetworkReply> reply(network.get(QNetworkRequest(QUrl(address))));
    // Read no further ahead than a few chunks while a write is pending.
    reply->setReadBufferSize(4 * kStreamChunkBytes);
    std::exception_ptr failure;
    try {
        // Creates or empties the file up front; the pieces below only append, and a reply without
        // a body still yields a file.
        auto start = writeChunk(target, QByteArray(), WriteMode::Write);
        co_await std::move(start);
        for (;;) {
            // Waiting bytes are taken before isFinished is tested, so the rest of a finished reply
            // is not lost.
            if (reply->bytesAvailable() > 0) {
                const QByteArray data = reply->read(kStreamChunkBytes);
                auto write = writeChunk(target, data, WriteMode::Append);
                co_await std::move(write);
                continue;
            }
            if (reply->isFinished())
                break;
            // Wakes on whichever comes first, more data or the end. Waiting on readyRead alone
            // would hang when the reply ends without further data.
            auto *activity = new ReplyOnce(reply.get(), &QNetworkReply::readyRead, &QNetworkReply::finished);
            co_await qCoro(activity, &ReplyOnce::fired);
            delete activity;
        }
        // Checked only after the body was written: an error page lands in target first and is
        // deleted below. Without a status the value is 0 and fails too.
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (reply->error() != QNetworkReply::NoError)
            throw AppException(reply->errorString());
        if (status < 200 || status > 299)
            throw AppException(QStringLiteral("HTTP status %1").arg(status));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // No partial file is left behind in Downloads.
        const QString name = fileNameOfPath(target);
        const QString folder = QFileInfo(target).absolutePath();
        // A failure to delete is swallowed so that the caller sees the original failure.
        try {
            // name must not be empty here, since deleteLocalFile would then take the whole folder;
            // downloadAttachment passes a target that ends in a file name.
            auto removal = deleteLocalFile(name, folder);
            co_await std::move(removal);
        } catch (const AppException &) {
        }
        std::rethrow_exception(failure);
    }
}

QCoro::Task<void> AttachmentService::downloadAttachmentWithToast(QString fileName, QString noteId, QWidget *context) {
    QPointer<QWidget> ctx(context);
    std::exception_ptr failure;
    try {
        auto download = downloadAttachment(std::move(fileName), std::move(noteId));
        co_await std::move(download);
    } catch (...) {
        failure = std::current_exception();
    }
    if (ctx)
        showToast(uiText(failure ? QStringLiteral("下载失败，请稍后重试") : QStringLiteral("已保存到下载文件夹")), ctx);
    if (failure)
        std::rethrow_exception(failure);
}

namespace {

// A function of its own, so that its parameters live in the coroutine frame while the returned
// handler may already be destroyed. Nothing here touches the note's attachment list.
QCoro::Task<std::optional<InsertedFile>> insertPicked(AttachmentService *service, QString noteId,
                                                      QPointer<QWidget> context) {
    std::optional<FileEntry> picked =
        co_await service->pickFile(context, false, true, uiText(QStringLiteral("插入文件")));
    if (!picked)
        co_return std::nullopt;
    InsertedFile inserted{picked->name, storedNameForPicked(picked->name)};
    auto upload = service->uploadAttachment(std::move(noteId), std::move(*picked), inserted.storedName, UploadProgress());
    co_await std::move(upload);
    co_return inserted;
}

} // namespace

InsertFileHandler AttachmentService::insertAttachmentFromEditor(QString noteId, QWidget *context) {
    QPointer<QWidget> ctx(context);
    // The handler keeps a plain pointer to the service, so the service has to outlive it; the
    // context is guarded.
    return [this, noteId, ctx] { return insertPicked(this, noteId, ctx); };
}

AttachmentService &attachmentService() {
    // Looked up on each call, so a service registered later takes over from the fallback, which is
    // built on first need and kept until the program ends.
    if (const auto service = ServiceLocator::instance().findService<AttachmentService>())
        return *service;
    static AttachmentService fallback;
    return fallback;
}

} // namespace brevane
