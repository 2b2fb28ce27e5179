#pragma once

#include "markdown/ast.h"
#include "markdown/document.h"
#include "markdown/text_utils.h"

#include <QHash>
#include <QString>
#include <QStringView>

#include <array>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <vector>

namespace brevane {

class InlineReader;
class DelimiterRule;

/// A rule of the inline pass. Rules are shared, immutable objects.
class InlineRule {
public:
    /// A rule that is only tried where the source holds `startCharacter` (when given).
    explicit InlineRule(std::optional<char16_t> startCharacter = std::nullopt) : m_start(startCharacter) {}
    virtual ~InlineRule() = default;
    InlineRule(const InlineRule &) = delete;
    InlineRule &operator=(const InlineRule &) = delete;

    /// The one code unit the rule can start with, if it has one.
    std::optional<char16_t> startCharacter() const { return m_start; }

    /// Tries the rule at the reader's position. On a match the rule flushes the pending text,
    /// applies itself and returns true; otherwise it leaves the reader untouched.
    virtual bool tryAt(InlineReader &reader) const = 0;

    /// Whether a match can begin with the ASCII code unit `c` (a quick filter).
    virtual bool mayStartWith(char16_t c) const { return !m_start || *m_start == c; }
    /// Whether a match can begin with a code unit outside ASCII.
    virtual bool mayStartWithNonAscii() const { return !m_start || *m_start >= 0x80; }
    /// ASCII code units of which a text must hold at least one for the rule to match anywhere in
    /// it; empty when the rule gives no such bound.
    virtual QStringView requiredCharacters() const { return {}; }

private:
    std::optional<char16_t> m_start;
};

/// Shared pointer to a delimiter rule.
using DelimiterRulePtr = std::shared_ptr<const DelimiterRule>;

/// A tag a delimiter rule can wrap text in, and how many marker characters per side it uses.
struct WrapTag {
    QString tag;
    int markerLength = 1;
};

/// Per-pass lookups that every reader of one inline pass shares.
struct InlinePassContext {
    /// The rules in the order they are tried: the document's inline syntaxes, plain text,
    /// escape, entity, link, image, then the default rules.
    std::vector<std::shared_ptr<const InlineRule>> rules;
    /// For each ASCII code unit (index 128: any other code unit) the rules that may start there.
    std::array<std::vector<const InlineRule *>, 129> rulesByChar;
    /// Lower-cased footnote label -> the first label (as written) with that lower-cased form.
    QHash<QString, QString> footnoteKeys;
    /// Length of the longest footnote label.
    qsizetype longestFootnoteLabel = 0;
    /// For each ASCII code unit (index 128: any other) whether no rule can match where it stands,
    /// leaving aside the rules whose required characters are all in `guards`.
    std::array<bool, 129> inert{};
    /// ASCII code units whose presence may let a rule with required characters match.
    std::array<bool, 128> guards{};

    /// True when no rule can match anywhere in `text`, so that it reads as one plain text.
    bool isPlainText(QStringView text) const;

    /// Builds the lookups from the document's footnote labels.
    static InlinePassContext fromDocument(const ParseDocument &document);

    /// The 1-based number of the footnote `label` (lower-cased) in first-reference order;
    /// a label not referenced before is appended to the document's list first.
    qsizetype referenceNumber(ParseDocument &document, const QString &label) const;

private:
    mutable QHash<QString, qsizetype> m_referenceIndex;
    mutable bool m_referenceIndexBuilt = false;
};

/// Scans one inline text into nodes: the rules at every position, delimiter runs for
/// emphasis, brackets for links and images.
class InlineReader {
public:
    /// A reader over `source`; `context` may be shared by the readers of one pass.
    InlineReader(QString source, ParseDocument &document, const InlinePassContext *context = nullptr);
    ~InlineReader();
    InlineReader(const InlineReader &) = delete;
    InlineReader &operator=(const InlineReader &) = delete;

    /// Parses the whole source once and returns the nodes.
    NodeList parse();

    /// The text being parsed.
    const QString &source() const { return m_source; }
    /// The parse document (reference maps, syntaxes).
    ParseDocument &document() { return m_document; }
    /// The current read position (UTF-16 code units).
    qsizetype pos() const { return m_pos; }
    /// Start of the pending plain text.
    qsizetype start() const { return m_start; }
    /// Whether the position is at the end of the source.
    bool isDone() const { return m_pos >= m_source.size(); }
    /// The code unit at `index`, or 0 outside the source.
    char16_t charAt(qsizetype index) const
    {
        return index >= 0 && index < m_source.size() ? m_source.at(index).unicode() : 0;
    }

