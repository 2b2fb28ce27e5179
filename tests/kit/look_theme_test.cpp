// Scale, colours, text styles and the application theme.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QScrollBar>
#include <QTextEdit>
#include <QSizeF>

#include <stdexcept>

#include "ui/kit/theme.h"

namespace brevane {
namespace {

TEST(LookScale, ReadingBeforeItIsSetThrows) {
    // A fresh process, so no earlier test has set the factor.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The block runs in a child process and reports through its exit code: 3 when both reads threw
    // and the scale then reads 0.882, otherwise 1. An exit code is needed because variables
    // changed in the child never reach the parent.
    EXPECT_EXIT(
        {
            int thrown = 0;
            try { (void)uiScale(); } catch (const std::logic_error &) { ++thrown; }
            try { (void)scaled(10); } catch (const std::logic_error &) { ++thrown; }
            initUiScale();
            std::exit(thrown == 2 && uiScale() == 0.882 ? 3 : 1);
        },
        ::testing::ExitedWithCode(3), "");
}

// scaled keeps the fraction and px rounds to the nearest whole pixel. Design size 44 gives 44 ×
// 0.882 = 38.808, which px makes 39, while 2.5 gives 2.205 and so 2.
TEST(LookScale, DesignSizesTable) {
    initUiScale();
    struct Case { double design; double expected; int rounded; };
    const Case cases[] = {
        {0, 0, 0},          {414, 365.148, 365}, {44, 38.808, 39}, {40, 35.28, 35},  {8, 7.056, 7},
        {22, 19.404, 19},   {17, 14.994, 15},    {16, 14.112, 14}, {2.5, 2.205, 2},  {60, 52.92, 53},
        {200, 176.4, 176},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.design);
        // The tolerance absorbs floating-point error in the product; the rounded value below must
        // match exactly.
        EXPECT_NEAR(scaled(c.design), c.expected, 1e-9);
        EXPECT_EQ(px(c.design), c.rounded);
    }
}

// Greys are rounded to the nearest channel value, not cut off: 0.3 × 255 = 76.5 becomes 77, which
// is 0x4D. Cutting off would give 0x4C and fail the table.
TEST(LookColours, PaletteTable) {
    struct Case { const char *name; QColor colour; QRgb expected; };
    const Case cases[] = {
        {"brand", brandColor(), 0xFF6576E7},   {"danger", dangerColor(), 0xFFE01F1F},
        {"grey 0.1", greyShade(0.1), 0xFF1A1A1A}, {"grey 0.3", greyShade(0.3), 0xFF4D4D4D},
        {"grey 0.5", greyShade(0.5), 0xFF808080}, {"grey 0.8", greyShade(0.8), 0xFFCCCCCC},
        {"grey 0.9", greyShade(0.9), 0xFFE6E6E6}, {"grey 0.92", greyShade(0.92), 0xFFEBEBEB},
        {"grey 0.94", greyShade(0.94), 0xFFF0F0F0}, {"grey 0.96", greyShade(0.96), 0xFFF5F5F5},
        {"white", greyShade(1), 0xFFFFFFFF},     {"black", greyShade(0), 0xFF000000},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.colour.rgba(), c.expected) << c.name << " got " << std::hex << c.colour.rgba();
    // Hue 360 is the same as hue 0.
    EXPECT_EQ(hslToArgb(1, 360, 0.76, 0.5), hslToArgb(1, 0, 0.76, 0.5));
    // Every hue sector maps to the right primary.
    EXPECT_EQ(hslToArgb(1, 120, 1, 0.5), 0xFF00FF00u);
    // At full saturation and lightness 0.5 each channel is either 0 or 255 for these hues, so
    // swapped channels or a wrong sector show up as a plainly different colour.
    EXPECT_EQ(hslToArgb(1, 240, 1, 0.5), 0xFF0000FFu);
    EXPECT_EQ(hslToArgb(1, 300, 1, 0.5), 0xFFFF00FFu);
    EXPECT_EQ(hslToArgb(1, 60, 1, 0.5), 0xFFFFFF00u);
    EXPECT_EQ(hslToArgb(1, 180, 1, 0.5), 0xFF00FFFFu);
}

TEST(LookTextStyles, SizesWeightsAndColours) {
    initUiScale();
    // The table keeps references, not copies, which works because the style functions return
    // shared objects that outlive it.
    struct Case { const char *name; const TextStyle &style; double size; int weight; QRgb colour; };
    const Case cases[] = {
        {"heading 28", headingStyle(28), 24.696, 500, 0xFF1A1A1A}, {"heading 22", headingStyle(22), 19.404, 500, 0xFF1A1A1A},
        {"heading 20", headingStyle(20), 17.64, 500, 0xFF1A1A1A},  {"heading 15", headingStyle(15), 13.23, 500, 0xFF1A1A1A},
        {"body 20", bodyStyle(20), 17.64, 400, 0xFF4D4D4D},        {"body 17", bodyStyle(17), 14.994, 400, 0xFF4D4D4D},
        {"body 15", bodyStyle(15), 13.23, 400, 0xFF4D4D4D},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(c.style.size, c.size, 1e-9);
        EXPECT_EQ(c.style.weight, c.weight);
        EXPECT_EQ(c.style.color.rgba(), c.colour);
        EXPECT_DOUBLE_EQ(c.style.lineHeight, 1.4);
        const QFont f = c.style.font();
        EXPECT_EQ(f.families().value(0), QStringLiteral("Noto Sans CJK SC"));
        EXPECT_EQ(f.weight(), c.weight);
        // QFontInfo reports whole pixels while the style size has a fraction, so 24.696 may come
        // back as 24 or 25; a tolerance of one pixel accepts both.
        EXPECT_NEAR(QFontInfo(f).pixelSize(), c.size, 1.0);
    }
    // One shared value per size.
    EXPECT_EQ(&headingStyle(20), &headingStyle(20));
    // Heading and body styles of the same size must stay separate objects, since they differ in
    // weight and colour.
    EXPECT_NE(&headingStyle(20), &bodyStyle(20));
    // The base style leaves colour and size unset, marked by an invalid colour and size 0. The
    // plain style does carry the body grey.
    EXPECT_FALSE(baseTextStyle().color.isValid());
    EXPECT_EQ(baseTextStyle().size, 0);
    EXPECT_EQ(plainTextStyle().color.rgba(), 0xFF4D4D4Du);
    // The line height is size times 1.4, rounded: 14.994 × 1.4 = 20.99, so 21 pixels.
    EXPECT_EQ(bodyStyle(17).lineHeightPx(), 21);
}

TEST(LookTheme, LightPaletteWhateverTheDesktop) {
    initUiScale();
    auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    ASSERT_NE(app, nullptr);
    // The application object is shared by the tests of this process, so its palette and style
    // sheet are kept here and put back at the end. Otherwise the theme would leak into later
    // tests.
    const QPalette before = app->palette();
    const QString sheetBefore = app->styleSheet();
    buildAppTheme(app);
    // The field is created after the theme is applied and its own palette is read, which shows
    // what a real widget ends up with and not just what was set on the application.
    QLineEdit edit;
    const QPalette p = edit.palette();
    EXPECT_EQ(p.color(QPalette::Window).rgba(), 0xFFFFFFFFu);
    EXPECT_EQ(p.color(QPalette::Base).rgba(), 0xFFFFFFFFu);
    EXPECT_EQ(p.color(QPalette::Text).rgba(), 0xFF4D4D4Du);
    EXPECT_EQ(p.color(QPalette::PlaceholderText).rgba(), 0xFFCCCCCCu);
    // The selection colour is the brand colour with alpha 0x66, that is 102 of 255 or 40 percent,
    // so selected text still shows through.
    EXPECT_EQ(p.color(QPalette::Highlight).rgba(), 0x666576E7u);
    EXPECT_EQ(p.color(QPalette::Link).rgba(), 0xFF6576E7u);
    EXPECT_EQ(QApplication::font().families().value(0), QStringLiteral("Noto Sans CJK SC"));
    EXPECT_TRUE(app->styleSheet().contains(QStringLiteral("border-radius: 7px")));
    app->setStyleSheet(sheetBefore);
    app->setPalette(before);
}

TEST(LookTheme, ScrollBarsAreThinGreyAndWithoutArrows) {
    initUiScale();
    auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    ASSERT_NE(app, nullptr);
    const QString sheetBefore = app->styleSheet();
    buildAppTheme(app);
    // Two backgrounds are tried because the handle has to stand out on both the white and the
    // light grey pages.
    for (const QColor &background : {QColor(Qt::white), greyShade(0.96)}) {
        SCOPED_TRACE(background.name().toStdString());
        QTextEdit edit;
        edit.setStyleSheet(QStringLiteral("QTextEdit { background: %1; }").arg(background.name()));
        // 200 lines are far more than a 200 pixel high editor can show, which forces the vertical
        // bar to appear.
        edit.setPlainText(QString(QStringLiteral("line\n")).repeated(200));
        edit.resize(300, 200);
        edit.show();
        QApplication::processEvents();
        QScrollBar *bar = edit.verticalScrollBar();
        ASSERT_TRUE(bar->isVisible());
        EXPECT_LE(bar->width(), px(10));
        const QImage image = edit.grab().toImage();
        // The picture is of the whole editor, so the bar's position is mapped into the editor's
        // coordinates. Half the bar's width puts the samples on its centre line.
        const QPoint origin = bar->mapTo(&edit, QPoint(bar->width() / 2, 0));
        // The handle sits at the very top (no arrow button above it) and is a grey unlike the background.
        const QColor handle = image.pixelColor(origin + QPoint(0, px(6)));
        EXPECT_EQ(handle.red(), handle.blue());
        // The two bounds keep the handle a middle grey: darker than either background, yet not
        // close to black.
        EXPECT_LT(handle.lightness(), 200);
        EXPECT_GT(handle.lightness(), 120);
        // The track below the handle, down to the last pixel, is clear: no arrow button.
        const QColor track = image.pixelColor(origin + QPoint(0, bar->height() - 2));
        // White has lightness 255 and the 0.96 grey 245, so a track that lets the background
        // through passes this limit on both.
        EXPECT_GT(track.lightness(), 230);
        EXPECT_NE(track, handle);
    }
    app->setStyleSheet(sheetBefore);
}

// The holder waits until width and height are both above zero, then calls the builder once and
// takes the widget as its child. Each dimension is held at zero in turn, so a check of only one of
// them would be caught.
TEST(LookScale, InitializerBuildsItsChildOnlyOnceItHasSpace) {
    int builds = 0;
    ScaleInitializer holder([&builds] {
        ++builds;
        return new QWidget;
    });
    holder.resize(0, 600);
    holder.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(builds, 0);
    EXPECT_EQ(holder.child(), nullptr);
    holder.resize(800, 0);
    // Events are run before counting, so a build that was put off to the event loop would be seen
    // too.
    QCoreApplication::processEvents();
    EXPECT_EQ(builds, 0);
    holder.resize(800, 600);
    QCoreApplication::processEvents();
    ASSERT_EQ(builds, 1);
    ASSERT_NE(holder.child(), nullptr);
    EXPECT_EQ(holder.child()->parentWidget(), &holder);
    EXPECT_TRUE(isUiScaleSet());
    // A later resize must not build again, as that would throw away the child's state; the
    // existing child is stretched to the new size instead.
    holder.resize(900, 700);
    QCoreApplication::processEvents();
    EXPECT_EQ(builds, 1);
    EXPECT_EQ(holder.child()->size(), QSize(900, 700));
}

TEST(LookDashedLine, DashCountAndRingOnlyWhenNarrow) {
    initUiScale();
    struct Case { double width; int dashes; };
    // The table fits a ring 3 wide followed by one dash for each started step of 14. Width 17
    // leaves exactly 14 and gives one dash, 17.5 starts a second step and gives two, and 100
    // leaves 97, which is 6.93 steps and so seven.
    const Case cases[] = {{0, 0}, {2.9, 0}, {3, 0}, {3.5, 1}, {17, 1}, {17.5, 2}, {100, 7}};
    for (const Case &c : cases)
        EXPECT_EQ(DashedLinePainter::dashCount(c.width), c.dashes) << c.width;

    // A narrow box shows the ring (white centre, coloured rim) and no dash to its right.
    QImage img(40, 20, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    {
        // The inner block ends the painter before the image is read.
        QPainter p(&img);
        // Moving the origin to (10, 10) leaves room on all sides, so anything drawn left of or
        // above the box lands in the image and is not cut off.
        p.translate(10, 10);
        DashedLinePainter(QColor(Qt::red)).paint(p, QSizeF(2, 10));
    }
    EXPECT_EQ(QColor(img.pixel(10, 9)).rgb(), QColor(Qt::white).rgb());
    // This pixel lies 12 to the right of the origin, well past the box of width 2, so it stays
    // transparent unless a dash was drawn.
    EXPECT_EQ(qAlpha(img.pixel(22, 8)), 0);
}

} // namespace
} // namespace brevane
