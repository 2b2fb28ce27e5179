#include "markdown/parse.h"

#include "markdown/block_parser.h"
#include "markdown/footnotes.h"
#include "markdown/inline_pass.h"

namespace brevane {

std::vector<SourceLine> splitSourceLines(QStringView text)
{
    std::vector<SourceLine> lines;
    const qsizetype n = text.size();
    const QChar *data = text.data();
    qsizetype start = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = data[i];
        if (c != u'\n' && c != u'\r')
            continue;
        lines.emplace_back(text.sliced(start, i - start));
        if (c == u'\r' && i + 1 < n && data[i + 1] == u'\n')
            ++i;
        start = i + 1;
    }
    if (start < n)
        lines.emplace_back(text.sliced(start));
    return lines;
}

namespace {

// Index of the first lone surrogate in `text`, or -1.
qsizetype firstLoneSurrogate(QStringView text)
{
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (!c.isSurrogate())
            continue;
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

NodeList parseMarkdownLines(ParseDocument &document, QStringView text, bool blocksOnly)
{
    if (firstLoneSurrogate(text) < 0)
        return parseSourceLines(document, splitSourceLines(text), blocksOnly);
    const QString clean = sanitizeUtf16(text);
    return parseSourceLines(document, splitSourceLines(clean), blocksOnly);
}

NodeList parseSourceLines(ParseDocument &document, const std::vector<SourceLine> &lines, bool blocksOnly)
{
    // The patterns of the inline pass skip Qt's UTF-16 check, so lines from outside that
    // hold lone surrogates are cleaned first (the node texts are copies, the views may go).
    std::vector<QString> cleaned;
    std::vector<SourceLine> cleanLines;
    const std::vector<SourceLine> *input = &lines;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (firstLoneSurrogate(lines[i].content) < 0)
            continue;
        cleaned.reserve(lines.size());
        cleanLines.reserve(lines.size());
        for (const SourceLine &line : lines)
            cleaned.push_back(sanitizeUtf16(line.content));
        for (std::size_t j = 0; j < lines.size(); ++j)
            cleanLines.emplace_back(cleaned[j], lines[j].tabRemainder);
        input = &cleanLines;
        break;
    }
    BlockParser parser(*input, document);
    NodeList nodes = parser.parseLines(nullptr, false);
    if (!blocksOnly)
        runInlinePass(document, nodes);
    return finishFootnotes(document, std::move(nodes));
}

} // namespace brevane
