// Uploads one large file (1 GiB unless given in MiB as the first argument) in chunks to an HTTP
// endpoint on 127.0.0.1 in this process, and prints the throughput and how far the resident memory
// rose above its level before the upload.
#include "data/addresses.h"
#include "data/api_client.h"
#include "data/cipher.h"
#include "data/local_files.h"
#include "data/service_locator.h"
#include "workspace/attachment_service.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponse>
#include <QTemporaryDir>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <cstdio>
#include <fstream>
#include <string>

using namespace brevane;

namespace {

// Resident set size of this process in KiB.
long residentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const qint64 mib = argc > 1 ? QByteArray(argv[1]).toLongLong() : 1024;
    const qint64 size = mib << 20;

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("big.bin"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || !file.resize(size)) {
            std::fprintf(stderr, "cannot make the %lld MiB file\n", mib);
            return 1;
        }
    }

    // The endpoint: takes each chunk and answers the encrypted success reply.
    QHttpServer server;
    qint64 received = 0;
    int requests = 0;
    server.route(QStringLiteral("/file/upload"), QHttpServerRequest::Method::Post,
                 [&](const QHttpServerRequest &request) {
                     received += request.body().size();
                     ++requests;
                     const QString origin = QStringLiteral("http://127.0.0.1:%1").arg(request.url().port());
                     const QString reply =
                         encryptPayload(origin, QStringLiteral("{\"success\":true,\"message\":\"success\",\"data\":true}"));
                     return QHttpServerResponse(reply.toLatin1());
                 });
    const quint16 port = server.listen(QHostAddress::LocalHost, 0);
    if (!port)
        return 1;
    initAddresses(QStringLiteral("http://127.0.0.1:%1").arg(port));
    auto client = std::make_shared<ApiClient>();
    client->setAuthCodeProvider([] { return QStringLiteral("bench"); });
    registerService<ApiClient>(client);
    AttachmentService service;

    // Sample the resident size while the upload runs.
    const long before = residentKiB();
    long peak = before;
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, [&] { peak = std::max(peak, residentKiB()); });
    sampler.start(20);

    FileEntry entry = fileEntryFromPath(path);
    entry.size = size;
    int lastPercent = -1;
    QElapsedTimer clock;
    clock.start();
    QCoro::waitFor(service.uploadAttachment(QStringLiteral("bench"), entry, QString(),
                                            [&](int done, int) { lastPercent = done; }));
    const double seconds = clock.nsecsElapsed() / 1e9;
    peak = std::max(peak, residentKiB());

    std::printf("uploaded %lld MiB in %d requests of %lld KiB, last progress %d%%\n", mib, requests,
                kStreamChunkBytes >> 10, lastPercent);
    std::printf("time %.2f s, throughput %.1f MB/s\n", seconds, double(size) / 1e6 / seconds);
    std::printf("resident before %.1f MiB, peak %.1f MiB, growth %.1f MiB\n", before / 1024.0, peak / 1024.0,
                (peak - before) / 1024.0);
    ServiceLocator::instance().clear();
    return received >= size ? 0 : 1;
}
