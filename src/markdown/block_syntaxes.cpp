/*
 * Turns lines of Markdown into block nodes. A syntax object tests a line with patternMatches,
 * canParse or canInterrupt; its parse then takes lines by moving the BlockParser's position and
 * returns a node, or null when it has no node to give. The objects have no data members: position,
 * text arena, definition run and document belong to the parser, so nested parsers can share them.
 * Block quotes and footnote definitions gather their inner lines and run a child parser over them.
 * Paragraph and heading text stays unparsed inline content, while code and HTML become plain text.
 */
#include "markdown/block_syntaxes.h"

#include "markdown/block_parser.h"
#include "markdown/block_list_syntax.h"
#include "markdown/block_patterns.h"
#include "markdown/block_table_syntax.h"
#include "markdown/definition_scanner.h"
#include "markdown/entities.h"
#include "markdown/labels.h"
#include "markdown/text_utils.h"

#include <algorithm>

namespace brevane {

namespace {

using Kind = BlockSyntax::Kind;

// Room for the lines joined with LF, and one more LF.
qsizetype joinedSize(std::span<const SourceLine> lines)
{
    qsizetype size = 0;
    for (const SourceLine &l : lines)
        size += l.content.size() + 1;
    return size;
}

// Writes the lines' contents, each passed through `map`, joined with LF from `out`; returns the end.
template <typename Map>
QChar *writeJoined(QChar *out, std::span<const SourceLine> lines, Map map)
{
    // The caller must have reserved joinedSize(lines) characters, which is enough as long as `map`
    // returns no piece longer than its line. Empty lines still count: "a", "", "b" gives "a\n\nb".
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i)
            *out++ = u'\n';
        const QStringView piece = map(lines[i].content);
        out = std::copy(piece.begin(), piece.end(), out);
    }
    return out;
}

QStringView sameLine(QStringView line)
{
    return line;
}

QString joinLines(std::span<const SourceLine> lines)
{
    if (lines.empty())
        return QString();
    // The buffer has one slot more than the text needs, as no LF follows the last line, so
    // truncate cuts it to what was written: "ab" and "c" reserve 5 characters and use 4.
    QString out(joinedSize(lines), Qt::Uninitialized);
    out.truncate(writeJoined(out.data(), lines, sameLine) - out.constData());
    return out;
}

// The lines joined as by writeJoined into a text of `texts`; with `trimEnd` the trailing white
// space goes, with `finalLf` a text that is not empty ends in LF.
template <typename Map>
QString joinedText(TextArena &texts, std::span<const SourceLine> lines, Map map, bool trimEnd, bool finalLf)
{
    if (lines.empty())
        return QString();
    QChar *const start = texts.begin(joinedSize(lines));
    QChar *end = writeJoined(start, lines, map);
    if (trimEnd)
        end = start + trimmedEnd(QStringView(start, end)).size();
    // This LF takes the spare slot counted by joinedSize, so it stays within the reserved room.
    // The test follows the trimming, so text trimmed down to nothing gets no LF.
    if (finalLf && end != start)
        *end++ = u'\n';
    return texts.take(end);
}

void chopTrailingSpace(QString &text)
{
    text.truncate(trimmedEnd(text).size());
}

// Holds the raw text in an unparsed inline node, so emphasis, links and the like are not
// interpreted while blocks are being parsed.
NodePtr inlineElement(const QString &tag, QString text)
{
    return makeElement(tag, NodePtr(makeUnparsedInline(std::move(text))));
}

// ---------------------------------------------------------------------------------------
// Blank line and paragraph

class BlankLineSyntax final : public BlockSyntax {
public:
    BlankLineSyntax() : BlockSyntax(Kind::BlankLine) {}
    bool patternMatches(QStringView line) const override { return isBlankText(line); }
    bool hasTrivialPattern() const override { return true; }
    bool canParse(const BlockParser &parser) const override { return parser.current().isBlank; }
    bool canInterrupt(const BlockParser &) const override { return true; }
    NodePtr parse(BlockParser &parser) const override
    {
        // The line is used up although no node comes of it; what remains is this flag on the
        // parser.
        parser.setSawBlankLine(true);
        parser.advance();
        return nullptr;
    }
};

