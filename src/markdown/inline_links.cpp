/*
 * Decides what a "]" closes: a link, an image, a footnote reference or nothing. onCloseBracket
 * takes the innermost open bracket and closeLink tries an inline target, then a link definition,
 * then a footnote. On success the nodes behind the opener are replaced by the result; on failure
 * the brackets stay text. The readers share m_pos as their cursor and leave it on the last
 * character of what they matched, while m_start keeps the place of the "]" for going back. Tests
 * for closing characters use the index from buildLinkScan, so targets that do not end are refused
 * without reading the rest of the text again.
 */
#include "markdown/inline_links.h"

#include "markdown/entities.h"
#include "markdown/inline_reader.h"
#include "markdown/inline_rules.h"
#include "markdown/labels.h"
#include "markdown/link_escapes.h"
#include "markdown/text_utils.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace brevane {

// The two size tests settle most labels without counting: 999 units cannot exceed the limit, and
// each counted character covers at most two units, so more than 1998 cannot fit. A label of 1000
// units with one escaped pair counts as 999 and passes.
bool isLabelWithinLimit(QStringView label)
{
    if (label.size() <= 999)
        return true;
    if (label.size() > 2 * 999)
        return false;
    qsizetype count = 0;
    for (qsizetype i = 0; i < label.size(); ++i) {
        // A backslash at the very end has nothing to pair with and counts alone.
        if (label[i] == u'\\' && i + 1 < label.size())
            ++i;
        if (++count > 999)
            return false;
    }
    return true;
}

// Decoding comes first so that characters written as references are percent-encoded too.
QString normalizeDestination(QStringView destination)
{
    return percentEncodeTarget(decodeEntities(destination));
}

// Since references are decoded before escaping, "&amp;" becomes "&" and then "&amp;" again, not a
// doubly escaped form.
QString normalizeTitle(QStringView title)
{
    const QString decoded = decodeEntities(title);
    QString out;
    out.reserve(decoded.size());
    for (QChar c : decoded) {
        switch (c.unicode()) {
        case u'&': out += QStringLiteral("&amp;"); break;
        case u'<': out += QStringLiteral("&lt;"); break;
        case u'>': out += QStringLiteral("&gt;"); break;
        case u'"': out += QStringLiteral("&quot;"); break;
        default: out += c;
        }
    }
    return out;
}

// "^ Note " gives "note", while "^" alone or followed only by space gives none. readFootnoteRef
// trims and lower-cases in the same way, and the two must agree.
std::optional<QString> footnoteLabelOf(QStringView text)
{
    if (text.isEmpty() || text.front() != u'^')
        return std::nullopt;
    const QString label = trimmedBoth(text.sliced(1)).toString().toLower();
    if (label.isEmpty())
        return std::nullopt;
    return label;
}

namespace {

// These must stay the same characters that buildLinkScan records as destination breaks, because
// bareDestinationCanEnd judges from that index what readBareDestination will do. A tab is not
// among them.
bool isDestinationBreak(QChar c)
{
    return c == u' ' || c == u'\n' || c == u'\f' || c == u'\r';
}

// Plain text of an image's link text: text nodes, and the "alt" of nested images.
QString plainTextOf(const NodeList &children)
{
    QString out;
    for (const NodePtr &child : children) {
        if (const ElementNode *el = child->asElement(); el && el->tag == u"img") {
            out += el->attributes.value(u"alt");
            continue;
        }
        // An explicit stack replaces recursion, so deep nesting cannot exhaust the call stack.
        // Children are pushed in reverse so that the first one is popped first and the text keeps
        // document order.
        std::vector<const MarkdownNode *> pending{child.get()};
        while (!pending.empty()) {
            const MarkdownNode *node = pending.back();
            pending.pop_back();
            if (const TextNode *t = node->asText()) {
                out += t->text;
            } else if (const ElementNode *el = node->asElement(); el && el->children) {
                for (auto it = el->children->rbegin(); it != el->children->rend(); ++it)
                    pending.push_back(it->get());
            }
        }
    }
    return out;
}

} // namespace

