// The data cache over 10,000 notes: filling it, finding notes by id, and deleting half of them one by
// one against a store that answers at once.
#include "data/data_cache.h"

#include <QCoro/QCoroTask>

#include <benchmark/benchmark.h>

using namespace brevane;

namespace {

constexpr int kCachedNotes = 10000;

DataCacheOptions instantStore() {
    DataCacheOptions options;
    // The coroutine finishes without suspending and reports success with an empty value, so the
    // figures show the cache's own work and no storage.
    options.callStore = [](QString, QString, QJsonValue) -> QCoro::Task<StoreCallResult> {
        co_return StoreCallResult{true, QJsonValue(), QString()};
    };
    return options;
}

// The returned list lets the callers look up and delete by the ids that were generated here.
QList<std::shared_ptr<Note>> fill(DataCache &cache) {
    QList<std::shared_ptr<Note>> notes;
    for (int i = 0; i < kCachedNotes; ++i) {
        auto note = std::make_shared<Note>(QStringLiteral("笔记 %1").arg(i));
        cache.upsertCached(note);
        notes.append(note);
    }
    return notes;
}

void BM_CacheFill(benchmark::State &state) {
    for (auto _ : state) {
        // A new cache for each iteration, so every fill starts from empty; creating and destroying
        // it is timed as well.
        DataCache cache(instantStore());
        benchmark::DoNotOptimize(fill(cache).size());
    }
    state.SetItemsProcessed(state.iterations() * kCachedNotes);
}

void BM_CacheFindById(benchmark::State &state) {
    DataCache cache(instantStore());
    const auto notes = fill(cache);
    // One iteration looks up all 10,000 notes, so the reported time is for the full pass and the
    // item rate is per lookup.
    for (auto _ : state)
        for (const auto &note : notes)
            benchmark::DoNotOptimize(cache.findCached<Note>(note->id).get());
    state.SetItemsProcessed(state.iterations() * kCachedNotes);
}

void BM_CacheDeleteHalf(benchmark::State &state) {
    for (auto _ : state) {
        // Filling the cache is kept out of the figure; only the deletes and the clean-up at the
        // end of the iteration are timed.
        state.PauseTiming();
        DataCache cache(instantStore());
        const auto notes = fill(cache);
        state.ResumeTiming();
        // Deletes the notes at 0, 2, 4 up to 9998, each one awaited before the next, so 5000 must
        // remain.
        for (int i = 0; i < kCachedNotes; i += 2)
            QCoro::waitFor(cache.deleteItem(cache.findCached<Note>(notes.at(i)->id)));
        if (cache.cachedListOf<Note>().size() != kCachedNotes / 2)
            state.SkipWithError("wrong note count after the deletes");
    }
    state.SetItemsProcessed(state.iterations() * kCachedNotes / 2);
}

} // namespace

BENCHMARK(BM_CacheFill)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CacheFindById)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CacheDeleteHalf)->Unit(benchmark::kMillisecond);