// Takes any line and goes on until some syntax interrupts. On a setext underline it returns null
// with the position left on that underline, which is where SetextHeadingSyntax::parse expects
// pos() to be.
class ParagraphSyntax final : public BlockSyntax {
public:
    ParagraphSyntax() : BlockSyntax(Kind::Paragraph) {}
    bool patternMatches(QStringView) const override { return true; }
    bool hasTrivialPattern() const override { return true; }
    bool canParse(const BlockParser &) const override { return true; }
    NodePtr parse(BlockParser &parser) const override
    {
        const qsizetype start = parser.pos();
        parser.advance();
        while (!parser.isDone()) {
            if (const BlockSyntax *other = parser.interruptingSyntax()) {
                // An underline: the setext heading takes these lines in the next pass.
                if (other->kind() == Kind::SetextHeading)
                    return nullptr;
                break;
            }
            parser.advance();
        }
        // Trailing white space goes from the joined text as a whole, so spaces at the end of inner
        // lines stay; they can mean a hard line break.
        QString text = joinedText(parser.texts(), parser.lines().subspan(std::size_t(start), std::size_t(parser.pos() - start)),
                                  sameLine, true, false);
        return inlineElement(QStringLiteral("p"), std::move(text));
    }
};

// ---------------------------------------------------------------------------------------
// Headings, thematic break, code blocks

class AtxHeadingSyntax final : public BlockSyntax {
public:
    AtxHeadingSyntax() : BlockSyntax(Kind::AtxHeading) {}
    bool patternMatches(QStringView line) const override { return matchAtxHeading(line).has_value(); }
    QLatin1StringView startCharacters() const override { return QLatin1StringView("#"); }
    bool canInterrupt(const BlockParser &) const override { return true; }
    NodePtr parse(BlockParser &parser) const override
    {
        const QStringView content = parser.current().content;
        // Dereferenced without a test, so parse must be called on a line for which patternMatches
        // holds.
        const AtxMatch m = *matchAtxHeading(content);
        const QStringView text = trimmedBoth(content.sliced(m.textStart, m.textEnd - m.textStart));
        parser.advance();
        const QString tag = u'h' + QString::number(m.level);
        // Without a closing sequence, text made of hashes alone does not count as heading text and
        // the element gets no child. all_of is true for an empty range, so the isEmpty test is
        // what sends an empty heading to inlineElement instead.
        const bool onlyHashes = !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) {
            return c == u'#';
        });
        if (!m.closed && onlyHashes)
            return makeElement(tag);
        return inlineElement(tag, parser.texts().copy(text));
    }
};

class SetextHeadingSyntax final : public BlockSyntax {
public:
    SetextHeadingSyntax() : BlockSyntax(Kind::SetextHeading) {}
    bool patternMatches(QStringView line) const override { return setextUnderline(line).has_value(); }
    QLatin1StringView startCharacters() const override { return QLatin1StringView("=-"); }
    bool canParse(const BlockParser &parser) const override
    {
        // An underline counts only while a paragraph is the current syntax; elsewhere a line such
        // as "---" is left to the other syntaxes.
        if (parser.setextDisabled() || !parser.currentSyntax()
            || parser.currentSyntax()->kind() != Kind::Paragraph)
            return false;
        return patternMatches(parser.current().content);
    }
    bool canInterrupt(const BlockParser &) const override { return true; }
    NodePtr parse(BlockParser &parser) const override
    {
        const qsizetype start = parser.paragraphStart();
        const qsizetype underline = parser.pos();
        // True when no line stands above the underline to serve as heading text; nothing has been
        // consumed at this point.
        if (underline - start + 1 < 2)
            return nullptr;
        const bool level1 = trimmedBoth(parser.current().content).startsWith(u'=');
        QString text = joinedText(parser.texts(), parser.lines().subspan(std::size_t(start), std::size_t(underline - start)),
                                  sameLine, true, false);
        parser.advance();
        return inlineElement(level1 ? QStringLiteral("h1") : QStringLiteral("h2"), std::move(text));
    }
};

