#include "markdown/parse.h"

#include "markdown/block_parser.h"
#include "markdown/footnotes.h"
#include "markdown/inline_pass.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

namespace brevane {

namespace {

// Word-at-a-time tests on four UTF-16 units packed in 64 bits.
constexpr std::uint64_t kLanes = 0x0001000100010001;

std::uint64_t loadUnits(const char16_t *p)
{
    std::uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

// A mask whose lowest set bit lies in the first unit below `bound` (at most 0x8000); zero when
// there is none. Units above the first one may be marked wrongly.
std::uint64_t unitsBelow(std::uint64_t w, std::uint64_t bound)
{
    return (w - kLanes * bound) & ~w & (kLanes * 0x8000);
}

// Whether one of the units is a surrogate (0xD800-0xDFFF).
bool hasSurrogate(std::uint64_t w)
{
    return unitsBelow((w & (kLanes * 0xF800)) ^ (kLanes * 0xD800), 1) != 0;
}

// Splits `text` at LF, CR and CRLF; true when the text holds a surrogate (paired or not).
bool splitInto(QStringView text, std::vector<SourceLine> &lines)
{
    const char16_t *data = text.utf16();
    const qsizetype n = text.size();
    qsizetype start = 0;
    bool surrogates = false;
    for (qsizetype i = 0; i < n;) {
        // Four units at a time up to the next control character (LF and CR are some).
        if (i + 4 <= n) {
            const std::uint64_t w = loadUnits(data + i);
            surrogates = surrogates || hasSurrogate(w);
            const std::uint64_t below = unitsBelow(w, u'\r' + 1);
            if (!below) {
                i += 4;
                continue;
            }
            if constexpr (std::endian::native == std::endian::little)
                i += std::countr_zero(below) / 16;
        }
        const char16_t c = data[i++];
        surrogates = surrogates || (c & 0xF800) == 0xD800;
        if (c != u'\n' && c != u'\r')
            continue;
        lines.emplace_back(text.sliced(start, i - 1 - start));
        if (c == u'\r' && i < n && data[i] == u'\n')
            ++i;
        start = i;
    }
    if (start < n)
        lines.emplace_back(text.sliced(start));
    return surrogates;
}

// The editor parses on every change; reusing the line buffer spares a large allocation and
// free per parse. The buffer of a very long text is not kept: it would stay with the thread.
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
        if (m_lines->capacity() > kKeptLines)
            std::vector<SourceLine>().swap(*m_lines);
        if (m_busy)
            *m_busy = false;
    }
    LineBuffer(const LineBuffer &) = delete;
    LineBuffer &operator=(const LineBuffer &) = delete;
    std::vector<SourceLine> &lines() { return *m_lines; }

private:
    static constexpr std::size_t kKeptLines = 64 * 1024;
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
        while (i + 4 <= n && !hasSurrogate(loadUnits(data + i)))
            i += 4;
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
    // Lone surrogates are looked for only in a text that has surrogates at all.
    if (splitInto(text, buffer.lines()) && firstLoneSurrogate(text) >= 0) {
        clean = sanitizeUtf16(text);
        text = clean;
        buffer.lines().clear();
        splitInto(text, buffer.lines());
    }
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
