#pragma once

#include "markdown/ast.h"
#include "markdown/document.h"
#include "markdown/source_line.h"

#include <QString>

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
    const std::vector<const BlockSyntax *> &syntaxes() const { return *m_syntaxes; }
    int depth() const { return m_depth; }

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
    const SourceLine *nextLine() const { return peek(1); }

    qsizetype paragraphStart() const { return m_paragraphStart; }
    bool sawBlankLine() const { return m_sawBlankLine; }
    void setSawBlankLine(bool v) { m_sawBlankLine = v; }
    const BlockSyntax *parentSyntax() const { return m_parentSyntax; }
    bool setextDisabled() const { return m_setextDisabled; }
    const BlockSyntax *currentSyntax() const { return m_currentSyntax; }
    const BlockSyntax *previousSyntax() const { return m_previousSyntax; }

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
    std::span<const SourceLine> m_lines;
    ParseDocument &m_document;
    std::vector<const BlockSyntax *> m_ownSyntaxes;
    const std::vector<const BlockSyntax *> *m_syntaxes; // own list, or the root parser's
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

} // namespace brevane
