/*
 * Drives the block pass: parseLines walks a span of lines, asks the syntaxes in list order which
 * one may start at the current line, and lets that one consume lines and return a node. Lookups by
 * line go through findSyntax, which narrows the candidates by lead character with the bit sets the
 * root constructor fills. A child parser borrows the root's syntax set and text arena by pointer,
 * so the root has to outlive it, but keeps its own position and paragraph start.
 */
#include "markdown/block_parser.h"

#include "markdown/block_patterns.h"
#include "markdown/block_syntaxes.h"
#include "markdown/parse.h"

#include <algorithm>
#include <charconv>
#include <stdexcept>

namespace brevane {

// The default reads current(), which has no bounds check, so ask only while the parser is not
// done.
bool BlockSyntax::canParse(const BlockParser &parser) const
{
    return patternMatches(parser.current().content);
}

bool BlockSyntax::canInterrupt(const BlockParser &) const
{
    return false;
}

BlockParser::BlockParser(std::span<const SourceLine> lines, ParseDocument &document)
    : m_lines(lines), m_document(document), m_ownSyntaxes(std::make_unique<SyntaxSet>()),
      m_syntaxes(m_ownSyntaxes.get()), m_ownTexts(std::make_unique<TextArena>()), m_texts(m_ownTexts.get()),
      m_depth(0)
{
    std::vector<const BlockSyntax *> &list = m_ownSyntaxes->list;
    const auto &defaults = defaultBlockSyntaxes();
    list.reserve(document.blockSyntaxes.size() + defaults.size());
    for (const BlockSyntaxPtr &s : document.blockSyntaxes)
        list.push_back(s.get());
    for (const BlockSyntaxPtr &s : defaults)
        list.push_back(s.get());
    // One bit per syntax fits only up to 64 entries; above that, filtered stays false and
    // findSyntax walks the whole list.
    if (list.size() > 64)
        return;
    m_ownSyntaxes->filtered = true;
    for (std::size_t k = 0; k < list.size(); ++k) {
        // Bit k stands for list[k], so taking the lowest set bit first in findSyntax keeps the
        // list order, document syntaxes before defaults.
        const std::uint64_t bit = std::uint64_t(1) << k;
        const QLatin1StringView starts = list[k]->startCharacters();
        if (starts.isEmpty()) {
            // A syntax that names no start characters goes into all 128 sets, including index 0,
            // which non-ASCII leads use.
            for (std::uint64_t &set : m_ownSyntaxes->byLead)
                set |= bit;
        } else {
            for (char c : starts)
                m_ownSyntaxes->byLead[std::size_t(uchar(c))] |= bit;
        }
    }
}

// The document's syntax list does not change during a parse, so children share the root's.
BlockParser::BlockParser(std::span<const SourceLine> lines, const BlockParser &parent)
    : m_lines(lines), m_document(parent.m_document), m_syntaxes(parent.m_syntaxes), m_texts(parent.m_texts),
      m_depth(parent.m_depth + 1)
{
}

const SourceLine *BlockParser::peek(qsizetype linesAhead) const
{
    if (linesAhead < 0)
        throw std::invalid_argument("Invalid linesAhead: " + std::to_string(linesAhead) + "; must be >= 0.");
    const qsizetype i = m_pos + linesAhead;
    return i < qsizetype(m_lines.size()) ? &m_lines[std::size_t(i)] : nullptr;
}

bool BlockParser::currentStartsListItem() const
{
    if (m_listTestPos != m_pos) {
        const QStringView content = current().content;
        // "- - -" also matches as a bullet with content "- -", so the thematic break test has to
        // veto it.
        m_listTest = matchListItem(content).has_value() && !isThematicBreak(content);
        m_listTestPos = m_pos;
    }
    return m_listTest;
}

bool BlockParser::insideList() const
{
    return m_parentSyntax && m_parentSyntax->kind() == BlockSyntax::Kind::List;
}

const BlockSyntax *BlockParser::interruptingSyntax() const
{
    // Both tests sit in one predicate, so a syntax that can parse but not interrupt is passed over
    // and later ones are still tried.
    return findSyntax(current(), [this](const BlockSyntax *s) { return s->canParse(*this) && s->canInterrupt(*this); });
}

const BlockSyntax *BlockParser::setextSyntax() const
{
    for (const BlockSyntax *s : m_syntaxes->list)
        if (s->kind() == BlockSyntax::Kind::SetextHeading)
            return s;
    return nullptr;
}

const BlockSyntax *BlockParser::firstParsingSyntax() const
{
    return findSyntax(current(), [this](const BlockSyntax *s) { return s->canParse(*this); });
}

namespace {

// "start,end" in decimal.
QString rangeText(TextArena &texts, qsizetype start, qsizetype end)
{
    char buffer[48];
    char *p = std::to_chars(buffer, buffer + 24, start).ptr;
    *p++ = ',';
    p = std::to_chars(p, buffer + sizeof buffer, end).ptr;
    return texts.take(std::copy(buffer, p, texts.begin(p - buffer)));
}

} // namespace

NodeList BlockParser::parseLines(const BlockSyntax *parentSyntax, bool setextDisabled)
{
    m_parentSyntax = parentSyntax;
    m_setextDisabled = setextDisabled;
    NodeList result;
    result.reserve(m_lines.size() / 4 + 1);
    // Every syntax that returned without consuming at the current line is skipped until the
    // line changes, so two failing syntaxes cannot take turns at one line.
    std::vector<const BlockSyntax *> skipped;
    int stalledPasses = 0;
    // Set when a paragraph stopped at a setext underline and left its lines to the heading.
    bool pendingHeading = false;
    auto parses = [&](const BlockSyntax *s) {
        return (skipped.empty() || std::find(skipped.begin(), skipped.end(), s) == skipped.end()) && s->canParse(*this);
    };
    while (!isDone()) {
        const qsizetype start = m_pos;
        const BlockSyntax *syntax = nullptr;
        // The heading goes first, so that no syntax listed before it (a list item "-", a table
        // whose header would be the underline) takes the underline and loses the text.
        if (pendingHeading) {
            const BlockSyntax *setext = setextSyntax();
            if (setext && parses(setext))
                syntax = setext;
        }
        pendingHeading = false;
        if (!syntax)
            syntax = findSyntax(current(), parses);
        if (syntax) {
            m_previousSyntax = m_currentSyntax;
            m_currentSyntax = syntax;
            NodePtr node = syntax->parse(*this);
            const bool produced = node != nullptr;
            // Movement decides here, not the node: a syntax that returned a node without moving is
            // skipped as well.
            if (m_pos == start)
                skipped.push_back(syntax);
            else
                skipped.clear();
            // A paragraph that consumed lines but returned no node leaves m_paragraphStart where
            // it was, so the lines from there to m_pos can still be found by the heading.
            if (produced || syntax->kind() == BlockSyntax::Kind::BlankLine
                || syntax->kind() == BlockSyntax::Kind::LinkReferenceDefinition)
                m_paragraphStart = m_pos;
            pendingHeading = !produced && m_pos != start && syntax->kind() == BlockSyntax::Kind::Paragraph;
            if (produced) {
                // Only blocks of a parse without a parent syntax get a range. Its end is
                // exclusive: a pass that moves m_pos from 3 to 7 writes "3,7".
                if (!m_parentSyntax) {
                    if (ElementNode *el = node->asElement())
                        el->attributes.set(QStringLiteral("range"), rangeText(*m_texts, start, m_pos));
                }
                result.push_back(std::move(node));
            }
        }
        if (m_pos == start) {
            // The third pass in a row without movement throws; a pass in which no syntax matched
            // counts too.
            if (++stalledPasses > 2)
                throw MarkdownParseError("BlockParser.parseLines is not advancing");
        } else {
            stalledPasses = 0;
        }
    }
    return result;
}

} // namespace brevane
