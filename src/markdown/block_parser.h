#pragma once

#include "markdown/ast.h"
#include "markdown/document.h"
#include "markdown/source_line.h"
#include "markdown/text_arena.h"

#include <QString>

#include <array>
#include <bit>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace brevane {

class BlockParser;

/// Deepest nesting of container blocks (quotes, list items, footnotes); markers below it stay text.
inline constexpr int kMaxBlockNesting = 100;

/// One block syntax of the block pass. Instances are shared and immutable.
class BlockSyntax {
public:
    /// What a syntax is, for the places where the parser needs to know.
    enum class Kind {
        FencedCode,
        Table,
        List,
        FootnoteDefinition,
        BlankLine,
        HtmlBlock,
        SetextHeading,
        AtxHeading,
        IndentedCode,
        BlockQuote,
        ThematicBreak,
        LinkReferenceDefinition,
        Paragraph,
    };

    explicit BlockSyntax(Kind kind) : m_kind(kind) {}
    virtual ~BlockSyntax() = default;
    BlockSyntax(const BlockSyntax &) = delete;
    BlockSyntax &operator=(const BlockSyntax &) = delete;

    Kind kind() const { return m_kind; }

    /// Whether the syntax's start pattern matches `line`.
    virtual bool patternMatches(QStringView line) const = 0;
    /// The characters a line matching the pattern can have as its SourceLine::lead; empty when
    /// the syntax may start at any line.
    virtual QLatin1StringView startCharacters() const { return {}; }
    /// True for syntaxes whose pattern is the blank-line or the empty pattern.
    virtual bool hasTrivialPattern() const { return false; }
    /// May this syntax start a block at the parser's current line (default: the pattern matches).
    virtual bool canParse(const BlockParser &parser) const;
    /// Asked after canParse: may the block end a paragraph, lazy quote text, list item or table.
    virtual bool canInterrupt(const BlockParser &parser) const;
    /// Consumes the block's lines and returns its node, or nullptr.
    virtual NodePtr parse(BlockParser &parser) const = 0;

private:
    Kind m_kind;
};

/// Reads lines top to bottom and turns them into block nodes with the document's syntaxes
/// followed by the default ones.
class BlockParser {
public:
    /// A parser over `lines` (which must outlive it) with the document's syntaxes.
    BlockParser(std::span<const SourceLine> lines, ParseDocument &document);
    /// A parser for the child lines of a container block of `parent`, one level deeper.
    BlockParser(std::span<const SourceLine> lines, const BlockParser &parent);
    BlockParser(const BlockParser &) = delete;
    BlockParser &operator=(const BlockParser &) = delete;

    /// Runs the passes over all lines. Throws MarkdownParseError when no pass advances.
    NodeList parseLines(const BlockSyntax *parentSyntax = nullptr, bool setextDisabled = false);

    std::span<const SourceLine> lines() const { return m_lines; }
    ParseDocument &document() const { return m_document; }
    const std::vector<const BlockSyntax *> &syntaxes() const { return m_syntaxes->list; }
    int depth() const { return m_depth; }
    /// Where the parse's texts are written (shared by the parsers of one parse).
    TextArena &texts() const { return *m_texts; }

    qsizetype pos() const { return m_pos; }
    void setPos(qsizetype pos) { m_pos = pos; }
    bool isDone() const { return m_pos >= qsizetype(m_lines.size()); }
    void advance() { ++m_pos; }
    /// The line at pos (only when not done).
    const SourceLine &current() const { return m_lines[std::size_t(m_pos)]; }
    /// The line `linesAhead` after pos, or nullptr past the end. Throws std::invalid_argument
    /// for a negative `linesAhead`.
    const SourceLine *peek(qsizetype linesAhead) const;
    /// The line after pos, or nullptr.
    const SourceLine *nextLine() const
    {
        return m_pos + 1 < qsizetype(m_lines.size()) ? &m_lines[std::size_t(m_pos + 1)] : nullptr;
    }

    qsizetype paragraphStart() const { return m_paragraphStart; }
    bool sawBlankLine() const { return m_sawBlankLine; }
    void setSawBlankLine(bool v) { m_sawBlankLine = v; }
    const BlockSyntax *parentSyntax() const { return m_parentSyntax; }
    bool setextDisabled() const { return m_setextDisabled; }
    const BlockSyntax *currentSyntax() const { return m_currentSyntax; }
    const BlockSyntax *previousSyntax() const { return m_previousSyntax; }

    /// The first syntax, in order, that may start at `line` and passes `test`, or nullptr.
    template <typename Test>
    const BlockSyntax *findSyntax(const SourceLine &line, Test test) const;

    /// True when the parent syntax is one of the list syntaxes.
    bool insideList() const;
    /// The first syntax whose canParse and canInterrupt both hold at the current line, or nullptr.
    const BlockSyntax *interruptingSyntax() const;
    /// The setext heading syntax of the list, or nullptr.
    const BlockSyntax *setextSyntax() const;
    /// The first syntax whose canParse holds at the current line (the paragraph at the latest).
    const BlockSyntax *firstParsingSyntax() const;

    /// Whether the current line starts a list item (and is no thematic break); remembered
    /// per line, since the four list syntaxes ask in a row.
    bool currentStartsListItem() const;

    /// Remembered end of a run of lines collected by the link reference definition syntax,
    /// so that consecutive definitions do not collect the rest of the run again.
    struct DefinitionRun {
        qsizetype from = -1;
        qsizetype end = -1;
        QString text;                      // lines [from, end) joined with "\n"
        std::vector<qsizetype> lineOffsets; // offset of each line in text
    };
    DefinitionRun &definitionRun() { return m_definitionRun; }

private:
    // The syntaxes in order and, per ASCII lead character, the bit set of those that may start
    // at a line with that lead (index 0 also stands for the non-ASCII leads).
    struct SyntaxSet {
        std::vector<const BlockSyntax *> list;
        std::array<std::uint64_t, 128> byLead{};
        bool filtered = false; // false for more than 64 syntaxes: then every syntax is tried
    };

    std::span<const SourceLine> m_lines;
    ParseDocument &m_document;
    std::unique_ptr<SyntaxSet> m_ownSyntaxes;
    const SyntaxSet *m_syntaxes; // own set, or the root parser's
    std::unique_ptr<TextArena> m_ownTexts;
    TextArena *m_texts; // own arena, or the root parser's
    int m_depth;
    qsizetype m_pos = 0;
    qsizetype m_paragraphStart = 0;
    bool m_sawBlankLine = false;
    const BlockSyntax *m_parentSyntax = nullptr;
    bool m_setextDisabled = false;
    const BlockSyntax *m_currentSyntax = nullptr;
    const BlockSyntax *m_previousSyntax = nullptr;
    DefinitionRun m_definitionRun;
    mutable qsizetype m_listTestPos = -1;
    mutable bool m_listTest = false;
};

template <typename Test>
const BlockSyntax *BlockParser::findSyntax(const SourceLine &line, Test test) const
{
    if (!m_syntaxes->filtered) {
        for (const BlockSyntax *s : m_syntaxes->list)
            if (test(s))
                return s;
        return nullptr;
    }
    const char16_t lead = line.lead.unicode();
    for (std::uint64_t set = m_syntaxes->byLead[lead < 128 ? lead : 0]; set; set &= set - 1) {
        const BlockSyntax *s = m_syntaxes->list[std::size_t(std::countr_zero(set))];
        if (test(s))
            return s;
    }
    return nullptr;
}

} // namespace brevane
