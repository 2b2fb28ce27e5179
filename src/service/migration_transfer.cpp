/*
 * Moves a data folder between instances by way of one archive file on disk. makeMigrationArchive
 * packs it on the serving side. On the receiving side migrateFromRemote goes through
 * migrateRemoteData, which checks the mode, to migrateRemoteDataInto, which downloads to a
 * temporary file, checks it and then extracts it. That order matters, since nothing may reach the
 * local folder before the checks pass. Errors travel up as exceptions until migrateFromRemote
 * turns them into a bool.
 */
#include "service/migration_transfer.h"

#include "service/backup_archive.h"
#include "service/import_archive.h"

#include "data/addresses.h"
#include "data/api_client.h"
#include "data/app_exception.h"
#include "data/service_locator.h"

#include <QCoro/QCoroNetworkReply>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QNetworkReply>
#include <QTemporaryDir>

namespace brevane {

namespace {

constexpr qint64 kChunk = 64 * 1024;
constexpr qint64 kReplyBuffer = 1 << 20;
constexpr auto kOwnerOnly = QFile::ReadOwner | QFile::WriteOwner;

// A folder of its own in the temporary folder; QTemporaryDir makes it owner-only.
std::unique_ptr<QTemporaryDir> privateTemporaryFolder() {
    auto folder = std::make_unique<QTemporaryDir>(QDir(temporaryFolder()).filePath(QStringLiteral("brevane-migrate-XXXXXX")));
    if (!folder->isValid())
        throw AppException(QStringLiteral("无法创建临时文件夹"));
    return folder;
}

} // namespace

QCoro::Task<QString> makeMigrationArchive(QString dataRoot) {
    const auto folder = privateTemporaryFolder();
    const QString path = folder->filePath(QString::number(QDateTime::currentMSecsSinceEpoch()));
    co_await writeBackupArchive(dataRoot, backupEntries(), path);
    QFile::setPermissions(path, kOwnerOnly);
    // Comes after the archive is written: if writing throws, the folder still removes itself along
    // with any partial file, and from here on it must outlive this coroutine.
    folder->setAutoRemove(false);
    co_return path;
}

QCoro::Task<void> migrateRemoteDataInto(ApiClient &client, QString localRoot) {
    ApiRequestOptions options;
    options.encrypt = false;
    options.kind = ReplyKind::Stream;
    const QStringList route{QStringLiteral("data"), QStringLiteral("migrate")};
    const QString url = client.authorizedUrl(route);
    const ApiReply reply = co_await client.apiRequest(url, options);
    const std::shared_ptr<QNetworkReply> stream = reply.stream;
    if (!stream)
        throw AppException(QStringLiteral("迁移数据下载失败"));

    const auto folder = privateTemporaryFolder();
    const QString path = folder->filePath(QStringLiteral("data.zip"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        throw AppException(QStringLiteral("无法创建文件 %1: %2").arg(path, file.errorString()));
    // Set while the file is still empty, so no downloaded byte is stored under wider permissions.
    file.setPermissions(kOwnerOnly);

    // The reply holds at most a megabyte; each arrival goes straight to the file.
    stream->setReadBufferSize(kReplyBuffer);
    bool writeFailed = false;
    auto drain = [&] {
        // Empties what has arrived: 150000 waiting bytes are read as 65536, 65536 and 18928. A
        // short write ends the loop and aborts the reply, so the wait below doesn't go on for a
        // useless download.
        while (!writeFailed && stream->bytesAvailable() > 0) {
            const QByteArray chunk = stream->read(kChunk);
            if (file.write(chunk) != chunk.size())
                writeFailed = true;
        }
        if (writeFailed)
            stream->abort();
    };
    const QMetaObject::Connection arrivals = QObject::connect(stream.get(), &QIODevice::readyRead, stream.get(), drain);
    // Bytes that came before the connection was made may not be signalled again, and a full read
    // buffer would stall the transfer.
    drain();
    if (!stream->isFinished())
        co_await qCoro(stream.get()).waitForFinished();
    QObject::disconnect(arrivals);
    drain();

    // Tested before the stream error, because abort() sets one too and would hide the disk
    // failure.
    if (writeFailed)
        throw AppException(QStringLiteral("无法写入文件 %1: %2").arg(path, file.errorString()));
    if (stream->error() != QNetworkReply::NoError)
        throw AppException(QStringLiteral("迁移数据下载失败: ") + stream->errorString());
    const QVariant length = stream->header(QNetworkRequest::ContentLengthHeader);
    // Flushing first makes late write errors show. Without a Content-Length the size can't be
    // compared and the check is skipped.
    if (!file.flush() || (length.isValid() && file.size() != length.toLongLong()))
        throw AppException(QStringLiteral("迁移数据下载不完整"));
    file.close();

    co_await extractBackup(backupEntries(), localRoot, fileEntryFromPath(path));
}

QCoro::Task<void> migrateRemoteData() {
    if (!isRemoteMode())
        co_return;
    co_await migrateRemoteDataInto(lookupService<ApiClient>(), localPathOfAddress(localBaseAddress()));
}

QCoro::Task<bool> migrateFromRemote() {
    setLastTransferFailure(QString());
    try {
        co_await migrateRemoteData();
        co_return true;
    } catch (const AppException &error) {
        // Other exceptions also give false, but leave the failure text empty as set at the start.
        setLastTransferFailure(error.message());
    } catch (...) {
    }
    co_return false;
}

} // namespace brevane
