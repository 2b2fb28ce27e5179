// Block pass and full parse beside md4c (GitHub dialect, parse events only) and cmark-gfm
// (parse to its tree, core syntax alone and with the table, strikethrough, autolink and tasklist
// extensions) on the same texts: generated 1 MB notes, pathological inputs at sizes n and 2n to show
// linear growth, and link reference definitions at n, 2n, 4n and 8n. The "...Over..." runs take
// ours and cmark-gfm's in turns and report the ratio of the times.
#include "markdown/parse.h"

#include <QByteArray>
#include <QString>

#include <benchmark/benchmark.h>
#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>
#include <md4c.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace brevane;

// Joins the sections in a fixed order, round after round, so that one text holds headings, lists,
// quotes, code, tables, raw HTML and definitions. `targetSize` counts UTF-16 units; the UTF-8 copy
// given to the C parsers has more bytes, since the Chinese text takes three bytes a character.
QString mixedDocument(qsizetype targetSize)
{
    static const char *const sections[] = {
        "# 标题 Heading one\n\n"
        "Paragraph with *emphasis*, **strong** text, `code`, a [link](https://example.com/a_(b)) and\n"
        "a second line that continues it with ~~struck~~ words and https://www.example.org/path.\n\n",
        "Setext heading\n==============\n\n"
        "中文段落，包含一些**重点**内容和[引用链接][ref]，以及脚注[^note]。继续写一些文字来填充这一行。\n\n",
        "- item one\n- item two with `code`\n  - nested item\n  - another nested item\n- [ ] open task\n"
        "- [x] done task\n\n",
        "1. first\n2. second\n3. third\n\n"
        "> A quoted paragraph that spans\n> two lines and continues lazily\nhere.\n>\n> > nested quote\n\n",
        "```cpp\nint main() {\n    return 0;\n}\n```\n\n    indented code line\n    another line\n\n",
        "| Column A | Column B | Column C |\n|:---------|:--------:|---------:|\n| a1 | b1 | c1 |\n"
        "| a2 | b2 | c2 |\n| a3 \\| x | b3 | c3 |\n\n",
        "<div class=\"note\">\nraw html block\n</div>\n\n<!-- a comment\nover lines -->\n\n",
        "[ref]: https://example.com/reference \"Title\"\n[w]: https://en.wikipedia.org/wiki/Foo_(bar)_baz\n\n"
        "[^note]: The footnote text.\n\n    Indented continuation.\n\n***\n\n",
        "Plain words in a longer paragraph to stand for ordinary prose in a note. It has several\n"
        "sentences, some punctuation; and line breaks  \nwith a hard break, plus an autolink <https://a.b/c>.\n\n",
    };
    // Reference and footnote labels are numbered per round, as in a real collection of notes.
    QString out;
    out.reserve(targetSize + 1024);
    // The size is tested only between rounds, so the text always ends with a whole round and runs
    // past `targetSize` by less than one round.
    for (int round = 0; out.size() < targetSize; ++round) {
        const QString suffix = QString::number(round);
        for (const char *s : sections) {
            QString section = QString::fromUtf8(s);
            // The use and its definition stand in different sections but get the same number, so
            // they still match: in round 12 both `[引用链接][ref]` and `[ref]:` carry `[ref12]`. With
            // a constant label each later definition would be a duplicate, and the parsers' tables
            // of labels would stay tiny. `[w]` is not renamed and does repeat in every round.
            section.replace(QStringLiteral("[ref]"), QStringLiteral("[ref") + suffix + u']');
            section.replace(QStringLiteral("[^note]"), QStringLiteral("[^note") + suffix + u']');
            out += section;
        }
    }
    return out;
}

