// Opening a large note in the editor, as the note page does it: the longest stall of the event
// loop (the largest gap between the ticks of a 1 ms timer) from the editor's creation until the
// shown panes have their text styled, rendered and laid out (followed for two minutes at most),
// the time until then and until the source pane takes typing, the growth of the process's
// resident memory while the note stays open, the time closing it takes, and then the longest stall
// while its source document is taken apart, the time until it is gone and the memory left.
#include <benchmark/benchmark.h>

#include "editor/background_work.h"
#include "editor/document_releaser.h"
#include "editor/highlight_controller.h"
#include "editor/markdown_editor.h"
#include "editor/preview_view.h"

#include <QAbstractTextDocumentLayout>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QScrollBar>
#include <QThreadPool>
#include <QTimer>
#include <QWidget>

#include <unistd.h>

using namespace brevane;

QString previewNoteOfSize(qsizetype units);         // preview_bench.cpp
QString paragraphNoteOfSize(qsizetype units);       // preview_bench.cpp

namespace {

double residentMb()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0) : 0;
}

// Records the largest gap between the ticks of a 1 ms timer.
class StallMeter {
public:
    StallMeter()
    {
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            m_longest = std::max(m_longest, double(m_clock.nsecsElapsed()) / 1e6);
            m_clock.restart();
        });
    }
    void start()
    {
        m_longest = 0;
        m_clock.start();
        m_timer.start();
    }
    double stop()
    {
        m_timer.stop();
        return std::max(m_longest, double(m_clock.nsecsElapsed()) / 1e6);
    }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    double m_longest = 0;
};

// The longest an opening is followed.
constexpr qint64 kCapMs = 120000;

bool editorReady(const MarkdownEditor &editor)
{
    if (editor.controller()->isLoading())
        return false;
    const auto *preview = qobject_cast<const MarkdownPreview *>(editor.preview());
    return !preview || !preview->isLoading();
}

// Arguments: size in KB, editor mode (0 source, 1 preview, 2 both; 3 the preview pane alone,
// without the editor and its source pane), shape (0 many blocks, 1 one paragraph without a
// line break). Each case is best run in a process of its own (--benchmark_filter), so that no
// case inherits the heap of another.
void BM_OpenNote(benchmark::State &state)
{
    const QString text = state.range(2) ? paragraphNoteOfSize(state.range(0) * 1024) : previewNoteOfSize(state.range(0) * 1024);
    double stall = 0, readyMs = 0, grownMb = 0, closeMs = 0, editableSum = 0;
    double releaseStall = 0, releasedMs = 0, leftMb = 0;
    int releaseSteps = 0;
    bool done = false;
    for (auto _ : state) {
        QWidget window;
        window.resize(1080, 800);
        window.show();
        QCoreApplication::processEvents();
        const double before = residentMb();
        StallMeter meter;
        meter.start();
        QElapsedTimer clock;
        clock.start();
        MarkdownEditor *editor = nullptr;
        MarkdownPreview *alone = nullptr;
        const auto ready = [&] { return alone ? !alone->isLoading() : editor && editorReady(*editor); };
        // Made from an event, as a tap on the list would.
        QTimer::singleShot(0, &window, [&] {
            if (state.range(1) == 3) {
                alone = new MarkdownPreview(text, {}, noteStyleSheet(), &window);
                alone->resize(window.size());
                alone->show();
                return;
            }
            MarkdownEditorOptions options;
            options.text = text;
            options.mode = int(state.range(1));
            editor = new MarkdownEditor(std::move(options), &window);
            editor->resize(window.size());
            editor->show();
        });
        // A run is cut off after kCapMs: "done" tells whether it got there.
        double editableMs = -1;
        while (!ready() && clock.elapsed() < kCapMs) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            if (editableMs < 0 && editor && !editor->sourceEdit()->isReadOnly())
                editableMs = double(clock.nsecsElapsed()) / 1e6;
        }
        if (editableMs < 0)
            editableMs = double(clock.nsecsElapsed()) / 1e6;
        editableSum += editableMs;
        done = ready();
        // The views lay out the rest of their documents in steps of their own afterwards:
        // wait until the sizes of both stop changing.
        QElapsedTimer still;
        still.start();
        int sizes[2] = {-1, -1};
        while (done && still.elapsed() < 500) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            // (The layout's documentSize() would finish the layout in one go: the scroll ranges
            // follow it as it goes.)
            const EditorPreview *preview = alone ? alone : editor->preview();
            const int now[2] = {editor ? editor->sourceEdit()->verticalScrollBar()->maximum() : 0,
                                preview ? preview->verticalScrollBar()->maximum() : 0};
            if (now[0] != sizes[0] || now[1] != sizes[1]) {
                sizes[0] = now[0];
                sizes[1] = now[1];
                still.restart();
            }
        }
        readyMs += double(clock.nsecsElapsed()) / 1e6 - (done ? 500 : 0);
        stall = std::max(stall, meter.stop());
        grownMb += residentMb() - before;
        // Closing the note: the editor goes, with its documents.
        clock.restart();
        delete editor;
        delete alone;
        QCoreApplication::processEvents();
        closeMs = std::max(closeMs, double(clock.nsecsElapsed()) / 1e6);
        // A large source document is then taken apart in steps: the longest stall until it is
        // gone, the time that takes, and the memory still held afterwards.
        DocumentReleaser &releaser = DocumentReleaser::instance();
        const int stepsBefore = releaser.stepCount();
        meter.start();
        while (releaser.pendingCount() > 0)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        releaseStall = std::max(releaseStall, meter.stop());
        releasedMs = std::max(releasedMs, double(clock.nsecsElapsed()) / 1e6);
        releaseSteps = releaser.stepCount() - stepsBefore;
        QThreadPool &pool = editorWorkPool();
        pool.waitForDone();
        leftMb += residentMb() - before;
    }
    const double n = double(state.iterations());
    state.counters["longest_stall_ms"] = stall;
    state.counters["laid_out_ms"] = readyMs / n;
    state.counters["rss_growth_mb"] = grownMb / n;
    state.counters["done"] = done;
    state.counters["close_ms"] = closeMs;
    state.counters["editable_ms"] = editableSum / n;
    state.counters["release_stall_ms"] = releaseStall;
    state.counters["released_ms"] = releasedMs;
    state.counters["release_steps"] = releaseSteps;
    state.counters["rss_left_mb"] = leftMb / n;
}

BENCHMARK(BM_OpenNote)
    ->ArgNames({"kb", "mode", "paragraph"})
    ->ArgsProduct({{1024, 20 * 1024}, {0, 1, 2, 3}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

} // namespace
