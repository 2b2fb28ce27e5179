/*
 * Builds one static page out of the kit's own widgets, so a change in the theme, the glyph table
 * or a helper shows up here without an edit. The constructor does all the work, stacking titled
 * sections from top to bottom in one vertical layout, and the helpers above it each return an
 * unparented widget for that layout to adopt. Nothing is kept in members and no signal is
 * connected. Only the page background and the dashed line are painted by hand in this code.
 */
#include "ui/kit/gallery.h"

#include "ui/kit/icons.h"
#include "ui/kit/swipe.h"
#include "ui/kit/theme.h"
#include "ui/kit/view_helpers.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>

namespace brevane {

namespace {

// Styled labels have a fixed line height, so the spacing goes around the label, not inside it.
QWidget *sectionTitle(const QString &text) {
    // The top margin is larger than the bottom one, which ties the title to the section below it
    // rather than to the one above.
    auto *box = new QWidget;
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, px(12), 0, px(4));
    layout->addWidget(textInHeadingStyle(text));
    return box;
}

// The caption has a fixed width, so the samples of all rows start at the same x and can be
// compared; the stretch factor 1 gives the sample the remaining width.
QWidget *styleRow(const QString &name, const TextStyle &style) {
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    QLabel *caption = smallText(name);
    textWithColor(caption, greyShade(0.5));
    caption->setFixedWidth(px(130));
    layout->addWidget(caption);
    layout->addWidget(styledText(QStringLiteral("Brevane笔记 全部笔记 默认分类 确认删除此笔记？ 0123 Aa"), style), 1);
    return row;
}

QWidget *glyphCell(const Glyph &glyph) {
    auto *cell = new QWidget;
    auto *layout = new QVBoxLayout(cell);
    layout->setContentsMargins(px(4), px(6), px(4), px(6));
    layout->setSpacing(px(2));
    auto *icon = new IconGlyph(glyph, scaled(28), greyShade(0.1));
    layout->addWidget(icon, 0, Qt::AlignHCenter);
    QLabel *name = smallText(QString::fromLatin1(glyph.name));
    name->setAlignment(Qt::AlignHCenter);
    layout->addWidget(name);
    // The code point is padded to at least four hex digits and then upper-cased, since arg()
    // writes lower-case digits: 0xe145 becomes "U+e145" and then "U+E145".
    QLabel *code = smallText(QStringLiteral("U+%1").arg(uint(glyph.codePoint), 4, 16, QLatin1Char('0')).toUpper());
    textWithColor(code, greyShade(0.5));
    code->setAlignment(Qt::AlignHCenter);
    layout->addWidget(code);
    return cell;
}

/// Paints the dashed line across its width.
class DashedLineSample : public QWidget {
public:
    DashedLineSample() { setFixedHeight(px(12)); }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.translate(px(6), px(8));
        // The width is cut by px(12), twice the px(6) shift on the left, so the line keeps about
        // the same gap on both sides.
        DashedLinePainter(brandColor()).paint(p, QSizeF(width() - px(12), height()));
    }
};

} // namespace