// The parse loop flushes pending text before this call, so m_start and m_pos both stand at the
// "]".
void InlineReader::onCloseBracket()
{
    // The bracket is added directly, so m_start must move past it or the next flush would add it a
    // second time.
    auto literalBracket = [this] {
        addText(QStringLiteral("]"));
        ++m_pos;
        m_start = m_pos;
    };
    if (m_brackets.empty()) {
        literalBracket();
        return;
    }
    const StackIt entry = m_brackets.back();
    // In "[a [b](u) c](v)" the finished inner link deactivates the outer "[", so the last "]" is
    // literal. Dropping the delimiter leaves its marker in the tree as text.
    if (!isActive(*entry)) {
        removeDelimiter(entry);
        literalBracket();
        return;
    }
    if (!entry->rule || !(entry->rule->isLinkRule() || entry->rule->isImageRule()))
        throw std::logic_error(QStringLiteral("Non-link syntax delimiter found with character \"%1\"")
                                   .arg(int(entry->character))
                                   .toStdString());
    // Kept apart because entry is gone from the stack by the time the tree is cut.
    const TreeIt node = entry->node;
    // Two captures keep the supplier within std::function's own storage.
    const ChildSupplier children = [this, entry] {
        // Runs only once a target is certain, since it pairs the markers behind the opener and
        // empties the tree there. After a failed attempt those markers must still be free to pair
        // with ones further out.
        resolveEmphasis(entry, false);
        return takeAfter(entry->node);
    };
    std::optional<NodeList> result = closeLink(*entry, children);
    if (!result) {
        removeDelimiter(entry);
        // Drops any advance made by the target readers. m_start still points at the "]", so the
        // bracket becomes pending text and what follows it is parsed normally.
        m_pos = m_start + 1;
        return;
    }
    const bool link = entry->character == u'[';
    removeDelimiter(entry);
    // Each "[" pushed so far has a serial below m_serial and becomes inactive, which prevents
    // links inside links. Openers that begin with "!" are unaffected.
    if (link)
        m_linkBarrier = m_serial;
    // The children were taken out already, so this removes the opener's own marker.
    m_tree.erase(node, m_tree.end());
    for (NodePtr &n : *result)
        m_tree.push_back(TreeEntry{std::move(n), false});
    // closeLink left m_pos on the last character of the construct, either a ")" or a "]".
    ++m_pos;
    m_start = m_pos;
}

// Tries the forms in the order "(target)", "[]", "[label]" and bare "[text]". The children
// supplier is only passed down, to be called by whichever form succeeds.
std::optional<NodeList> InlineReader::closeLink(const Delimiter &opener, const ChildSupplier &children)
{
    const qsizetype n = m_source.size();
    const QStringView text = QStringView(m_source).sliced(opener.endPosition, m_pos - opener.endPosition);
    if (m_pos + 1 >= n)
        return tryReferenceLink(opener, text, children);
    const QChar next = m_source.at(m_pos + 1);
    if (next == u'(') {
        ++m_pos;
        const qsizetype remembered = m_pos;
        if (auto target = readInlineTarget())
            return singleNode(makeTargetNode(opener, target->destination, target->title, children));
        // Back to the "]", so that "[a](b" can still match a definition of "a" and leave "(b" as
        // text.
        m_pos = remembered - 1;
        return tryReferenceLink(opener, text, children);
    }
    if (next == u'[') {
        ++m_pos;
        if (m_pos + 1 < n && m_source.at(m_pos + 1) == u']') {
            ++m_pos;
            return tryReferenceLink(opener, text, children);
        }
        // Once a "[" with content follows, an unreadable label fails the whole attempt; the
        // bracket text is not tried as a label instead.
        const auto label = readRefLabel();
        if (!label)
            return std::nullopt;
        return tryReferenceLink(opener, *label, children, true);
    }
    return tryReferenceLink(opener, text, children);
}

void InlineReader::skipLinkSpace()
{
    m_pos = skipLinkSpaceFrom(m_pos);
}

// Entered with m_pos on the "(", and on success left with m_pos on the ")" that ends the target.
std::optional<InlineReader::InlineLinkTarget> InlineReader::readInlineTarget()
{
    ++m_pos;
    skipLinkSpace();
    if (m_pos >= m_source.size())
        return std::nullopt;
    return m_source.at(m_pos) == u'<' ? readAngleDestination() : readBareDestination();
}

