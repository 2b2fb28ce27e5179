// A full re-render of the preview for large notes: the parse (block and inline passes) and
// the document build, measured apart and together; "build/parse" reports their ratio.
#include <benchmark/benchmark.h>

#include "editor/mark_syntax.h"
#include "editor/preview_renderer.h"
#include "editor/preview_window.h"
#include "editor/style_sheet.h"
#include "markdown/inline_pass.h"
#include "markdown/parse.h"

#include <QAbstractTextDocumentLayout>
#include <QElapsedTimer>
#include <QTextDocument>

#include <limits>
#include <malloc.h>
#include <sys/resource.h>

using namespace brevane;

// A note of about `units` UTF-16 units with every kind of element the preview draws.
QString previewNoteOfSize(qsizetype units)
{
    const QString section = QStringLiteral(
        "## 小节标题 Section\n"
        "\n"
        "一段文字 with **bold**, *italic*, ~~strike~~, `code`, ==mark== and a [link](https://example.com),\n"
        "long enough to wrap over more than one line of a normal preview pane. :smile:\n"
        "\n"
        "1. first item\n"
        "2. second item\n"
        "   - nested [ref][r]\n"
        "- [x] done task\n"
        "- [ ] open task\n"
        "\n"
        "> a quoted line\n"
        "\n"
        "| a | b |\n"
        "|---|---|\n"
        "| 1 | 2 |\n"
        "\n"
        "```cpp\n"
        "int main() { return 0; } // comment\n"
        "```\n"
        "\n"
        "---\n"
        "\n"
        "[r]: https://example.com/ref\n"
        "\n");
    QString text;
    text.reserve(units + section.size());
    while (text.size() < units)
        text += section;
    return text;
}

// A note of about `units` UTF-16 units that is one paragraph without a line break: sentences of
// mixed Chinese and Latin text with inline markup.
QString paragraphNoteOfSize(qsizetype units)
{
    const QString sentence = QStringLiteral(
        "这是一个很长的段落 with **bold words**, *italic text*, `code` and a [link](https://example.com); "
        "它一直写下去，没有空行也没有换行。 Another sentence follows here, and it goes on for a while. ");
    QString text;
    text.reserve(units + sentence.size());
    while (text.size() < units)
        text += sentence;
    return text;
}

namespace {

NodeList parseForPreview(const QString &text)
{
    ParseDocument document = initParseDocument(gfmExtensionSet(), {emojiShortcodeSyntax(), markSyntax()});
    return parseMarkdownLines(document, text);
}

void renderBenchmark(benchmark::State &state, qsizetype units)
{
    const QString text = previewNoteOfSize(units);
    PreviewRenderer renderer({}, layStyleSheet(defaultStyleSheet(), noteStyleSheet()));
    double parseMs = 0;
    double buildMs = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const NodeList nodes = parseForPreview(text);
        parseMs += double(timer.nsecsElapsed()) / 1e6;
        timer.restart();
        PreviewContent content = renderer.renderDocument(nodes);
        buildMs += double(timer.nsecsElapsed()) / 1e6;
        benchmark::DoNotOptimize(content.document.get());
    }
    const double n = double(state.iterations());
    state.counters["parse_ms"] = parseMs / n;
    state.counters["build_ms"] = buildMs / n;
    state.counters["build/parse"] = parseMs > 0 ? buildMs / parseMs : 0;
}

// The layout of the built document, which the view needs before it can restore the scroll.
void layoutBenchmark(benchmark::State &state, qsizetype units)
{
    const NodeList nodes = parseForPreview(previewNoteOfSize(units));
    PreviewRenderer renderer({}, layStyleSheet(defaultStyleSheet(), noteStyleSheet()));
    for (auto _ : state) {
        state.PauseTiming();
        PreviewContent content = renderer.renderDocument(nodes);
        state.ResumeTiming();
        content.document->setTextWidth(600);
        benchmark::DoNotOptimize(content.document->documentLayout()->documentSize());
    }
}

// Where a one-line edit falls in the note.
enum class EditAt { Start, Middle, End };

// The note with one of its paragraph lines changed near `at`.
QString editedNote(const QString &text, EditAt at)
{
    const QString line = QStringLiteral("long enough to wrap");
    qsizetype from = 0;
    if (at == EditAt::Middle)
        from = text.size() / 2;
    else if (at == EditAt::End)
        from = text.lastIndexOf(line);
    const qsizetype i = text.indexOf(line, from);
    QString edited = text;
    edited.insert(i, QStringLiteral("edited "));
    return edited;
}

