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
#include "data/data_cache.h"

#include <QCoro/QCoroTask>

#include <QAbstractTextDocumentLayout>
#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QScrollBar>
#include <QThreadPool>
#include <QTextCursor>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <malloc.h>
#include <unistd.h>

using namespace brevane;

QString previewNoteOfSize(qsizetype units);         // preview_bench.cpp
QString paragraphNoteOfSize(qsizetype units);       // preview_bench.cpp

namespace {

// A note of about `units` UTF-16 units: 0 many blocks of every kind, 1 one paragraph without a
// line break, 2 one table of many rows.
QString noteOfShape(qsizetype units, qsizetype shape)
{
    if (shape == 1)
        return paragraphNoteOfSize(units);
    if (shape != 2)
        return previewNoteOfSize(units);
    QString text = QStringLiteral("| 名称 | 说明 | 数量 |\n|---|---|---:|\n");
    for (int row = 0; text.size() < units; ++row)
        text += QStringLiteral("| 第%1行 | some **bold** text and `code` | %1 |\n").arg(row);
    return text;
}

} // namespace

namespace {

// The heap in use (glibc), without what it keeps free for later.
double heapInUseMb()
{
    const struct mallinfo2 info = mallinfo2();
    return double(info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
}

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

// Closes the editor and waits until its documents are released and its background work is done.
void closeEditor(MarkdownEditor *editor) {
    delete editor;
    while (DocumentReleaser::instance().pendingCount() > 0)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    editorWorkPool().waitForDone();
}

// Processes events until the scroll ranges of the editor's panes stop changing for 300 ms.
void settle(MarkdownEditor &editor)
{
    QElapsedTimer still;
    still.start();
    int sizes[2] = {-1, -1};
    while (still.elapsed() < 300) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        const EditorPreview *preview = editor.preview();
        const int now[2] = {editor.sourceEdit()->verticalScrollBar()->maximum(),
                            preview ? preview->verticalScrollBar()->maximum() : 0};
        if (now[0] != sizes[0] || now[1] != sizes[1]) {
            sizes[0] = now[0];
            sizes[1] = now[1];
            still.restart();
        }
    }
}

// Arguments: size in KB, editor mode (0 source, 1 preview, 2 both; 3 the preview pane alone,
// without the editor and its source pane), shape (see noteOfShape). Each case is best run in a process of its own (--benchmark_filter), so that no
// case inherits the heap of another.
void BM_OpenNote(benchmark::State &state)
{
    const QString text = noteOfShape(state.range(0) * 1024, state.range(2));
    double stall = 0, readyMs = 0, grownMb = 0, heapMb = 0, closeMs = 0, editableSum = 0;
    double releaseStall = 0, releasedMs = 0, leftMb = 0;
    int releaseSteps = 0;
    bool done = false;
    for (auto _ : state) {
        QWidget window;
        window.resize(1080, 800);
        window.show();
        QCoreApplication::processEvents();
        const double before = residentMb();
        const double heapBefore = heapInUseMb();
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
        heapMb += heapInUseMb() - heapBefore;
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
    state.counters["heap_growth_mb"] = heapMb / n;
    state.counters["done"] = done;
    state.counters["close_ms"] = closeMs;
    state.counters["editable_ms"] = editableSum / n;
    state.counters["release_stall_ms"] = releaseStall;
    state.counters["released_ms"] = releasedMs;
    state.counters["release_steps"] = releaseSteps;
    state.counters["rss_left_mb"] = leftMb / n;
}

// An editor of the note shown in `window` from an event, followed until its panes are styled,
// rendered and laid out.
MarkdownEditor *openEditor(QWidget &window, const QString &text, int mode, std::function<void(const QString &)> onChanged = {})
{
    MarkdownEditor *editor = nullptr;
    QTimer::singleShot(0, &window, [&] {
        MarkdownEditorOptions options;
        options.text = text;
        options.mode = mode;
        options.onChanged = std::move(onChanged);
        editor = new MarkdownEditor(std::move(options), &window);
        editor->resize(window.size());
        editor->show();
    });
    QElapsedTimer clock;
    clock.start();
    while (!(editor && editorReady(*editor)) && clock.elapsed() < kCapMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    settle(*editor);
    return editor;
}

// Resizing the window with a note open: the longest stall of each width change (until the
// scroll ranges stop changing), the largest of four.
void BM_ResizeNote(benchmark::State &state)
{
    const QString text = noteOfShape(state.range(0) * 1024, state.range(2));
    double stall = 0;
    for (auto _ : state) {
        QWidget window;
        window.resize(1080, 800);
        window.show();
        MarkdownEditor *editor = openEditor(window, text, int(state.range(1)));
        StallMeter meter;
        for (const int width : {900, 1200, 760, 1080}) {
            meter.start();
            window.resize(width, 800);
            editor->resize(window.size());
            settle(*editor);
            stall = std::max(stall, meter.stop());
        }
        closeEditor(editor);
    }
    state.counters["longest_stall_ms"] = stall;
}

BENCHMARK(BM_ResizeNote)
    ->ArgNames({"kb", "mode", "shape"})
    ->ArgsProduct({{20 * 1024}, {0, 1, 2}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// Scrolling the source pane of a note open in the editor: jumps to ten places of the scroll
// range and a few page steps at each; the longest stall of each (until the scroll ranges stop
// changing), the largest of all.
void BM_ScrollNote(benchmark::State &state)
{
    const QString text = noteOfShape(state.range(0) * 1024, state.range(2));
    double stall = 0;
    for (auto _ : state) {
        QWidget window;
        window.resize(1080, 800);
        window.show();
        MarkdownEditor *editor = openEditor(window, text, int(state.range(1)));
        QPlainTextEdit *source = editor->longLineView() ? editor->longLineView() : editor->sourceEdit();
        QScrollBar *bar = source->verticalScrollBar();
        StallMeter meter;
        for (int i = 1; i <= 10; ++i) {
            meter.start();
            bar->setValue(bar->maximum() * (i % 2 ? i : 11 - i) / 10);
            for (int step = 0; step < 3; ++step)
                bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
            settle(*editor);
            stall = std::max(stall, meter.stop());
        }
        closeEditor(editor);
    }
    state.counters["longest_stall_ms"] = stall;
}

BENCHMARK(BM_ScrollNote)
    ->ArgNames({"kb", "mode", "shape"})
    ->ArgsProduct({{1024, 20 * 1024}, {0, 2}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// Typing into a note as the note page saves it: each keystroke's edit, its report with the whole
// text and the save it starts in the data cache (a store that answers at once), then the event
// loop's turn. Reported: the average and the longest keystroke, and the longest stall while the
// pauses' work (reparse, re-render, save) runs afterwards.
void BM_EditorKeystroke(benchmark::State &state)
{
    const QString text = noteOfShape(state.range(0) * 1024, state.range(2));
    DataCacheOptions options;
    options.callStore = [](QString, QString, QJsonValue) -> QCoro::Task<StoreCallResult> {
        co_return StoreCallResult{true, QJsonValue(), QString()};
    };
    DataCache cache(std::move(options));
    auto note = std::make_shared<Note>(QStringLiteral("笔记"));
    note->content = text;
    cache.upsertCached(note);
    QWidget window;
    window.resize(1080, 800);
    window.show();
    MarkdownEditor *editor = openEditor(window, text, int(state.range(1)), [&](const QString &changed) {
        note->content = changed;
        cache.saveItem(note);
    });
    QTextCursor cursor(editor->sourceEdit()->document());
    const int at = int(std::min<qsizetype>(text.size() / 2, 50000));
    double longest = 0, sum = 0;
    bool insert = true;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        cursor.setPosition(at);
        if (insert) {
            cursor.insertText(QStringLiteral("x"));
        } else {
            cursor.setPosition(at + 1, QTextCursor::KeepAnchor);
            cursor.removeSelectedText();
        }
        insert = !insert;
        QCoreApplication::processEvents();
        const double ms = double(clock.nsecsElapsed()) / 1e6;
        longest = std::max(longest, ms);
        sum += ms;
    }
    StallMeter meter;
    meter.start();
    QElapsedTimer after;
    after.start();
    while (after.elapsed() < 1500)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    state.counters["keystroke_ms"] = sum / double(state.iterations());
    state.counters["longest_keystroke_ms"] = longest;
    state.counters["pause_stall_ms"] = meter.stop();
    closeEditor(editor);
}

BENCHMARK(BM_EditorKeystroke)
    ->ArgNames({"kb", "mode", "shape"})
    ->Args({20 * 1024, 0, 0})
    ->Args({20 * 1024, 2, 0})
    ->Args({100, 0, 1})
    ->Args({100, 2, 1})
    ->Args({1024, 0, 1})
    ->Args({1024, 2, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

// Pasting a large text into an empty note open in the editor (Ctrl+V from the clipboard), as
// one edit: the longest stall of the event loop until the source pane has it styled and the
// text is reported for saving, and the time until then.
void BM_PasteNote(benchmark::State &state)
{
    const QString text = noteOfShape(state.range(0) * 1024, state.range(2));
    double stall = 0, reportedMs = 0;
    for (auto _ : state) {
        QWidget window;
        window.resize(1080, 800);
        window.show();
        bool reported = false;
        MarkdownEditor *editor = openEditor(window, QString(), int(state.range(1)), [&](const QString &changed) {
            reported = changed.size() >= text.size();
        });
        QGuiApplication::clipboard()->setText(text);
        StallMeter meter;
        meter.start();
        QElapsedTimer clock;
        clock.start();
        QTimer::singleShot(0, editor, [editor] {
            editor->sourceEdit()->setFocus();
            QKeyEvent paste(QEvent::KeyPress, Qt::Key_V, Qt::ControlModifier);
            QCoreApplication::sendEvent(editor->sourceEdit(), &paste);
        });
        while (!(reported && editorReady(*editor)) && clock.elapsed() < kCapMs)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        reportedMs += double(clock.nsecsElapsed()) / 1e6;
        settle(*editor);
        stall = std::max(stall, meter.stop());
        closeEditor(editor);
    }
    state.counters["longest_stall_ms"] = stall;
    state.counters["reported_ms"] = reportedMs / double(state.iterations());
}

BENCHMARK(BM_PasteNote)
    ->ArgNames({"kb", "mode", "shape"})
    ->ArgsProduct({{1024, 20 * 1024}, {0, 2}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// Select all and copy in the preview of a 1 MB note, as the reader does it (Ctrl+A, Ctrl+C), until
// the clipboard holds the text, then its rich text: the longest stall of the event loop and the
// time until each is there.
void BM_PreviewCopyAll(benchmark::State &state)
{
    const QString text = noteOfShape(state.range(0) * 1024, state.range(1));
    double stall = 0, plainMs = 0, richMs = 0;
    for (auto _ : state) {
        QWidget window;
        window.resize(1080, 800);
        window.show();
        auto *preview = new MarkdownPreview(text, {}, noteStyleSheet(), &window);
        preview->resize(window.size());
        preview->show();
        while (preview->isLoading())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        QClipboard *clipboard = QGuiApplication::clipboard();
        clipboard->clear();
        StallMeter meter;
        meter.start();
        QElapsedTimer clock;
        clock.start();
        QTimer::singleShot(0, preview, [preview] {
            QWidget *view = preview->browser();
            QKeyEvent all(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier);
            QCoreApplication::sendEvent(view, &all);
            QKeyEvent copy(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier);
            QCoreApplication::sendEvent(view, &copy);
        });
        // What a paste elsewhere asks for, from the next turn of the event loop on.
        bool plain = false, rich = false;
        while ((!plain || !rich) && clock.elapsed() < kCapMs) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            const QMimeData *data = clipboard->mimeData();
            if (!data)
                continue;
            if (!plain && data->hasText() && !data->text().isEmpty()) {
                plain = true;
                plainMs += double(clock.nsecsElapsed()) / 1e6;
            } else if (plain && !rich && data->hasHtml() && !data->html().isEmpty()) {
                rich = true;
                richMs += double(clock.nsecsElapsed()) / 1e6;
            }
        }
        stall = std::max(stall, meter.stop());
        delete preview;
        editorWorkPool().waitForDone();
    }
    const double n = double(state.iterations());
    state.counters["longest_stall_ms"] = stall;
    state.counters["plain_ms"] = plainMs / n;
    state.counters["rich_ms"] = richMs / n;
}

BENCHMARK(BM_PreviewCopyAll)
    ->ArgNames({"kb", "shape"})
    ->ArgsProduct({{1024}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

BENCHMARK(BM_OpenNote)
    ->ArgNames({"kb", "mode", "shape"})
    ->ArgsProduct({{1024, 20 * 1024}, {0, 1, 2, 3}, {0, 1}})
    ->ArgsProduct({{1024, 20 * 1024}, {0, 1, 2, 3}, {2}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

} // namespace
