#include "markdown/parse.h"

#include "markdown/block_parser.h"
#include "markdown/footnotes.h"
#include "markdown/inline_pass.h"

#include <algorithm>

namespace brevane {

namespace {

void splitInto(QStringView text, std::vector<SourceLine> &lines)
{
    // Most lines are short, so a plain scan beats a library search call per line.
    const char16_t *data = text.utf16();
    const qsizetype n = text.size();
    qsizetype start = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = data[i];
        if (c > u'\r' || (c != u'\n' && c != u'\r'))
            continue;
        lines.emplace_back(text.sliced(start, i - start));
        if (c == u'\r' && i + 1 < n && data[i + 1] == u'\n')
            ++i;
        start = i + 1;
    }
    if (start < n)
        lines.emplace_back(text.sliced(start));
}

// The editor parses on every change; reusing the line buffer spares a large allocation and
// free per parse.
class LineBuffer {
public:
    LineBuffer()
    {
        thread_local std::vector<SourceLine> shared;
        thread_local bool busy = false;
        if (!busy) {
            busy = true;
            m_busy = &busy;
            m_lines = &shared;
        } else {
            m_lines = &m_own;
        }
        m_lines->clear();
    }
    ~LineBuffer()
    {
        m_lines->clear();
        if (m_busy)
            *m_busy = false;
    }
    LineBuffer(const LineBuffer &) = delete;
    LineBuffer &operator=(const LineBuffer &) = delete;
    std::vector<SourceLine> &lines() { return *m_lines; }

private:
    std::vector<SourceLine> m_own;
    std::vector<SourceLine> *m_lines;
    bool *m_busy = nullptr;
};

} // namespace

std::vector<SourceLine> splitSourceLines(QStringView text)
{
    std::vector<SourceLine> lines;
    splitInto(text, lines);
    return lines;
}

namespace {

// Index of the first lone surrogate in `text`, or -1.
qsizetype firstLoneSurrogate(QStringView text)
{
    const qsizetype n = text.size();
    const char16_t *data = text.utf16();
    for (qsizetype i = 0; i < n; ++i) {
        while (i + 16 <= n) {
            bool any = false;
            for (int k = 0; k < 16; ++k)
                any |= (data[i + k] & 0xF800) == 0xD800;
            if (any)
                break;
            i += 16;
        }
        if (i >= n)
            break;
        if ((data[i] & 0xF800) != 0xD800)
            continue;
        const QChar c = text[i];
        if (c.isHighSurrogate() && i + 1 < n && text[i + 1].isLowSurrogate()) {
            ++i;
            continue;
        }
        return i;
    }
    return -1;
}

} // namespace

QString sanitizeUtf16(QStringView text)
{
    qsizetype i = firstLoneSurrogate(text);
    QString out = text.toString();
    while (i >= 0) {
        out[i] = QChar(0xFFFD);
        const qsizetype next = firstLoneSurrogate(QStringView(out).sliced(i + 1));
        i = next < 0 ? -1 : i + 1 + next;
    }
    return out;
}

namespace {

NodeList parseValidLines(ParseDocument &document, const std::vector<SourceLine> &lines, bool blocksOnly)
{
    BlockParser parser(lines, document);
    NodeList nodes = parser.parseLines(nullptr, false);
    if (!blocksOnly)
        runInlinePass(document, nodes);
    return finishFootnotes(document, std::move(nodes));
}

} // namespace

NodeList parseMarkdownLines(ParseDocument &document, QStringView text, bool blocksOnly)
{
    LineBuffer buffer;
    QString clean;
    if (firstLoneSurrogate(text) >= 0) {
        clean = sanitizeUtf16(text);
        text = clean;
    }
    splitInto(text, buffer.lines());
    return parseValidLines(document, buffer.lines(), blocksOnly);
}

NodeList parseSourceLines(ParseDocument &document, const std::vector<SourceLine> &lines, bool blocksOnly)
{
    // The patterns of the inline pass skip Qt's UTF-16 check, so lines from outside that
    // hold lone surrogates are cleaned first (the node texts are copies, the views may go).
    const bool valid = std::all_of(lines.begin(), lines.end(),
                                   [](const SourceLine &line) { return firstLoneSurrogate(line.content) < 0; });
    if (valid)
        return parseValidLines(document, lines, blocksOnly);
    std::vector<QString> cleaned;
    std::vector<SourceLine> cleanLines;
    cleaned.reserve(lines.size());
    cleanLines.reserve(lines.size());
    for (const SourceLine &line : lines) {
        cleaned.push_back(sanitizeUtf16(line.content));
        cleanLines.emplace_back(cleaned.back(), line.tabRemainder);
    }
    return parseValidLines(document, cleanLines, blocksOnly);
}

} // namespace brevane
