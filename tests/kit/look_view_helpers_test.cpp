// Text restyling, text templates and the view wrappers.
#include <gtest/gtest.h>

#include <QApplication>
#include <QBoxLayout>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QTest>

#include <memory>

#include "ui/kit/icons.h"
#include "ui/kit/view_helpers.h"

namespace brevane {
namespace {

// Each helper makes a new label, and the rendered font, weight and colour are compared with the
// style it should use. The scale is set first because the table already asks for styles while it
// is being built.
TEST(LookText, RestylersUseTheirStyles) {
    initUiScale();
    struct Case { const char *name; QLabel *label; const TextStyle &style; };
    const Case cases[] = {
        {"small", smallText(QStringLiteral("描述")), bodyStyle(15)},
        {"small label", smallLabelText(QStringLiteral("移动")), bodyStyle(15)},
        {"normal", normalText(QStringLiteral("确定")), bodyStyle(17)},
        {"message", messageText(QStringLiteral("确认删除此笔记？")), bodyStyle(17)},
        {"heading", textInHeadingStyle(QStringLiteral("新建分类")), headingStyle(20)},
        {"page title", textInPageTitleStyle(QStringLiteral("更多设置")), headingStyle(22)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The helpers return plain pointers, so the test takes ownership of each label in turn.
        // The loop uses no ASSERT, which would leave early and leak the labels not yet reached.
        std::unique_ptr<QLabel> owner(c.label);
        EXPECT_NEAR(QFontInfo(c.label->font()).pixelSize(), c.style.size, 1.0);
        EXPECT_EQ(c.label->font().weight(), c.style.weight);
        EXPECT_EQ(c.label->palette().color(QPalette::WindowText), c.style.color);
        // The label must be at least one line of its style high, so the style's line spacing
        // counts even for a single line of text.
        EXPECT_GE(c.label->minimumHeight(), c.style.lineHeightPx());
    }
}

TEST(LookText, CopyKeepsTextLayoutAndReplacesStyle) {
    initUiScale();
    QLabel original(QStringLiteral("长文本 long text"));
    // Alignment and word wrap are set to values that differ from a new label's defaults; otherwise
    // a copy that dropped them would still pass.
    original.setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    original.setWordWrap(true);
    // Given a label instead of a string, smallText restyles that label in place. copyText makes a
    // new one that the caller owns.
    smallText(&original);
    std::unique_ptr<QLabel> copy(copyText(&original, headingStyle(22)));
    EXPECT_EQ(copy->text(), original.text());
    EXPECT_EQ(copy->alignment(), original.alignment());
    EXPECT_TRUE(copy->wordWrap());
    EXPECT_EQ(copy->font().weight(), 500);
    EXPECT_EQ(copy->palette().color(QPalette::WindowText), greyShade(0.1));
    // The original is untouched; a colour change keeps the font.
    EXPECT_EQ(original.font().weight(), 400);
    textWithColor(&original, brandColor());
    EXPECT_EQ(original.palette().color(QPalette::WindowText), brandColor());
    EXPECT_EQ(original.font().weight(), 400);
}

TEST(LookText, ElidedLabelCutsToItsWidthAndCopiesKeepCutting) {
    initUiScale();
    ElidedLabel label(QStringLiteral("一个很长很长的附件文件名称-final-version-2.pdf"));
    normalText(&label);
    // The width is measured from the label's own font plus 10 pixels to spare, so the uncut case
    // holds whatever the font's exact metrics are.
    label.resize(QFontMetrics(label.font()).horizontalAdvance(label.text()) + 10, 24);
    EXPECT_FALSE(label.isElided());
    label.resize(120, 24);
    EXPECT_TRUE(label.isElided());
    // U+2026 is the single ellipsis character, and the width check below includes it: the cut text
    // and its ellipsis together must fit into 120 pixels.
    EXPECT_TRUE(label.shownText().endsWith(QChar(0x2026)));
    EXPECT_LE(QFontMetrics(label.font()).horizontalAdvance(label.shownText()), 120);
    EXPECT_LT(label.minimumSizeHint().width(), 120); // it may shrink below its text in a row
    std::unique_ptr<QLabel> copy(copyText(&label, bodyStyle(15)));
    // The copy has to be an ElidedLabel again. A plain QLabel with the same text would no longer
    // shorten itself when space runs out.
    EXPECT_NE(qobject_cast<ElidedLabel *>(copy.get()), nullptr);
}

// Placeholders are filled in one pass, so text that came from a value is never taken for a
// placeholder. A number without a value stays as written, and a repeated number gets the same
// value each time.
TEST(LookText, FormatTextTable) {
    struct Case { const char *templ; QStringList values; const char *expected; };
    const Case cases[] = {
        {"%1 笔记已选中", {"3"}, "3 笔记已选中"},
        {"没有占位符", {"3"}, "没有占位符"},
        {"%1/%2, %1", {"a", "b"}, "a/b, a"},
        {"%2 before %1", {"x", "y"}, "y before x"},
        {"%1", {"%2"}, "%2"},      // a value is not read again
        {"%3 %1", {"a"}, "%3 a"},  // no value: left as it is
        {"100%", {"a"}, "100%"},
        {"%10", {"a"}, "a0"},
        {"", {}, ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(formatText(QString::fromUtf8(c.templ), c.values), QString::fromUtf8(c.expected)) << c.templ;
    // How many digits belong to a placeholder depends on the values given. With ten values "%10"
    // is the tenth, whereas with one value, as in the table, it is "%1" followed by a plain 0.
    QStringList ten;
    for (int i = 1; i <= 10; ++i)
        ten << QStringLiteral("v%1").arg(i);
    EXPECT_EQ(formatText(QStringLiteral("%10|%1"), ten), QStringLiteral("v10|v1"));
}

// The most specific value wins: a single side, then its axis, then all, then 0. With all 8,
// horizontal 2 and left 1, the left margin is 1, the right falls back to 2, and top and bottom to
// 8. QMargins lists left, top, right, bottom.
TEST(LookWrappers, PaddingFallbacks) {
    struct Case { Padding p; QMargins m; };
    const Case cases[] = {
        {{.horizontal = 16}, {16, 0, 16, 0}},
        {{.all = 8}, {8, 8, 8, 8}},
        {{.all = 8, .vertical = 4}, {8, 4, 8, 4}},
        {{.all = 8, .horizontal = 2, .left = 1}, {1, 8, 2, 8}},
        {{.top = 3}, {0, 3, 0, 0}},
        {{}, {0, 0, 0, 0}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(resolvePadding(c.p), c.m);
    std::unique_ptr<QWidget> box(withPadding(new QLabel(QStringLiteral("x")), {.horizontal = 16}));
    EXPECT_EQ(box->layout()->contentsMargins(), QMargins(16, 0, 16, 0));
}

// A given width or height is first clamped to its limits and then fixed by setting minimum and
// maximum alike. Width 500 with a maximum of 365 becomes 365 for both, and width 10 with a minimum
// of 70 becomes 70. Limits alone leave the other end open, with QWIDGETSIZE_MAX meaning no upper
// limit.
TEST(LookWrappers, ConstraintsClampGivenSizes) {
    struct Case { Constraints c; QSize min; QSize max; };
    const Case cases[] = {
        {{}, {0, 0}, {QWIDGETSIZE_MAX, QWIDGETSIZE_MAX}},
        {{.maxWidth = 365}, {0, 0}, {365, QWIDGETSIZE_MAX}},
        {{.maxWidth = 365, .width = 500}, {365, 0}, {365, QWIDGETSIZE_MAX}},
        {{.minWidth = 70, .width = 10}, {70, 0}, {70, QWIDGETSIZE_MAX}},
        {{.maxHeight = 40, .height = 35.28}, {0, 35}, {QWIDGETSIZE_MAX, 35}},
    };
    for (const Case &c : cases) {
        QWidget w;
        // Qt widget sizes are whole pixels, so the height 35.28 in the last row ends up as 35.
        withConstraints(&w, c.c);
        EXPECT_EQ(w.minimumSize(), c.min);
        EXPECT_EQ(w.maximumSize(), c.max);
    }
}

TEST(LookWrappers, TapAndHorizontalDrag) {
    QWidget w;
    w.resize(100, 40);
    int taps = 0;
    double dragged = 0;
    onTapGesture(&w, [&] { ++taps; }, [&](double dx) { dragged += dx; });
    // A press and release on the same spot inside the widget counts as one tap.
    QTest::mouseClick(&w, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(taps, 1);
    // Release outside the box is no tap.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(10, 10), w.mapToGlobal(QPointF(10, 10)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    // sendEvent delivers at once, so the counters can be read right after it without running the
    // event loop.
    QApplication::sendEvent(&w, &press);
    // A move reports no button of its own; the held left button appears only in the set of pressed
    // buttons, which is how a drag differs from hovering.
    QMouseEvent move(QEvent::MouseMove, QPointF(40, 12), w.mapToGlobal(QPointF(40, 12)), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(&w, &move);
    // The widget is 100 wide, so x = 140 is outside it.
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(140, 12), w.mapToGlobal(QPointF(140, 12)), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&w, &release);
    EXPECT_EQ(taps, 1);
    // The drag distance comes from the move alone, 40 − 10 = 30. The release at 140 adds nothing,
    // or the sum would be 130.
    EXPECT_DOUBLE_EQ(dragged, 30);
}

TEST(LookWrappers, PositionedFlexCursorAndVisibility) {
    QWidget stack;
    stack.resize(300, 200);
    auto *child = new QWidget;
    child->setFixedSize(60, 60);
    // The four offsets are left, top, right and bottom, and an empty one leaves that side free.
    // With only right 10 and bottom 20 set, the child keeps its size and sits at x = 300 − 10 − 60
    // = 230 and y = 200 − 20 − 60 = 120.
    positionedAt(child, &stack, std::nullopt, std::nullopt, 10.0, 20.0);
    EXPECT_EQ(child->geometry(), QRect(230, 120, 60, 60));
    // Qt holds back the resize event of a hidden widget until it is shown, so the stack is shown
    // first for the child to follow the new size right away.
    stack.show();
    stack.resize(400, 300);
    EXPECT_EQ(child->geometry(), QRect(330, 220, 60, 60));

    auto *fill = new QWidget;
    // Offsets on opposite sides also set the size, so four zeros stretch the child over the whole
    // stack.
    positionedAt(fill, &stack, 0.0, 0.0, 0.0, 0.0);
    EXPECT_EQ(fill->geometry(), stack.rect());

    QWidget w;
    withMouseCursor(&w, QStringLiteral("click"));
    EXPECT_EQ(w.cursor().shape(), Qt::PointingHandCursor);
    withMouseCursor(&w, QStringLiteral("basic"));
    EXPECT_EQ(w.cursor().shape(), Qt::ArrowCursor);

    EXPECT_FALSE(shownIf(child, false)->isVisible());
    // isVisible is true for a child only while its parents are shown too, so this relies on the
    // stack having been shown above.
    EXPECT_TRUE(shownIf(child, true)->isVisible());
    // wrapWith hands back whatever the function returns, so a function that returns its argument
    // leaves the widget unwrapped.
    EXPECT_EQ(wrapWith(child, [](QWidget *c) { return c; }), child);
}

// The rectangle is exactly as large as the image, so a border drawn outside it would be lost.
// Finding the border colour in the topmost row shows that it lies within the given bounds.
TEST(LookWrappers, DecorationPaintsFillRadiusAndBorder) {
    QImage img(60, 40, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    {
        QPainter p(&img);
        paintDecoration(p, QRectF(0, 0, 60, 40), {.color = greyShade(0.92), .borderColor = dangerColor(), .borderWidth = 2, .radius = 10});
    }
    EXPECT_EQ(qAlpha(img.pixel(0, 0)), 0);                       // the rounded corner stays clear
    EXPECT_EQ(QColor(img.pixel(30, 20)).rgb(), greyShade(0.92).rgb());
    EXPECT_EQ(QColor(img.pixel(30, 0)).rgb(), dangerColor().rgb()); // border on top edge
}

TEST(LookIcons, IconCopiesAndPixmaps) {
    IconGlyph icon(icons::moreVert, 24, greyShade(0.3));
    // Without a fixed box the size hint is simply the glyph size.
    EXPECT_EQ(icon.sizeHint(), QSize(24, 24));
    // Both helpers return a new icon that the caller owns, with one property replaced and the rest
    // carried over; the original icon keeps its size and colour.
    std::unique_ptr<IconGlyph> bigger(iconWithSize(&icon, 32));
    std::unique_ptr<IconGlyph> red(iconWithColor(&icon, dangerColor()));
    EXPECT_EQ(bigger->glyph(), icons::moreVert);
    EXPECT_EQ(bigger->glyphSize(), 32);
    EXPECT_EQ(bigger->color(), greyShade(0.3));
    EXPECT_EQ(red->glyphSize(), 24);
    EXPECT_EQ(red->color(), dangerColor());

    // A copy keeps how the original is placed: its turn, mirroring and fixed box.
    IconGlyph placed(icons::arrowBackIos, 20);
    placed.setTurns(0.25);
    placed.setMirrored(true);
    placed.setBoxSize(QSize(28, 28));
    std::unique_ptr<IconGlyph> copy(iconWithSize(&placed, 24));
    EXPECT_EQ(copy->turns(), 0.25);
    EXPECT_TRUE(copy->isMirrored());
    // The fixed box outranks the glyph size: the copy's glyph is 24, yet it still asks for the
    // original's 28 by 28.
    EXPECT_EQ(copy->sizeHint(), QSize(28, 28));

    // A glyph draws ink in its colour and nothing in the corners.
    const QImage img = glyphPixmap(icons::add, 32, brandColor()).toImage();
    int ink = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (qAlpha(img.pixel(x, y)) > 200) {
                // Only nearly opaque pixels are compared. On the faint pixels of a smoothed edge,
                // rounding in premultiplied storage can shift the colour a little.
                ++ink;
                EXPECT_EQ(QColor(img.pixel(x, y)).rgb(), brandColor().rgb());
            }
    // A minimum amount of ink is required because an empty picture would never reach the colour
    // check and so would pass it.
    EXPECT_GT(ink, 20);
    EXPECT_EQ(qAlpha(img.pixel(0, 0)), 0);
    EXPECT_FALSE(glyphIcon(icons::close, 24, greyShade(0.5)).isNull());
}

} // namespace
} // namespace brevane
