// Block pass and full parse beside md4c (GitHub dialect, parse events only) and cmark-gfm
// (parse to its tree, core syntax) on the same texts: a generated 1 MB note mixing every block
// kind, and pathological inputs at sizes n and 2n to show linear growth.
#include "markdown/parse.h"

#include <QByteArray>
#include <QString>

#include <benchmark/benchmark.h>
#include <cmark-gfm.h>
#include <md4c.h>

#include <functional>
#include <map>

namespace {

using namespace brevane;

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
    for (int round = 0; out.size() < targetSize; ++round) {
        const QString suffix = QString::number(round);
        for (const char *s : sections) {
            QString section = QString::fromUtf8(s);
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
    if (kind == "nested_quotes")
        return QStringLiteral("> ").repeated(n) + u'a';
    if (kind == "nested_lists")
        return QStringLiteral("- ").repeated(n) + u'x' + QString(n, u'\n');
    if (kind == "quote_lines")
        return QStringLiteral("> > > > > a\n").repeated(n);
    if (kind == "list_lines")
        return QStringLiteral("- a\n  - b\n    - c\n").repeated(n);
    if (kind == "definitions") {
        QString s;
        for (int i = 0; i < n; ++i)
            s += QStringLiteral("[l%1]: /u%1\n").arg(i);
        return s;
    }
    if (kind == "blank_runs")
        return QStringLiteral("    a") + QString(n, u'\n') + QStringLiteral("    b\n");
    if (kind == "delimiter_rows")
        return (QStringLiteral("| --- ").repeated(20) + QStringLiteral(" oops\n")).repeated(n / 20 + 1);
    if (kind == "hash_runs")
        return u'#' + QString(n, u' ') + u'x' + u'\n';
    if (kind == "table_rows")
        return QStringLiteral("a|b\n-|-\n") + QStringLiteral("c|d\n").repeated(n);
    if (kind == "emphasis_runs")
        return QStringLiteral("*a **a ").repeated(n) + QStringLiteral(" a** a*").repeated(n);
    if (kind == "footnote_copies")
        return QStringLiteral("[^a]: x\n\n").repeated(n / 10) + QStringLiteral("r[^a] ").repeated(n / 10);
    if (kind == "brackets")
        return QString(n, u'[') + u'a' + QString(n, u']');
    // Inline-pass stress: long words and blobs, unclosed destinations, bracket and paren look-backs.
    if (kind == "long_word")
        return QString(n, u'a') + u'\n';
    if (kind == "base64_blob") {
        QString s;
        s.reserve(n);
        for (int i = 0; i < n; ++i)
            s += QChar(u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"[i % 64]);
        return s + u'\n';
    }
    if (kind == "angle_destinations")
        return QStringLiteral("[a](<b").repeated(n / 6);
    if (kind == "bare_destinations")
        return QStringLiteral("[a](b").repeated(n / 5);
    if (kind == "open_paren_links")
        return QStringLiteral("[ (](").repeated(n / 5);
    if (kind == "empty_images")
        return QStringLiteral("![[]()").repeated(n / 6);
    if (kind == "nested_parens")
        return QStringLiteral("[a](b(").repeated(n / 6) + QStringLiteral(" )(").repeated(n / 6);
    return QString();
}

const QString &document1MB()
{
    static const QString doc = mixedDocument(1 << 20);
    return doc;
}

void runOurs(benchmark::State &state, const QString &text, bool blocksOnly)
{
    for (auto _ : state) {
        ParseDocument doc = initParseDocument(gfmExtensionSet());
        NodeList nodes = parseMarkdownLines(doc, text, blocksOnly);
        benchmark::DoNotOptimize(nodes.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * text.toUtf8().size());
}

int mdEnter(MD_BLOCKTYPE, void *, void *) { return 0; }
int mdSpan(MD_SPANTYPE, void *, void *) { return 0; }
int mdText(MD_TEXTTYPE, const MD_CHAR *, MD_SIZE, void *) { return 0; }

void runMd4c(benchmark::State &state, const QByteArray &utf8)
{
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

void runCmark(benchmark::State &state, const QByteArray &utf8)
{
    for (auto _ : state) {
        cmark_node *root = cmark_parse_document(utf8.constData(), std::size_t(utf8.size()), CMARK_OPT_DEFAULT);
        benchmark::DoNotOptimize(root);
        cmark_node_free(root);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * utf8.size());
}

void BM_Mixed_BlockPass(benchmark::State &state) { runOurs(state, document1MB(), true); }
void BM_Mixed_FullParse(benchmark::State &state) { runOurs(state, document1MB(), false); }
void BM_Mixed_Md4c(benchmark::State &state) { runMd4c(state, document1MB().toUtf8()); }
void BM_Mixed_CmarkGfm(benchmark::State &state) { runCmark(state, document1MB().toUtf8()); }

BENCHMARK(BM_Mixed_BlockPass)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Mixed_FullParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Mixed_Md4c)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Mixed_CmarkGfm)->Unit(benchmark::kMillisecond);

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

const int kRegistered = (registerPathological(), 0);

} // namespace