class ThematicBreakSyntax final : public BlockSyntax {
public:
    ThematicBreakSyntax() : BlockSyntax(Kind::ThematicBreak) {}
    bool patternMatches(QStringView line) const override { return isThematicBreak(line); }
    QLatin1StringView startCharacters() const override { return QLatin1StringView("-*_"); }
    bool canInterrupt(const BlockParser &) const override { return true; }
    NodePtr parse(BlockParser &parser) const override
    {
        parser.advance();
        return makeVoidElement(QStringLiteral("hr"));
    }
};

// The code goes in as a text element, not as unparsed inline content, so markup characters in it
// are not interpreted. The class attribute is left out when there is no language, as with indented
// code.
NodePtr preElement(QString code, QString languageClass = QString())
{
    auto codeEl = textElement(QStringLiteral("code"), std::move(code));
    if (!languageClass.isEmpty())
        codeEl->attributes.set(QStringLiteral("class"), std::move(languageClass));
    return makeElement(QStringLiteral("pre"), NodePtr(std::move(codeEl)));
}

class IndentedCodeSyntax final : public BlockSyntax {
public:
    IndentedCodeSyntax() : BlockSyntax(Kind::IndentedCode) {}
    bool patternMatches(QStringView line) const override { return isIndentedCodeLine(line); }
    QLatin1StringView startCharacters() const override { return QLatin1StringView(" \t"); }
    NodePtr parse(BlockParser &parser) const override
    {
        const auto lines = parser.lines();
        const qsizetype n = qsizetype(lines.size());
        const qsizetype start = parser.pos();
        qsizetype blankRunEnd = -1; // first non-blank line after the current blank run
        while (!parser.isDone()) {
            const SourceLine &line = parser.current();
            if (line.isBlank) {
                if (blankRunEnd < parser.pos()) {
                    blankRunEnd = parser.pos();
                    while (blankRunEnd < n && lines[std::size_t(blankRunEnd)].isBlank)
                        ++blankRunEnd;
                }
                // Blank lines belong to the block only when indented code follows them. Otherwise
                // the loop stops at the first blank of the run, so trailing blanks are left to the
                // parser and stay out of the code.
                if (blankRunEnd >= n || !isIndentedCodeLine(lines[std::size_t(blankRunEnd)].content))
                    break;
            } else if (parser.pos() > start && !isIndentedCodeLine(line.content)) {
                break;
            }
            parser.advance();
        }
        // Each line without its indentation (a partly consumed tab given back as spaces), and a
        // final LF.
        const auto taken = lines.subspan(std::size_t(start), std::size_t(parser.pos() - start));
        // An upper bound, counted before the indentation is removed, so the copying below cannot
        // outgrow it.
        qsizetype size = 0;
        for (const SourceLine &line : taken)
            size += line.content.size() + line.tabRemainder + 1;
        TextArena &texts = parser.texts();
        QChar *end = texts.begin(size);
        for (const SourceLine &line : taken) {
            if (line.tabRemainder > 0)
                end = std::fill_n(end, line.tabRemainder, QChar(u' '));
            const QStringView rest = removeIndentation(line.content, 4).rest;
            end = std::copy(rest.begin(), rest.end(), end);
            *end++ = u'\n';
        }
        return preElement(texts.take(end));
    }
};

// Drops at most `max` white space characters and stops earlier at other text: with max 2, "   x"
// becomes " x" and " x" becomes "x". The result is never longer than the line, as writeJoined
// needs.
QStringView stripLeadingSpace(QStringView line, qsizetype max)
{
    qsizetype i = 0;
    while (i < max && i < line.size() && isJsSpace(line[i]))
        ++i;
    return line.sliced(i);
}