    /// Appends the pending text source[start, pos) as a text node; start = pos.
    void flushText();
    /// Appends a node to the output.
    void addNode(NodePtr node);
    /// Appends a text node (merged with a preceding plain text node).
    void addText(QStringView text);
    /// Moves the position by `n` (may be negative); the pending start stays.
    void moveBy(qsizetype n) { m_pos += n; }
    /// Moves the position by `n` and drops everything before it from the pending text.
    void takeMatched(qsizetype n)
    {
        m_pos += n;
        m_start = m_pos;
    }

    /// Pushes a marker run (delimiter rule that needs a run) for source[pos, pos + length).
    void pushMarkerRun(const DelimiterRule *rule, qsizetype length);
    /// Pushes a bracket marker for source[pos, pos + length).
    void pushBracketMarker(const DelimiterRule *rule, qsizetype length);

    /// Scanning helpers shared by the rules; each remembers its last answer so that repeated
    /// questions about one run of text cost nothing.
    /// End of the run of ASCII letters and digits that starts at or contains `index`.
    qsizetype alnumRunEnd(qsizetype index);
    /// First index >= `from` that holds white space (JavaScript class) or `stop`, or the end.
    qsizetype nextSpaceOr(qsizetype from, char16_t stop);
    /// First index >= `from` that holds a line terminator (LF, CR, U+2028, U+2029), or the end.
    qsizetype nextLineTerminator(qsizetype from);
    /// First index >= `from` where `needle` starts, or -1.
    qsizetype nextOccurrence(qsizetype from, QStringView needle);

    /// Length of the code span that opens at `index`, or 0.
    qsizetype codeSpanLengthAt(qsizetype index);

    /// Link scanning: the next unescaped occurrence of `c` (one of " ' ) > ( ) at or after
    /// `from`, or -1.
    qsizetype nextUnescaped(char16_t c, qsizetype from);
    /// Index of the unescaped ")" that closes the unescaped "(" at `openIndex`, or -1.
    qsizetype matchingParen(qsizetype openIndex);
    /// First index >= `from` holding space, LF, FF or CR, or -1.
    qsizetype nextDestinationBreak(qsizetype from);
    /// First index >= `from` holding LF, FF or CR, or -1.
    qsizetype nextAngleBreak(qsizetype from);
    /// First index >= `from` that is not link space (tab, LF, VT, FF, CR, space).
    qsizetype skipLinkSpaceFrom(qsizetype from);

    /// A remembered answer of a scan, valid for questions about indexes in [from, stop].
    struct ScanMemo {
        qsizetype from = -1;
        qsizetype stop = -2;
        qsizetype value = -1;
        bool covers(qsizetype index) const { return index >= from && index <= stop; }
    };
    /// Memo slots that rules may use for their own scans (slots 0-3 are the built-in rules').
    ScanMemo &memo(int slot) { return m_memos[std::size_t(slot)]; }

    /// Joins runs of adjacent text nodes, at every depth of `nodes`.
    static void mergeAdjacentText(NodeList &nodes);

    /// The shared per-pass lookups (built on demand when the reader has none).
    const InlinePassContext &context();

private:
    struct TreeEntry {
        NodePtr node;
        bool pinned = false;   // the node of a delimiter on the stack
    };
    // The lists' links come from the nodes' pool: a reader makes and drops many of them.
    using Tree = std::list<TreeEntry, NodePoolAllocator<TreeEntry>>;
    using TreeIt = Tree::iterator;

    struct Delimiter {
        TreeIt node;
        const DelimiterRule *rule = nullptr;
        char16_t character = 0;
        bool isRun = false;
        bool active = true;
        bool canOpen = false;
        bool canClose = false;
        qsizetype bracketLength = 0;
        qsizetype endPosition = 0;
        std::uint64_t serial = 0;
        qsizetype length() const;
    };
    using Stack = std::list<Delimiter, NodePoolAllocator<Delimiter>>;
    using StackIt = Stack::iterator;

    /// Unescaped positions of the characters that end link parts, built on first use.
    struct LinkScan {
        std::vector<qsizetype> quote, apostrophe, closeParen, closeAngle, destinationBreak, angleBreak;
        std::vector<qsizetype> parenMatch;   // by index of an unescaped "(": its ")", or -1
        std::vector<int> balance;            // unescaped "(" minus ")" before each index
        QHash<qsizetype, int> chainMin;      // see bareChainMin
    };

    /// An inline link target: destination and optional title.
    struct InlineLinkTarget {
        QString destination;
        std::optional<QString> title;
    };
    using ChildSupplier = std::function<NodeList()>;

