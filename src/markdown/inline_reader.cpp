/*
 * Parses one inline text into nodes. parse offers each character to the rules registered for it,
 * and the rules append nodes to the flat m_tree while their markers also go on m_stack;
 * resolveEmphasis later pairs those markers and folds the nodes between them into spans. Text from
 * m_start up to m_pos is read but not yet in the tree, so it must be flushed before a node is
 * added. InlinePassContext holds the rule tables and footnote keys that readers of one document
 * can share. The lookup methods remember their last answers or build an index once, which relies
 * on m_source staying unchanged.
 */
#include "markdown/inline_reader.h"

#include "markdown/inline_rules.h"
#include "markdown/text_utils.h"

#include <QVarLengthArray>

#include <algorithm>

namespace brevane {

bool isFlankingSpace(char16_t c)
{
    switch (c) {
    case u' ': case u'\t': case u'\n': case u'\f': case u'\r':
    case 0x00A0: case 0x1680: case 0x202F: case 0x205F: case 0x3000:
        return true;
    default:
        return c >= 0x2000 && c <= 0x200A;
    }
}

// Half of a surrogate pair cannot be classified alone, so characters outside the basic plane count
// as neither space nor punctuation here.
bool isFlankingPunctuation(char16_t c)
{
    if (c < 0x80)
        return isAsciiPunctuation(QChar(c));
    const QChar ch(c);
    return !ch.isSurrogate() && ch.isPunct();
}

// The order of the rules is their priority: the document's own syntaxes, then plain text, then
// links and the defaults.
InlinePassContext InlinePassContext::fromDocument(const ParseDocument &document)
{
    InlinePassContext ctx;
    for (const InlineSyntaxPtr &s : document.inlineSyntaxes)
        if (s)
            ctx.rules.push_back(s);
    ctx.rules.push_back(plainTextRule(document.hasCustomInlineSyntaxes));
    // The pointer stays valid while the vector grows, because the rule itself is held by a shared
    // pointer.
    const InlineRule *plain = ctx.rules.back().get();
    for (const auto &r : linkAndDefaultInlineRules())
        ctx.rules.push_back(r);
    // Slots 0 to 127 serve ASCII, and slot 128 serves every other character.
    for (char16_t c = 0; c < 128; ++c)
        for (const auto &r : ctx.rules)
            if (r->mayStartWith(c))
                ctx.rulesByChar[c].push_back(r.get());
    for (const auto &r : ctx.rules)
        if (r->mayStartWithNonAscii())
            ctx.rulesByChar[128].push_back(r.get());
    // The plain-text rule only moves over text; a rule with required characters cannot match
    // in a text that holds none of them.
    for (const auto &r : ctx.rules)
        for (const QChar c : r->requiredCharacters())
            if (c.unicode() < 128)
                ctx.guards[c.unicode()] = true;
    // A character with no rules at all is inert as well. "]" is excluded because parse handles it
    // without consulting the rules.
    for (std::size_t c = 0; c < ctx.rulesByChar.size(); ++c)
        ctx.inert[c] = c != u']' && std::all_of(ctx.rulesByChar[c].begin(), ctx.rulesByChar[c].end(),
                                                [plain](const InlineRule *r) {
                                                    return r == plain || !r->requiredCharacters().isEmpty();
                                                });
    for (const auto &entry : document.footnoteLabels.entries()) {
        const QString lower = entry.first.toLower();
        // Of labels that differ only in case, the first one is kept, in its original spelling,
        // since that spelling is the key into the document's own table.
        if (!ctx.footnoteKeys.contains(lower))
            ctx.footnoteKeys.insert(lower, entry.first);
        // Lower-casing can change the length of a string, so both sizes count.
        ctx.longestFootnoteLabel = std::max({ctx.longestFootnoteLabel, entry.first.size(), lower.size()});
    }
    return ctx;
}

// True when parsing would give back the text unchanged, so the reader can be skipped. An empty
// text counts as plain.
bool InlinePassContext::isPlainText(QStringView text) const
{
    for (const QChar ch : text) {
        const char16_t c = ch.unicode();
        if (c < 128 ? !inert[c] || guards[c] : !inert[128])
            return false;
    }
    return true;
}

// Gives the 1-based place of a label in the order of first reference: with "a" and "b" listed, "b"
// gives 2 and a new "c" is appended and gives 3. The index is read from the document once and then
// extended together with the list, so additions made elsewhere during the life of this context
// would be missed.
qsizetype InlinePassContext::referenceNumber(ParseDocument &document, const QString &label) const
{
    if (!m_referenceIndexBuilt) {
        m_referenceIndexBuilt = true;
        for (qsizetype i = 0; i < document.footnoteReferences.size(); ++i)
            if (!m_referenceIndex.contains(document.footnoteReferences.at(i)))
                m_referenceIndex.insert(document.footnoteReferences.at(i), i);
    }
    const auto it = m_referenceIndex.constFind(label);
    if (it != m_referenceIndex.constEnd())
        return *it + 1;
    document.footnoteReferences.append(label);
    m_referenceIndex.insert(label, document.footnoteReferences.size() - 1);
    return document.footnoteReferences.size();
}

InlineReader::InlineReader(QString source, ParseDocument &document, const InlinePassContext *context)
    : m_source(std::move(source)), m_document(document), m_context(context)
{
}

InlineReader::~InlineReader() = default;

// A reader made without a context builds its own on first use and keeps it.
const InlinePassContext &InlineReader::context()
{
    if (!m_context) {
        m_ownContext = std::make_unique<InlinePassContext>(InlinePassContext::fromDocument(m_document));
        m_context = m_ownContext.get();
    }
    return *m_context;
}

// The length of a run is read from its marker node, because resolveEmphasis shortens that text as
// parts of the run are used up.
qsizetype InlineReader::Delimiter::length() const
{
    if (!isRun)
        return bracketLength;
    const TextNode *t = node->node->asText();
    return t ? t->text.size() : 0;
}

NodeList InlineReader::parse()
{
    const InlinePassContext &ctx = context();
    const qsizetype n = m_source.size();
    const QChar *data = m_source.constData();
    const bool nonAsciiRules = !ctx.rulesByChar[128].empty();
    while (m_pos < n) {
        const char16_t c = data[m_pos].unicode();
        // Handled ahead of the rules. The flush is needed because onCloseBracket expects the
        // bracket's text to be in the tree and m_start to be at the "]".
        if (c == u']') {
            flushText();
            onCloseBracket();
            continue;
        }
        if (c >= 0x80 && !nonAsciiRules) {
            // No rule starts outside ASCII: take the whole stretch as pending text.
            ++m_pos;
            while (m_pos < n && data[m_pos].unicode() >= 0x80)
                ++m_pos;
            continue;
        }
        const qsizetype before = m_pos;
        bool matched = false;
        for (const InlineRule *rule : ctx.rulesByChar[c < 0x80 ? c : 128]) {
            const auto sc = rule->startCharacter();
            if (sc && *sc != c)
                continue;
            if (rule->tryAt(*this)) {
                matched = true;
                break;
            }
        }
        // Guarantees progress: if nothing matched, or a match did not move, at least one character
        // is passed. A position that a rule has already moved further is kept.
        if (!matched || m_pos == before)
            m_pos = std::max(m_pos, before + 1);
    }
    flushText();
    // The first argument is ignored here, because the whole stack is resolved.
    resolveEmphasis(m_stack.end(), true);
    NodeList nodes;
    nodes.reserve(m_tree.size());
    for (TreeEntry &e : m_tree)
        nodes.push_back(std::move(e.node));
    m_tree.clear();
    // Markers that found no partner are still separate text nodes, so merging has to wait until
    // pairing is done.
    mergeAdjacentText(nodes);
    return nodes;
}

void InlineReader::flushText()
{
    if (m_pos > m_start)
        addText(QStringView(m_source).sliced(m_start, m_pos - m_start));
    m_start = m_pos;
}

void InlineReader::addNode(NodePtr node)
{
    m_tree.push_back(TreeEntry{std::move(node), false});
}

void InlineReader::addText(QStringView text)
{
    // A pinned entry holds a delimiter marker. Appending to it would change the length of its run
    // and so the pairing.
    if (!m_tree.empty() && !m_tree.back().pinned) {
        if (TextNode *last = m_tree.back().node->asText()) {
            last->text += text;
            return;
        }
    }
    m_tree.push_back(TreeEntry{makeText(text.toString()), false});
}

namespace {

struct Flanking {
    bool canOpen;
    bool canClose;
};

Flanking classifyRun(const QString &src, qsizetype s, qsizetype e, bool allowIntraWord)
{
    // The start and end of the text count as space.
    bool prevSpace = true, prevPunct = false, nextSpace = true, nextPunct = false;
    if (s > 0) {
        const char16_t p = src.at(s - 1).unicode();
        prevSpace = isFlankingSpace(p);
        prevPunct = !prevSpace && isFlankingPunctuation(p);
    }
    if (e < src.size()) {
        const char16_t x = src.at(e).unicode();
        nextSpace = isFlankingSpace(x);
        nextPunct = !nextSpace && isFlankingPunctuation(x);
    }
    // A run between "a" and "b" is both left and right flanking. Without allowIntraWord, such a
    // run can then neither open nor close, as neither neighbour is punctuation.
    const bool left = !nextSpace && (!nextPunct || prevSpace || prevPunct);
    const bool right = !prevSpace && (!prevPunct || nextSpace || nextPunct);
    return {left && (!right || allowIntraWord || prevPunct), right && (!left || allowIntraWord || nextPunct)};
}

// The text of a marker: the usual runs and brackets share static storage instead of a copy each
// (most markers pair up and are dropped).
QString markerText(QStringView marker)
{
    struct Stock {
        const char16_t *text;
        qsizetype size;
    };
    static constexpr Stock kStock[] = {{u"********", 8}, {u"________", 8}, {u"~~~~~~~~", 8}, {u"[", 1}, {u"![", 2}};
    // A run of up to eight equal markers is a prefix of a stock string. fromRawData makes no copy,
    // and shortening the text later detaches it, so the static data is not modified. Callers must
    // pass at least one character.
    for (const Stock &m : kStock)
        if (marker.front() == m.text[0] && marker.size() <= m.size && marker == QStringView(m.text, marker.size()))
            return QString::fromRawData(reinterpret_cast<const QChar *>(m.text), marker.size());
    return marker.toString();
}

} // namespace

// Reads the marker at m_pos, so it must run before the position moves on. The stored iterator
// needs a container that keeps it valid while other nodes are inserted and erased.
InlineReader::Delimiter &InlineReader::pushDelimiter(const DelimiterRule *rule, qsizetype length)
{
    m_tree.push_back(TreeEntry{makeText(markerText(QStringView(m_source).sliced(m_pos, length))), true});
    Delimiter &d = m_stack.emplace_back();
    d.node = std::prev(m_tree.end());
    d.rule = rule;
    d.character = m_source.at(m_pos).unicode();
    d.endPosition = m_pos + length;
    // Serials rise with each push, which lets one number stand for every delimiter pushed before a
    // given moment.
    d.serial = m_serial++;
    return d;
}

void InlineReader::pushMarkerRun(const DelimiterRule *rule, qsizetype length)
{
    Delimiter &d = pushDelimiter(rule, length);
    d.isRun = true;
    const Flanking f = classifyRun(m_source, m_pos, m_pos + length, rule->allowIntraWord());
    d.canOpen = f.canOpen;
    d.canClose = f.canClose;
}

void InlineReader::pushBracketMarker(const DelimiterRule *rule, qsizetype length)
{
    Delimiter &d = pushDelimiter(rule, length);
    d.isRun = false;
    d.canOpen = true;
    // A bracket is not paired as a closer by resolveEmphasis; onCloseBracket finds it through
    // m_brackets, whose last entry is the innermost one.
    d.canClose = false;
    d.bracketLength = length;
    m_brackets.push_back(std::prev(m_stack.end()));
}

// Comparing with the barrier retires all earlier "[" at once, without a walk over the stack for
// each finished link.
bool InlineReader::isActive(const Delimiter &d) const
{
    return d.active && !(d.character == u'[' && d.serial < m_linkBarrier);
}

namespace {

// If either run can both open and close, lengths that add up to a multiple of 3 pair only when
// both are multiples themselves. In "*foo**bar*" the "**" cannot close the first "*", since 1 + 2
// is 3, and so the last "*" does.
bool canPair(qsizetype openerLength, bool openerBoth, qsizetype closerLength, bool closerBoth)
{
    if (!openerBoth && !closerBoth)
        return true;
    return (openerLength + closerLength) % 3 != 0 || (openerLength % 3 == 0 && closerLength % 3 == 0);
}

} // namespace

// Pairs the markers above bottom, or all of them, from left to right, each closer with the nearest
// opener that fits. Every entry it covers leaves the stack at the end, and markers left without a
// partner stay in the tree as text.
void InlineReader::resolveEmphasis(StackIt bottom, bool wholeStack)
{
    const StackIt first = wholeStack ? m_stack.begin() : std::next(bottom);
    QVarLengthArray<Delimiter *, 32> work;
    for (StackIt it = first; it != m_stack.end(); ++it)
        work.push_back(&*it);
    // `done` models the stack below the current entry; its indexes are relative to bottom.
    QVarLengthArray<Delimiter *, 32> done;
    done.reserve(work.size());
    // Records, for each marker character and closer length modulo 3, how far up in done a search
    // has already failed, so a later search stops there instead of going over the same entries
    // again.
    QVarLengthArray<std::pair<char16_t, std::array<qsizetype, 3>>, 4> bottoms;
    auto bottomsFor = [&bottoms](char16_t c) -> std::array<qsizetype, 3> & {
        for (auto &b : bottoms)
            if (b.first == c)
                return b.second;
        bottoms.push_back({c, {-1, -1, -1}});
        return bottoms.back().second;
    };
    qsizetype head = 0;
    while (head < work.size()) {
        Delimiter *closer = work[head];
        if (!closer->isRun || !closer->canClose) {
            done.push_back(closer);
            ++head;
            continue;
        }
        std::array<qsizetype, 3> &b = bottomsFor(closer->character);
        const qsizetype closerLength = closer->length();
        const qsizetype floor = std::max<qsizetype>(-1, b[std::size_t(closerLength % 3)]);
        const bool closerBoth = closer->canOpen && closer->canClose;
        qsizetype o = -1;
        for (qsizetype i = done.size() - 1; i > floor; --i) {
            const Delimiter *e = done[i];
            if (e->character == closer->character && e->canOpen
                && canPair(e->length(), e->canOpen && e->canClose, closerLength, closerBoth)) {
                o = i;
                break;
            }
        }
        if (o < 0) {
            b[std::size_t(closerLength % 3)] = done.size() - 1;
            // A run that found no opener may still open a later span. One that can only close is
            // dropped here and remains text.
            if (closer->canOpen)
                done.push_back(closer);
            ++head;
            continue;
        }
        Delimiter *opener = done[o];
        const qsizetype openerLength = opener->length();
        const WrapTag *tag = nullptr;
        if (opener->isRun && opener->rule) {
            // The tags are sorted by rising length, so the last one that fits is the longest. With
            // tags of lengths 1 and 2, "***a***" first uses 2 on each side and then 1, which puts
            // the longer one inside.
            for (const WrapTag &t : opener->rule->tags())
                if (t.markerLength <= openerLength && t.markerLength <= closerLength)
                    tag = &t;
        }
        if (!tag) {
            done.push_back(closer);
            ++head;
            continue;
        }
        NodeList children;
        // Moves everything between the two markers out of the tree, including unpaired markers,
        // which become plain text inside the span.
        for (TreeIt it = std::next(opener->node); it != closer->node;) {
            children.push_back(std::move(it->node));
            it = m_tree.erase(it);
        }
        for (NodePtr &node : opener->rule->closeSpan(*tag, std::move(children)))
            m_tree.insert(closer->node, TreeEntry{std::move(node), false});
        // Entries above the opener now lie inside the finished span and must not pair with
        // anything outside it.
        done.resize(o + 1);
        if (openerLength == tag->markerLength) {
            m_tree.erase(opener->node);
            done.pop_back();
        } else {
            // Only part of the run was used, so the opener stays in done with its shorter length.
            opener->node->node->asText()->text.remove(0, tag->markerLength);
        }
        if (closerLength == tag->markerLength) {
            m_tree.erase(closer->node);
            ++head;
        } else {
            // head does not advance, so the rest of this closer looks for another opener in the
            // next round.
            closer->node->node->asText()->text.remove(0, tag->markerLength);
        }
    }
    // These entries point into m_stack and must go before it is emptied. In the partial case
    // bottom is the innermost bracket, so no bracket entry lies above it.
    if (wholeStack)
        m_brackets.clear();
    m_stack.erase(first, m_stack.end());
}

NodeList InlineReader::takeAfter(TreeIt node)
{
    NodeList out;
    for (TreeIt it = std::next(node); it != m_tree.end();) {
        out.push_back(std::move(it->node));
        it = m_tree.erase(it);
    }
    return out;
}

// Only the stack entry goes; the marker's node stays in the tree as text unless the caller erases
// it.
void InlineReader::removeDelimiter(StackIt it)
{
    if (!it->isRun) {
        auto b = std::find(m_brackets.rbegin(), m_brackets.rend(), it);
        // A reverse iterator's base points one element further on, hence the step before
        // converting.
        if (b != m_brackets.rend())
            m_brackets.erase(std::next(b).base());
    }
    m_stack.erase(it);
}

void InlineReader::mergeAdjacentText(NodeList &nodes)
{
    QVarLengthArray<NodeList *, 16> pending{&nodes};
    while (!pending.empty()) {
        NodeList *list = pending.back();
        pending.pop_back();
        std::size_t out = 0;
        // Compacts in place: out is the next slot to write and does not pass i. The nodes "a",
        // "*", span become "a*", span, and the resize drops the leftover slots.
        for (std::size_t i = 0; i < list->size(); ++i) {
            NodePtr &node = (*list)[i];
            if (out > 0 && node->isText() && (*list)[out - 1]->isText()) {
                (*list)[out - 1]->asText()->text += node->asText()->text;
                continue;
            }
            if (out != i)
                (*list)[out] = std::move(node);
            ++out;
        }
        list->resize(out);
        for (NodePtr &node : *list)
            if (ElementNode *el = node->asElement(); el && el->children)
                pending.push_back(&*el->children);
    }
}

// Each index inside one alphanumeric run has the same end, so a rule that asks at successive
// characters scans the run once. If the index is not on such a character, the result is the index
// itself.
qsizetype InlineReader::alnumRunEnd(qsizetype index)
{
    if (index >= m_alnumFrom && index < m_alnumEnd)
        return m_alnumEnd;
    qsizetype e = index;
    const qsizetype n = m_source.size();
    const QChar *d = m_source.constData();
    while (e < n && isAsciiAlnum(d[e]))
        ++e;
    m_alnumFrom = index;
    m_alnumEnd = e;
    return e;
}

qsizetype InlineReader::nextSpaceOr(qsizetype from, char16_t stop)
{
    // The first stop character used claims slot 0, and other stop characters go to slot 1, so two
    // kinds of search can alternate without evicting each other.
    StopMemo &memo = m_stopMemos[stop == m_stopMemos[0].stop || m_stopMemos[0].stop == 0 ? 0 : 1];
    // No stop lies between the remembered start and its answer, so that answer holds for any start
    // in between.
    if (memo.stop == stop && from >= memo.from && from <= memo.at)
        return memo.at;
    qsizetype i = from;
    const qsizetype n = m_source.size();
    while (i < n) {
        const char16_t c = m_source.at(i).unicode();
        if (c == stop || isJsSpace(c))
            break;
        ++i;
    }
    memo = {stop, from, i};
    return i;
}

qsizetype InlineReader::nextLineTerminator(qsizetype from)
{
    if (from >= m_lineFrom && from <= m_lineAt)
        return m_lineAt;
    qsizetype i = from;
    const qsizetype n = m_source.size();
    while (i < n) {
        const char16_t c = m_source.at(i).unicode();
        if (c == u'\n' || c == u'\r' || c == 0x2028 || c == 0x2029)
            break;
        ++i;
    }
    m_lineFrom = from;
    m_lineAt = i;
    return i;
}

qsizetype InlineReader::nextOccurrence(qsizetype from, QStringView needle)
{
    const QString key = needle.toString();
    auto it = m_occurrences.find(key);
    if (it != m_occurrences.end()) {
        const auto [cachedFrom, found] = *it;
        // A remembered failure covers all later starts. A start before the remembered one may have
        // an earlier match, so it searches afresh.
        if (from >= cachedFrom && (found < 0 || from <= found))
            return found;
    }
    const qsizetype found = QStringView(m_source).indexOf(needle, from);
    m_occurrences.insert(key, {from, found});
    return found;
}

qsizetype InlineReader::skipLinkSpaceFrom(qsizetype from)
{
    // Several spans are remembered and replaced in turn, because the space before a title and the
    // space after it are looked up alternately.
    for (const auto &[cachedFrom, cachedAt] : m_skipMemos)
        if (from >= cachedFrom && from <= cachedAt)
            return cachedAt;
    qsizetype i = from;
    const qsizetype n = m_source.size();
    while (i < n) {
        const char16_t c = m_source.at(i).unicode();
        if (c != u'\t' && c != u'\n' && c != u'\v' && c != u'\f' && c != u'\r' && c != u' ')
            break;
        ++i;
    }
    m_skipMemos[m_skipNext] = {from, i};
    m_skipNext = (m_skipNext + 1) % m_skipMemos.size();
    return i;
}

// Gives the length of the code span from index on, both backtick runs included, or 0 for none. The
// closing run must be exactly as long as the opening one: in "``a`b``" the single backtick is
// content and the result is 7. The index should be the start of a run, since backticks before it
// are not counted.
qsizetype InlineReader::codeSpanLengthAt(qsizetype index)
{
    const qsizetype n = m_source.size();
    const QChar *d = m_source.constData();
    qsizetype open = index;
    while (open < n && d[open] == u'`')
        ++open;
    const qsizetype runLength = open - index;
    if (runLength == 0)
        return 0;
    // A closing run close by is found with a direct look ahead; farther ones through the index
    // of every run, which keeps many unclosed openers linear.
    constexpr qsizetype kDirectScan = 512;
    bool sawBreak = false; // a line break other than LF is allowed only right before the close
    for (qsizetype i = open; i < n && i - open < kDirectScan;) {
        const char16_t c = d[i].unicode();
        if (c == u'`') {
            qsizetype e = i;
            while (e < n && d[e] == u'`')
                ++e;
            if (e - i == runLength)
                return e - index;
            if (sawBreak)
                return 0;
            i = e;
            continue;
        }
        if (sawBreak)
            return 0;
        sawBreak = c == u'\r' || c == 0x2028 || c == 0x2029;
        ++i;
    }
    // Built once from the whole text: the starts of all backtick runs grouped by length, and the
    // breaks. Both lists are filled in rising order, as the binary searches below need.
    if (!m_codeRunsBuilt) {
        m_codeRunsBuilt = true;
        for (qsizetype i = 0; i < n;) {
            const char16_t c = d[i].unicode();
            if (c == u'`') {
                qsizetype e = i;
                while (e < n && d[e] == u'`')
                    ++e;
                m_codeRuns[e - i].push_back(i);
                i = e;
                continue;
            }
            if (c == u'\r' || c == 0x2028 || c == 0x2029)
                m_codeBreaks.push_back(i);
            ++i;
        }
    }
    const auto runs = m_codeRuns.constFind(runLength);
    if (runs == m_codeRuns.constEnd())
        return 0;
    const auto close = std::lower_bound(runs->begin(), runs->end(), open + 1);
    if (close == runs->end())
        return 0;
    // The content may not hold a line break other than LF, except as its last character.
    const auto brk = std::lower_bound(m_codeBreaks.begin(), m_codeBreaks.end(), open);
    // A break at *close - 1 is the last character of the content and is allowed; an earlier one
    // rules the span out.
    if (brk != m_codeBreaks.end() && *brk < *close - 1)
        return 0;
    return *close + runLength - index;
}

// One pass over the source records the positions that the link readers ask for. Each list is
// filled in rising order, which firstAtOrAfter depends on.
void InlineReader::buildLinkScan()
{
    if (m_linkScan)
        return;
    m_linkScan = std::make_unique<LinkScan>();
    LinkScan &s = *m_linkScan;
    const qsizetype n = m_source.size();
    const QChar *d = m_source.constData();
    s.parenMatch.assign(std::size_t(n), -1);
    // balance[i] is the depth before character i, and the extra entry holds the depth at the end,
    // so balance[j] - balance[i] is the change over i up to j. "(a)" gives 0, 1, 1, 0. Unmatched
    // ")" make it negative, which is fine for differences.
    s.balance.assign(std::size_t(n) + 1, 0);
    std::vector<qsizetype> open;
    bool escaped = false;
    int balance = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = d[i].unicode();
        s.balance[std::size_t(i)] = balance;
        // The character after a backslash goes into no list, just as readBareDestination steps
        // over it.
        if (escaped) {
            escaped = false;
            continue;
        }
        if (c == u'(')
            ++balance;
        else if (c == u')')
            --balance;
        switch (c) {
        case u'\\': escaped = true; break;
        case u'"': s.quote.push_back(i); break;
        case u'\'': s.apostrophe.push_back(i); break;
        case u'>': s.closeAngle.push_back(i); break;
        case u'(': open.push_back(i); break;
        case u')':
            s.closeParen.push_back(i);
            if (!open.empty()) {
                s.parenMatch[std::size_t(open.back())] = i;
                open.pop_back();
            }
            break;
        // A space ends a bare destination but may stand between angle brackets, so it goes into
        // one list, while line breaks go into both.
        case u' ': s.destinationBreak.push_back(i); break;
        case u'\n': case u'\f': case u'\r':
            s.destinationBreak.push_back(i);
            s.angleBreak.push_back(i);
            break;
        default: break;
        }
    }
    s.balance[std::size_t(n)] = balance;
}