// Pathological inputs for n units.
QString pathological(const std::string &kind, int n)
{
    // One line with n quote markers, "> > > a" for n = 3: the depth grows with n, not the number
    // of lines.
    if (kind == "nested_quotes")
        return QStringLiteral("> ").repeated(n) + u'a';
    // Opens n lists on one line and follows them with newlines, "- - x" and two newlines for n =
    // 2. A parser that visits every open list on every blank line does n * n steps here.
    if (kind == "nested_lists")
        return QStringLiteral("- ").repeated(n) + u'x' + QString(n, u'\n');
    // The depth stays at five while the lines grow, so this measures the matching of open
    // containers line by line.
    if (kind == "quote_lines")
        return QStringLiteral("> > > > > a\n").repeated(n);
    if (kind == "list_lines")
        return QStringLiteral("- a\n  - b\n    - c\n").repeated(n);
    // Each label is distinct, so the table of definitions grows to n entries. The single `arg`
    // fills both `%1` places: i = 7 gives "[l7]: /u7".
    if (kind == "definitions") {
        QString s;
        for (int i = 0; i < n; ++i)
            s += QStringLiteral("[l%1]: /u%1\n").arg(i);
        return s;
    }
    // Blank lines belong to an indented code block only if more indented code follows, so the
    // parser cannot settle the n - 1 blank lines before it reaches "b".
    if (kind == "blank_runs")
        return QStringLiteral("    a") + QString(n, u'\n') + QStringLiteral("    b\n");
    // Each row reads as a table delimiter row until "oops" in its last cell, so the attempt fails
    // only at the end of the line. Rows have 20 cells; n = 20000 gives 1001 rows, and the + 1
    // keeps at least one row for a small n.
    if (kind == "delimiter_rows")
        return (QStringLiteral("| --- ").repeated(20) + QStringLiteral(" oops\n")).repeated(n / 20 + 1);
    if (kind == "hash_runs")
        return u'#' + QString(n, u' ') + u'x' + u'\n';
    if (kind == "table_rows")
        return QStringLiteral("a|b\n-|-\n") + QStringLiteral("c|d\n").repeated(n);
    // All openers come before all closers, "*a **a  a** a*" for n = 1, so 2n delimiter runs are
    // pending when the first closer is met.
    if (kind == "emphasis_runs")
        return QStringLiteral("*a **a ").repeated(n) + QStringLiteral(" a** a*").repeated(n);
    // n / 10 definitions share one label and n / 10 references use it. For n = 20000 that is 2000
    // of each, so a scan of all the definitions for each reference would take 4 million steps.
    if (kind == "footnote_copies")
        return QStringLiteral("[^a]: x\n\n").repeated(n / 10) + QStringLiteral("r[^a] ").repeated(n / 10);
    if (kind == "brackets")
        return QString(n, u'[') + u'a' + QString(n, u']');
    // Inline-pass stress: long words and blobs, unclosed destinations, bracket and paren look-backs.
    if (kind == "long_word")
        return QString(n, u'a') + u'\n';
    // One unbroken word that runs through the 64 characters in turn, with letters, digits, "+" and
    // "/" but no space at which a scan could stop.
    if (kind == "base64_blob") {
        QString s;
        s.reserve(n);
        for (int i = 0; i < n; ++i)
            s += QChar(u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"[i % 64]);
        return s + u'\n';
    }
    // The repeated piece is 6 units long, so n / 6 copies keep the text near n units (19998 for n
    // = 20000). No "<" is ever closed, and a search for ">" that starts again at each link would
    // reach the end of the text every time.
    if (kind == "angle_destinations")
        return QStringLiteral("[a](<b").repeated(n / 6);
    if (kind == "bare_destinations")
        return QStringLiteral("[a](b").repeated(n / 5);
    if (kind == "open_paren_links")
        return QStringLiteral("[ (](").repeated(n / 5);
    // The inner "[]()" is a complete link while its "![" stays open, so the unclosed image openers
    // pile up to n / 6.
    if (kind == "empty_images")
        return QStringLiteral("![[]()").repeated(n / 6);
    // The two parts come to 6 and 3 units a copy, so this text is about 1.5n units long; growth is
    // still linear in n.
    if (kind == "nested_parens")
        return QStringLiteral("[a](b(").repeated(n / 6) + QStringLiteral(" )(").repeated(n / 6);
    // A kind without a branch above gives an empty text, and its benchmarks would time nothing
    // without an error. Each name in `kPathological` therefore needs a branch here.
    return QString();
}

// A 1 MB note made by repeating one kind of block.
QString repeatedDocument(const char *block, qsizetype targetSize)
{
    // `block` is UTF-8 and must not be empty, or the loop below never ends. The reserve covers the
    // last copy too, since the text passes `targetSize` by less than one unit.
    const QString unit = QString::fromUtf8(block);
    QString out;
    out.reserve(targetSize + unit.size());
    while (out.size() < targetSize)
        out += unit;
    return out;
}

// The 1 MB documents every parser reads: a mix of every block kind, and notes of one kind each.
const std::vector<std::pair<std::string, QString>> &documents1MB()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. Being local to the function, it is ready even when called while the globals are still
    // being initialised.
    static const std::vector<std::pair<std::string, QString>> docs = {
        {"Mixed", mixedDocument(1 << 20)},
        {"Prose", repeatedDocument("A paragraph of ordinary prose in a note, with a few *marked* words, a `span`\n"
                                   "and a [link](https://example.com/page) on its second line; it ends here.\n\n",
                                   1 << 20)},
        {"Chinese", repeatedDocument("今天整理了一下项目的笔记，记录**重要**的决定和待办事项。明天继续完善文档，"
                                     "并检查所有的链接是否有效。\n\n",
                                     1 << 20)},
        {"Lists", repeatedDocument("- item with `code` and *emphasis*\n  - nested item\n- [ ] open task\n"
                                   "- [x] done task\n1. first\n2. second\n\n",
                                   1 << 20)},
        {"Tables", repeatedDocument("| Name | Value | Note |\n|:-----|:-----:|-----:|\n| a | **1** | x |\n"
                                    "| b | `2` | ~~y~~ |\n| c | 3 | z |\n\n",
                                    1 << 20)},
        {"Code", repeatedDocument("```cpp\nint main() {\n    return 0; // *not* emphasis\n}\n```\n\n"
                                  "    indented code\n\n",
                                  1 << 20)},
    };
    return docs;
}