double peakRssMb()
{
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

// The blocks of a window of about three screens of 800 px about block `at`.
std::pair<std::size_t, std::size_t> windowAbout(const PreviewWindow &window, std::size_t at)
{
    const double y = window.top(std::min(at, window.blockCount() - 1));
    return {window.blockAt(y - 800), window.blockAt(y + 1600) + 1};
}

std::shared_ptr<PreviewOutline> outlineOf(const PreviewRenderer &renderer, const QString &text,
                                          const PreviewOutline *previous = nullptr)
{
    return std::make_shared<PreviewOutline>(outlineParsedNote(renderer.styles(), parseForPreview(text), previous));
}

// The windowed preview's re-render: the parse and the outline (made on the worker), then on the
// UI thread the outline taken up (heights kept, the window brought to it through edits), the
// window's layout and its heights measured. The window stands about the edit.
void windowedRerenderBenchmark(benchmark::State &state, qsizetype units, EditAt at)
{
    const QString texts[2] = {previewNoteOfSize(units), editedNote(previewNoteOfSize(units), at)};
    PreviewRenderer renderer({}, layStyleSheet(defaultStyleSheet(), noteStyleSheet()));
    PreviewWindow window(renderer);
    window.setWidth(600);
    window.setOutline(outlineOf(renderer, texts[0]));
    const std::size_t n = window.blockCount();
    const auto [from, to] = windowAbout(window, at == EditAt::Start ? 0 : at == EditAt::Middle ? n / 2 : n - 1);
    window.render(from, to);
    window.measure();
    int next = 1;
    double parseMs = 0, uiMs = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        std::shared_ptr<PreviewOutline> outline = outlineOf(renderer, texts[next], window.outline().get());
        parseMs += double(timer.nsecsElapsed()) / 1e6;
        timer.restart();
        window.setOutline(std::move(outline));
        window.measure();
        uiMs += double(timer.nsecsElapsed()) / 1e6;
        next = 1 - next;
    }
    const double count = double(state.iterations());
    state.counters["worker_ms"] = parseMs / count;
    state.counters["ui_ms"] = uiMs / count;
    state.counters["window_blocks"] = double(window.range().second - window.range().first);
}

// One re-render after a one-line edit, as the preview does it after a pause in typing: the
// parse, the document (built afresh, or taken up from the first changed block) and its layout.
// The edit and its undoing alternate, so every pass renders a real change.
void rerenderBenchmark(benchmark::State &state, qsizetype units, EditAt at, bool incremental)
{
    const QString texts[2] = {previewNoteOfSize(units), editedNote(previewNoteOfSize(units), at)};
    PreviewRenderer renderer({}, layStyleSheet(defaultStyleSheet(), noteStyleSheet()));
    PreviewContent content = renderer.renderDocument(parseForPreview(texts[0]));
    content.document->setTextWidth(600);
    content.document->documentLayout()->documentSize();
    int next = 1;
    double parseMs = 0, writeMs = 0, layoutMs = 0;
    std::size_t written = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const NodeList nodes = parseForPreview(texts[next]);
        PreviewTree tree = renderer.prepare(nodes);
        parseMs += double(timer.nsecsElapsed()) / 1e6;
        timer.restart();
        std::optional<PreviewUpdate> update;
        if (incremental)
            update = renderer.updateDocument(content, tree);
        if (!update) {
            content = renderer.renderDocument(renderer.prepare(nodes));
            content.document->setTextWidth(600);
        } else {
            written += update->to - update->from;
        }
        writeMs += double(timer.nsecsElapsed()) / 1e6;
        timer.restart();
        benchmark::DoNotOptimize(content.document->documentLayout()->documentSize());
        layoutMs += double(timer.nsecsElapsed()) / 1e6;
        next = 1 - next;
    }
    const double n = double(state.iterations());
    state.counters["parse_ms"] = parseMs / n;
    state.counters["write_ms"] = writeMs / n;
    state.counters["layout_ms"] = layoutMs / n;
    state.counters["blocks_written"] = double(written) / n;
    state.counters["peak_rss_mb"] = peakRssMb();
}

