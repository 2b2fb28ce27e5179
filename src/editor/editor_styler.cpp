/*
 * Works out how Markdown source is styled in the editor, by whole lines and by spans within a
 * line. Line tags come from the ranges of parsed blocks, while inline runs come from regular
 * expressions tried on one line at a time. Both lead to names in one style table, whose entries
 * leave unset what they do not change, so they can be layered and then turned into Qt character
 * formats. For inline runs a joined pattern finds the matches, and a second lookup tells which
 * rule each belongs to.
 */
#include "editor/editor_styler.h"

#include <QBrush>
#include <QFont>
#include <QHash>
#include <QSet>

#include <algorithm>

namespace brevane {

namespace {

constexpr QRgb kHeadingColor = 0xFF1C00CF;
constexpr QRgb kMutedColor = 0xFF9E9E9E;
constexpr QRgb kCodeColor = 0xFF0086B3;
constexpr QRgb kLinkColor = 0xFF1A1AA6;
constexpr QRgb kBoldColor = 0xFFAA0D91;
// 0xFF9E9E9E and 0xFFFFEB3B at opacity 0.3.
constexpr QRgb kCodeBackground = 0x4D9E9E9E;
// Alpha 0x4D is 77, from 0.3 * 255 = 76.5 rounded up.
constexpr QRgb kMarkBackground = 0x4DFFEB3B;

template <typename T>
std::optional<T> pick(const std::optional<T> &over, const std::optional<T> &below)
{
    // Tests whether a value is present, not what it is: an explicit false in the upper style still
    // beats true below.
    return over ? over : below;
}

} // namespace

// Decides field by field, with this style on top. Bold over a heading takes the bold colour, while
// a field that bold leaves unset, such as the background, comes from the heading.
HighlightStyle HighlightStyle::mergedOver(const HighlightStyle &below) const
{
    HighlightStyle s;
    s.color = pick(color, below.color);
    s.weight = pick(weight, below.weight);
    s.italic = pick(italic, below.italic);
    s.underline = pick(underline, below.underline);
    s.strikeOut = pick(strikeOut, below.strikeOut);
    s.background = pick(background, below.background);
    s.family = pick(family, below.family);
    return s;
}

// Writes only the fields that are set, so merging the result into another format leaves its other
// properties alone.
QTextCharFormat HighlightStyle::toCharFormat() const
{
    QTextCharFormat f;
    if (color)
        f.setForeground(QColor::fromRgba(*color));
    if (weight)
        f.setFontWeight(*weight);
    if (italic)
        f.setFontItalic(*italic);
    if (underline)
        f.setFontUnderline(*underline);
    if (strikeOut)
        f.setFontStrikeOut(*strikeOut);
    if (background)
        f.setBackground(QColor::fromRgba(*background));
    if (family)
        f.setFontFamilies(QStringList{*family});
    return f;
}

const std::map<QString, HighlightStyle> &editorHighlightStyles()
{
    // Keys must match the names that lineTagName() returns and those used in markdownRules(); a
    // name without an entry simply has no style.
    static const std::map<QString, HighlightStyle> table = [] {
        std::map<QString, HighlightStyle> t;
        HighlightStyle heading;
        heading.color = kHeadingColor;
        heading.weight = 700;
        for (int level = 1; level <= 6; ++level)
            t[QStringLiteral("h%1").arg(level)] = heading;
        HighlightStyle muted;
        muted.color = kMutedColor;
        t[QStringLiteral("hr")] = muted;
        t[QStringLiteral("blockquote")] = muted;
        HighlightStyle pre;
        pre.color = kCodeColor;
        pre.family = QStringLiteral("Roboto");
        t[QStringLiteral("pre")] = pre;
        HighlightStyle link;
        link.color = kLinkColor;
        link.underline = true;
        t[QStringLiteral("a")] = link;
        HighlightStyle bold;
        bold.color = kBoldColor;
        bold.weight = 700;
        t[QStringLiteral("bold")] = bold;
        HighlightStyle italic;
        italic.italic = true;
        t[QStringLiteral("italic")] = italic;
        // Starts as a copy of bold, so it keeps that colour and weight.
        HighlightStyle boldItalic = bold;
        boldItalic.italic = true;
        t[QStringLiteral("bold&italic")] = boldItalic;
        HighlightStyle del;
        del.strikeOut = true;
        t[QStringLiteral("del")] = del;
        // The inline line height 1.4 of code and mark has no per-span counterpart in a text
        // layout (line height is a block property), so only the background is kept.
        HighlightStyle code;
        code.background = kCodeBackground;
        t[QStringLiteral("code")] = code;
        HighlightStyle mark;
        mark.background = kMarkBackground;
        t[QStringLiteral("mark")] = mark;
        return t;
    }();
    return table;
}

std::optional<HighlightStyle> editorHighlightStyle(const QString &name)
{
    const auto &table = editorHighlightStyles();
    const auto it = table.find(name);
    if (it == table.end())
        return std::nullopt;
    return it->second;
}

HighlightRuleSet::HighlightRuleSet(const std::vector<std::pair<QString, QString>> &patternsAndStyles)
{
    m_rules.reserve(patternsAndStyles.size());
    for (const auto &[pattern, styleName] : patternsAndStyles) {
        HighlightRule rule;
        rule.pattern = pattern;
        rule.styleName = styleName;
        // An unknown style name leaves this empty, but the rule stays and keeps its index.
        rule.style = editorHighlightStyle(styleName);
        rule.regex = QRegularExpression(pattern, QRegularExpression::CaseInsensitiveOption);
        m_rules.push_back(std::move(rule));
    }
}

HighlightRuleSet HighlightRuleSet::markdownRules()
{
    // Order matters: at one position the first alternative that matches wins. Three markers must
    // come before two and two before one, since the italic pattern would otherwise take the first
    // two asterisks of "***x***" as an empty span.
    return HighlightRuleSet({
        {QStringLiteral(R"((\<{1})(.*?@.*?)(\>{1}))"), QStringLiteral("a")},
        {QStringLiteral(R"((\!)?\[.*?\]\(.*?\))"), QStringLiteral("a")},
        {QStringLiteral(R"((\*{3}(.*?)\*{3})|(\_{3}(.*?)\_{3}))"), QStringLiteral("bold&italic")},
        {QStringLiteral(R"((\*{2}(.*?)\*{2})|(\_{2}(.*?)\_{2}))"), QStringLiteral("bold")},
        {QStringLiteral(R"((\*{1}(.*?)\*{1})|(\_{1}(.*?)\_{1}))"), QStringLiteral("italic")},
        {QStringLiteral(R"(\~{2}(.*?)\~{2})"), QStringLiteral("del")},
        {QStringLiteral(R"((`{1})((?!`).+?)(`{1}))"), QStringLiteral("code")},
        {QStringLiteral(R"(==([^\s=]+)==)"), QStringLiteral("mark")},
    });
}

// Built on the first call and kept, although the method is const. Joining renumbers the capture
// groups, so a rule's pattern must not use numbered back references.
const QRegularExpression &HighlightRuleSet::combinedPattern() const
{
    if (!m_combined) {
        QStringList parts;
        for (const HighlightRule &rule : m_rules)
            parts << rule.pattern;
        m_combined.emplace(parts.join(u'|'), QRegularExpression::CaseInsensitiveOption);
    }
    return *m_combined;
}

namespace {

// Lazily enumerated match texts of each rule over one line.
class LineMatchCache {
public:
    // Holds references and views only: the rule set and the line's characters must outlive the
    // cache.
    LineMatchCache(const HighlightRuleSet &rules, QStringView line)
        : m_rules(rules), m_line(line), m_texts(rules.rules().size())
    {
    }