// Sets up a fresh document for each pass, so no definitions carry over from the pass before. Setup
// and the destruction of the nodes fall within the timed work, as the freeing of the tree does in
// `cmarkOnce`.
void parseOnce(const QString &text, bool blocksOnly)
{
    ParseDocument doc = initParseDocument(gfmExtensionSet());
    NodeList nodes = parseMarkdownLines(doc, text, blocksOnly);
    benchmark::DoNotOptimize(nodes.data());
}

void runOurs(benchmark::State &state, const QString &text, bool blocksOnly)
{
    for (auto _ : state)
        parseOnce(text, blocksOnly);
    // Counts UTF-8 bytes although our parser reads UTF-16, so that the bytes per second compare
    // directly with the other parsers'. The conversion runs after the loop and is not timed.
    state.SetBytesProcessed(int64_t(state.iterations()) * text.toUtf8().size());
}

// md4c stops parsing when a callback returns non-zero, so these return 0 to let it read the whole
// text.
int mdEnter(MD_BLOCKTYPE, void *, void *) { return 0; }
int mdSpan(MD_SPANTYPE, void *, void *) { return 0; }
int mdText(MD_TEXTTYPE, const MD_CHAR *, MD_SIZE, void *) { return 0; }

void runMd4c(benchmark::State &state, const QByteArray &utf8)
{
    // The zeroed struct matters: md4c expects `abi_version` 0 and takes a null `debug_log` as
    // none.
    MD_PARSER parser{};
    parser.flags = MD_DIALECT_GITHUB;
    parser.enter_block = mdEnter;
    parser.leave_block = mdEnter;
    parser.enter_span = mdSpan;
    parser.leave_span = mdSpan;
    parser.text = mdText;
    for (auto _ : state)
        benchmark::DoNotOptimize(md_parse(utf8.constData(), MD_SIZE(utf8.size()), &parser, nullptr));
    state.SetBytesProcessed(int64_t(state.iterations()) * utf8.size());
}