// Without a closing fence the block runs to the end of the parser's lines, so inside a quote or
// footnote it ends with that container.
class FencedCodeSyntax final : public BlockSyntax {
public:
    FencedCodeSyntax() : BlockSyntax(Kind::FencedCode) {}
    bool patternMatches(QStringView line) const override { return matchFence(line).has_value(); }
    QLatin1StringView startCharacters() const override { return QLatin1StringView("`~"); }
    bool canInterrupt(const BlockParser &) const override { return true; }
    NodePtr parse(BlockParser &parser) const override
    {
        const FenceMatch open = *matchFence(parser.current().content);
        parser.advance();
        const qsizetype first = parser.pos();
        bool closed = false;
        bool lastWasFence = false;
        while (!parser.isDone()) {
            const SourceLine &line = parser.current();
            // A fence starts where the line's lead is; most code lines are told apart by it alone.
            const std::optional<FenceMatch> fence =
                line.lead == u'`' || line.lead == u'~' ? matchFence(line.content) : std::nullopt;
            lastWasFence = fence.has_value();
            // A closing fence has the same marker, at least the opening length and no info text.
            // After an opening fence of four backticks, a line of three stays in the code, and so
            // does one of four followed by a word.
            if (fence && fence->marker == open.marker && fence->length >= open.length
                && trimmedBoth(fence->info).isEmpty()) {
                closed = true;
                break;
            }
            parser.advance();
        }
        // Measured before the closing fence is passed, so that line is consumed without becoming
        // code.
        auto taken = parser.lines().subspan(std::size_t(first), std::size_t(parser.pos() - first));
        if (closed)
            parser.advance();
        // Without a closing fence, one blank last line is dropped, and just one: "a", "" gives
        // "a\n", while "a", "", "" gives "a\n\n".
        if (!closed && !lastWasFence && !taken.empty()
            && isBlankText(stripLeadingSpace(taken.back().content, open.indent)))
            taken = taken.first(taken.size() - 1);
        QString code = joinedText(
            parser.texts(), taken, [&open](QStringView line) { return stripLeadingSpace(line, open.indent); }, false, true);
        return preElement(std::move(code), languageClass(open.info));
    }

private:
    // "language-" and the first word of the info string, unescaped and with its entities
    // decoded; empty without a word.
    static QString languageClass(QStringView rawInfo)
    {
        const QLatin1StringView prefix("language-");
        // Without a backslash or an ampersand there is nothing to unescape or decode, so the word
        // can be compared as a view before any string is built.
        const bool plain = std::none_of(rawInfo.begin(), rawInfo.end(), [](QChar c) { return c == u'\\' || c == u'&'; });
        if (plain) {
            const QStringView info = trimmedBoth(rawInfo);
            const QStringView word(info.begin(), std::find(info.begin(), info.end(), u' '));
            if (word.isEmpty())
                return QString();
            // A note mostly keeps to one language, so the last class text is shared.
            thread_local QString last;
            // The size test must come first: it settles the case where `last` is still empty, so
            // sliced does not start past the end. The prefix is constant, so comparing what
            // follows it is enough.
            if (last.size() != prefix.size() + word.size() || QStringView(last).sliced(prefix.size()) != word) {
                // Lets go of the old buffer, which returned copies may still share, so the new
                // text is built in one of its own. The cache is per thread and needs no lock.
                last = QString();
                last.reserve(prefix.size() + word.size());
                last.append(prefix);
                last.append(word);
            }
            return last;
        }
        const QString info = trimmedBoth(unescapePunctuation(rawInfo)).toString();
        const qsizetype space = info.indexOf(u' ');
        // Entities are decoded after the word is cut off, so a space that comes from an entity
        // does not end the word.
        const QString word = decodeEntities(space < 0 ? QStringView(info) : QStringView(info).first(space));
        return word.isEmpty() ? QString() : prefix + word;
    }
};

// ---------------------------------------------------------------------------------------
// Block quotes