    // Compares text, not position: the first rule that matches the same text anywhere in the line
    // is returned. Rules are scanned only as far as needed, and their results serve later calls.
    // For "**a**" the rules 0 to 2 find nothing and bold gives 3. The result is -1 when no rule on
    // its own finds that text.
    int ruleFor(QStringView m)
    {
        const auto &rules = m_rules.rules();
        for (std::size_t r = 0; r < rules.size(); ++r) {
            if (!m_texts[r]) {
                QSet<QStringView> texts;
                auto it = rules[r].regex.globalMatch(m_line);
                while (it.hasNext())
                    texts.insert(it.next().capturedView(0));
                m_texts[r] = std::move(texts);
            }
            if (m_texts[r]->contains(m))
                return int(r);
        }
        return -1;
    }

private:
    const HighlightRuleSet &m_rules;
    QStringView m_line;
    std::vector<std::optional<QSet<QStringView>>> m_texts;
};

} // namespace

// Runs come in ascending order without overlap, in UTF-16 units. "a **b** c" gives one run with
// start 2, length 5 and rule 3.
std::vector<StyledRun> styleLineRuns(const HighlightRuleSet &rules, QStringView line)
{
    std::vector<StyledRun> runs;
    if (line.isEmpty())
        return runs;
    LineMatchCache cache(rules, line);
    auto it = rules.combinedPattern().globalMatch(line);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        const QStringView m = match.capturedView(0);
        // An empty match has nothing to style; an empty rule set would yield such matches.
        if (m.isEmpty())
            continue;
        runs.push_back({int(match.capturedStart(0)), int(m.size()), cache.ruleFor(m)});
    }
    return runs;
}

