#include "markdown/block_parser.h"

#include "markdown/block_syntaxes.h"
#include "markdown/parse.h"

#include <algorithm>
#include <stdexcept>

namespace brevane {

bool BlockSyntax::canParse(const BlockParser &parser) const
{
    return patternMatches(parser.current().content);
}

bool BlockSyntax::canInterrupt(const BlockParser &) const
{
    return false;
}

BlockParser::BlockParser(std::span<const SourceLine> lines, ParseDocument &document, int depth)
    : m_lines(lines), m_document(document), m_depth(depth)
{
    const auto &defaults = defaultBlockSyntaxes();
    m_syntaxes.reserve(document.blockSyntaxes.size() + defaults.size());
    for (const BlockSyntaxPtr &s : document.blockSyntaxes)
        m_syntaxes.push_back(s.get());
    for (const BlockSyntaxPtr &s : defaults)
        m_syntaxes.push_back(s.get());
}

const SourceLine *BlockParser::peek(qsizetype linesAhead) const
{
    if (linesAhead < 0)
        throw std::invalid_argument("Invalid linesAhead: " + std::to_string(linesAhead) + "; must be >= 0.");
    const qsizetype i = m_pos + linesAhead;
    return i < qsizetype(m_lines.size()) ? &m_lines[std::size_t(i)] : nullptr;
}

bool BlockParser::insideList() const
{
    return m_parentSyntax && m_parentSyntax->kind() == BlockSyntax::Kind::List;
}

const BlockSyntax *BlockParser::interruptingSyntax() const
{
    for (const BlockSyntax *s : m_syntaxes)
        if (s->canParse(*this) && s->canInterrupt(*this))
            return s;
    return nullptr;
}

const BlockSyntax *BlockParser::setextSyntax() const
{
    for (const BlockSyntax *s : m_syntaxes)
        if (s->kind() == BlockSyntax::Kind::SetextHeading)
            return s;
    return nullptr;
}

const BlockSyntax *BlockParser::firstParsingSyntax() const
{
    for (const BlockSyntax *s : m_syntaxes)
        if (s->canParse(*this))
            return s;
    return nullptr;
}

NodeList BlockParser::parseLines(const BlockSyntax *parentSyntax, bool setextDisabled)
{
    m_parentSyntax = parentSyntax;
    m_setextDisabled = setextDisabled;
    NodeList result;
    // Every syntax that returned without consuming at the current line is skipped until the
    // line changes, so two failing syntaxes cannot take turns at one line.
    std::vector<const BlockSyntax *> skipped;
    int stalledPasses = 0;
    // Set when a paragraph stopped at a setext underline and left its lines to the heading.
    bool pendingHeading = false;
    while (!isDone()) {
        const qsizetype start = m_pos;
        const BlockSyntax *setext = pendingHeading ? setextSyntax() : nullptr;
        pendingHeading = false;
        for (const BlockSyntax *syntax : m_syntaxes) {
            // The heading goes first, so that no syntax listed before it (a list item "-", a
            // table whose header would be the underline) takes the underline and loses the text.
            if (setext && syntax != setext && setext->canParse(*this))
                syntax = setext;
            setext = nullptr;
            if (std::find(skipped.begin(), skipped.end(), syntax) != skipped.end())
                continue;
            if (!syntax->canParse(*this))
                continue;
            m_previousSyntax = m_currentSyntax;
            m_currentSyntax = syntax;
            NodePtr node = syntax->parse(*this);
            const bool produced = node != nullptr;
            if (m_pos == start)
                skipped.push_back(syntax);
            else
                skipped.clear();
            if (produced || syntax->kind() == BlockSyntax::Kind::BlankLine
                || syntax->kind() == BlockSyntax::Kind::LinkReferenceDefinition)
                m_paragraphStart = m_pos;
            pendingHeading = !produced && m_pos != start && syntax->kind() == BlockSyntax::Kind::Paragraph;
            if (produced) {
                if (!m_parentSyntax) {
                    if (ElementNode *el = node->asElement())
                        el->attributes.set(QStringLiteral("range"),
                                           QString::number(start) + u',' + QString::number(m_pos));
                }
                result.push_back(std::move(node));
            }
            break;
        }
        if (m_pos == start) {
            if (++stalledPasses > 2)
                throw MarkdownParseError("BlockParser.parseLines is not advancing");
        } else {
            stalledPasses = 0;
        }
    }
    return result;
}

} // namespace brevane
