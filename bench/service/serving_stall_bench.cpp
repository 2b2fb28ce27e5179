// The serving window while a client loads 10,000 notes: the client runs on a thread of its own and
// fetches "/api/<node>/note/load" again and again; the figure is the longest gap between two turns of
// the serving event loop (a 1 ms timer) meanwhile. Goal: under 16 ms (one frame).
#include "data/cipher.h"
#include "data/document_store.h"
#include "data/records.h"
#include "data/store_hub.h"
#include "service/local_server.h"

#include "../support/event_loop_stall.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>

using namespace brevane;

namespace {

constexpr int kNotes = 10000;
constexpr int kLoadsPerIteration = 5;
const QByteArray kCode = "e10adc3949ba59abbe56e057f20f883e"; // md5 of "123456"

void fillStore(const QString &folder) {
    DocumentStore store(QStringLiteral("note"), QDir(folder).filePath(QStringLiteral("note")));
    QList<std::pair<QString, QJsonObject>> batch;
    for (int i = 0; i < kNotes; ++i) {
        Note note(QStringLiteral("笔记 %1").arg(i));
        // size() counts UTF-16 units here, not bytes. With i = 7 one line is 36 units, so starting
        // from empty content the loop stops after 28 lines at 1008 units.
        while (note.content.size() < 1000)
            note.content += QStringLiteral("Markdown 正文 line %1 with some words. ").arg(i);
        batch.append({note.id, noteToJson(note)});
    }
    store.putMany(batch);
}

// The client: its own thread and event loop; every load is decrypted there and checked.
class Client : public QThread {
public:
    Client(QString base, int loads) : m_base(std::move(base)), m_loads(loads) {}
    // Both atomics are written on the client's thread and read on the serving thread, which polls
    // loaded while the client is still running.
    std::atomic<int> loaded{0};
    std::atomic<bool> failed{false};

protected:
    void run() override {
        // The manager is created inside run() so that it belongs to this thread; as a member it
        // would belong to the thread that constructed the Client, and its replies could not be
        // driven by the loop below.
        QNetworkAccessManager network;
        QNetworkRequest request(QUrl(m_base + QStringLiteral("/api/bench/note/load")));
        request.setRawHeader("auth_code", kCode);
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("text/plain"));
        // The base address is the first argument for encrypting the request and for decrypting the
        // answer, so both must use the same m_base. The body is the JSON text null, encrypted once
        // and posted for every load.
        const QByteArray body = encryptPayload(m_base, QStringLiteral("null")).toLatin1();
        for (int i = 0; i < m_loads; ++i) {
            QNetworkReply *reply = network.post(request, body);
            // A local event loop turns the asynchronous post into a blocking step, so the loads
            // run strictly one after another.
            QEventLoop wait;
            QObject::connect(reply, &QNetworkReply::finished, &wait, &QEventLoop::quit);
            wait.exec();
            const QString plain = decryptPayload(m_base, QString::fromLatin1(reply->readAll()));
            // A failed load only sets the flag. It still counts in loaded below, so the serving
            // side's wait for the full count ends either way.
            if (reply->error() != QNetworkReply::NoError || !plain.contains(QLatin1String("\"success\":true")))
                failed = true;
            reply->deleteLater();
            ++loaded;
        }
    }

private:
    QString m_base;
    int m_loads;
};

void BM_ServingWindowWhileAClientLoads10000Notes(benchmark::State &state) {
    QTemporaryDir data;
    fillStore(data.path());
    // Declared before the server, which is given a pointer to it, so the hub is destroyed after
    // the server.
    StoreHub hub(data.path());
    LocalServer server;
    server.setDataRoot(data.path());
    server.setStoreHub(&hub);
    server.setConsole([](const QString &) {});
    // Port 0 lets the system pick a free port, so the base address can only be built once the
    // start has completed and boundPort() is known.
    QCoro::waitFor(server.startServer(QHostAddress::LocalHost, 0, QStringLiteral("123456")));
    const QString base = QStringLiteral("http://127.0.0.1:") + QString::number(server.boundPort());

    double longest = 0;
    double perLoadMs = 0;
    for (auto _ : state) {
        Client client(base, kLoadsPerIteration);
        QElapsedTimer clock;
        clock.start();
        // Created before the client starts, so the very first request is covered by the
        // measurement.
        const bench::EventLoopStall stall;
        client.start();
        // The server answers on this thread, so requests are only served while this loop turns
        // events. The isFinished() test ends the wait if the thread is over for another reason
        // than reaching the count.
        while (client.loaded < kLoadsPerIteration && !client.isFinished())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        // Read before client.wait(): that call blocks this thread, and the time without timer
        // ticks would be taken for a stall of the server.
        const double gapMs = stall.longestMs();
        client.wait();
        if (client.failed)
            state.SkipWithError("a load failed");
        longest = std::max(longest, gapMs);
        // Wall time of the iteration divided by its loads: 400 ms for 5 loads gives 80 ms. The
        // counter shows the last iteration's value, while longest is the maximum over all of them.
        perLoadMs = double(clock.nsecsElapsed()) / 1e6 / kLoadsPerIteration;
    }
    state.counters["longest_stall_ms"] = longest;
    state.counters["ms_per_load"] = perLoadMs;
    QCoro::waitFor(server.stopServer());
}

} // namespace

BENCHMARK(BM_ServingWindowWhileAClientLoads10000Notes)->Unit(benchmark::kMillisecond)->Iterations(4)->UseRealTime();

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