class BlockQuoteSyntax final : public BlockSyntax {
public:
    BlockQuoteSyntax() : BlockSyntax(Kind::BlockQuote) {}
    bool patternMatches(QStringView line) const override { return blockQuoteMarker(line) >= 0; }
    QLatin1StringView startCharacters() const override { return QLatin1StringView(">"); }
    bool canParse(const BlockParser &parser) const override
    {
        // The nesting limit bounds how deep child parsers can go; beyond it a ">" line is left to
        // the other syntaxes.
        return parser.depth() < kMaxBlockNesting && patternMatches(parser.current().content);
    }
    bool canInterrupt(const BlockParser &) const override { return true; }
    NodePtr parse(BlockParser &parser) const override
    {
        std::vector<SourceLine> children;
        bool lazy = false;
        while (!parser.isDone()) {
            const SourceLine &line = parser.current();
            const QStringView content = line.content;
            const qsizetype marker = blockQuoteMarker(content);
            if (marker >= 0) {
                // `marker` is the index of the ">". One space or tab after it belongs to the
                // marker and further ones to the content: "> a" gives "a" and ">  a" gives " a".
                QStringView rest = content.sliced(marker + 1);
                if (!rest.isEmpty() && (rest.front() == u' ' || rest.front() == u'\t'))
                    rest = rest.sliced(1);
                children.emplace_back(rest);
                lazy = false;
                parser.advance();
                continue;
            }
            // A last line exists because the first line has a marker, by canParse, and was stored
            // above. The reference points into `children` and must not be used after push_back,
            // which may move the elements.
            const SourceLine &last = children.back();
            // A line without a marker stays in the quote when it carries on a paragraph: it reads
            // as paragraph text after a line that is neither blank nor a fence, or as indented
            // code after a line that is not, since deep indentation cannot start a code block in
            // the middle of a paragraph. After "> a" a plain "b" is taken; after a lone ">" it
            // ends the quote.
            const BlockSyntax *other = parser.firstParsingSyntax();
            const bool continues = other
                                   && ((other->kind() == Kind::Paragraph && !last.isBlank
                                        && !matchFence(last.content))
                                       || (other->kind() == Kind::IndentedCode && !isIndentedCodeLine(last.content)));
            if (!continues)
                break;
            children.push_back(line);
            lazy = true;
            parser.advance();
        }
        BlockParser child(children, parser);
        // `lazy` tells the child whether its last line came in without a marker; a later line with
        // a marker clears it.
        NodeList nodes = child.parseLines(this, lazy);
        return makeElement(QStringLiteral("blockquote"), std::move(nodes));
    }
};

// ---------------------------------------------------------------------------------------
// HTML blocks

class HtmlBlockSyntax final : public BlockSyntax {
public:
    HtmlBlockSyntax() : BlockSyntax(Kind::HtmlBlock) {}
    bool patternMatches(QStringView line) const override { return htmlBlockStartCondition(line) != 0; }
    QLatin1StringView startCharacters() const override { return QLatin1StringView("<"); }
    bool canInterrupt(const BlockParser &parser) const override
    {
        // A block of condition 7 may not cut into a paragraph. The line must already match, since
        // condition 0 would give true here as well.
        return htmlBlockStartCondition(parser.current().content) != 7;
    }
    NodePtr parse(BlockParser &parser) const override
    {
        const qsizetype start = parser.pos();
        // Adjacent blocks are collected one after another into one text.
        int condition = htmlBlockStartCondition(parser.current().content);
        while (condition != 0) {
            // From 6 on, a block ends before the next blank line, which is left to the parser.
            // Below that it ends with the line that meets its own end condition, possibly the
            // start line itself, and blank lines inside it are kept.
            if (condition >= 6) {
                parser.advance();
                while (!parser.isDone() && !parser.current().isBlank)
                    parser.advance();
            } else {
                while (!parser.isDone()) {
                    const bool ends = htmlBlockEnds(condition, parser.current().content);
                    parser.advance();
                    if (ends)
                        break;
                }
            }
            condition = parser.isDone() ? 0 : htmlBlockStartCondition(parser.current().content);
        }
        QString text = joinLines(parser.lines().subspan(std::size_t(start), std::size_t(parser.pos() - start)));
        // Trimming must come before the LFs below are added, as they are white space too and would
        // be cut off.
        chopTrailingSpace(text);
        // A block with nothing before it and no parent syntax starts without an LF.
        if (parser.previousSyntax() || parser.parentSyntax())
            text.prepend(u'\n');
        if (parser.insideList())
            text += u'\n';
        return makeText(std::move(text));
    }
};

