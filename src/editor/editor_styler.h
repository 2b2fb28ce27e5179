#pragma once

// The styling rules of the Markdown source pane, free of widgets: the style table, the eight
// inline rules, the per-line block tags and the splitting of a line into styled runs.

#include "markdown/ast.h"

#include <QColor>
#include <QRegularExpression>
#include <QRgb>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QTextCharFormat>

#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <vector>

namespace brevane {

/// A partial text style: only the properties that are set override the style beneath.
struct HighlightStyle {
    std::optional<QRgb> color;
    std::optional<int> weight;
    std::optional<bool> italic;
    std::optional<bool> underline;
    std::optional<bool> strikeOut;
    std::optional<QRgb> background;
    std::optional<QString> family;

    /// This style laid over `below`: its set properties win, the rest come from `below`.
    HighlightStyle mergedOver(const HighlightStyle &below) const;
    /// A character format carrying only the set properties.
    QTextCharFormat toCharFormat() const;
    bool operator==(const HighlightStyle &) const = default;
};

/// The style table of the source pane, by style name ("h1", "pre", "bold", "mark", …).
const std::map<QString, HighlightStyle> &editorHighlightStyles();

/// The editor's style of a name, or none when the table lacks it.
std::optional<HighlightStyle> editorHighlightStyle(const QString &name);

/// One inline rule: a pattern and the style looked up by its style name.
struct HighlightRule {
    QString pattern;
    QString styleName;
    std::optional<HighlightStyle> style;
    QRegularExpression regex; ///< the pattern alone, case-insensitive
};

/// The ordered inline rules and their combined alternation (compiled once, on first use).
class HighlightRuleSet {
public:
    /// The rules given, each with its style looked up in editorHighlightStyles().
    explicit HighlightRuleSet(const std::vector<std::pair<QString, QString>> &patternsAndStyles);

    /// The eight rules of the source pane, in their order.
    static HighlightRuleSet markdownRules();

    const std::vector<HighlightRule> &rules() const { return m_rules; }
    /// All patterns joined with "|", case-insensitive; built on the first call.
    const QRegularExpression &combinedPattern() const;

private:
    std::vector<HighlightRule> m_rules;
    mutable std::optional<QRegularExpression> m_combined;
};

/// A run of one line painted by a rule: start and length in UTF-16 units, and the rule index
/// (-1 when no rule claims the matched text, so it keeps the line style).
struct StyledRun {
    int start = 0;
    int length = 0;
    int rule = -1;
    bool operator==(const StyledRun &) const = default;
};

/// The matches of the combined pattern over one line, left to right, each with the rule that
/// the tie-break assigns: the first rule having a match of its own with the same text. Each
/// rule's own matches are enumerated at most once per line, so the cost stays linear in the
/// line for a fixed rule set.
std::vector<StyledRun> styleLineRuns(const HighlightRuleSet &rules, QStringView line);

/// The rule index for a matched text `m` of `line` by the tie-break, or -1.
int ruleForMatch(const HighlightRuleSet &rules, QStringView m, QStringView line);

/// Splits a text at CR LF, CR and LF into line, separator, line, …; the list begins and ends
/// with a line (an empty text gives one empty line).
QStringList splitLines(const QString &text);

/// The block tag a source line is styled by; None when no top-level block covers the line,
/// Other for a covering block whose tag has no line style.
enum class LineTag : std::uint8_t { None, Other, H1, H2, H3, H4, H5, H6, Hr, Blockquote, Pre };

/// The style name of a tag ("h1", "pre", …), empty for None and Other.
QString lineTagName(LineTag tag);

/// Raised when a block's "range" attribute is not two comma-separated parts.
class RangeFormatError : public std::logic_error {
public:
    RangeFormatError() : std::logic_error("Pattern matching error") {}
};

/// One tag per line from the top-level blocks of a blocks-only parse: a line takes the tag of
/// the first element whose range "start,end" has start <= line < end. Ranges past `lineCount`
/// are cut. Throws RangeFormatError for a range that does not split into two parts.
std::vector<LineTag> lineTagsFromBlocks(const NodeList &blocks, int lineCount);

} // namespace brevane
