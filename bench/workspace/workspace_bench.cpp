// The note list's refresh over a large store: one shared query result per change, and the rows in
// view rebound from it.
#include "data/addresses.h"
#include "data/app_data_state.h"
#include "ui/kit/fonts.h"
#include "ui/kit/theme.h"
#include "workspace/category_sidebar.h"
#include "workspace/note_list.h"
#include "workspace/note_page.h"
#include "workspace/note_selection.h"
#include "workspace/workspace_query.h"

#include <QApplication>
#include <QLineEdit>

#include <QCoro/QCoroTask>

#include <benchmark/benchmark.h>

#include <memory>

using namespace brevane;

namespace {

// Divisible by kCategories, so each category gets 200 notes. Other sizes lean on this count as
// well: the batch delete expects exactly half of it to remain.
constexpr int kNotes = 10000;
constexpr int kCategories = 50;

// Stands in for the store: it ignores its arguments and reports success without suspending, so no
// benchmark measures storage or waits for it.
QCoro::Task<StoreCallResult> answerAtOnce(QString, QString, QJsonValue) {
    co_return StoreCallResult{true, QJsonValue(), QString()};
}

// Runs a fixed three passes, so work queued by one pass can still be handled by the next. It does
// not wait for timers that are not yet due, such as one with the 300 ms save delay set below.
void settle() {
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

/// A data state holding 10,000 notes in 50 categories (ten of them sub-categories), with a list
/// of the notes shown in a window.
struct Workspace {
    // Declaration order matters: members are destroyed in reverse, so the window, and the list it
    // owns as its child, go before the state that the list refers to.
    std::unique_ptr<AppDataState> state;
    std::unique_ptr<QWidget> window;
    NoteList *list = nullptr;

    Workspace() {
        DataCacheOptions options;
        options.callStore = answerAtOnce;
        options.saveDelayMs = 300;
        state = std::make_unique<AppDataState>(options);
        auto settings = std::make_shared<Settings>();
        state->cache().upsertCached(settings);
        for (int c = 0; c < kCategories; ++c) {
            auto category = std::make_shared<Category>();
            category->id = QStringLiteral("c%1").arg(c);
            category->name = QStringLiteral("分类 %1").arg(c);
            category->order = c;
            // The last ten categories hang under the first ten: c40 gets c0 as its parent, c49
            // gets c9.
            if (c >= 40)
                category->pid = QStringLiteral("c%1").arg(c - 40);
            state->cache().upsertCached(category);
        }
        const QDateTime start(QDate(2023, 1, 1), QTime(8, 0));
        for (int i = 0; i < kNotes; ++i) {
            // Every other title holds "甲": the keyword that lists half of the notes.
            auto note = std::make_shared<Note>(
                QStringLiteral("笔记 %1 关于项目 %2 %3").arg(i).arg(i % 97).arg(i % 2 ? QStringLiteral("乙") : QStringLiteral("甲")));
            note->category = QStringLiteral("c%1").arg(i % kCategories);
            note->content = QStringLiteral("第一行内容 %1\n第二行").arg(i).left(50);
            note->loaded = false;
            // Pins 20 notes (0, 500, 1000 and so on). As 500 is a multiple of 50, all of them fall
            // in category c0.
            note->onTop = i % 500 == 0;
            // Notes are ten minutes apart, so no two share a time; the last one lies 5,999,400
            // seconds after the start, which still fits an int.
            note->createdAt = Timestamp::fromDateTime(start.addSecs(i * 600));
            note->updatedAt = note->createdAt;
            state->cache().upsertCached(note);
        }
        window = std::make_unique<QWidget>();
        window->resize(420, 900);
        list = new NoteList(*state, window.get());
        list->setGeometry(window->rect());
        window->show();
        // Lets the first layout and fill finish here, so that they count neither as benchmark time
        // nor as refreshes.
        settle();
    }
};

void BM_SearchKeystroke(benchmark::State &bench) {
    Workspace w;
    // Types a keyword and erases it again, so neighbouring steps always differ, also where the
    // index wraps from 7 to 0. The matches vary widely: "项目" stands in all titles, "项目 12" in 103
    // of them (i % 97 == 12).
    const QString keys[] = {QStringLiteral("项"), QStringLiteral("项目"), QStringLiteral("项目 1"), QStringLiteral("项目 12"),
                            QStringLiteral("项目 1"), QStringLiteral("项目"), QStringLiteral("项"), QString()};
    int k = 0;
    const int before = w.list->updateCount();
    for (auto _ : bench) {
        w.state->setSearchKeyword(keys[k++ % 8]);
        settle();
    }
    bench.counters["refreshes/keystroke"] =
        benchmark::Counter(double(w.list->updateCount() - before) / double(bench.iterations()));
}
BENCHMARK(BM_SearchKeystroke)->Unit(benchmark::kMillisecond);

void BM_TitleKeystroke(benchmark::State &bench) {
    Workspace w;
    auto note = w.state->notes().at(kNotes / 2);
    note->loaded = true;
    // Declared after the workspace, so the page is destroyed before the state it was given a
    // pointer to.
    NotePage page(QVariantMap{{QStringLiteral("id"), note->id}}, w.state.get());
    page.resize(700, 800);
    settle();
    QLineEdit *field = page.titleField()->field();
    int n = 0;
    const int before = w.list->updateCount();
    for (auto _ : bench) {
        // Keeps the title from growing with the iteration count: after the first clear it holds at
        // most 20 characters. An iteration that clears makes two edits before the events are
        // processed.
        if (++n % 20 == 0)
            field->clear();
        field->insert(QStringLiteral("字"));
        settle();
    }
    bench.counters["refreshes/keystroke"] =
        benchmark::Counter(double(w.list->updateCount() - before) / double(bench.iterations()));
}
BENCHMARK(BM_TitleKeystroke)->Unit(benchmark::kMillisecond);

// Deleting uses up the data, so each iteration builds a new workspace. Building, checking and
// destroying it happen with the timer paused; the fixed three iterations bound that untimed cost.
void BM_SelectAllAndBatchDelete(benchmark::State &bench) {
    double refreshes = 0;
    for (auto _ : bench) {
        bench.PauseTiming();
        auto w = std::make_unique<Workspace>();
        w->state->setSearchKeyword(QStringLiteral("甲"));
        w->state->setSelectionMode(true);
        settle();
        const int before = w->list->updateCount();
        bench.ResumeTiming();

        toggleSelectAll(*w->state);
        // Runs an event loop until the deletion's task has finished; the settle after it picks up
        // refreshes still queued by then.
        QCoro::waitFor(w->state->deleteSelectedNotes());
        settle();

        bench.PauseTiming();
        refreshes += w->list->updateCount() - before;
        if (w->state->notes().size() != kNotes / 2 || w->state->batchMode())
            bench.SkipWithError("batch delete did not finish");
        w.reset();
        bench.ResumeTiming();
    }
    bench.counters["list refreshes"] = benchmark::Counter(refreshes / double(bench.iterations()));
}
BENCHMARK(BM_SelectAllAndBatchDelete)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SidebarRedraw(benchmark::State &bench) {
    // A change (a note filed under another category) and the sidebar's counts, selection and paint
    // that follow it, with the list beside it.
    Workspace w;
    auto *sidebar = new CategorySidebar(*w.state, false, w.window.get());
    sidebar->setGeometry(0, 0, 250, 900);
    sidebar->show();
    settle();
    auto note = w.state->notes().at(kNotes / 3);
    // Read after the sidebar has settled, so its initial build is not counted. Moving a note may
    // change the counts but must leave this number as it is.
    const int builds = sidebar->buildCount();
    int n = 0;
    for (auto _ : bench) {
        // Steps through the categories from c1 and wraps to c0 at 50, so each iteration files the
        // note somewhere other than the one before.
        note->category = QStringLiteral("c%1").arg(++n % kCategories);
        w.state->saveNote(note);
        settle();
        // Paints before returning, which keeps the paint inside the measured iteration instead of
        // leaving it to a later event.
        sidebar->repaint();
    }
    if (sidebar->buildCount() != builds)
        bench.SkipWithError("a count change rebuilt the rows");
}
BENCHMARK(BM_SidebarRedraw)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    // Must precede the QApplication, which picks its platform plugin while being constructed; with
    // this one no display is needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    loadAppFonts();
    initUiScale();
    resetAddressesForTest();
    setBaseAddress(QStringLiteral("file:///tmp/brevane-workspace-bench"));
    setLocalBaseAddress(QStringLiteral("file:///tmp/brevane-workspace-bench"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
