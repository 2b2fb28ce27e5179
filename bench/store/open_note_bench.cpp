// Opening a note of 20 MB kept in a real store, as the note page does it: the data cache holds
// its list copy and loads the whole record ("get"). Reported: the longest stall of the event
// loop (the largest gap between the ticks of a 1 ms timer) and the time until the note is whole.
#include "data/api_client.h"
#include "data/data_cache.h"
#include "data/document_store.h"
#include "data/records.h"
#include "data/store_hub.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <benchmark/benchmark.h>

using namespace brevane;

namespace {

void BM_OpenStoredNote(benchmark::State &state) {
    QTemporaryDir dir;
    Note stored(QStringLiteral("大笔记"));
    QString content;
    const QString line = QStringLiteral("一行 Markdown 正文 with some words and **bold** text.\n");
    content.reserve(state.range(0) * 1024 * 1024 + line.size());
    while (content.size() < state.range(0) * 1024 * 1024)
        content += line;
    stored.content = content;
    content.clear();
    {
        DocumentStore store(QStringLiteral("note"), QDir(dir.path()).filePath(QStringLiteral("note")));
        store.putMany({{stored.id, noteToJson(stored)}});
    }
    StoreHub hub(dir.path());
    ApiClient client;
    double stall = 0, wholeMs = 0;
    for (auto _ : state) {
        DataCacheOptions options;
        options.callStore = hubStoreCaller(hub, client);
        DataCache cache(std::move(options));
        auto copy = std::make_shared<Note>(stored);
        copy->content.clear();
        copy->loaded = false;
        cache.upsertCached(copy);
        bool done = false;
        QElapsedTimer clock, tick;
        double longest = 0;
        QTimer ticker;
        ticker.setInterval(1);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            longest = std::max(longest, double(tick.nsecsElapsed()) / 1e6);
            tick.restart();
        });
        clock.start();
        tick.start();
        ticker.start();
        // Started from an event, as a tap on the list does.
        QTimer::singleShot(0, [&] {
            [](DataCache &c, QString id, bool &finished) -> QCoro::Task<void> {
                co_await c.loadItem<Note>(std::move(id));
                finished = true;
            }(cache, stored.id, done);
        });
        while (!done)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        ticker.stop();
        stall = std::max(stall, std::max(longest, double(tick.nsecsElapsed()) / 1e6));
        wholeMs += double(clock.nsecsElapsed()) / 1e6;
        if (!cache.findCached<Note>(stored.id) || cache.findCached<Note>(stored.id)->content.size() != stored.content.size())
            state.SkipWithError("the note did not load whole");
    }
    state.counters["longest_stall_ms"] = stall;
    state.counters["whole_ms"] = wholeMs / double(state.iterations());
}

BENCHMARK(BM_OpenStoredNote)->ArgName("mb")->Arg(20)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