namespace {

qsizetype firstAtOrAfter(const std::vector<qsizetype> &v, qsizetype from)
{
    const auto it = std::lower_bound(v.begin(), v.end(), from);
    return it == v.end() ? -1 : *it;
}

} // namespace

qsizetype InlineReader::nextUnescaped(char16_t c, qsizetype from)
{
    buildLinkScan();
    switch (c) {
    case u'"': return firstAtOrAfter(m_linkScan->quote, from);
    case u'\'': return firstAtOrAfter(m_linkScan->apostrophe, from);
    case u')': return firstAtOrAfter(m_linkScan->closeParen, from);
    case u'>': return firstAtOrAfter(m_linkScan->closeAngle, from);
    // Only the four characters above are indexed; any other is reported as not found.
    default: return -1;
    }
}

qsizetype InlineReader::matchingParen(qsizetype openIndex)
{
    buildLinkScan();
    // The walk back in readBareDestination can end at -1, which counts as having no match.
    if (openIndex < 0 || openIndex >= m_source.size())
        return -1;
    return m_linkScan->parenMatch[std::size_t(openIndex)];
}

qsizetype InlineReader::nextDestinationBreak(qsizetype from)
{
    buildLinkScan();
    return firstAtOrAfter(m_linkScan->destinationBreak, from);
}

