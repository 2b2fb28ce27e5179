/*
 * Builds the two built-in style sheets of the preview, resolves text styles against the ones
 * around them and turns the result into Qt fonts and character formats. A style leaves a text
 * property empty to say it has no opinion; mergedOver() fills such gaps from an outer style, and
 * toFont() supplies defaults for what is still empty. Both sheets come from buildSheet(), fed with
 * one SheetValues each, and are kept in function-local statics. layStyleSheet() combines two
 * sheets by replacing whole entries, unlike the property-by-property merge of mergedOver().
 */
#include "editor/style_sheet.h"

#include "ui/kit/theme.h"

#include <QBrush>

#include <algorithm>
#include <cmath>

namespace brevane {

namespace {

// An inner value wins even when it equals a default: an explicit `false` for italic blocks an
// outer `true`, since only an empty optional is filled.
template <typename T>
void inherit(std::optional<T> &mine, const std::optional<T> &outer)
{
    if (!mine && outer)
        mine = outer;
}

QMarginsF bottomOnly(double b)
{
    return QMarginsF(0, 0, 0, b);
}

} // namespace

// Properties are listed by hand, so one added to PreviewTextStyle reaches nested text only once it
// has a line here.
PreviewTextStyle PreviewTextStyle::mergedOver(const PreviewTextStyle &outer) const
{
    PreviewTextStyle s = *this;
    inherit(s.color, outer.color);
    inherit(s.background, outer.background);
    inherit(s.size, outer.size);
    inherit(s.weight, outer.weight);
    inherit(s.italic, outer.italic);
    inherit(s.underline, outer.underline);
    inherit(s.lineThrough, outer.lineThrough);
    inherit(s.lineHeight, outer.lineHeight);
    inherit(s.families, outer.families);
    return s;
}

QTextCharFormat PreviewTextStyle::toCharFormat() const
{
    QTextCharFormat f;
    // FontPropertiesAll marks every font property as set, the defaults from toFont() included, so
    // the text does not pick up a font from elsewhere. The colours are set only when present,
    // which leaves the others to the document.
    f.setFont(toFont(), QTextCharFormat::FontPropertiesAll);
    if (color)
        f.setForeground(*color);
    if (background)
        f.setBackground(*background);
    return f;
}

QFont PreviewTextStyle::toFont() const
{
    QFont font;
    // The style's own families come first and the app's text families follow as fallbacks for
    // glyphs they lack; the check keeps a family named in both from being listed twice.
    QStringList fams = families.value_or(QStringList());
    for (const QString &fam : textFontFamilies()) {
        if (!fams.contains(fam))
            fams.append(fam);
    }
    font.setFamilies(fams);
    setFontPixelSize(font, size.value_or(15));
    // QFont accepts weights from 1 to 1000, so a style's number is brought into that range before
    // the cast.
    font.setWeight(QFont::Weight(std::clamp(weight.value_or(400), 1, 1000)));
    font.setItalic(italic.value_or(false));
    font.setUnderline(underline.value_or(false));
    font.setStrikeOut(lineThrough.value_or(false));
    return font;
}

// Line height is a factor of the font size: 15 with 1.7 gives 25.5. The result is 0 when either is
// empty; the fallback size of toFont() is not used here.
double PreviewTextStyle::lineHeightPx() const
{
    return size && lineHeight ? *size * *lineHeight : 0;
}

BlockStyle listItemStyle(double markerWidth)
{
    BlockStyle s;
    s.kind = BlockStyle::Kind::ListItem;
    s.markerWidth = markerWidth;
    return s;
}

BlockStyle tableStyle(TableBorder border)
{
    BlockStyle s;
    s.kind = BlockStyle::Kind::Table;
    s.tableBorder = border;
    return s;
}

// Replaces the colour's alpha rather than multiplying it, so 0.6 gives 153 whatever it was before.
// `opacity` is expected within 0 to 1.
QColor withOpacity(const QColor &color, double opacity)
{
    QColor c = color;
    c.setAlpha(int(std::lround(255 * opacity)));
    return c;
}

namespace {

// The two sheets differ in their numbers only; `s` maps a design size to the sheet's size.
struct SheetValues {
    // The sheets fill this struct by position, so the order of the fields must match both
    // initialisers below. An empty optional stays empty in the sheet, to be inherited or
    // defaulted.
    double (*s)(double);
    QColor bodyColor;
    double bodySize;
    double bodyLineHeight;
    std::optional<int> bodyWeight;
    QColor headingColor;
    int headingWeight;
    QColor linkColor;
    int strongWeight;
    double hrWidth;
    std::optional<QStringList> preFamilies;
    std::optional<double> preLineHeight;
};

StyleSheet buildSheet(const SheetValues &v)
{
    const auto s = v.s;
    const QColor rule = greyShade(0.8);
    const QColor box = greyShade(0.9);
    StyleSheet sheet;

    BlockStyle body;
    body.text.color = v.bodyColor;
    body.text.size = s(v.bodySize);
    body.text.lineHeight = v.bodyLineHeight;
    body.text.weight = v.bodyWeight;
    sheet.insert(QStringLiteral("body"), body);

    // Indexed by level - 1. At a body size of 15 the last two levels match the body text, and at
    // 17 the fourth does, so there weight and colour set them apart.
    const double headingSizes[] = {24, 22, 20, 17, 15, 15};
    for (int level = 1; level <= 6; ++level) {
        BlockStyle h;
        h.text.color = v.headingColor;
        h.text.size = s(headingSizes[level - 1]);
        h.text.weight = v.headingWeight;
        const double pad = level == 1 ? s(8) : s(4);
        h.inset = QMarginsF(0, pad, 0, pad);
        h.margin = bottomOnly(s(10));
        if (level == 1)
            h.decoration = BoxDecoration{std::nullopt, BoxBorder{0, 0, 0, 1, rule}, 0};
        sheet.insert(QStringLiteral("h%1").arg(level), h);
    }

    BlockStyle a;
    a.text.color = v.linkColor;
    a.text.underline = true;
    sheet.insert(QStringLiteral("a"), a);

    BlockStyle em;
    em.text.italic = true;
    sheet.insert(QStringLiteral("em"), em);

    BlockStyle strong;
    strong.text.weight = v.strongWeight;
    sheet.insert(QStringLiteral("strong"), strong);

    BlockStyle del;
    del.text.lineThrough = true;
    sheet.insert(QStringLiteral("del"), del);

    BlockStyle spaced;
    spaced.margin = bottomOnly(s(10));
    for (const char *tag : {"p", "ul", "ol"})
        sheet.insert(QString::fromLatin1(tag), spaced);

    sheet.insert(QStringLiteral("li"), listItemStyle(s(25)));

    BlockStyle table = tableStyle(TableBorder{1, rule});
    table.margin = bottomOnly(s(10));
    sheet.insert(QStringLiteral("table"), table);

    BlockStyle tr;
    tr.decoration = BoxDecoration{withOpacity(box, 0.6), std::nullopt, 0};
    sheet.insert(QStringLiteral("tr"), tr);

    BlockStyle td;
    td.inset = QMarginsF(s(8), s(8), s(8), s(8));
    sheet.insert(QStringLiteral("td"), td);
    // Copied once the cell padding is set, so header and body cells line up and differ in weight
    // only.
    BlockStyle th = td;
    th.text.weight = v.strongWeight;
    sheet.insert(QStringLiteral("th"), th);

    BlockStyle quote;
    quote.text.color = greyShade(0.5);
    // This inset, like the border widths, is not passed through `s` and stays the same in both
    // sheets.
    quote.inset = QMarginsF(16, 0, 0, 0);
    quote.decoration = BoxDecoration{std::nullopt, BoxBorder{4, 0, 0, 0, rule}, 0};
    quote.margin = bottomOnly(s(10));
    sheet.insert(QStringLiteral("blockquote"), quote);

    BlockStyle code;
    code.text.lineHeight = 1.5;
    code.inset = QMarginsF(s(4), 0, s(4), s(2));
    code.decoration = BoxDecoration{box, std::nullopt, s(4)};
    code.margin = bottomOnly(s(2));
    sheet.insert(QStringLiteral("code"), code);

    BlockStyle mark;
    mark.text.background = withOpacity(QColor(0xFF, 0xEB, 0x3B), 0.3);
    sheet.insert(QStringLiteral("mark"), mark);

    BlockStyle pre;
    pre.text.families = v.preFamilies;
    pre.text.lineHeight = v.preLineHeight;
    pre.inset = QMarginsF(s(16), s(16), s(16), s(16));
    pre.decoration = BoxDecoration{box, std::nullopt, s(4)};
    pre.margin = bottomOnly(s(10));
    sheet.insert(QStringLiteral("pre"), pre);

    BlockStyle hr;
    hr.decoration = BoxDecoration{std::nullopt, BoxBorder{0, v.hrWidth, 0, 0, rule}, 0};
    hr.margin = bottomOnly(s(10));
    sheet.insert(QStringLiteral("hr"), hr);

    return sheet;
}

double asItStands(double n)
{
    return n;
}

double designSize(double n)
{
    return scaled(n);
}

} // namespace

const StyleSheet &defaultStyleSheet()
{
    static const StyleSheet sheet = buildSheet(SheetValues{
        asItStands, greyShade(0.1), 15, 1.7, std::nullopt, greyShade(0), 600, QColor(0x13, 0x89, 0xFD), 600, 3,
        std::nullopt, std::nullopt});
    return sheet;
}

// Built on the first call and kept for the life of the process, so the sizes and shades are those
// that scaled() and greyShade() gave at that moment.
const StyleSheet &noteStyleSheet()
{
    static const StyleSheet sheet = buildSheet(SheetValues{
        designSize, greyShade(0.2), 17, 1.71, 400, greyShade(0.1), 550, QColor(0x1A, 0x1A, 0xA6), 550, 2,
        QStringList{QStringLiteral("Roboto")}, 1.5});
    return sheet;
}

const QHash<QString, StyleSheet> &defaultStyleSheets()
{
    static const QHash<QString, StyleSheet> sheets{{QStringLiteral("default"), defaultStyleSheet()}};
    return sheets;
}

// An entry in `over` replaces the one in `base` whole: a "p" that sets only a colour loses the
// bottom margin the base gave it. Tags missing from `over` keep their base style.
StyleSheet layStyleSheet(const StyleSheet &base, const StyleSheet &over)
{
    StyleSheet merged = base;
    for (auto it = over.cbegin(); it != over.cend(); ++it)
        merged.insert(it.key(), it.value());
    return merged;
}

} // namespace brevane
