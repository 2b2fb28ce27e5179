/*
 * Recognises which Markdown block a single line may start, and measures or strips its indentation.
 * Most scanners skip up to three leading spaces with skipSpaces, test for their marker at the
 * index reached, and return an empty result as soon as something does not fit. They keep no state
 * and judge the line alone, so one line can satisfy several: "---" is both a thematic break and a
 * setext underline, and the caller's order of tests decides. Returned views point into the line
 * passed in and are valid only as long as its characters.
 */
#include "markdown/block_patterns.h"

#include "markdown/text_utils.h"

#include <QString>

#include <algorithm>
#include <array>

namespace brevane {

namespace {

// Tabs are not skipped. With max 3, a line indented by four spaces stops at index 3 on another
// space, so the callers' marker test fails without a separate indent check.
qsizetype skipSpaces(QStringView line, qsizetype max)
{
    qsizetype i = 0;
    while (i < max && i < line.size() && line[i] == u' ')
        ++i;
    return i;
}

QChar asciiLower(QChar c)
{
    return (c >= u'A' && c <= u'Z') ? QChar(c.unicode() + 32) : c;
}

// Case-insensitive (ASCII) test that `line` holds `word` at `pos`.
bool hasWordAt(QStringView line, qsizetype pos, QLatin1StringView word)
{
    // Only the line is folded, so the word has to be given in lower case. This is a prefix test:
    // what follows the word is left to the caller.
    if (pos + word.size() > line.size())
        return false;
    for (qsizetype i = 0; i < word.size(); ++i)
        if (asciiLower(line[pos + i]) != QLatin1Char(word[i]))
            return false;
    return true;
}

bool containsIgnoringCase(QStringView line, QLatin1StringView word)
{
    return line.contains(word, Qt::CaseInsensitive);
}

// Entries are lower case because nameIn folds only the line's side; a new tag also needs the array
// size raised.
const std::array<QLatin1StringView, 62> kBlockTags = {
    QLatin1StringView("address"), QLatin1StringView("article"), QLatin1StringView("aside"),
    QLatin1StringView("base"), QLatin1StringView("basefont"), QLatin1StringView("blockquote"),
    QLatin1StringView("body"), QLatin1StringView("caption"), QLatin1StringView("center"),
    QLatin1StringView("col"), QLatin1StringView("colgroup"), QLatin1StringView("dd"),
    QLatin1StringView("details"), QLatin1StringView("dialog"), QLatin1StringView("dir"),
    QLatin1StringView("div"), QLatin1StringView("dl"), QLatin1StringView("dt"),
    QLatin1StringView("fieldset"), QLatin1StringView("figcaption"), QLatin1StringView("figure"),
    QLatin1StringView("footer"), QLatin1StringView("form"), QLatin1StringView("frame"),
    QLatin1StringView("frameset"), QLatin1StringView("h1"), QLatin1StringView("h2"),
    QLatin1StringView("h3"), QLatin1StringView("h4"), QLatin1StringView("h5"),
    QLatin1StringView("h6"), QLatin1StringView("head"), QLatin1StringView("header"),
    QLatin1StringView("hr"), QLatin1StringView("html"), QLatin1StringView("iframe"),
    QLatin1StringView("legend"), QLatin1StringView("li"), QLatin1StringView("link"),
    QLatin1StringView("main"), QLatin1StringView("menu"), QLatin1StringView("menuitem"),
    QLatin1StringView("nav"), QLatin1StringView("noframes"), QLatin1StringView("ol"),
    QLatin1StringView("optgroup"), QLatin1StringView("option"), QLatin1StringView("p"),
    QLatin1StringView("param"), QLatin1StringView("section"), QLatin1StringView("source"),
    QLatin1StringView("summary"), QLatin1StringView("table"), QLatin1StringView("tbody"),
    QLatin1StringView("td"), QLatin1StringView("tfoot"), QLatin1StringView("th"),
    QLatin1StringView("thead"), QLatin1StringView("title"), QLatin1StringView("tr"),
    QLatin1StringView("track"), QLatin1StringView("ul"),
};

// htmlBlockEnds lists the closing tags of these four for condition 1, so the two places have to
// change together.
const std::array<QLatin1StringView, 4> kRawTags = {
    QLatin1StringView("pre"), QLatin1StringView("script"), QLatin1StringView("style"),
    QLatin1StringView("textarea"),
};

// Length of the run of ASCII letters and digits at `pos`.
qsizetype alnumRun(QStringView line, qsizetype pos)
{
    qsizetype j = pos;
    while (j < line.size() && isAsciiAlnum(line[j]))
        ++j;
    return j - pos;
}

template <std::size_t N>
bool nameIn(QStringView name, const std::array<QLatin1StringView, N> &names)
{
    for (QLatin1StringView n : names)
        if (name.size() == n.size() && hasWordAt(name, 0, n))
            return true;
    return false;
}

bool isTagNameChar(QChar c)
{
    return isAsciiAlnum(c) || c == u'-';
}

bool isAttrNameStart(QChar c)
{
    return isAsciiLetter(c) || c == u'_' || c == u':';
}

bool isAttrNameChar(QChar c)
{
    return isAsciiAlnum(c) || c == u'_' || c == u'.' || c == u':' || c == u'-';
}

qsizetype skipEcmaSpace(QStringView line, qsizetype i)
{
    while (i < line.size() && isJsSpace(line[i]))
        ++i;
    return i;
}

bool onlySpaceFrom(QStringView line, qsizetype i)
{
    return skipEcmaSpace(line, i) == line.size();
}

// Condition 7: a complete open or closing tag (from "<" at `i`) followed only by white space.
bool isCompleteTagLine(QStringView line, qsizetype i)
{
    const qsizetype n = line.size();
    ++i; // "<"
    if (i < n && line[i] == u'/') {
        ++i;
        // A closing tag takes no attributes: "</a >" passes, "</a b>" does not.
        if (i >= n || !isAsciiLetter(line[i]))
            return false;
        while (i < n && isTagNameChar(line[i]))
            ++i;
        i = skipEcmaSpace(line, i);
        if (i >= n || line[i] != u'>')
            return false;
        return onlySpaceFrom(line, i + 1);
    }
    if (i >= n || !isAsciiLetter(line[i]))
        return false;
    while (i < n && isTagNameChar(line[i]))
        ++i;
    for (;;) {
        const qsizetype afterSpace = skipEcmaSpace(line, i);
        // White space is required before an attribute, so <a b="1"c> fails: after the value, c is
        // taken neither as an attribute nor as ">".
        if (afterSpace < n && afterSpace > i && isAttrNameStart(line[afterSpace])) {
            // An attribute, optionally with a value.
            i = afterSpace + 1;
            while (i < n && isAttrNameChar(line[i]))
                ++i;
            // The look past the white space goes into eq and leaves i alone: in "<a b c>" no "="
            // follows b, and the next round still needs that space to accept c.
            const qsizetype eq = skipEcmaSpace(line, i);
            if (eq < n && line[eq] == u'=') {
                qsizetype v = skipEcmaSpace(line, eq + 1);
                if (v >= n)
                    return false;
                const QChar q = line[v];
                if (q == u'"' || q == u'\'') {
                    const qsizetype close = line.indexOf(q, v + 1);
                    if (close < 0)
                        return false;
                    i = close + 1;
                } else {
                    const qsizetype s = v;
                    while (v < n && !isJsSpace(line[v]) && line[v] != u'"' && line[v] != u'\'' && line[v] != u'='
                           && line[v] != u'<' && line[v] != u'>' && line[v] != u'`')
                        ++v;
                    if (v == s)
                        return false;
                    i = v;
                }
            }
            continue;
        }
        i = afterSpace;
        // The "/" has to touch the ">": "<br />" passes, "<br / >" does not.
        if (i < n && line[i] == u'/')
            ++i;
        if (i >= n || line[i] != u'>')
            return false;
        return onlySpaceFrom(line, i + 1);
    }
}

} // namespace

bool isThematicBreak(QStringView line)
{
    const qsizetype i = skipSpaces(line, 3);
    if (i >= line.size())
        return false;
    const QChar c = line[i];
    if (c != u'-' && c != u'*' && c != u'_')
        return false;
    // Only the marker found first counts: "- - -" reaches 3, "--" stops at 2 and "- * -" fails at
    // the "*".
    int count = 0;
    for (qsizetype j = i; j < line.size(); ++j) {
        const QChar ch = line[j];
        if (ch == c)
            ++count;
        else if (ch != u' ' && ch != u'\t')
            return false;
    }
    return count >= 3;
}

std::optional<QChar> setextUnderline(QStringView line)
{
    qsizetype i = skipSpaces(line, 3);
    if (i >= line.size() || (line[i] != u'=' && line[i] != u'-'))
        return std::nullopt;
    const QChar c = line[i];
    while (i < line.size() && line[i] == c)
        ++i;
    if (!onlySpaceFrom(line, i))
        return std::nullopt;
    return c;
}

std::optional<AtxMatch> matchAtxHeading(QStringView line)
{
    const qsizetype n = line.size();
    const qsizetype i = skipSpaces(line, 3);
    qsizetype p = i;
    while (p < n && line[p] == u'#')
        ++p;
    const qsizetype level = p - i;
    if (level < 1 || level > 6)
        return std::nullopt;
    AtxMatch m;
    m.level = int(level);
    m.textStart = p;
    m.textEnd = n;
    // "##" alone is a heading with empty text: textStart and textEnd are both 2 and closed stays
    // false.
    if (p == n)
        return m;
    // The closing sequence: white space, a run of "#", then only white space. Where it can
    // begin: just before the run of "#" that ends the line's last non-space text, or at any
    // position of the trailing white space.
    qsizetype e = n;
    while (e > 0 && isJsSpace(line[e - 1]))
        --e;
    qsizetype hashStart = e;
    while (hashStart > 0 && line[hashStart - 1] == u'#')
        --hashStart;
    auto closingAt = [&](qsizetype q) -> std::optional<qsizetype> {
        // Returns where the text ends for a closing sequence whose white space is at q.
        if (q >= n || !isJsSpace(line[q]))
            return std::nullopt;
        if (q >= e)
            return n; // empty closing run
        if (q == hashStart - 1 && hashStart < e)
            return hashStart;
        return std::nullopt;
    };
    const QChar c = line[p];
    if (c == u' ' || c == u'\t' || c == u'\v' || c == u'\f') {
        // Lazy text: the first position from p + 1 at which a closing sequence matches.
        const qsizetype from = p + 1;
        std::optional<qsizetype> q;
        // The space at p already belongs to the text, so the closing one is sought from p + 1.
        // This also keeps the opening run of "##  " from being taken for a closing one, since
        // there hashStart - 1 is below from.
        if (hashStart < e && hashStart - 1 >= from && isJsSpace(line[hashStart - 1]))
            q = hashStart - 1;
        const qsizetype trailing = std::max(from, e);
        // The earlier position wins. In "# a #  " that is 3, ahead of the trailing space at 5, and
        // textEnd becomes 4. In "# a  " only the trailing space at 3 is left, and textEnd is 5,
        // the line's end.
        if (trailing < n && (!q || trailing < *q))
            q = trailing;
        if (q) {
            m.closed = true;
            m.textEnd = *closingAt(*q);
        }
        return m;
    }
    // Other white space after the "#" run passes only if a closing sequence starts right there;
    // "#a" has none and is no heading.
    if (auto end = closingAt(p)) {
        m.closed = true;
        m.textEnd = *end;
        return m;
    }
    return std::nullopt;
}

bool isIndentedCodeLine(QStringView line)
{
    const qsizetype i = skipSpaces(line, 4);
    if (i == 4)
        return true;
    return i < line.size() && line[i] == u'\t';
}

std::optional<FenceMatch> matchFence(QStringView line)
{
    const qsizetype i = skipSpaces(line, 3);
    if (i >= line.size() || (line[i] != u'`' && line[i] != u'~'))
        return std::nullopt;
    const QChar c = line[i];
    qsizetype j = i;
    while (j < line.size() && line[j] == c)
        ++j;
    if (j - i < 3)
        return std::nullopt;
    const QStringView info = line.sliced(j);
    // A backtick in the info rules the line out, so a code span written on one line is not read as
    // an opening fence; tildes have no such limit.
    if (c == u'`' && std::find(info.begin(), info.end(), u'`') != info.end())
        return std::nullopt;
    return FenceMatch{i, c, j - i, info};
}

qsizetype blockQuoteMarker(QStringView line)
{
    const qsizetype i = skipSpaces(line, 3);
    return i < line.size() && line[i] == u'>' ? i : -1;
}

std::optional<ListItemMatch> matchListItem(QStringView line)
{
    const qsizetype n = line.size();
    const qsizetype i = skipSpaces(line, 3);
    if (i >= n)
        return std::nullopt;
    ListItemMatch m;
    qsizetype k;
    if (isAsciiDigit(line[i])) {
        qsizetype j = i;
        while (j < n && isAsciiDigit(line[j]))
            ++j;
        // At most nine digits are accepted: "123456789." is an item, with one digit more it is
        // not. Digits that run to the end of the line lack their delimiter and fail too.
        if (j - i > 9 || j >= n || (line[j] != u'.' && line[j] != u')'))
            return std::nullopt;
        m.number = line.sliced(i, j - i);
        k = j + 1;
    } else if (line[i] == u'*' || line[i] == u'+' || line[i] == u'-') {
        k = i + 1;
    } else {
        return std::nullopt;
    }
    // A bare marker leaves content unset, whereas "- " yields content that is set but empty.
    if (k == n)
        return m;
    if (line[k] != u' ' && line[k] != u'\t')
        return std::nullopt;
    // All the blanks are dropped, so their width cannot be read from content. "12) ab" gives
    // number "12" and content "ab".
    while (k < n && (line[k] == u' ' || line[k] == u'\t'))
        ++k;
    m.content = line.sliced(k);
    return m;
}

std::optional<CheckboxMatch> matchCheckbox(QStringView text)
{
    const qsizetype i = skipSpaces(text, 3);
    // A character has to follow the "]", so "[x]" at the end of the text is no checkbox.
    if (i + 3 >= text.size() || text[i] != u'[' || text[i + 2] != u']')
        return std::nullopt;
    const QChar box = text[i + 1];
    if (box != u' ' && box != u'x' && box != u'X')
        return std::nullopt;
    if (text[i + 3] != u' ' && text[i + 3] != u'\t')
        return std::nullopt;
    // The length covers the leading spaces and one blank after the "]": "  [ ] a" gives 6.
    return CheckboxMatch{i + 4, box != u' '};
}

bool isTableDelimiterRow(QStringView line)
{
    const qsizetype n = line.size();
    qsizetype i = skipSpaces(line, 3);
    // The leading "|" is not counted, so "|---" ends with no pipe and fails, while "---|" and
    // "|---|" pass.
    if (i < n && line[i] == u'|')
        ++i;
    int pipes = 0;
    auto skipBlank = [&] {
        while (i < n && (line[i] == u' ' || line[i] == u'\t'))
            ++i;
    };
    for (;;) {
        skipBlank();
        if (i >= n)
            break;
        if (line[i] == u':')
            ++i;
        const qsizetype dashes = i;
        while (i < n && line[i] == u'-')
            ++i;
        // Each cell needs a hyphen, so "||" and ":" fail.
        if (i == dashes)
            return false;
        if (i < n && line[i] == u':')
            ++i;
        skipBlank();
        if (i >= n)
            break;
        if (line[i] != u'|')
            return false;
        ++i;
        ++pipes;
    }
    return pipes > 0;
}

std::optional<FootnoteMatch> matchFootnoteDefinition(QStringView line)
{
    const qsizetype n = line.size();
    const qsizetype i = skipSpaces(line, 3);
    if (i + 1 >= n || line[i] != u'[' || line[i + 1] != u'^')
        return std::nullopt;
    qsizetype j = i + 2;
    while (j < n) {
        const QChar c = line[j];
        if (c == u']' || c == u' ' || c == u'\r' || c == u'\n' || c.unicode() == 0 || c == u'\t')
            break;
        ++j;
    }
    // An empty label fails, and so does one cut short by a blank. "[^a]: b" gives label "a" and
    // end 6.
    if (j == i + 2 || j + 1 >= n || line[j] != u']' || line[j + 1] != u':')
        return std::nullopt;
    FootnoteMatch m;
    m.label = line.sliced(i + 2, j - i - 2);
    qsizetype e = j + 2;
    while (e < n && (line[e] == u' ' || line[e] == u'\t'))
        ++e;
    m.end = e;
    return m;
}

bool startsLinkReferenceDefinition(QStringView line)
{
    const qsizetype i = skipSpaces(line, 3);
    // This is only a first filter: "[^a]: b" and a plain "[link]" pass too, as nothing after the
    // bracket is checked.
    return i < line.size() && line[i] == u'[';
}

int htmlBlockStartCondition(QStringView line)
{
    const qsizetype n = line.size();
    const qsizetype i = skipSpaces(line, 3);
    if (i >= n || line[i] != u'<')
        return 0;
    const qsizetype a = i + 1;
    // 1: raw text elements.
    if (const qsizetype len = alnumRun(line, a); len > 0 && nameIn(line.sliced(a, len), kRawTags)) {
        // The name has to end here by itself: "<pre/>" is turned down by this test and comes out
        // as 7.
        const qsizetype e = a + len;
        if (e == n || isJsSpace(line[e]) || line[e] == u'>')
            return 1;
    }
    if (hasWordAt(line, a, QLatin1StringView("!--")))
        return 2;
    if (a < n && line[a] == u'?')
        return 3;
    if (a + 1 < n && line[a] == u'!' && isAsciiLetter(line[a + 1]))
        return 4;
    if (hasWordAt(line, a, QLatin1StringView("![cdata[")))
        return 5;
    {
        const qsizetype s = (a < n && line[a] == u'/') ? a + 1 : a;
        const qsizetype len = alnumRun(line, s);
        if (len > 0 && nameIn(line.sliced(s, len), kBlockTags)) {
            const qsizetype e = s + len;
            // The tag need not be complete: "<div class=" already gives 6. In "<col-x>" the name
            // run stops at the hyphen, and the line is left to condition 7.
            if (e == n || isJsSpace(line[e]) || line[e] == u'>'
                || (line[e] == u'/' && e + 1 < n && line[e + 1] == u'>'))
                return 6;
        }
    }
    return isCompleteTagLine(line, i) ? 7 : 0;
}

bool htmlBlockEnds(int condition, QStringView line)
{
    // The end mark may stand anywhere in the line. For condition 1, one of the four closing tags
    // will do, whichever tag opened the block.
    switch (condition) {
    case 1:
        return containsIgnoringCase(line, QLatin1StringView("</pre>"))
               || containsIgnoringCase(line, QLatin1StringView("</script>"))
               || containsIgnoringCase(line, QLatin1StringView("</style>"))
               || containsIgnoringCase(line, QLatin1StringView("</textarea>"));
    case 2:
        return line.contains(QLatin1StringView("-->"));
    case 3:
        return line.contains(QLatin1StringView("?>"));
    case 4:
        return line.contains(u'>');
    case 5:
        return line.contains(QLatin1StringView("]]>"));
    // Conditions 6 and 7 have no end mark here, so their end has to be found by other means.
    default:
        return false;
    }
}

int indentColumns(QStringView line)
{
    // For two spaces and a tab, col goes to 2 and then to (2 / 4 + 1) * 4 = 4.
    int col = 0;
    for (QChar c : line) {
        if (c == u' ')
            ++col;
        else if (c == u'\t')
            col = (col / 4 + 1) * 4;
        else
            break;
    }
    return col;
}

Dedent removeIndentation(QStringView line, int width)
{
    qsizetype prefix = 0;
    while (prefix < width && prefix < line.size() && (line[prefix] == u' ' || line[prefix] == u'\t'))
        ++prefix;
    int count = 0;
    bool sawTab = false;
    for (qsizetype i = 0; i < prefix; ++i) {
        const bool tab = line[i] == u'\t';
        sawTab = sawTab || tab;
        count += tab ? 4 : 1;
        if (count >= width) {
            // A tab that reaches past width is removed whole. For one tab and width 2, count is 4,
            // rest starts after the tab, and tabRemainder is 2, the columns taken beyond width.
            const qsizetype cut = (count == width || tab) ? i + 1 : i;
            Dedent d{line.sliced(cut), std::nullopt};
            if (sawTab)
                d.tabRemainder = count - width;
            return d;
        }
    }
    // The line had less indentation than asked for: all of it goes, and a tab among it leaves
    // nothing over.
    Dedent d{line.sliced(prefix), std::nullopt};
    if (sawTab)
        d.tabRemainder = 0;
    return d;
}

} // namespace brevane