// Scans the line afresh on each call; styleLineRuns() shares one cache between all matches of a
// line instead.
int ruleForMatch(const HighlightRuleSet &rules, QStringView m, QStringView line)
{
    return LineMatchCache(rules, line).ruleFor(m);
}

// Text and separators alternate, so line k is at index 2k and joining the parts restores the
// input. "a\r\nb" gives "a", "\r\n", "b"; a final break adds an empty last part, and empty text
// gives one empty part.
QStringList splitLines(const QString &text)
{
    QStringList parts;
    const qsizetype n = text.size();
    qsizetype start = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (c != u'\n' && c != u'\r')
            continue;
        parts << text.mid(start, i - start);
        // A carriage return with its line feed is one separator, or an extra empty line would
        // appear.
        if (c == u'\r' && i + 1 < n && text[i + 1] == u'\n') {
            parts << QStringLiteral("\r\n");
            ++i;
        } else {
            parts << QString(c);
        }
        start = i + 1;
    }
    parts << text.mid(start);
    return parts;
}

QString lineTagName(LineTag tag)
{
    switch (tag) {
    case LineTag::H1: return QStringLiteral("h1");
    case LineTag::H2: return QStringLiteral("h2");
    case LineTag::H3: return QStringLiteral("h3");
    case LineTag::H4: return QStringLiteral("h4");
    case LineTag::H5: return QStringLiteral("h5");
    case LineTag::H6: return QStringLiteral("h6");
    case LineTag::Hr: return QStringLiteral("hr");
    case LineTag::Blockquote: return QStringLiteral("blockquote");
    case LineTag::Pre: return QStringLiteral("pre");
    case LineTag::None:
    case LineTag::Other: break;
    }
    return QString();
}

namespace {

LineTag tagFromName(const QString &tag)
{
    static const QHash<QString, LineTag> byName = {
        {QStringLiteral("h1"), LineTag::H1}, {QStringLiteral("h2"), LineTag::H2},
        {QStringLiteral("h3"), LineTag::H3}, {QStringLiteral("h4"), LineTag::H4},
        {QStringLiteral("h5"), LineTag::H5}, {QStringLiteral("h6"), LineTag::H6},
        {QStringLiteral("hr"), LineTag::Hr}, {QStringLiteral("blockquote"), LineTag::Blockquote},
        {QStringLiteral("pre"), LineTag::Pre},
    };
    // Unlisted tags become Other, not None: None marks a line as still free in
    // lineTagsFromBlocks().
    return byName.value(tag, LineTag::Other);
}

} // namespace

// Looks at the top-level nodes only; null nodes and those that are not elements are skipped.
std::vector<LineTag> lineTagsFromBlocks(const NodeList &blocks, int lineCount)
{
    std::vector<LineTag> tags(std::size_t(std::max(lineCount, 0)), LineTag::None);
    for (const NodePtr &node : blocks) {
        const ElementNode *element = node ? node->asElement() : nullptr;
        if (!element)
            continue;
        const QString *range = element->attributes.find(u"range");
        // An element without a range covers nothing, as "0,0" is dropped below. A range that does
        // not have exactly two parts throws.
        const QString text = range ? *range : QStringLiteral("0,0");
        const QStringList parts = text.split(u',');
        if (parts.size() != 2)
            throw RangeFormatError();
        const int start = std::max(parts[0].toInt(), 0);
        const int end = std::min(parts[1].toInt(), lineCount);
        if (start >= end)
            continue;
        const LineTag tag = tagFromName(element->tag);
        // The first element covering a line decides its tag.
        for (int k = start; k < end; ++k) {
            if (tags[std::size_t(k)] == LineTag::None)
                tags[std::size_t(k)] = tag;
        }
    }
    return tags;
}

} // namespace brevane