std::optional<InlineReader::InlineLinkTarget> InlineReader::readAngleDestination()
{
    const qsizetype n = m_source.size();
    const qsizetype open = m_pos;
    // Decide from the positions of the closing characters before collecting anything.
    const qsizetype close = nextUnescaped(u'>', open + 1);
    if (close < 0)
        return std::nullopt;
    // A line break between the angle brackets rules the destination out, while a space is allowed
    // and becomes "%20".
    const qsizetype lineBreak = nextAngleBreak(open + 1);
    if (lineBreak >= 0 && lineBreak < close)
        return std::nullopt;
    if (close + 1 >= n)
        return std::nullopt;
    const QChar after = m_source.at(close + 1);
    std::optional<QString> title;
    if (isDestinationBreak(after)) {
        // readTitle also skips the space when there is no title and stops on the next character.
        // In "(<u> )" that is the ")", which the test below accepts.
        m_pos = close + 1;
        title = readTitle();
        if (!title && (m_pos >= n || m_source.at(m_pos) != u')'))
            return std::nullopt;
    } else if (after == u')') {
        m_pos = close + 1;
    } else {
        return std::nullopt;
    }
    QString destination;
    for (qsizetype i = open + 1; i < close; ++i) {
        const QChar c = m_source.at(i);
        if (c == u' ') {
            destination += QStringLiteral("%20");
        } else if (c == u'\\') {
            // The step past the backslash stays before close, because the ">" at close is known to
            // be unescaped.
            appendEscape(destination, m_source.at(++i), u">");
        } else {
            destination += c;
        }
    }
    return InlineLinkTarget{destination, title};
}

std::optional<InlineReader::InlineLinkTarget> InlineReader::readBareDestination()
{
    const qsizetype n = m_source.size();
    // The "(" that opened the target is the last one before the link space that was skipped.
    qsizetype open = m_pos - 1;
    while (open >= 0 && m_source.at(open) != u'(')
        --open;
    // The common target, a plain run of characters closed by ")", is read directly; anything
    // else (escapes, nested parentheses, breaks, titles) goes through the full reading below.
    constexpr qsizetype kDirectScan = 512;
    for (qsizetype i = m_pos; i < n && i - m_pos < kDirectScan; ++i) {
        const QChar c = m_source.at(i);
        if (c == u')') {
            // An empty target "()" ends here at once with an empty destination.
            const qsizetype from = m_pos;
            m_pos = i;
            return InlineLinkTarget{m_source.mid(from, i - from), std::nullopt};
        }
        if (c == u'\\' || c == u'(' || isDestinationBreak(c))
            break;
    }
    // Must come before collecting, or each unclosed "(" would read on towards the end of the text.
    if (!bareDestinationCanEnd(open, m_pos))
        return std::nullopt;
    QString collected;
    // The opening "(" counts as 1. In "(a(b)c)" the depth goes 1, 2, 1, 0 and the destination is
    // "a(b)c"; the final ")" is not collected.
    int depth = 1;
    while (m_pos < n) {
        const QChar c = m_source.at(m_pos);
        if (c == u'\\') {
            ++m_pos;
            if (m_pos >= n)
                return std::nullopt;
            appendEscape(collected, m_source.at(m_pos), u"()");
        } else if (isDestinationBreak(c)) {
            const QString destination = collected;
            const auto title = readTitle();
            if (!title && (m_pos >= n || m_source.at(m_pos) != u')'))
                return std::nullopt;
            // If an inner "(" is still open, the ")" after the break closes only that one and
            // reading goes on behind it. This is the chain that bareChainMin follows.
            if (--depth == 0)
                return InlineLinkTarget{destination, title};
        } else if (c == u'(') {
            ++depth;
            collected += c;
        } else if (c == u')') {
            if (--depth == 0)
                return InlineLinkTarget{collected, std::nullopt};
            collected += c;
        } else {
            collected += c;
        }
        ++m_pos;
    }
    return std::nullopt;
}

// Foretells where readTitle would end, without moving m_pos or building a string: the index of the
// ")" that follows the break, with or without a title between, or -1. For ` "t")` from 0, the
// quotes are at 1 and 3 and the result is 4.
qsizetype InlineReader::titleCloseAt(qsizetype breakIndex)
{
    const qsizetype n = m_source.size();
    const qsizetype t = skipLinkSpaceFrom(breakIndex);
    if (t >= n)
        return -1;
    const QChar c = m_source.at(t);
    if (c == u'"' || c == u'\'' || c == u'(') {
        const qsizetype close = nextUnescaped(c == u'(' ? u')' : c.unicode(), t + 1);
        if (close < 0)
            return -1;
        const qsizetype after = skipLinkSpaceFrom(close + 1);
        return after < n && m_source.at(after) == u')' ? after : -1;
    }
    return c == u')' ? t : -1;
}

