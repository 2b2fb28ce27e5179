// List load of 10,000 notes of about 2 KB and single puts through DocumentStore, beside a bare SQLite
// read of the same rows (no decryption, no JSON); and the whole local list load of the data cache:
// the hub's load answer decoded into note records. The loads decode on helper threads as well, so
// their CPU column is the CPU time of the whole process, beside the wall time.
#include "data/document_store.h"
#include "data/records.h"
#include "data/store_hub.h"

#include <QJsonArray>

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <map>
#include <string>

using namespace brevane;

namespace {

constexpr int kNotes = 10000;

QJsonObject makeNote(int i) {
    Note note(QStringLiteral("笔记 %1").arg(i));
    // About 2 KB of mixed ASCII and CJK text.
    QString content;
    while (content.toUtf8().size() < 2000)
        content += QStringLiteral("Markdown 正文 line %1 with some words. ").arg(i);
    note.content = content;
    return noteToJson(note);
}

// Owns the folder the benchmarks read. The store is local to the constructor, so it is gone before
// a benchmark opens its own on the same path.
struct Fixture {
    QTemporaryDir dir;
    QString basePath;
    Fixture() {
        basePath = QDir(dir.path()).filePath(QStringLiteral("note"));
        DocumentStore store(QStringLiteral("note"), basePath);
        QList<std::pair<QString, QJsonObject>> batch;
        for (int i = 0; i < kNotes; ++i) {
            QJsonObject n = makeNote(i);
            // The id is read back from the JSON, so the key of the row and the id inside the
            // record are the same.
            batch.append({n.value(QStringLiteral("id")).toString(), n});
        }
        store.putMany(batch);
    }
};

// Built on the first call and then shared. The benchmarks call it ahead of their timed loop, so
// writing the 10,000 notes is not measured, and it does not happen at all if none of them is
// selected.
Fixture &fixture() {
    static Fixture f;
    return f;
}

void BM_ListLoad(benchmark::State &state) {
    Fixture &f = fixture();
    for (auto _ : state) {
        // Opened anew in each iteration, so the figure includes opening the database, as it does
        // in the bare read it is compared with.
        DocumentStore store(QStringLiteral("note"), f.basePath);
        const QList<QJsonObject> list = store.loadAll();
        if (list.size() != kNotes)
            state.SkipWithError("wrong row count");
        benchmark::DoNotOptimize(list.data());
    }
    state.SetItemsProcessed(state.iterations() * kNotes);
}

void BM_LoadIntoRecords(benchmark::State &state) {
    Fixture &f = fixture();
    for (auto _ : state) {
        // Takes the folder, unlike DocumentStore, which is given the base path inside it.
        const ApiResponse reply = StoreHub::loadStore(QStringLiteral("note"), f.dir.path());
        QList<Note> notes;
        const QJsonArray list = reply.data.toArray();
        notes.reserve(list.size());
        // This last step, from JSON to note records, runs one by one on the calling thread.
        for (const QJsonValue &record : list)
            notes.append(noteFromJson(record.toObject()));
        if (notes.size() != kNotes)
            state.SkipWithError("wrong record count");
        benchmark::DoNotOptimize(notes.data());
    }
    state.SetItemsProcessed(state.iterations() * kNotes);
}

void BM_BareSqliteRead(benchmark::State &state) {
    Fixture &f = fixture();
    // DocumentStore works with a base path without an ending; SQLite needs the real file name,
    // hence the added ".db".
    const QByteArray file = QFile::encodeName(f.basePath + QStringLiteral(".db"));
    for (auto _ : state) {
        sqlite3 *db = nullptr;
        sqlite3_open_v2(file.constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
        sqlite3_stmt *stmt = nullptr;
        sqlite3_prepare_v2(db, "SELECT * FROM store WHERE type=?", -1, &stmt, nullptr);
        // Parameters are counted from 1 but columns from 0: the index 2 used below is the third
        // column of the table. As the query selects *, a change in the table's column order would
        // make this loop read something else.
        sqlite3_bind_text(stmt, 1, "note", -1, SQLITE_STATIC);
        std::size_t bytes = 0;
        int rows = 0;
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            // Copy the value out, as a reader of the rows would.
            const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(stmt, 2));
            // The copy is needed because SQLite's pointer is only valid until the next step. The
            // text is fetched before its length, so the length belongs to the UTF-8 form.
            QByteArray value(text, sqlite3_column_bytes(stmt, 2));
            bytes += value.size();
            ++rows;
        }
        sqlite3_finalize(stmt);
        sqlite3_close_v2(db);
        if (rows != kNotes)
            state.SkipWithError("wrong row count");
        // Keeps the compiler from dropping the copies as unused work.
        benchmark::DoNotOptimize(bytes);
    }
    state.SetItemsProcessed(state.iterations() * kNotes);
}

void BM_SinglePut(benchmark::State &state) {
    Fixture &f = fixture();
    // Built outside the timed loop. Its id stays the same, so the first put adds a row to the
    // shared store and the later ones replace it.
    QJsonObject n = makeNote(-1);
    const QString id = n.value(QStringLiteral("id")).toString();
    int i = 0;
    for (auto _ : state) {
        // A new title each time, so no put writes the same record as the one before.
        n.insert(QStringLiteral("title"), QStringLiteral("put %1").arg(++i));
        DocumentStore store(QStringLiteral("note"), f.basePath);
        store.put(id, n);
    }
}

} // namespace

// The three read benchmarks must keep the same time unit: the reporter divides their times by each
// other and prints them as ms.
BENCHMARK(BM_BareSqliteRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListLoad)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_LoadIntoRecords)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
// Registered last on purpose of the row counts: it adds a note to the shared store, and the checks
// for exactly kNotes rows would fail in a benchmark that ran after it.
BENCHMARK(BM_SinglePut)->Unit(benchmark::kMicrosecond);

// The console output plus one line with the ratio of the list load to the bare read.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override {
        for (const Run &run : runs) {
            // With repetitions the single runs are stored first and then replaced by their median;
            // the other aggregates, such as the mean, are passed over. The key is the bare
            // function name, without suffixes such as "/real_time", so the lookups in Finalize()
            // match.
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.run_type == Run::RT_Iteration || median)
                m_times[run.run_name.function_name] = {run.GetAdjustedRealTime(), run.GetAdjustedCPUTime()};
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        const auto bare = m_times.find("BM_BareSqliteRead");
        // Without a bare read, for example when a filter left it out, there is nothing to divide
        // by and no ratio is printed.
        if (bare == m_times.end() || bare->second.wall <= 0)
            return;
        // Each load is reported only if it ran. A list load of 300 ms beside a bare read of 20 ms
        // prints ratio 15.00.
        for (const auto &[name, label] : {std::pair{"BM_ListLoad", "list load"}, std::pair{"BM_LoadIntoRecords", "load into records"}})
            if (const auto it = m_times.find(name); it != m_times.end())
                std::printf("%s %.1f ms, bare read %.1f ms, ratio %.2f (CPU time of the process %.1f ms, ratio %.2f)\n",
                            label, it->second.wall, bare->second.wall, it->second.wall / bare->second.wall,
                            it->second.cpu, it->second.cpu / bare->second.cpu);
    }

private:
    struct Times {
        double wall = 0;
        double cpu = 0;
    };
    std::map<std::string, Times> m_times;
};

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