void cmarkOnce(const QByteArray &utf8)
{
    cmark_node *root = cmark_parse_document(utf8.constData(), std::size_t(utf8.size()), CMARK_OPT_DEFAULT);
    benchmark::DoNotOptimize(root);
    cmark_node_free(root);
}

// cmark-gfm with the GitHub extensions our parser also reads.
void cmarkExtensionsOnce(const QByteArray &utf8)
{
    // Must come before the lookups below, which find an extension only once it is registered.
    // Repeated calls do not register again.
    cmark_gfm_core_extensions_ensure_registered();
    cmark_parser *parser = cmark_parser_new(CMARK_OPT_DEFAULT);
    // Extensions have to be attached before the first text is fed, because they take part in the
    // block parsing.
    for (const char *name : {"table", "strikethrough", "autolink", "tasklist"})
        cmark_parser_attach_syntax_extension(parser, cmark_find_syntax_extension(name));
    cmark_parser_feed(parser, utf8.constData(), std::size_t(utf8.size()));
    // The finished tree belongs to the caller and is not released with the parser, hence the two
    // frees below.
    cmark_node *root = cmark_parser_finish(parser);
    benchmark::DoNotOptimize(root);
    cmark_node_free(root);
    cmark_parser_free(parser);
}

void runCmark(benchmark::State &state, const QByteArray &utf8)
{
    for (auto _ : state)
        cmarkOnce(utf8);
    state.SetBytesProcessed(int64_t(state.iterations()) * utf8.size());
}

void runCmarkGfmExtensions(benchmark::State &state, const QByteArray &utf8)
{
    for (auto _ : state)
        cmarkExtensionsOnce(utf8);
    state.SetBytesProcessed(int64_t(state.iterations()) * utf8.size());
}

// Our parse and cmark-gfm's taken in turns within each iteration, so that the shared machine's
// changing load falls on both alike; the counter "ratio" is our time over theirs.
void runInTurns(benchmark::State &state, const QString &text, bool blocksOnly, const QByteArray &utf8,
                void (*theirs)(const QByteArray &))
{
    using Clock = std::chrono::steady_clock;
    Clock::duration ourTime{}, theirTime{};
    // `middle` ends our share and starts theirs, so no time falls between the two. The totals are
    // divided once at the end: turns of 3 and 4 ms, then 5 and 6 ms, give 8 / 10 = 0.8. The time
    // the framework itself reports for such a run covers both parsers.
    for (auto _ : state) {
        const auto start = Clock::now();
        parseOnce(text, blocksOnly);
        const auto middle = Clock::now();
        theirs(utf8);
        ourTime += middle - start;
        theirTime += Clock::now() - middle;
    }
    // The floor of one tick avoids a division by zero if the clock did not advance during their
    // turns.
    state.counters["ratio"] = double(ourTime.count()) / double(std::max<Clock::rep>(theirTime.count(), 1));
}