// The lowest parenthesis depth, relative to from, that readBareDestination can reach by reading
// on. Text up to a break forms a segment, and the chain continues only if titleCloseAt finds a ")"
// behind that break. For "a )b)" the ")" after the break gives -1 and the segment "b)" another -1,
// so the result is -2.
int InlineReader::bareChainMin(qsizetype from)
{
    buildLinkScan();
    QHash<qsizetype, int> &memo = m_linkScan->chainMin;
    const std::vector<int> &bal = m_linkScan->balance;
    const qsizetype n = m_source.size();
    constexpr int none = std::numeric_limits<int>::max();
    struct Step {
        qsizetype x;
        int segmentMin;
        int atClose;   // relative depth after the ")" that follows a title, when the chain goes on
        bool goesOn;
    };
    std::vector<Step> steps;
    int tail = none;
    // Each round moves x past a ")" further on, so the loop ends. Reaching a start that is already
    // memoised ends it early, with that value as the tail.
    for (qsizetype x = from;;) {
        if (const auto it = memo.constFind(x); it != memo.constEnd()) {
            tail = *it;
            break;
        }
        const qsizetype brk = nextDestinationBreak(x);
        const qsizetype end = brk < 0 ? n : brk;
        int segmentMin = 0;
        for (qsizetype j = x; j < end; ++j)
            segmentMin = std::min(segmentMin, bal[std::size_t(j) + 1] - bal[std::size_t(x)]);
        const qsizetype close = brk < 0 ? -1 : titleCloseAt(brk);
        if (close < 0) {
            steps.push_back({x, segmentMin, 0, false});
            break;
        }
        // The extra -1 is the ")" behind the break, which lies outside the segment just measured.
        steps.push_back({x, segmentMin, bal[std::size_t(brk)] - bal[std::size_t(x)] - 1, true});
        x = close + 1;
    }
    int next = tail;
    // Folding from the end gives each start its full value, which is memoised, so overlapping
    // chains are walked only once.
    for (auto it = steps.rbegin(); it != steps.rend(); ++it) {
        int v = it->segmentMin;
        if (it->goesOn) {
            v = std::min(v, it->atClose);
            if (next != none)
                v = std::min(v, it->atClose + next);
        }
        memo.insert(it->x, v);
        next = v;
    }
    return next;
}

bool InlineReader::bareDestinationCanEnd(qsizetype open, qsizetype from)
{
    // Decided from the positions of parentheses, breaks and titles, so that a target that
    // never ends costs no scan over the rest of the source.
    const qsizetype match = matchingParen(open);
    const qsizetype brk = nextDestinationBreak(from);
    if (match >= 0 && (brk < 0 || match < brk))
        return true;
    if (brk < 0)
        return false;
    const qsizetype close = titleCloseAt(brk);
    if (close < 0)
        return false;
    const std::vector<int> &bal = m_linkScan->balance;
    // Counts the inner parentheses still open at the break. The ")" after the break closes one
    // level, so as many more as this must close later. In "(a(b )c)" the depth is 1 and the rest
    // "c)" reaches -1, so the target can end.
    const int depth = bal[std::size_t(brk)] - bal[std::size_t(from)];
    if (depth <= 0)
        return true;
    const int rest = bareChainMin(close + 1);
    return rest != std::numeric_limits<int>::max() && depth + rest <= 0;
}

// On success m_pos stands on the ")" after the title. Without a title the callers look at m_pos
// themselves: a ")" there means the title was merely absent, and anything else rejects the target.
std::optional<QString> InlineReader::readTitle()
{
    const qsizetype n = m_source.size();
    skipLinkSpace();
    if (m_pos >= n)
        return std::nullopt;
    const QChar open = m_source.at(m_pos);
    if (open != u'"' && open != u'\'' && open != u'(')
        return std::nullopt;
    const char16_t closeChar = open == u'(' ? u')' : open.unicode();
    const qsizetype close = nextUnescaped(closeChar, m_pos + 1);
    if (close < 0) {
        // An unclosed title sends m_pos to the end, which makes the callers' bounds test reject
        // the target.
        m_pos = n;
        return std::nullopt;
    }
    const QStringView raw = QStringView(m_source).sliced(m_pos + 1, close - m_pos - 1);
    QString title = unescapeOnly(raw, std::u16string_view(&closeChar, 1));
    m_pos = close + 1;
    if (m_pos >= n)
        return std::nullopt;
    skipLinkSpace();
    if (m_pos >= n || m_source.at(m_pos) != u')')
        return std::nullopt;
    return title;
}

// Entered on the "[" and left on its closing "]". A label made only of space gives none.
std::optional<QString> InlineReader::readRefLabel()
{
    ++m_pos;
    const qsizetype close = unescapedCloseAt(m_source, m_pos, u']', u"[");
    if (close < 0)
        return std::nullopt;
    QString label = unescapeOnly(QStringView(m_source).sliced(m_pos, close - m_pos), u"]");
    m_pos = close;
    if (std::all_of(label.begin(), label.end(), [](QChar ch) { return isJsSpace(ch.unicode()); }))
        return std::nullopt;
    return label;
}

