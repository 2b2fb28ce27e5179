// Timing program (one run prints every figure):
//  - the cost of an encrypted store call ("stat") through LocalServer against a bare QHttpServer
//    route answering "ok" on the same loopback and client: the two are timed in turns within each
//    iteration (their order alternating), so that both see the same machine, and the median of the
//    per-iteration ratios is reported (goal: within 2x the floor);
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

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

using namespace brevane;

namespace {

const QByteArray kCode = "e10adc3949ba59abbe56e057f20f883e";

// Sequential POSTs on one keep-alive connection (after `warmUp` untimed ones); the cost of one
// request in microseconds.
double perRequestUs(QNetworkAccessManager &nam, const QUrl &url, const QByteArray &body, int count, int warmUp = 0) {
    QNetworkRequest request(url);
    request.setRawHeader("auth_code", kCode);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("text/plain"));
    QElapsedTimer timer;
    for (int i = -warmUp; i < count; ++i) {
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

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    return values[size_t(p * double(values.size() - 1))];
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
    const QUrl floorUrl(QStringLiteral("http://127.0.0.1:%1/ok").arg(floorPort));
    const QUrl oursUrl(base + QStringLiteral("/api/bench/note/stat"));
    const QByteArray floorBody("null");
    const QByteArray statBody = encryptPayload(base, QStringLiteral("null")).toLatin1();
    // Both connections are opened and warm before the first turn.
    perRequestUs(nam, floorUrl, floorBody, 0, 50);
    perRequestUs(nam, oursUrl, statBody, 0, 50);
    const int iterations = 200;
    const int batch = 10;
    std::vector<double> floorTimes, ourTimes, ratios;
    for (int i = 0; i < iterations; ++i) {
        double floorUs = 0;
        double oursUs = 0;
        if (i % 2 == 0) {
            floorUs = perRequestUs(nam, floorUrl, floorBody, batch);
            oursUs = perRequestUs(nam, oursUrl, statBody, batch);
        } else {
            oursUs = perRequestUs(nam, oursUrl, statBody, batch);
            floorUs = perRequestUs(nam, floorUrl, floorBody, batch);
        }
        floorTimes.push_back(floorUs);
        ourTimes.push_back(oursUs);
        ratios.push_back(oursUs / floorUs);
    }
    const double floorUs = median(floorTimes);
    const double oursUs = median(ourTimes);
    std::printf("%d iterations of %d requests to each, in turns:\n", iterations, batch);
    std::printf("bare QHttpServer \"ok\":   %8.1f us/request  %8.0f requests/s  (median)\n", floorUs, 1e6 / floorUs);
    std::printf("LocalServer store call: %8.1f us/request  %8.0f requests/s  (median)\n", oursUs, 1e6 / oursUs);
    std::printf("ratio to the floor:     %8.2fx median  (10th %.2fx, 90th %.2fx; goal within 2x)\n", median(ratios),
                percentile(ratios, 0.1), percentile(ratios, 0.9));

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