// Bytes the heap holds for live allocations.
double liveHeapMb()
{
    const struct mallinfo2 info = mallinfo2();
    return double(info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
}

// What a shown preview keeps: the heap held by the rendered, laid-out document of a note once
// the parse and the render tree are gone, against the note's text size.
// With `windowed`, what the windowed preview keeps: the outline of the note and the document of
// a window of three screens in the middle of it.
void BM_PreviewMemory(benchmark::State &state)
{
    const QString text = previewNoteOfSize(state.range(0) * 1024);
    const bool windowed = state.range(1) != 0;
    PreviewRenderer renderer({}, layStyleSheet(defaultStyleSheet(), noteStyleSheet()));
    double heldMb = 0, peakMb = 0;
    for (auto _ : state) {
        const double before = liveHeapMb();
        PreviewContent content;
        PreviewWindow window(renderer);
        {
            const NodeList nodes = parseForPreview(text);
            const PreviewTree tree = renderer.prepare(nodes);
            peakMb = std::max(peakMb, liveHeapMb() - before);
            if (windowed)
                window.setOutline(std::make_shared<PreviewOutline>(outlinePreviewTree(tree)));
            else
                content = renderer.renderDocument(tree);
        }
        malloc_trim(0);
        if (windowed) {
            window.setWidth(600);
            const auto [from, to] = windowAbout(window, window.blockCount() / 2);
            window.render(from, to);
            const double estimated = window.top(to) - window.top(from);
            window.measure();
            state.counters["estimate/measured"] = estimated / (window.top(to) - window.top(from));
        } else {
            content.document->setTextWidth(600);
            content.document->documentLayout()->documentSize();
        }
        heldMb = liveHeapMb() - before;
    }
    const double textMb = double(text.size()) * 2 / (1024.0 * 1024.0);
    state.counters["text_mb"] = textMb;
    state.counters["held_mb"] = heldMb;
    state.counters["held/text"] = heldMb / textMb;
    state.counters["tree_peak_mb"] = peakMb;
}

BENCHMARK(BM_PreviewMemory)
    ->ArgNames({"kb", "windowed"})
    ->ArgsProduct({{1024}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

void BM_PreviewRender100KB(benchmark::State &state) { renderBenchmark(state, 100 * 1024); }
void BM_PreviewRender1MB(benchmark::State &state) { renderBenchmark(state, 1024 * 1024); }
void BM_PreviewLayout100KB(benchmark::State &state) { layoutBenchmark(state, 100 * 1024); }
void BM_PreviewLayout1MB(benchmark::State &state) { layoutBenchmark(state, 1024 * 1024); }

// A copy of the whole of a long note from its outline (select all, then copy): plain text and
// rich text, written off-screen in batches.
void BM_PreviewCopyAll1MB(benchmark::State &state)
{
    PreviewRenderer renderer({}, layStyleSheet(defaultStyleSheet(), noteStyleSheet()));
    const QString text = state.range(1) ? paragraphNoteOfSize(1024 * 1024) : previewNoteOfSize(1024 * 1024);
    const std::shared_ptr<PreviewOutline> outline = outlineOf(renderer, text);
    const PreviewSpot end{outline->blocks.size() - 1, std::numeric_limits<int>::max()};
    for (auto _ : state) {
        const PreviewCopy copy = copyPreviewRange(*outline, renderer, {}, end, state.range(0) != 0);
        benchmark::DoNotOptimize(copy.text.size() + copy.html.size());
    }
}
BENCHMARK(BM_PreviewCopyAll1MB)
    ->ArgNames({"html", "paragraph"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

void BM_PreviewRerender(benchmark::State &state)
{
    const qsizetype units = state.range(0) * 1024;
    const auto at = EditAt(state.range(1));
    if (state.range(2) == 2)
        windowedRerenderBenchmark(state, units, at);
    else
        rerenderBenchmark(state, units, at, state.range(2) != 0);
}

// Arguments: size in KB, edit at start (0) / middle (1) / end (2), full (0), incremental (1) or
// windowed (2).
BENCHMARK(BM_PreviewRerender)
    ->ArgNames({"kb", "at", "incremental"})
    ->ArgsProduct({{100, 1024}, {0, 1, 2}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(4);

BENCHMARK(BM_PreviewRender100KB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PreviewRender1MB)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PreviewLayout100KB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PreviewLayout1MB)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
