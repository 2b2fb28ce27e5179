// One keystroke in the middle of a large note, as the source pane handles it: the document
// edit, the blocks-only reparse (immediate below the deferral size, after a pause above it)
// and the restyling of the changed lines.
#include <benchmark/benchmark.h>

#include "editor/highlight_controller.h"
#include "ui/kit/theme.h"

#include <QApplication>
#include <QTextCursor>
#include <QPlainTextEdit>

#include <memory>

using namespace brevane;

namespace {

// A note of about `bytes` UTF-16 units mixing the block kinds a note holds.
QString noteOfSize(qsizetype bytes)
{
    const QString section = QStringLiteral(
        "## Section heading\n"
        "\n"
        "A paragraph with **bold**, *italic*, `code` and a [link](https://example.com) in it, long enough\n"
        "to wrap over more than one line in the editor pane of a normal window.\n"
        "\n"
        "- first item\n"
        "- second item with ~~strike~~\n"
        "- [ ] a task\n"
        "\n"
        "> a quoted line\n"
        "\n"
        "```cpp\n"
        "int main() { return 0; }\n"
        "```\n"
        "\n");
    QString text;
    text.reserve(bytes + section.size());
    while (text.size() < bytes)
        text += section;
    return text;
}

// One pasted paragraph line of about `bytes` units, full of inline markup.
QString lineOfSize(qsizetype bytes)
{
    const QString piece = QStringLiteral("words with **bold** and `code` and [a](b) ");
    QString text;
    text.reserve(bytes + piece.size());
    while (text.size() < bytes)
        text += piece;
    return text;
}

struct Pane {
    explicit Pane(const QString &text)
    {
        edit = std::make_unique<QPlainTextEdit>();
        edit->resize(600, 800);
        // Shown, as the pane is: it wraps its lines at its width.
        edit->show();
        controller = std::make_unique<MarkdownHighlightController>(edit.get(), text);
        // A large text is loaded between events.
        do
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        while (controller->isLoading());
        // The middle of a paragraph line near the middle of the text.
        middle = int(text.indexOf(QStringLiteral(" and "), text.size() / 2));
    }
    ~Pane() { controller.reset(); }

    std::unique_ptr<QPlainTextEdit> edit;
    std::unique_ptr<MarkdownHighlightController> controller;
    int middle = 0;
};

// Alternately types and deletes one character; each iteration is one keystroke.
void keystroke(benchmark::State &state, const QString &text, bool includeDeferredParse, int at = -1)
{
    Pane pane(text);
    if (at >= 0)
        pane.middle = at;
    QTextCursor cursor(pane.edit->document());
    bool insert = true;
    for (auto _ : state) {
        cursor.setPosition(pane.middle);
        if (insert) {
            cursor.insertText(QStringLiteral("x"));
        } else {
            cursor.setPosition(pane.middle + 1, QTextCursor::KeepAnchor);
            cursor.removeSelectedText();
        }
        insert = !insert;
        if (includeDeferredParse)
            pane.controller->flushPendingParse();
        QCoreApplication::processEvents();
    }
    state.counters["parses"] = pane.controller->parseCount();
    state.SetLabel(QStringLiteral("%1 KB").arg(text.size() / 1024).toStdString());
}

void BM_Keystroke100KB(benchmark::State &state) { keystroke(state, noteOfSize(100 * 1024), false); }
void BM_Keystroke1MB(benchmark::State &state) { keystroke(state, noteOfSize(1024 * 1024), false); }
// The 1 MB keystroke followed by the reparse that its pause would run.
void BM_Keystroke1MBWithReparse(benchmark::State &state) { keystroke(state, noteOfSize(1024 * 1024), true); }
// A keystroke in the first line of a 20 MB note.
void BM_Keystroke20MBFirstLine(benchmark::State &state) { keystroke(state, noteOfSize(20 * 1024 * 1024), false, 3); }
// A keystroke inside one pasted 100 KB line: the whole line is restyled.
void BM_Keystroke100KBLine(benchmark::State &state) { keystroke(state, lineOfSize(100 * 1024), false); }

// The inline rules alone over one 100 KB line.
void BM_StyleRuns100KBLine(benchmark::State &state)
{
    const QString line = lineOfSize(100 * 1024);
    const HighlightRuleSet rules = HighlightRuleSet::markdownRules();
    std::size_t runs = 0;
    for (auto _ : state)
        runs = styleLineRuns(rules, line).size();
    state.counters["runs"] = double(runs);
}

BENCHMARK(BM_StyleRuns100KBLine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Keystroke100KB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Keystroke1MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Keystroke1MBWithReparse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Keystroke100KBLine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Keystroke20MBFirstLine)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    initUiScale();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
