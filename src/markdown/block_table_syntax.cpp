#include "markdown/block_table_syntax.h"

#include "markdown/block_parser.h"
#include "markdown/block_patterns.h"
#include "markdown/text_utils.h"

#include <algorithm>

namespace brevane {

namespace {

using Kind = BlockSyntax::Kind;

enum class Align { None, Left, Center, Right };

std::vector<Align> columnAlignments(QStringView row)
{
    std::vector<Align> columns;
    columns.reserve(std::size_t(std::count(row.begin(), row.end(), u'|')) + 1);
    Align align = Align::None;
    bool hasContent = false;
    bool seenOther = false;
    for (QChar c : row) {
        if (c == u' ' || c == u'\t')
            continue;
        if (c == u'|' && !seenOther)
            continue;
        if (c == u':') {
            if (hasContent)
                align = align == Align::Left ? Align::Center : Align::Right;
            else
                align = Align::Left;
            hasContent = true;
            seenOther = true;
        } else if (c == u'|') {
            columns.push_back(align);
            align = Align::None;
            hasContent = false;
        } else {
            hasContent = true;
            seenOther = true;
        }
    }
    if (hasContent)
        columns.push_back(align);
    return columns;
}

QString alignName(Align a)
{
    switch (a) {
    case Align::Left: return QStringLiteral("left");
    case Align::Center: return QStringLiteral("center");
    case Align::Right: return QStringLiteral("right");
    case Align::None: break;
    }
    return QString();
}

// A cell of a table row: [start, end) of the row, trailing white space included.
struct CellSpan {
    qsizetype start = 0;
    qsizetype end = 0;
    bool escapedPipe = false; // whether the cell holds "\\|"
};

// Calls `take(CellSpan)` for each cell of `row`, left to right.
template <typename Take>
void forEachCell(QStringView row, Take take)
{
    const qsizetype n = row.size();
    qsizetype i = 0;
    auto skipBlank = [&] {
        while (i < n && (row[i] == u' ' || row[i] == u'\t'))
            ++i;
    };
    skipBlank();
    if (i < n && row[i] == u'|') {
        ++i;
        skipBlank();
    }
    CellSpan cell{i, n, false};
    while (i < n) {
        const QChar c = row[i];
        if (c == u'\\') {
            if (i + 1 >= n)
                break;
            cell.escapedPipe = cell.escapedPipe || row[i + 1] == u'|';
            i += 2;
            continue;
        }
        if (c == u'|') {
            cell.end = i;
            take(cell);
            ++i;
            skipBlank();
            if (i >= n)
                return;
            cell = CellSpan{i, n, false};
            continue;
        }
        ++i;
    }
    cell.end = n;
    take(cell);
}

qsizetype cellCount(QStringView row)
{
    qsizetype count = 0;
    forEachCell(row, [&count](const CellSpan &) { ++count; });
    return count;
}

// The cell's text without its trailing white space, each escaped pipe turned into a pipe.
QString cellText(TextArena &texts, QStringView row, const CellSpan &cell)
{
    const QStringView text = trimmedEnd(row.sliced(cell.start, cell.end - cell.start));
    if (!cell.escapedPipe)
        return texts.copy(text);
    QChar *out = texts.begin(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'\\' && i + 1 < text.size()) {
            if (text[i + 1] != u'|')
                *out++ = u'\\';
            *out++ = text[++i];
        } else {
            *out++ = text[i];
        }
    }
    return texts.take(out);
}

// A row of at most `aligns.size()` cells, padded with empty cells to `aligns.size()` when `pad`
// is set; the number of cells the row has in the source goes to `given`.
std::unique_ptr<ElementNode> tableRow(TextArena &texts, QStringView row, const QString &cellTag,
                                      const std::vector<Align> &aligns, bool pad, qsizetype *given = nullptr)
{
    auto tr = makeElement(QStringLiteral("tr"));
    tr->children->reserve(aligns.size());
    std::size_t k = 0;
    qsizetype count = 0;
    forEachCell(row, [&](const CellSpan &span) {
        ++count;
        if (k == aligns.size())
            return;
        auto cell = makeElement(cellTag, NodePtr(makeUnparsedInline(cellText(texts, row, span))));
        if (aligns[k] != Align::None)
            cell->attributes.set(QStringLiteral("align"), alignName(aligns[k]));
        tr->children->push_back(std::move(cell));
        ++k;
    });
    for (; pad && k < aligns.size(); ++k)
        tr->children->push_back(makeElement(cellTag));
    if (given)
        *given = count;
    return tr;
}

class TableSyntax final : public BlockSyntax {
public:
    TableSyntax() : BlockSyntax(Kind::Table) {}
    bool patternMatches(QStringView) const override { return true; }
    bool hasTrivialPattern() const override { return true; }
    bool canParse(const BlockParser &parser) const override
    {
        // A table needs a header row: a blank line is none.
        const SourceLine *next = parser.nextLine();
        if (!next || parser.current().isBlank)
            return false;
        // The leads a delimiter row can have (blanks past three spaces are skipped as well).
        const QChar lead = next->lead;
        if (lead != u'|' && lead != u':' && lead != u'-' && lead != u' ' && lead != u'\t')
            return false;
        return isTableDelimiterRow(next->content);
    }
    // A table may follow a paragraph line directly when its header fits the delimiter row; a
    // delimiter-like row inside a table body stays a body row.
    bool canInterrupt(const BlockParser &parser) const override
    {
        if (parser.currentSyntax() && parser.currentSyntax()->kind() == Kind::Table)
            return false;
        return std::size_t(cellCount(parser.current().content)) == columnAlignments(parser.nextLine()->content).size();
    }
    NodePtr parse(BlockParser &parser) const override
    {
        const std::vector<Align> aligns = columnAlignments(parser.nextLine()->content);
        qsizetype headerCells = 0;
        auto header = tableRow(parser.texts(), parser.current().content, QStringLiteral("th"), aligns, false, &headerCells);
        if (std::size_t(headerCells) != aligns.size())
            return nullptr;
        parser.advance();
        parser.advance();
        auto thead = makeElement(QStringLiteral("thead"));
        thead->children->push_back(std::move(header));
        auto table = makeElement(QStringLiteral("table"));
        table->children->push_back(std::move(thead));
        auto tbody = makeElement(QStringLiteral("tbody"));
        const QString cellTag = QStringLiteral("td");
        while (!parser.isDone()) {
            if (parser.interruptingSyntax())
                break;
            tbody->children->push_back(tableRow(parser.texts(), parser.current().content, cellTag, aligns, true));
            parser.advance();
        }
        if (!tbody->children->empty())
            table->children->push_back(std::move(tbody));
        return table;
    }
};

} // namespace

BlockSyntaxPtr makeTableSyntax()
{
    return std::make_shared<TableSyntax>();
}

} // namespace brevane