qsizetype InlineReader::nextAngleBreak(qsizetype from)
{
    buildLinkScan();
    return firstAtOrAfter(m_linkScan->angleBreak, from);
}

DelimiterRule::DelimiterRule(char16_t startCharacter, bool requiresRun, bool allowIntraWord, std::vector<WrapTag> tags,
                             QString bracket)
    : InlineRule(startCharacter), m_requiresRun(requiresRun), m_allowIntraWord(allowIntraWord),
      m_tags(std::move(tags)), m_bracket(std::move(bracket))
{
    // resolveEmphasis relies on this order to end up with the longest tag that fits.
    std::stable_sort(m_tags.begin(), m_tags.end(),
                     [](const WrapTag &a, const WrapTag &b) { return a.markerLength < b.markerLength; });
}

bool DelimiterRule::tryAt(InlineReader &reader) const
{
    const QString &src = reader.source();
    const qsizetype pos = reader.pos();
    if (pos >= src.size())
        return false;
    qsizetype length = 0;
    if (m_requiresRun) {
        const QChar c = src.at(pos);
        // Takes the whole run at once, so the flanking test sees the characters on either side of
        // the run and not its own markers.
        while (pos + length < src.size() && src.at(pos + length) == c)
            ++length;
    } else {
        if (!QStringView(src).sliced(pos).startsWith(m_bracket))
            return false;
        length = m_bracket.size();
    }
    if (length == 0)
        return false;
    // The order matters: earlier text must enter the tree before the marker, and the push reads
    // the marker at the current position, so moving on comes last.
    reader.flushText();
    if (m_requiresRun)
        reader.pushMarkerRun(this, length);
    else
        reader.pushBracketMarker(this, length);
    reader.takeMatched(length);
    return true;
}

// Wraps the children in a single element. resolveEmphasis inserts every node of the returned list,
// so a result of several nodes works too.
NodeList DelimiterRule::closeSpan(const WrapTag &tag, NodeList children) const
{
    return singleNode(makeElement(tag.tag, std::move(children)));
}

} // namespace brevane
