#pragma once

#include <QStringView>

#include <optional>

namespace brevane {

// Hand-written line scanners for the start patterns of the block syntaxes. Each runs in
// linear time over the line and accepts exactly the lines its pattern describes.

/// Thematic break: up to three spaces, then three or more of one of - * _ with spaces or tabs between.
bool isThematicBreak(QStringView line);

/// Setext underline: up to three spaces, a run of "=" or of "-", then only white space.
/// Returns '=' or '-', or none.
std::optional<QChar> setextUnderline(QStringView line);

/// An ATX heading line.
struct AtxMatch {
    int level = 0;
    qsizetype textStart = 0; // just after the run of "#"
    qsizetype textEnd = 0;   // where the closing sequence begins (or the line ends)
    bool closed = false;     // whether a closing sequence took part
};
std::optional<AtxMatch> matchAtxHeading(QStringView line);

/// Indented code line: four spaces, or up to three spaces and a tab.
bool isIndentedCodeLine(QStringView line);

/// A code fence line: up to three spaces, then three or more backticks with an info text
/// without backticks, or three or more tildes with any info text.
struct FenceMatch {
    qsizetype indent = 0;
    QChar marker;
    qsizetype length = 0;
    QStringView info; // untrimmed
};
std::optional<FenceMatch> matchFence(QStringView line);

/// Block quote line: up to three spaces and ">". Returns the index of the ">", or -1.
qsizetype blockQuoteMarker(QStringView line);

/// A list item line: up to three spaces, then 1-9 digits and "." or ")", or one of * + -,
/// then the end of the line or spaces/tabs and the content.
struct ListItemMatch {
    QStringView number;                 // empty for a bullet
    std::optional<QStringView> content; // after the spaces/tabs that follow the marker
};
std::optional<ListItemMatch> matchListItem(QStringView line);

/// Task checkbox at the start of an item's content: up to three spaces, "[", one of " xX",
/// "]", then a space or tab. Returns the match length and whether the box is ticked.
struct CheckboxMatch {
    qsizetype length = 0;
    bool ticked = false;
};
std::optional<CheckboxMatch> matchCheckbox(QStringView text);

/// Table delimiter row: cells of an optional ":", hyphens and an optional ":", separated by
/// "|", with at least one "|".
bool isTableDelimiterRow(QStringView line);

/// Footnote definition start: up to three spaces, "[^", a label without "]", space, tab, CR,
/// LF or NUL, "]:", then spaces and tabs.
struct FootnoteMatch {
    QStringView label;
    qsizetype end = 0; // after the spaces and tabs that follow the colon
};
std::optional<FootnoteMatch> matchFootnoteDefinition(QStringView line);

/// Link reference definition start: up to three spaces and "[".
bool startsLinkReferenceDefinition(QStringView line);

/// HTML block start condition 1-7 of the line, or 0.
int htmlBlockStartCondition(QStringView line);
/// Whether `line` ends an HTML block of condition 1-5.
bool htmlBlockEnds(int condition, QStringView line);

/// Leading indentation of a line in columns: a space counts 1, a tab moves to the next
/// multiple of four.
int indentColumns(QStringView line);

/// The rest of a line after removing `width` columns of leading indentation, with the
/// remainder of a partly consumed tab (none when no tab was met).
struct Dedent {
    QStringView rest;
    std::optional<int> tabRemainder;
};
Dedent removeIndentation(QStringView line, int width);

} // namespace brevane
