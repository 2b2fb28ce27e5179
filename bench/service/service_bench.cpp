// Timing program (one run prints every figure):
//  - round trips per second of an encrypted store call ("stat") through LocalServer, beside a bare
//    QHttpServer route answering "ok" on the same loopback and client;
//  - time from a store write until the last of 100 connected WebSockets received its commit.
#include "data/cipher.h"
#include "data/json_text.h"
#include "data/records.h"
#include "data/store_hub.h"
#include "service/local_server.h"

#include <QCoro/QCoroTask>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHttpServer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <QWebSocket>

#include <cstdio>
#include <memory>
#include <vector>

using namespace brevane;

namespace {

const QByteArray kCode = "e10adc3949ba59abbe56e057f20f883e";

// Sequential POSTs on one keep-alive connection; the cost of one request in microseconds.
double perRequestUs(QNetworkAccessManager &nam, const QUrl &url, const QByteArray &body, int count) {
    QNetworkRequest request(url);
    request.setRawHeader("auth_code", kCode);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("text/plain"));
    QElapsedTimer timer;
    for (int i = -20; i < count; ++i) {
        if (i == 0)
            timer.start();
        QNetworkReply *reply = nam.post(request, body);
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        if (reply->error() != QNetworkReply::NoError)
            std::fprintf(stderr, "request failed: %s\n", qPrintable(reply->errorString()));
        reply->deleteLater();
    }
    return double(timer.nsecsElapsed()) / 1000.0 / count;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir data;
    StoreHub hub(data.path());
    LocalServer server;
    server.setDataRoot(data.path());
    server.setStoreHub(&hub);
    server.setConsole([](const QString &) {});
    QCoro::waitFor(server.startServer(QHostAddress::LocalHost, 0, QStringLiteral("123456")));
    const QString base = QStringLiteral("http://127.0.0.1:") + QString::number(server.boundPort());

    QHttpServer floor;
    floor.route(QStringLiteral("/ok"), [] { return QStringLiteral("ok"); });
    const quint16 floorPort = floor.listen(QHostAddress::LocalHost, 0);

    QNetworkAccessManager nam;
    const int count = 2000;
    const double floorUs =
        perRequestUs(nam, QUrl(QStringLiteral("http://127.0.0.1:%1/ok").arg(floorPort)), QByteArray("null"), count);
    const QByteArray statBody = encryptPayload(base, QStringLiteral("null")).toLatin1();
    const double oursUs = perRequestUs(nam, QUrl(base + QStringLiteral("/api/bench/note/stat")), statBody, count);
    std::printf("bare QHttpServer \"ok\":   %8.1f us/request  %8.0f requests/s\n", floorUs, 1e6 / floorUs);
    std::printf("LocalServer store call: %8.1f us/request  %8.0f requests/s  (%.2fx the floor)\n", oursUs,
                1e6 / oursUs, oursUs / floorUs);

    // Fan-out of one commit to 100 sockets.
    std::vector<std::unique_ptr<QWebSocket>> sockets;
    int connected = 0;
    int received = 0;
    for (int i = 0; i < 100; ++i) {
        auto socket = std::make_unique<QWebSocket>();
        QObject::connect(socket.get(), &QWebSocket::textMessageReceived, [&](const QString &m) {
            if (m == u"PONG")
                ++connected;
            else
                ++received;
        });
        socket->open(QUrl(QStringLiteral("ws://127.0.0.1:%1/ws?auth_code=%2")
                              .arg(server.boundPort())
                              .arg(QString::fromLatin1(kCode))));
        sockets.push_back(std::move(socket));
    }
    while (connected < 100)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    for (int round = 0; round < 5; ++round) {
        received = 0;
        Note note(QStringLiteral("bench"));
        note.id = QStringLiteral("b%1").arg(round);
        QElapsedTimer timer;
        timer.start();
        QCoro::waitFor(hub.executeStoreAction(DbAction::Put, QStringLiteral("note"), QStringLiteral("bench"), noteToJson(note)));
        while (received < 100)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
        std::printf("commit to 100 sockets: %6.2f ms (write included)\n", double(timer.nsecsElapsed()) / 1e6);
    }
    QCoro::waitFor(server.stopServer());
    return 0;
}
