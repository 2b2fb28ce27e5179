/*
 * Answers each HTTP request of the server. serve() first tries a file of the data folder, for a
 * GET or HEAD with a valid code; anything else passes through the pipeline, where logging wraps
 * the CORS step, which wraps the activity stamp, which wraps the routes. Handlers throw when they
 * cannot go on, and the pipeline turns that into a logged 500. Paths from clients are checked
 * twice, by the text of their segments and by where links really lead. Coroutines that need the
 * server after a suspension hold a QPointer to it, since it may be gone by then.
 */
#include "service/local_server_impl.h"

#include "data/app_exception.h"
#include "data/app_info.h"
#include "data/attachment_files.h"
#include "data/open_store.h"
#include "data/service_locator.h"
#include "data/store_hub.h"
#include "service/http_listener.h"
#include "service/multipart_reader.h"
#include "service/service_auth.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QMimeDatabase>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include <utility>

namespace brevane {

namespace {

HttpReply notFound() { return HttpReply::text(404, "not found"); }

// Rethrows to tell the types apart. The first matching handler wins, so AppException stands before
// std::exception to keep its own text.
QString errorOf(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const AppException &e) {
        return e.toString();
    } catch (const std::exception &e) {
        return QString::fromLocal8Bit(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

// Hours are neither padded nor wrapped. 1,234,567,890 ns are 1,234,567 µs, which gives
// "0:00:01.234567".
QString elapsedText(qint64 elapsedNs) {
    const qint64 us = elapsedNs / 1000;
    return QStringLiteral("%1:%2:%3.%4")
        .arg(us / 3'600'000'000LL)
        .arg((us / 60'000'000LL) % 60, 2, 10, QLatin1Char('0'))
        .arg((us / 1'000'000LL) % 60, 2, 10, QLatin1Char('0'))
        .arg(us % 1'000'000LL, 6, 10, QLatin1Char('0'));
}

QString isoText(const QDateTime &time) {
    // Microseconds, as the peers' logs write them; the clock has milliseconds.
    return time.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + QStringLiteral("000");
}

// Percent-decoded segments of an encoded path ("/a/b%20c" → ["a", "b c"]).
QStringList pathSegments(const QByteArray &path) {
    // Split first and decoded after, so an encoded "%2F" stays within its segment. "/" gives one
    // empty segment, and "/a/" gives "a" and an empty one.
    QStringList segments;
    const QByteArray rest = path.startsWith('/') ? path.mid(1) : path;
    for (const QByteArray &segment : rest.split('/'))
        segments.append(QUrl::fromPercentEncoding(segment));
    return segments;
}

// Not empty, not "." or "..", and no separator or NUL: one entry inside its folder.
bool isPlainSegment(const QString &segment) {
    // Applied to decoded text, so it also catches separators, dots and NULs that arrived
    // percent-encoded.
    return !segment.isEmpty() && segment != u"." && segment != u".." && !segment.contains(u'/') &&
           !segment.contains(u'\\') && !segment.contains(QChar(0));
}

// The canonical form of path when it exists, else of its nearest existing ancestor.
QString canonicalOfExisting(const QString &path) {
    // Lets a path be judged before it is created: for a new file in a folder that does not exist
    // yet, the nearest existing parent counts. A link whose target is missing stops the walk too;
    // its canonical path is empty, so isInside() refuses it instead of judging the folder around
    // it.
    QFileInfo info(path);
    while (!info.exists() && !info.isSymLink()) {
        const QString parent = info.absolutePath();
        // The top of the file system is its own parent; without this test the loop would not end
        // when even that does not exist.
        if (parent == info.absoluteFilePath())
            return {};
        info = QFileInfo(parent);
    }
    return info.canonicalFilePath();
}

bool isInside(const QString &path, const QString &root) {
    const QString canonicalRoot = QFileInfo(root).canonicalFilePath();
    // Both sides are canonical, so links are followed before comparing. The added "/" keeps a
    // sibling out: with root "/data", "/data/x" is inside and "/database/x" is not. A root that
    // does not exist contains nothing.
    const QString canonical = canonicalOfExisting(path);
    return !canonicalRoot.isEmpty() && !canonical.isEmpty() &&
           (canonical == canonicalRoot || canonical.startsWith(canonicalRoot + QLatin1Char('/')));
}

void addCors(HttpReply &reply) {
    if (!reply.hasHeader("Access-Control-Allow-Origin"))
        reply.setHeader("Access-Control-Allow-Origin", "*");
    if (!reply.hasHeader("Access-Control-Allow-Headers"))
        reply.setHeader("Access-Control-Allow-Headers", "*");
}

// A missing key and a value of another type both throw; an empty text passes, which handleRemove()
// relies on for its file name.
QString requiredText(const QJsonObject &object, const QString &key) {
    const QJsonValue value = object.value(key);
    if (!value.isString())
        throw AppException(QStringLiteral("missing text: ") + key);
    return value.toString();
}

// An upload describes each part in that part's own headers, not in separate form fields.
QString partText(const MultipartPart &part, const char *name) {
    const auto value = part.header(name);
    if (!value)
        throw AppException(QStringLiteral("upload part without header: ") + QLatin1String(name));
    return QString::fromUtf8(*value);
}

// The routes that need the auth code: "/file/upload", "/data/migrate", "/file/remove" and
// "/api/<nodeId>/<name>/<action>".
bool needsAuthCode(const QByteArray &method, const QStringList &segments) {
    // bodyAllowance() uses this to choose the body cap before a handler runs, so it must stay in
    // step with route(). A protected route left out here would get only the small open cap; its
    // handler would still check the code.
    if (method != "POST")
        return false;
    // Matched as route() matches them.
    const QString joined = QLatin1Char('/') + segments.join(QLatin1Char('/'));
    // Joining the decoded segments makes "/file%2Fupload" equal to "/file/upload", in route() as
    // well as here. Comparing the raw path would let the two disagree about the same request.
    if (joined == u"/file/upload" || joined == u"/data/migrate" || joined == u"/file/remove")
        return true;
    // A trailing slash does not make up for a missing action: "/api/a/b/" has four segments, but
    // the last one is empty.
    return segments.size() == 4 && segments[0] == u"api" && !segments[1].isEmpty() && !segments[2].isEmpty() &&
           !segments[3].isEmpty();
}

} // namespace

QString requestLogLine(const QDateTime &start, qint64 elapsedNs, const QByteArray &method, const QByteArray &path,
                       int status) {
    // The widths keep the columns aligned: "0:00:01.234567" has 14 characters and gets one space
    // in front, and "OPTIONS" fills the 7 of the method. The path is logged as it came, still
    // percent-encoded.
    return isoText(start) + QLatin1Char(' ') + elapsedText(elapsedNs).rightJustified(15) + QLatin1Char(' ') +
           QString::fromLatin1(method).leftJustified(7) + QStringLiteral(" [") + QString::number(status) +
           QStringLiteral("] ") + QString::fromLatin1(path);
}

QString requestErrorLog(const QDateTime &start, qint64 elapsedNs, const QByteArray &method, const QByteArray &path,
                        const QString &error) {
    return QStringLiteral("[ERROR] ") + isoText(start) + QLatin1Char('\t') + elapsedText(elapsedNs) +
           QLatin1Char('\t') + QString::fromLatin1(method) + QLatin1Char('\t') + QString::fromLatin1(path) +
           QLatin1Char('\n') + error;
}

std::optional<QString> confinedUploadFolder(const QString &root, const QString &base, const QString &noteId) {
    if (base != kUploadsFolder)
        return std::nullopt;
    const auto folder = attachmentFolderIn(root, base, noteId);
    if (!folder)
        return std::nullopt;
    // Before the first attachment there is no uploads folder: nothing under it can lead elsewhere.
    const QFileInfo uploads(QDir(root).filePath(kUploadsFolder));
    // A link with a missing target counts as present, so the check below runs and refuses it.
    const bool uploadsMissing = !uploads.exists() && !uploads.isSymLink();
    // The first test keeps a note's folder from linking to another part of the data root, the
    // second keeps the uploads folder itself from linking out of it. With no uploads folder the
    // first would refuse everything, as nothing is inside a folder that does not exist, so it is
    // skipped.
    if ((!uploadsMissing && !isInside(*folder, uploads.filePath())) || !isInside(*folder, root))
        return std::nullopt;
    return folder;
}

std::optional<QByteArray> contentTypeOf(const QString &fileName) {
    // Fixed types for the web client's files; the MIME database (which varies between systems) after.
    static const QHash<QString, QByteArray> fixed = {
        {QStringLiteral("html"), "text/html"},        {QStringLiteral("htm"), "text/html"},
        {QStringLiteral("css"), "text/css"},          {QStringLiteral("js"), "text/javascript"},
        {QStringLiteral("mjs"), "text/javascript"},   {QStringLiteral("json"), "application/json"},
        {QStringLiteral("png"), "image/png"},         {QStringLiteral("jpg"), "image/jpeg"},
        {QStringLiteral("jpeg"), "image/jpeg"},       {QStringLiteral("gif"), "image/gif"},
        {QStringLiteral("svg"), "image/svg+xml"},     {QStringLiteral("ico"), "image/x-icon"},
        {QStringLiteral("webp"), "image/webp"},       {QStringLiteral("woff2"), "font/woff2"},
        {QStringLiteral("woff"), "font/woff"},        {QStringLiteral("ttf"), "font/ttf"},
        {QStringLiteral("wasm"), "application/wasm"}, {QStringLiteral("txt"), "text/plain"},
        {QStringLiteral("md"), "text/markdown"},      {QStringLiteral("mp3"), "audio/mpeg"},
        {QStringLiteral("wav"), "audio/wav"},         {QStringLiteral("pdf"), "application/pdf"},
        {QStringLiteral("zip"), "application/zip"},
    };
    // Only the last extension counts, in any case: "A.PNG" is looked up as "png" and "a.tar.gz" as
    // "gz".
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    if (const auto it = fixed.constFind(suffix); it != fixed.constEnd())
        return *it;
    if (suffix.isEmpty())
        return std::nullopt;
    // Matches by name alone, so the file need not exist and is not opened. The database's default
    // type means "unknown" and is returned as none, which leaves the fallback to the caller:
    // serveDataFiles() takes a binary type, serveWebUi() takes HTML.
    const QMimeType type = QMimeDatabase().mimeTypeForFile(fileName, QMimeDatabase::MatchExtension);
    if (!type.isValid() || type.isDefault())
        return std::nullopt;
    return type.name().toLatin1();
}

std::optional<HttpReply> LocalServer::Impl::gateUpgrade(const HttpRequest &request) const {
    // No value means that the upgrade may go ahead.
    if (!checkAuthCode(request, q->m_password))
        return notFound();
    return std::nullopt;
}

qint64 LocalServer::Impl::bodyAllowance(const HttpRequest &head) const {
    // With the default limits an open route may bring 64 KiB and a protected one with a valid code
    // 64 MiB.
    if (!needsAuthCode(head.method, pathSegments(head.path)))
        return q->m_limits.maxOpenBodyBytes;
    // Refused at once: its route answers AuthError before looking at the body, which is never read.
    if (!checkAuthCode(head, q->m_password))
        return HttpListener::kAnswerFromHead;
    return q->m_limits.maxBodyBytes;
}

QCoro::Task<HttpReply> LocalServer::Impl::serve(HttpRequest request) {
    // A data file served here skips the whole pipeline: it gets no log line and no CORS headers,
    // and it does not move lastActivity().
    if (auto file = serveDataFiles(request))
        co_return std::move(*file);
    co_return co_await pipeline(std::move(request));
}

std::optional<HttpReply> LocalServer::Impl::serveDataFiles(const HttpRequest &request) const {
    // Any other method, a refused code or a path naming no file goes on to the pipeline.
    if ((request.method != "GET" && request.method != "HEAD") || !checkAuthCode(request, q->m_password))
        return std::nullopt;
    const QStringList segments = pathSegments(request.path);
    // The path "/" fails here because its one segment is empty, and so it goes on to the web
    // client's start page.
    for (const QString &segment : segments)
        if (!isPlainSegment(segment))
            return std::nullopt;
    const QString path = QDir(root).filePath(segments.join(QLatin1Char('/')));
    const QFileInfo info(path);
    // A link inside the data folder that leads out of it is treated like a missing file.
    if (!info.isFile() || !isInside(path, root))
        return std::nullopt;
    // Shared because the reply keeps the open file as its stream, which is read after this method
    // has returned.
    auto file = std::make_shared<QFile>(path);
    if (!file->open(QIODevice::ReadOnly))
        return std::nullopt;
    HttpReply reply;
    QByteArray type = contentTypeOf(info.fileName()).value_or("application/octet-stream");
    // Replaces the real type, so the browser has no page or image to display. It comes before the
    // sandbox test, which therefore sees the binary type.
    if (request.queryValue(QStringLiteral("download")) == QStringLiteral("true"))
        type = "application/octet-stream";
    reply.setHeader("Content-Type", type);
    // An uploaded page or image must not run as part of the web client.
    reply.setHeader("X-Content-Type-Options", "nosniff");
    if (type.startsWith("text/html") || type.startsWith("image/svg"))
        reply.setHeader("Content-Security-Policy", "sandbox");
    reply.setHeader("Last-Modified", info.lastModified().toUTC().toString(Qt::RFC2822Date).toLatin1());
    reply.streamLength = file->size();
    reply.stream = std::move(file);
    return reply;
}

QCoro::Task<HttpReply> LocalServer::Impl::pipeline(HttpRequest request) {
    // The request log around the rest of the pipeline.
    QPointer<LocalServer> self(q);
    const QDateTime start = QDateTime::currentDateTime();
    QElapsedTimer timer;
    timer.start();
    // Copied now because the request is moved into the next step, while the log needs both once
    // that step has ended.
    const QByteArray method = request.method;
    const QByteArray path = request.path;
    HttpReply reply;
    std::optional<QString> failure;
    try {
        QCoro::Task<HttpReply> steps = corsMiddleware(std::move(request));
        reply = co_await std::move(steps);
    } catch (...) {
        // Only the text is kept here, so that the single check of self below covers both outcomes
        // before the server is used for printing.
        failure = errorOf(std::current_exception());
    }
    if (!self)
        co_return reply;
    if (failure) {
        // The failure is the request's own: 500 without the CORS headers, and no state event.
        q->print(requestErrorLog(start, timer.nsecsElapsed(), method, path, *failure));
        co_return HttpReply::text(500, "Internal Server Error");
    }
    q->print(requestLogLine(start, timer.nsecsElapsed(), method, path, reply.status));
    co_return reply;
}

QCoro::Task<HttpReply> LocalServer::Impl::corsMiddleware(HttpRequest request) {
    // OPTIONS is answered here, before the activity step and the routes.
    if (request.method == "OPTIONS") {
        HttpReply reply = HttpReply::text(200, "ok");
        addCors(reply);
        co_return reply;
    }
    // Tasks own their arguments and are made in statements of their own: GCC 12 mishandles
    // temporaries inside co_await.
    QCoro::Task<HttpReply> next = activityMiddleware(std::move(request));
    HttpReply reply = co_await std::move(next);
    // Reached by every reply the inner steps return, a 404 included. A header that a handler has
    // set itself is kept.
    addCors(reply);
    co_return reply;
}

QCoro::Task<HttpReply> LocalServer::Impl::activityMiddleware(HttpRequest request) {
    // Stamped before routing, so a request that ends in a 404 or an exception counts as activity
    // too.
    q->touchActivity();
    // Split while the request is still whole; the next statement moves it away.
    QStringList segments = pathSegments(request.path);
    QCoro::Task<HttpReply> routing = route(std::move(request), std::move(segments));
    co_return co_await std::move(routing);
}

QCoro::Task<HttpReply> LocalServer::Impl::route(HttpRequest request, QStringList segments) {
    const QString joined = QLatin1Char('/') + segments.join(QLatin1Char('/'));
    if (request.method == "POST") {
        if (joined == u"/info")
            co_return handleInfo();
        if (joined == u"/auth")
            co_return handleAuth(request);
        if (joined == u"/file/upload")
            co_return co_await handleUpload(std::move(request));
        if (joined == u"/data/migrate")
            co_return co_await handleMigrate(std::move(request));
        if (joined == u"/file/remove")
            co_return co_await handleRemove(std::move(request));
        if (segments.size() == 4 && segments[0] == u"api" && !segments[1].isEmpty() && !segments[2].isEmpty() &&
            !segments[3].isEmpty())
            co_return co_await handleStoreCall(request, segments);
    } else if (request.method == "GET" || request.method == "HEAD") {
        // Gets the raw path, as serveWebUi() does its own decoding. Other methods than these and
        // POST fall through to the 404 below.
        co_return serveWebUi(request, request.path);
    }
    co_return HttpReply::text(404, "Route not found");
}

HttpReply LocalServer::Impl::handleInfo() const {
    const auto info = ServiceLocator::instance().findService<AppInfo>();
    // Stands in when no AppInfo is registered, so the route still answers.
    const AppInfo fallback;
    const AppInfo &app = info ? *info : fallback;
    return HttpReply::text(200, (app.shortName + QLatin1Char(' ') + app.version).toUtf8());
}

HttpReply LocalServer::Impl::handleAuth(const HttpRequest &request) const {
    // The client sends the hex MD5 of the password, encrypted, and not the password itself. A
    // mismatch is a normal reply carrying false, not an error status.
    const QString candidate = readEncryptedJson(request, JsonKind::Text).toString();
    const bool matches = constantTimeEquals(candidate.toUtf8(), md5Hex(q->m_password.toUtf8()).toLatin1());
    return buildReply(request, matches);
}

QCoro::Task<HttpReply> LocalServer::Impl::handleUpload(HttpRequest request) {
    // Needed although bodyAllowance() has looked at the code already: that only stops the body
    // from being read, and the refusal itself is written here.
    if (!checkAuthCode(request, q->m_password))
        co_return authErrorReply(request);
    const auto boundary = multipartBoundary(request.header("content-type").value_or(QByteArray()));
    if (!boundary)
        throw AppException(QStringLiteral("upload is not multipart/form-data"));
    MultipartLimits limits;
    limits.maxParts = q->m_limits.maxParts;
    const QList<MultipartPart> parts = readMultipart(request.body, *boundary, limits);
    QPointer<LocalServer> self(q);
    // A copy, so that all parts of one upload go under the same folder even if a restart during a
    // write changes the root.
    const QString dataRoot = root;
    for (const MultipartPart &part : parts) {
        const QString index = partText(part, "index");
        const QString notePath = partText(part, "path");
        const QString file = partText(part, "file");
        const QString basePath = partText(part, "basePath");
        // Keeps what follows the last backslash, so "C:\pics\a.png" becomes "a.png". Without a
        // backslash the search gives -1, and the text from 0 on is the whole name.
        const QString name = file.mid(file.lastIndexOf(QLatin1Char('\\')) + 1);
        const auto folder = confinedUploadFolder(dataRoot, basePath, notePath);
        if (!folder || !isSafePathSegment(name))
            throw AppException(QStringLiteral("upload target refused"));
        const QString target = QDir(*folder).filePath(name);
        // An existing link is refused even when it points inside the root, since writing would
        // change its target. For a new file, isInside() judges the folder it will be in.
        if (QFileInfo(target).isSymLink() || !isInside(target, dataRoot))
            throw AppException(QStringLiteral("upload target refused"));
        FileEntry entry;
        entry.name = name;
        entry.bytes = part.content.toByteArray();
        entry.size = entry.bytes.size();
        // The task is made in its own statement: GCC 12 mishandles temporaries inside co_await.
        const WriteMode mode = index == u"0" ? WriteMode::Write : WriteMode::Append;
        QCoro::Task<void> write = writeLocalFile(name, *folder, std::move(entry), mode);
        // Awaited before the next part is looked at, which keeps appended pieces in sequence.
        co_await std::move(write);
        if (!self)
            co_return HttpReply::text(500, "Internal Server Error");
    }
    co_return buildReply(request, true);
}

QCoro::Task<HttpReply> LocalServer::Impl::handleRemove(HttpRequest request) {
    if (!checkAuthCode(request, q->m_password))
        co_return authErrorReply(request);
    const QJsonObject body = readEncryptedJson(request, JsonKind::Object).toObject();
    const QString notePath = requiredText(body, QStringLiteral("path"));
    const QString file = requiredText(body, QStringLiteral("file"));
    const QString basePath = requiredText(body, QStringLiteral("basePath"));
    const auto folder = confinedUploadFolder(root, basePath, notePath);
    // An empty file name is let through; any other must be a single path segment.
    if (!folder || (!file.isEmpty() && !isSafePathSegment(file)))
        throw AppException(QStringLiteral("removal target refused"));
    QCoro::Task<void> removal = deleteLocalFile(file, *folder);
    co_await std::move(removal);
    co_return buildReply(request, true);
}

QCoro::Task<HttpReply> LocalServer::Impl::handleMigrate(HttpRequest request) {
    if (!checkAuthCode(request, q->m_password))
        co_return authErrorReply(request);
    // A copy, so that the callable and whatever it captured outlive the suspension below even if
    // setMigrationArchiver() replaces it meanwhile.
    const MigrationArchiver makeArchive = q->m_migrationArchiver;
    if (!makeArchive)
        throw AppException(QStringLiteral("data migration is not available"));
    const QString path = co_await makeArchive();
    // The archive and the folder made for it go once the reply is done with them, sent or not.
    auto removeArchive = [path] {
        QFile::remove(path);
        QDir().rmdir(QFileInfo(path).absolutePath());
    };
    auto file = std::make_shared<QFile>(path);
    if (!file->open(QIODevice::ReadOnly)) {
        // The reply that would run the clean-up does not exist yet, so it is done by hand before
        // throwing.
        removeArchive();
        throw AppException(QStringLiteral("archive cannot be read"));
    }
    HttpReply reply;
    reply.streamLength = file->size();
    reply.stream = std::move(file);
    // From here the reply is responsible for the clean-up, which must wait until the stream has
    // been read.
    reply.onDone = std::move(removeArchive);
    co_return reply;
}

QCoro::Task<HttpReply> LocalServer::Impl::handleStoreCall(HttpRequest request, QStringList segments) {
    if (!checkAuthCode(request, q->m_password))
        co_return authErrorReply(request);
    const QString nodeId = segments[1];
    const QString name = segments[2];
    // Action and store name are checked first, so a call that cannot work fails before its body is
    // decrypted or queued.
    const auto action = dbActionFromName(segments[3]);
    if (!action)
        throw AppException(QStringLiteral("unknown store action: ") + segments[3]);
    if (!isKnownStoreName(name))
        throw AppException(QStringLiteral("unknown store: ") + name);
    StoreHub *hub = q->storeHub();
    if (!hub)
        throw AppException(QStringLiteral("no store hub"));
    QPointer<LocalServer> self(q);
    // Building the reply needs the request again after it has moved to the store worker. The body
    // is dropped from this copy so that the worker's closure alone holds it.
    HttpRequest head = request;
    head.body.clear();
    // The body is decrypted and parsed on the store worker, in turn with the other store calls, so
    // the writes of all clients keep the order in which they arrived. Any JSON value: null (load,
    // stat, clear), a key text, a record or a list.
    QCoro::Task<ApiResponse> call = hub->executeStoreActionWith(
        *action, name, nodeId, [request = std::move(request)] { return readEncryptedJson(request, JsonKind::Any); });
    ApiResponse result = co_await std::move(call);
    if (!self)
        co_return HttpReply::text(500, "Internal Server Error");
    // A whole store's answer takes a while to write out and encrypt: beside the event loop, which
    // also lets the records go there.
    QFuture<HttpReply> sealing = QtConcurrent::run([head = std::move(head), result = std::move(result)]() mutable {
        // Moved into a local, the records are freed when this function returns on the pool thread;
        // left in the closure they would live as long as the task object. This is why the lambda
        // is mutable.
        const ApiResponse reply = std::exchange(result, ApiResponse());
        return buildReply(head, reply.data, reply.success, kReplyCustom, reply.message);
    });
    // Nothing of the server is used after this wait, so self needs no further check.
    co_return co_await sealing;
}

HttpReply LocalServer::Impl::serveWebUi(const HttpRequest &request, const QByteArray &encodedPath) const {
    QByteArray path = encodedPath.startsWith('/') ? encodedPath.mid(1) : encodedPath;
    if (path.isEmpty() || path.endsWith('/'))
        path += "index.html";
    // "/" becomes "assets/web/index.html" and "/js/app.js" becomes "assets/web/js/app.js".
    // "/assets/assets/x.png" only loses its first 7 characters and becomes "assets/x.png", outside
    // the web folder.
    path = path.startsWith("assets/assets") ? path.mid(7) : "assets/web/" + path;
    // Decoded before the split, unlike in pathSegments(): an encoded slash becomes a real
    // separator here, and each piece it yields is tested below.
    const QString name = QUrl::fromPercentEncoding(path);
    const QStringList segments = name.split(QLatin1Char('/'));
    for (const QString &segment : segments)
        if (!isPlainSegment(segment))
            return notFound();
    // Asset names start with "assets/": the asset folder itself.
    const QString folder = q->effectiveAssetFolder();
    const QString file = QDir(folder).filePath(segments.mid(1).join(QLatin1Char('/')));
    if (!QFileInfo(file).isFile() || !isInside(file, folder))
        return notFound();
    QFile asset(file);
    if (!asset.open(QIODevice::ReadOnly))
        return notFound();
    const QByteArray bytes = asset.readAll();
    // Derived from the content alone, so it changes only when the bytes do, whatever the file's
    // date. The file is read and hashed for each request, even one that ends in a 304.
    const QByteArray etag = md5Hex(bytes).toLatin1();
    if (request.header("if-none-match") == etag) {
        HttpReply reply;
        reply.status = 304;
        reply.setHeader("etag", etag);
        return reply;
    }
    // "text/css" becomes "text/css;charset=UTF-8", while "application/json" stays as it is.
    QByteArray type = contentTypeOf(name).value_or("text/html");
    if (type.startsWith("text"))
        type += ";charset=UTF-8";
    HttpReply reply;
    reply.setHeader("content-type", type);
    reply.setHeader("etag", etag);
    reply.body = bytes;
    return reply;
}

} // namespace brevane