// ---------------------------------------------------------------------------------------
// Link reference and footnote definitions

class LinkReferenceDefinitionSyntax final : public BlockSyntax {
public:
    LinkReferenceDefinitionSyntax() : BlockSyntax(Kind::LinkReferenceDefinition) {}
    bool patternMatches(QStringView line) const override { return startsLinkReferenceDefinition(line); }
    QLatin1StringView startCharacters() const override { return QLatin1StringView("["); }
    NodePtr parse(BlockParser &parser) const override
    {
        const qsizetype start = parser.pos();
        BlockParser::DefinitionRun &run = parser.definitionRun();
        // The run is a half-open range of line indexes with its joined text, kept on the parser. A
        // definition starting inside it reuses both, so a long list of definitions is not gathered
        // and joined again for each one. A negative `from` means there is no run to reuse.
        if (!(run.from >= 0 && start >= run.from && start < run.end)) {
            // Collect up to the next line that interrupts; consecutive definitions reuse it.
            parser.advance();
            while (!parser.isDone() && !parser.interruptingSyntax())
                parser.advance();
            run.from = start;
            run.end = parser.pos();
            run.lineOffsets.clear();
            const auto lines = parser.lines().subspan(std::size_t(start), std::size_t(run.end - start));
            qsizetype offset = 0;
            for (const SourceLine &l : lines) {
                // Where the line starts in run.text, counting the LF after each earlier line:
                // three lines of 7 characters get 0, 8 and 16.
                run.lineOffsets.push_back(offset);
                offset += l.content.size() + 1;
            }
            run.text = joinLines(lines);
        }
        const qsizetype base = run.lineOffsets[std::size_t(start - run.from)];
        // The scanner sees everything from this line to the end of the run, because a definition
        // can put its destination or title on a later line.
        const QStringView source = QStringView(run.text).sliced(base);
        DefinitionScanner scanner(source);
        if (!scanner.scan()) {
            // Collecting may have moved the position to the end of the run, so it is put back for
            // another syntax to take the line.
            parser.setPos(start);
            return nullptr;
        }
        // Lines after the definition go back to the parser; the line holding the end of the
        // definition counts only when text other than white space is left on it.
        const qsizetype endAbs = base + std::min(scanner.endPosition(), source.size());
        const auto it = std::upper_bound(run.lineOffsets.begin(), run.lineOffsets.end(), endAbs);
        const qsizetype lineIndex = qsizetype(it - run.lineOffsets.begin()) - 1;
        const qsizetype lineCount = qsizetype(run.lineOffsets.size());
        const qsizetype lineEnd = lineIndex + 1 < lineCount ? run.lineOffsets[std::size_t(lineIndex + 1)] - 1
                                                            : run.text.size();
        qsizetype following = lineCount - lineIndex;
        if (trimmedBoth(QStringView(run.text).sliced(endAbs, lineEnd - endAbs)).isEmpty())
            --following;
        parser.setPos(run.from + lineCount - following);
        const QString key = normalizeLabel(scanner.label());
        // toString makes separate strings, independent of run.text, which the next run overwrites.
        // A missing title stays nullopt, distinct from an empty one.
        LinkReference ref{scanner.destination().toString(), std::nullopt};
        if (scanner.title())
            ref.title = scanner.title()->toString();
        parser.document().linkReferences.insert(key, std::move(ref));
        return nullptr;
    }
};