void registerDocuments()
{
    for (const auto &[name, text] : documents1MB()) {
        // A named copy, since lambdas cannot capture a structured binding before C++20. The
        // closures hold it by value because they run after this function has returned; QString
        // shares its data, so the copies cost little.
        const QString doc = text;
        const QByteArray utf8 = doc.toUtf8();
        benchmark::RegisterBenchmark(("Doc_" + name + "/BlockPass").c_str(),
                                     [doc](benchmark::State &s) { runOurs(s, doc, true); })
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("Doc_" + name + "/FullParse").c_str(),
                                     [doc](benchmark::State &s) { runOurs(s, doc, false); })
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("Doc_" + name + "/Md4c").c_str(),
                                     [utf8](benchmark::State &s) { runMd4c(s, utf8); })
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("Doc_" + name + "/CmarkGfm").c_str(),
                                     [utf8](benchmark::State &s) { runCmark(s, utf8); })
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("Doc_" + name + "/CmarkGfmExtensions").c_str(),
                                     [utf8](benchmark::State &s) { runCmarkGfmExtensions(s, utf8); })
            ->Unit(benchmark::kMillisecond);
        // Sets our block pass alone against their whole parse, inline content included, so this
        // ratio does not compare equal work.
        benchmark::RegisterBenchmark(("Doc_" + name + "/BlockPassOverCmarkGfm").c_str(),
                                     [doc, utf8](benchmark::State &s) { runInTurns(s, doc, true, utf8, cmarkOnce); })
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("Doc_" + name + "/FullParseOverCmarkGfm").c_str(),
                                     [doc, utf8](benchmark::State &s) { runInTurns(s, doc, false, utf8, cmarkOnce); })
            ->Unit(benchmark::kMillisecond);
        // The closest match of the ratios, as both sides read the GitHub extensions.
        benchmark::RegisterBenchmark(("Doc_" + name + "/FullParseOverCmarkGfmExtensions").c_str(),
                                     [doc, utf8](benchmark::State &s) {
                                         runInTurns(s, doc, false, utf8, cmarkExtensionsOnce);
                                     })
            ->Unit(benchmark::kMillisecond);
    }
}

// Distinct link reference definitions at n, 2n, 4n and 8n: the growth must stay linear.
void registerDefinitionScaling()
{
    // With linear growth the time doubles at each step and the bytes per second stay nearly flat;
    // a falling rate shows that lookups or inserts slow down as the table fills.
    for (const int n : {5000, 10000, 20000, 40000}) {
        const QString text = pathological("definitions", n);
        const QByteArray utf8 = text.toUtf8();
        benchmark::RegisterBenchmark(("Definitions/FullParse/" + std::to_string(n)).c_str(),
                                     [text](benchmark::State &s) { runOurs(s, text, false); })
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("Definitions/CmarkGfm/" + std::to_string(n)).c_str(),
                                     [utf8](benchmark::State &s) { runCmark(s, utf8); })
            ->Unit(benchmark::kMillisecond);
    }
}

const char *const kPathological[] = {
    "nested_quotes", "nested_lists", "quote_lines", "list_lines", "definitions", "blank_runs",
    "delimiter_rows", "hash_runs", "table_rows", "emphasis_runs", "brackets", "footnote_copies",
    "long_word", "base64_blob", "angle_destinations", "bare_destinations", "open_paren_links",
    "empty_images", "nested_parens",
};

void registerPathological()
{
    for (const char *kind : kPathological) {
        const std::string k = kind;
        // cmark-gfm needs quadratic time on nested list markers, so that input stays smaller.
        const int base = k == "nested_lists" ? 5000 : 20000;
        // From n to 2n a linear parser takes about twice the time and a quadratic one about four
        // times. The size is part of the benchmark's name, so the pair can be compared in the
        // output.
        for (const int n : {base, 2 * base}) {
            const QString text = pathological(k, n);
            const QByteArray utf8 = text.toUtf8();
            benchmark::RegisterBenchmark(("Path_" + k + "/BlockPass/" + std::to_string(n)).c_str(),
                                         [text](benchmark::State &s) { runOurs(s, text, true); })
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark(("Path_" + k + "/FullParse/" + std::to_string(n)).c_str(),
                                         [text](benchmark::State &s) { runOurs(s, text, false); })
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark(("Path_" + k + "/CmarkGfm/" + std::to_string(n)).c_str(),
                                         [utf8](benchmark::State &s) { runCmark(s, utf8); })
                ->Unit(benchmark::kMillisecond);
        }
    }
}

// The initialiser registers everything before `main` runs, in time for the framework to list and
// filter the benchmarks. All texts are therefore built at start-up, even if a filter selects one
// benchmark, but no parser runs yet. The comma operator calls the three in order, and the 0 only
// gives the constant a value.
const int kRegistered = (registerDocuments(), registerDefinitionScaling(), registerPathological(), 0);

} // namespace