    // Appends the marker text source[pos, pos + length) and a delimiter on it, common fields set.
    Delimiter &pushDelimiter(const DelimiterRule *rule, qsizetype length);
    void onCloseBracket();
    bool isActive(const Delimiter &d) const;
    void resolveEmphasis(StackIt bottom, bool wholeStack);
    NodeList takeAfter(TreeIt node);
    void removeDelimiter(StackIt it);
    void buildLinkScan();

    std::optional<NodeList> closeLink(const Delimiter &opener, const ChildSupplier &children);
    std::optional<InlineLinkTarget> readInlineTarget();
    std::optional<InlineLinkTarget> readAngleDestination();
    std::optional<InlineLinkTarget> readBareDestination();
    bool bareDestinationCanEnd(qsizetype open, qsizetype from);
    qsizetype titleCloseAt(qsizetype breakIndex);
    int bareChainMin(qsizetype from);
    std::optional<QString> readTitle();
    std::optional<QString> readRefLabel();
    void skipLinkSpace();
    std::optional<NodeList> tryReferenceLink(const Delimiter &opener, QStringView label,
                                             const ChildSupplier &children, bool secondary = false);
    std::optional<NodeList> readFootnoteRef(const Delimiter &opener, QStringView label,
                                            const ChildSupplier &children, bool secondary);
    NodePtr makeTargetNode(const Delimiter &opener, const QString &destination,
                           const std::optional<QString> &title, const ChildSupplier &children);

    QString m_source;
    ParseDocument &m_document;
    const InlinePassContext *m_context;
    std::unique_ptr<InlinePassContext> m_ownContext;
    qsizetype m_pos = 0;
    qsizetype m_start = 0;
    Tree m_tree;
    Stack m_stack;
    std::vector<StackIt> m_brackets;
    std::uint64_t m_serial = 0;
    std::uint64_t m_linkBarrier = 0;   // "[" markers made before this serial are inactive

    // Scan caches.
    qsizetype m_alnumFrom = -1, m_alnumEnd = -1;
    struct StopMemo {
        char16_t stop = 0;
        qsizetype from = -1, at = -1;
    };
    std::array<StopMemo, 2> m_stopMemos;
    qsizetype m_lineFrom = -1, m_lineAt = -1;
    std::array<std::pair<qsizetype, qsizetype>, 2> m_skipMemos{{{-1, -1}, {-1, -1}}};
    std::size_t m_skipNext = 0;
    QHash<QString, std::pair<qsizetype, qsizetype>> m_occurrences;
    bool m_codeRunsBuilt = false;
    QHash<qsizetype, std::vector<qsizetype>> m_codeRuns;   // run length -> start indexes
    std::vector<qsizetype> m_codeBreaks;                    // CR, U+2028, U+2029
    std::unique_ptr<LinkScan> m_linkScan;
    std::array<ScanMemo, 8> m_memos;
};

/// A rule whose match becomes a delimiter: a marker run for emphasis and strikethrough, or a
/// bracket marker for links and images.
class DelimiterRule : public InlineRule {
public:
    /// A rule for runs of `character` (or the bracket text `bracket` when not a run).
    DelimiterRule(char16_t startCharacter, bool requiresRun, bool allowIntraWord, std::vector<WrapTag> tags,
                  QString bracket = {});

    bool tryAt(InlineReader &reader) const override;

    /// Whether the match becomes a marker run (else a bracket marker).
    bool requiresRun() const { return m_requiresRun; }
    /// Whether runs between two word characters may open and close.
    bool allowIntraWord() const { return m_allowIntraWord; }
    /// The tags, sorted by ascending marker length.
    const std::vector<WrapTag> &tags() const { return m_tags; }
    /// Whether this rule makes links or images (bracket rules).
    virtual bool isLinkRule() const { return false; }
    /// Whether this rule makes images.
    virtual bool isImageRule() const { return false; }

    /// Builds the nodes that replace a paired span; the default wraps the children in `tag`.
    virtual NodeList closeSpan(const WrapTag &tag, NodeList children) const;

private:
    bool m_requiresRun;
    bool m_allowIntraWord;
    std::vector<WrapTag> m_tags;
    QString m_bracket;
};

/// True for the white space that delimiter runs look at.
bool isFlankingSpace(char16_t c);
/// True for ASCII punctuation and BMP Unicode punctuation (Pc, Pd, Pe, Pf, Pi, Po, Ps).
bool isFlankingPunctuation(char16_t c);

} // namespace brevane