// A link definition takes precedence over a footnote. The limit applies to definitions only, so a
// longer label still reaches the footnote lookup.
std::optional<NodeList> InlineReader::tryReferenceLink(const Delimiter &opener, QStringView label,
                                                       const ChildSupplier &children, bool secondary)
{
    if (isLabelWithinLimit(label)) {
        if (const LinkReference *ref = m_document.linkReferences.find(normalizeLabel(label)))
            return singleNode(makeTargetNode(opener, ref->destination, ref->title, children));
    }
    return readFootnoteRef(opener, label, children, secondary);
}

std::optional<NodeList> InlineReader::readFootnoteRef(const Delimiter &opener, QStringView text,
                                                      const ChildSupplier &children, bool secondary)
{
    if (text.isEmpty() || text.front() != u'^')
        return std::nullopt;
    const InlinePassContext &ctx = context();
    const QStringView trimmed = trimmedBoth(text.sliced(1));
    // A text longer than the longest known label cannot match, so it is refused before being
    // copied and lower-cased.
    if (trimmed.isEmpty() || trimmed.size() > ctx.longestFootnoteLabel)
        return std::nullopt;
    const QString label = trimmed.toString().toLower();
    const auto keyIt = ctx.footnoteKeys.constFind(label);
    if (keyIt == ctx.footnoteKeys.constEnd())
        return std::nullopt;
    const QString &key = *keyIt;
    int *count = m_document.footnoteLabels.find(key);
    if (!count)
        return std::nullopt;
    NodeList result;
    // The caller erases the whole "![" marker, and a footnote reference is no image, so the "!"
    // has to be put back as text.
    if (opener.character == u'!')
        result.push_back(makeText(QStringLiteral("!")));
    const int previous = *count;
    *count = previous + 1;
    qsizetype number = ctx.referenceNumber(m_document, label);
    // Called even when the nodes are not used. It also removes the delimiters behind the opener
    // from the stack, which would otherwise point at tree nodes the caller is about to erase.
    NodeList inner = children();
    // In "[text][^1]" the first pair is not part of the reference, so it is restored as text
    // around its parsed content.
    if (secondary) {
        result.push_back(makeText(QStringLiteral("[")));
        for (NodePtr &node : inner)
            result.push_back(std::move(node));
        result.push_back(makeText(QStringLiteral("]")));
    }
    const QString encoded = encodeUriComponent(key);
    // The first reference to key "x" gets the id "fnref-x" and the second "fnref-x-2", which keeps
    // the ids of repeated references apart.
    const QString suffix = previous + 1 > 1 ? QStringLiteral("-") + QString::number(previous + 1) : QString();
    auto a = makeElement(QStringLiteral("a"));
    a->attributes.set(QStringLiteral("href"), QStringLiteral("#fn-") + encoded);
    a->attributes.set(QStringLiteral("id"), QStringLiteral("fnref-") + encoded + suffix);
    a->children->push_back(makeText(QString::number(number)));
    auto sup = makeElement(QStringLiteral("sup"));
    sup->attributes.set(QStringLiteral("class"), QStringLiteral("footnote-ref"));
    sup->children->push_back(std::move(a));
    result.push_back(std::move(sup));
    return result;
}

// The opener's rule, not its character, chooses between image and link. A missing title and an
// empty one both leave the attribute out.
NodePtr InlineReader::makeTargetNode(const Delimiter &opener, const QString &destination,
                                     const std::optional<QString> &title, const ChildSupplier &children)
{
    if (opener.rule && opener.rule->isImageRule()) {
        auto img = makeVoidElement(QStringLiteral("img"));
        const NodeList inner = children();
        img->attributes.set(QStringLiteral("src"), destination);
        img->attributes.set(QStringLiteral("alt"), plainTextOf(inner));
        if (title && !title->isEmpty())
            img->attributes.set(QStringLiteral("title"), normalizeTitle(*title));
        return img;
    }
    auto a = makeElement(QStringLiteral("a"), children());
    a->attributes.set(QStringLiteral("href"), normalizeDestination(unescapePunctuation(destination)));
    if (title && !title->isEmpty())
        a->attributes.set(QStringLiteral("title"), normalizeTitle(unescapePunctuation(*title)));
    return a;
}

} // namespace brevane