// Widgets and inner layouts are created without a parent; adding them to the page layout, which is
// installed on this widget, hands them over, so they are deleted with the gallery.
KitGallery::KitGallery(QWidget *parent) : QWidget(parent) {
    setAutoFillBackground(false);
    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(px(24), px(16), px(24), px(24));
    page->setSpacing(px(4));

    page->addWidget(textInPageTitleStyle(QStringLiteral("Brevane笔记 · 界面样式")));

    page->addWidget(sectionTitle(QStringLiteral("文字样式")));
    for (int n : {28, 24, 22, 20, 17, 15})
        page->addWidget(styleRow(QStringLiteral("headingStyle %1").arg(n), headingStyle(n)));
    for (int n : {20, 17, 15})
        page->addWidget(styleRow(QStringLiteral("bodyStyle %1").arg(n), bodyStyle(n)));

    page->addWidget(sectionTitle(QStringLiteral("图标")));
    auto *grid = new QGridLayout;
    grid->setSpacing(0);
    const auto &glyphs = allGlyphs();
    constexpr int columns = 9;
    // Fills the grid row by row in table order: with 9 columns, index 9 lands in row 1, column 0,
    // and index 20 in row 2, column 2.
    for (int i = 0; i < int(glyphs.size()); ++i)
        grid->addWidget(glyphCell(glyphs[size_t(i)]), i / columns, i % columns);
    page->addLayout(grid);

    page->addWidget(sectionTitle(QStringLiteral("颜色")));
    auto *swatches = new QHBoxLayout;
    struct Swatch { const char *name; QColor color; };
    // The greys are named by the number passed to greyShade(), so a name and its colour must be
    // changed together.
    const Swatch list[] = {
        {"brand", brandColor()},    {"danger", dangerColor()}, {"0.1", greyShade(0.1)},  {"0.3", greyShade(0.3)},
        {"0.5", greyShade(0.5)},    {"0.8", greyShade(0.8)},   {"0.9", greyShade(0.9)},  {"0.94", greyShade(0.94)},
        {"0.96", greyShade(0.96)},  {"1", greyShade(1)},
    };
    for (const Swatch &s : list) {
        QLabel *label = smallText(QString::fromLatin1(s.name));
        label->setAlignment(Qt::AlignCenter);
        // The caption colour depends on the swatch's own lightness, because one fixed colour would
        // vanish on part of the palette.
        textWithColor(label, s.color.lightnessF() < 0.6 ? greyShade(1) : greyShade(0.1));
        auto *box = withDecoration(label, {.color = s.color, .borderColor = greyShade(0.8), .borderWidth = 1, .radius = scaled(8)});
        box->setFixedSize(px(64), px(40));
        swatches->addWidget(box);
    }
    // Takes up the spare width, which keeps the fixed-size swatches together at the left.
    swatches->addStretch(1);
    page->addLayout(swatches);

    page->addWidget(sectionTitle(QStringLiteral("输入框、滑动操作与虚线")));
    auto *field = new QLineEdit;
    field->setPlaceholderText(QStringLiteral("搜索笔记"));
    field->setFixedHeight(px(40));
    auto *fieldBox = withDecoration(withPadding(field, {.horizontal = scaled(14)}),
                                    {.color = greyShade(0.94), .radius = scaled(8)});
    page->addWidget(fieldBox);

    auto *rowContent = new QWidget;
    auto *rowLayout = new QHBoxLayout(rowContent);
    rowLayout->setContentsMargins(px(16), 0, px(8), 0);
    rowLayout->addWidget(new IconGlyph(icons::description, scaled(24), greyShade(0.3)));
    rowLayout->addWidget(normalText(QStringLiteral("会议记录.md")), 1);
    rowLayout->addWidget(new IconGlyph(icons::download, scaled(24), greyShade(0.3)));
    auto *rowBox = withDecoration(rowContent, {.color = greyShade(0.92), .radius = scaled(8)});
    rowBox->setFixedHeight(px(48));
    // The colours are written with a leading FF byte, but QColor built from such a value ignores
    // alpha and is opaque.
    QList<SwipeAction> actions = {
        {QColor(0xFF448AFF), icons::driveFileMoveOutline, {}},
        {QColor(0xFFFF5252), icons::deleteOutline, {}},
        {QColor(0xFF7C4DFF), icons::pin, {}},
    };
    auto *swipe = withSwipeActions(rowBox, actions);
    swipe->setObjectName(QStringLiteral("gallerySwipeRow"));
    // Same height as rowBox; change both together.
    swipe->setFixedHeight(px(48));
    page->addWidget(swipe);
    page->addWidget(new DashedLineSample);
    page->addStretch(1);
}

// Auto-fill is switched off in the constructor, so this fill is what gives the page its
// background.
void KitGallery::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.fillRect(rect(), greyShade(0.96));
}

} // namespace brevane