// The body takes blank lines, lines indented by four spaces, with those removed, and plain lines
// that directly continue the text. After "[^1]: a" a plain "b" joins the body; with a blank line
// between them it ends the definition.
class FootnoteDefinitionSyntax final : public BlockSyntax {
public:
    FootnoteDefinitionSyntax() : BlockSyntax(Kind::FootnoteDefinition) {}
    bool patternMatches(QStringView line) const override { return matchFootnoteDefinition(line).has_value(); }
    QLatin1StringView startCharacters() const override { return QLatin1StringView("["); }
    bool canParse(const BlockParser &parser) const override
    {
        return parser.depth() < kMaxBlockNesting && patternMatches(parser.current().content);
    }
    // Like GitHub, a definition may start right after a paragraph line.
    bool canInterrupt(const BlockParser &) const override { return true; }
    NodePtr parse(BlockParser &parser) const override
    {
        const QStringView content = parser.current().content;
        const FootnoteMatch m = *matchFootnoteDefinition(content);
        const QString label = m.label.toString();
        // Entered before the body is parsed; a repeated label sets its value back to 0.
        parser.document().footnoteLabels[label] = 0;
        parser.advance();
        std::vector<SourceLine> children;
        // The rest of the first line goes in even when empty, and sawBlank starts out false, so
        // plain text on the very next line still joins the definition.
        children.emplace_back(content.sliced(m.end));
        bool sawBlank = false;
        while (!parser.isDone()) {
            const SourceLine &line = parser.current();
            if (trimmedBoth(line.content).isEmpty()) {
                children.push_back(line);
                sawBlank = true;
                parser.advance();
                continue;
            }
            // Indented text belongs to the body even after blank lines, and it clears the flag, so
            // a plain line right below may continue it.
            if (line.content.startsWith(QLatin1StringView("    "))) {
                children.emplace_back(line.content.sliced(4));
                sawBlank = false;
                parser.advance();
                continue;
            }
            if (sawBlank || startsOtherBlock(parser, line))
                break;
            children.push_back(line);
            parser.advance();
        }
        BlockParser child(children, parser);
        NodeList nodes = child.parseLines(nullptr, false);
        auto li = makeElement(QStringLiteral("li"), std::move(nodes));
        // The id holds the label in encoded form, while footnoteLabel keeps it as matched.
        li->attributes.set(QStringLiteral("id"), QStringLiteral("fn-") + encodeUriComponent(label));
        li->footnoteLabel = std::make_unique<QString>(label);
        return li;
    }

private:
    static bool startsOtherBlock(const BlockParser &parser, const SourceLine &line)
    {
        // Trivial patterns are passed over because paragraph and table accept any line, which
        // would end the body at the first unindented one. The predicate asks for the pattern and
        // not for canParse, so a line can end the body by its look alone.
        return parser.findSyntax(line, [&line](const BlockSyntax *s) {
            return !s->hasTrivialPattern() && s->patternMatches(line.content);
        }) != nullptr;
    }
};

} // namespace

// The list is built once, on first use, and returned as a copy: a caller may change its own
// vector, but the syntax objects in it are shared.
std::vector<BlockSyntaxPtr> gfmBlockSyntaxes()
{
    static const std::vector<BlockSyntaxPtr> list = {
        std::make_shared<FencedCodeSyntax>(),
        makeTableSyntax(),
        makeListSyntax(true),
        makeListSyntax(true),
        std::make_shared<FootnoteDefinitionSyntax>(),
    };
    return list;
}

const std::vector<BlockSyntaxPtr> &defaultBlockSyntaxes()
{
    // The order decides between syntaxes that fit the same line. Setext heading stands ahead of
    // thematic break, since "---" under a paragraph fits both, and thematic break ahead of the
    // lists, since "* * *" also looks like a list item. Paragraph accepts any line, so it has to
    // stay last.
    static const std::vector<BlockSyntaxPtr> list = {
        std::make_shared<BlankLineSyntax>(),
        std::make_shared<HtmlBlockSyntax>(),
        std::make_shared<SetextHeadingSyntax>(),
        std::make_shared<AtxHeadingSyntax>(),
        std::make_shared<IndentedCodeSyntax>(),
        std::make_shared<BlockQuoteSyntax>(),
        std::make_shared<ThematicBreakSyntax>(),
        makeListSyntax(false),
        makeListSyntax(false),
        std::make_shared<LinkReferenceDefinitionSyntax>(),
        std::make_shared<ParagraphSyntax>(),
    };
    return list;
}

} // namespace brevane
