/*
 * Runs the server and its HTTP client in one thread, so each wait has to keep the event loop
 * turning or no reply would come. SetUp fills the temporary folders and creates the hub and the
 * network manager before start() brings up the server. A test may call start() again: the server
 * is replaced over the same data, with the limits set by then. Bodies are sealed and opened under
 * base(), whose port can change with a restart, so a body sealed before one may not fit after it.
 */
#include "server_fixture.h"

#include "data/cipher.h"
#include "data/json_text.h"

#include <QCoro/QCoroTask>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

namespace brevane::test {

// done() is checked before the clock, so a condition that already holds succeeds even with a
// timeout of 0. It runs again in every round, so it may do work of its own, such as polling a
// socket.
bool waitUntil(const std::function<bool()> &done, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // processEvents() alone can leave deleteLater() objects pending when no event loop is
        // executing; sending these events lets them go during the wait.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

void ServerTest::SetUp() {
    ASSERT_TRUE(dataDir.isValid());
    ASSERT_TRUE(assetDir.isValid());
    const QDir assets(assetDir.path());
    assets.mkpath(QStringLiteral("web/sub"));
    assets.mkpath(QStringLiteral("images"));
    // secret.txt lies beside web and not in it, so a path that climbs out of web would have
    // something to find.
    const QList<QPair<QString, QByteArray>> files = {
        {QStringLiteral("web/index.html"), "<h1>web</h1>"},
        {QStringLiteral("web/sub/index.html"), "<h1>sub</h1>"},
        {QStringLiteral("web/style.css"), "body{}"},
        {QStringLiteral("web/data.zzunknown"), "???"},
        {QStringLiteral("images/empty_state.png"), "\x89PNG"},
        {QStringLiteral("secret.txt"), "outside web"},
    };
    for (const auto &[name, bytes] : files) {
        QFile file(assets.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    // The folder exists from the start, so dataFiles() lists "uploads" even before a test stores
    // anything.
    QDir(dataDir.path()).mkpath(QStringLiteral("uploads"));
    hub = std::make_unique<StoreHub>(dataDir.path());
    nam = std::make_unique<QNetworkAccessManager>();
    start();
}

void ServerTest::TearDown() {
    if (server && server->isRunning())
        QCoro::waitFor(server->stopServer());
    // The server goes before the hub, to which it holds a raw pointer.
    server.reset();
    nam.reset();
    // Let deferred deletions of connections run before the next test.
    QCoreApplication::processEvents();
}

void ServerTest::start(const QString &password) {
    if (server && server->isRunning())
        QCoro::waitFor(server->stopServer());
    // A new object carries over no setting, so everything is set again before startServer. The
    // console and events lists belong to the fixture and keep growing across restarts.
    server = std::make_unique<LocalServer>();
    server->setDataRoot(dataDir.path());
    server->setAssetFolder(assetDir.path());
    server->setStoreHub(hub.get());
    server->setLimits(limits);
    server->setConsole([this](const QString &line) { console.append(line); });
    QObject::connect(server.get(), &LocalServer::stateEvents, [this](const QString &e) { events.append(e); });
    QCoro::waitFor(server->startServer(QHostAddress::LocalHost, 0, password));
    ASSERT_TRUE(server->isRunning()) << events.join(u'\n').toStdString();
}

QString ServerTest::base() const { return QStringLiteral("http://127.0.0.1:") + QString::number(server->boundPort()); }

HttpResult ServerTest::send(const QByteArray &method, const QString &path, const QByteArray &body,
                            const QList<QPair<QByteArray, QByteArray>> &headers) {
    QNetworkRequest request(QUrl(base() + path));
    for (const auto &[name, value] : headers)
        request.setRawHeader(name, value);
    QNetworkReply *reply = nam->sendCustomRequest(request, method, body);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // Ends the wait after ten seconds, so a server that does not answer cannot hang the run.
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    HttpResult result;
    result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    result.body = reply->readAll();
    // Qt reports an error for statuses such as 404 too. Those are answers: status is 404 and
    // failed stays false. It is true only when an error left no HTTP status, which reads as 0.
    result.failed = reply->error() != QNetworkReply::NoError && result.status == 0;
    for (const auto &[name, value] : reply->rawHeaderPairs())
        result.headers.insert(name.toLower(), value);
    reply->deleteLater();
    return result;
}

HttpResult ServerTest::post(const QString &path, const QByteArray &body, const QByteArray &code) {
    QList<QPair<QByteArray, QByteArray>> headers;
    if (!code.isEmpty())
        headers.append({"auth_code", code});
    return send("POST", path, body, headers);
}

QByteArray ServerTest::sealed(const QJsonValue &value) const {
    return encryptPayload(base(), toJsonText(value)).toLatin1();
}

ApiResponse ServerTest::opened(const HttpResult &result) const {
    try {
        return ApiResponse::fromJson(parseJsonText(decryptPayload(base(), QString::fromLatin1(result.body))).toObject());
    } catch (const std::exception &e) {
        // The failure is recorded and an empty envelope returned, so the test runs on; the status
        // and the first 200 bytes show what came instead.
        ADD_FAILURE() << "reply does not decrypt: " << e.what() << " status " << result.status << " body "
                      << result.body.left(200).toStdString();
        return {};
    }
}

QStringList ServerTest::dataFiles() const {
    QStringList files;
    // Hidden entries and folders count too, so a stray temporary file shows up. Sorting is needed
    // because the iterator promises no order.
    QDirIterator it(dataDir.path(), QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(QDir(dataDir.path()).relativeFilePath(it.next()));
    files.sort();
    return files;
}

QString ServerTest::dataPath(const QString &relative) const { return QDir(dataDir.path()).filePath(relative); }

void ServerTest::writeDataFile(const QString &relative, const QByteArray &bytes) {
    const QString path = dataPath(relative);
    // Opening a file does not create its parent folders.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

} // namespace brevane::test
