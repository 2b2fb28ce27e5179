#pragma once

// The look of the rendered preview as data: per element tag a text style that cascades to
// descendants, and box properties (inset, decoration, margin) that belong to the tag alone.

#include <QColor>
#include <QFont>
#include <QHash>
#include <QMarginsF>
#include <QString>
#include <QStringList>
#include <QTextCharFormat>

#include <optional>

namespace brevane {

/// A text style whose unset properties are inherited from the enclosing element.
struct PreviewTextStyle {
    std::optional<QColor> color;
    std::optional<QColor> background;
    std::optional<double> size;        ///< pixel size
    std::optional<int> weight;         ///< font weight (the "wght" axis maps here as well)
    std::optional<bool> italic;
    std::optional<bool> underline;
    std::optional<bool> lineThrough;
    std::optional<double> lineHeight;  ///< a multiple of the size
    std::optional<QStringList> families;

    /// This style with every unset property taken from `outer`.
    PreviewTextStyle mergedOver(const PreviewTextStyle &outer) const;
    /// The character format of the set properties (size in points for the screen's dpi).
    QTextCharFormat toCharFormat() const;
    /// The font of the set properties over the application's text families.
    QFont toFont() const;
    /// size × lineHeight in pixels, or 0 when either is unset.
    double lineHeightPx() const;
    bool operator==(const PreviewTextStyle &) const = default;
};

/// One side-selectable solid border, its stroke inside the box.
struct BoxBorder {
    double left = 0;
    double top = 0;
    double right = 0;
    double bottom = 0;
    QColor color;
    bool operator==(const BoxBorder &) const = default;
};

/// What is painted behind a box.
struct BoxDecoration {
    std::optional<QColor> background;
    std::optional<BoxBorder> border;
    double radius = 0;
    bool operator==(const BoxDecoration &) const = default;
};

/// The grid lines of a table.
struct TableBorder {
    double width = 1;
    QColor color;
    bool operator==(const TableBorder &) const = default;
};

/// The style of one tag: a cascading text style and the tag's own box.
struct BlockStyle {
    /// Which kind of entry this is ("li" entries are list items, "table" entries tables).
    enum class Kind { Plain, ListItem, Table };

    Kind kind = Kind::Plain;
    PreviewTextStyle text;
    std::optional<QMarginsF> inset;     ///< left, top, right, bottom
    std::optional<BoxDecoration> decoration;
    std::optional<QMarginsF> margin;    ///< left, top, right, bottom
    double markerWidth = 0;             ///< list items: width of the marker column
    std::optional<TableBorder> tableBorder;  ///< tables: outer and inner grid lines

    /// True when the style has an inset, a decoration or a margin.
    bool hasBox() const { return inset || decoration || margin; }
    bool operator==(const BlockStyle &) const = default;
};

/// A list-item entry with the given marker width.
BlockStyle listItemStyle(double markerWidth);
/// A table entry with the given grid lines.
BlockStyle tableStyle(TableBorder border);

/// A style sheet: element tag -> style.
using StyleSheet = QHash<QString, BlockStyle>;

/// The base sheet every preview starts from (sizes as they stand).
const StyleSheet &defaultStyleSheet();
/// The note page's sheet (sizes through scaled()).
const StyleSheet &noteStyleSheet();
/// Sheets by theme name; one entry, "default".
const QHash<QString, StyleSheet> &defaultStyleSheets();

/// `base` with every entry of `over` put over it whole.
StyleSheet layStyleSheet(const StyleSheet &base, const StyleSheet &over);

/// `color` with its alpha replaced by round(255 × opacity).
QColor withOpacity(const QColor &color, double opacity);

} // namespace brevane
