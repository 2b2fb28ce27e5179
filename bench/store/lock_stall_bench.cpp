// Typing into a note while another connection holds note.db (BEGIN EXCLUSIVE for 3 s): the saves wait
// for the lock on the hub's store worker. The figure is the longest gap between two turns of the
// event loop meanwhile (a 1 ms timer), next to the same typing on a free database.
#include "data/addresses.h"
#include "data/data_cache.h"
#include "data/document_store.h"
#include "data/store_hub.h"

#include "../support/event_loop_stall.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>

using namespace brevane;

namespace {

constexpr int kLockMs = 3000;
constexpr int kKeystrokeMs = 400; // longer than the save delay: every keystroke sends a put

// Runs the event loop for ms while a 1 ms timer notes the longest gap between its ticks; meanwhile
// every keystroke interval the note's title changes and is saved.
double typeAndMeasure(DataCache &cache, const std::shared_ptr<Note> &note, int ms) {
    QElapsedTimer clock;
    clock.start();
    const bench::EventLoopStall stall;
    QTimer typing;
    int keystrokes = 0;
    QObject::connect(&typing, &QTimer::timeout, [&] {
        note->title = QStringLiteral("输入 %1").arg(++keystrokes);
        cache.saveItem(note);
    });
    typing.start(kKeystrokeMs);
    while (clock.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    // A stall that ran past the end counts up to its end.
    return stall.longestMs();
}

void typing(benchmark::State &state, bool locked) {
    QTemporaryDir dir;
    const QString address = QUrl::fromLocalFile(dir.path()).toString();
    setBaseAddress(address);
    setLocalBaseAddress(address);
    StoreHub hub(dir.path());
    ApiClient client;
    DataCacheOptions options;
    options.callStore = hubStoreCaller(hub, client);
    DataCache cache(options);
    auto note = std::make_shared<Note>(QStringLiteral("笔记"));
    cache.saveItem(note);
    QCoro::waitFor(cache.flushPendingSaves());

    double longest = 0;
    for (auto _ : state) {
        sqlite3 *other = nullptr;
        sqlite3_open_v2(QFile::encodeName(DocumentStore::databaseFile(dir.path())).constData(), &other,
                        SQLITE_OPEN_READWRITE, nullptr);
        if (locked && sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) != SQLITE_OK)
            state.SkipWithError("cannot lock the database");
        longest = std::max(longest, typeAndMeasure(cache, note, kLockMs));
        if (locked)
            sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close_v2(other);
        if (!QCoro::waitFor(cache.flushPendingSaves()))
            state.SkipWithError("the saves did not arrive after the lock");
    }
    state.counters["longest_stall_ms"] = longest;
}

void BM_TypingWhileTheDatabaseIsLocked(benchmark::State &state) { typing(state, true); }
void BM_TypingOnAFreeDatabase(benchmark::State &state) { typing(state, false); }

} // namespace

BENCHMARK(BM_TypingOnAFreeDatabase)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_TypingWhileTheDatabaseIsLocked)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
