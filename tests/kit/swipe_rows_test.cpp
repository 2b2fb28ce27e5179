// Swipe rows: drag to open and close, taps while open, actions, extent and the one-open-row group.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <memory>

#include "ui/kit/swipe.h"
#include "ui/kit/theme.h"

namespace brevane {
namespace {

// Builds a list of three swipe rows, feeds them hand-made mouse and wheel events, and checks
// offset, open state, content clicks and action counts. drag() and tap() deliver their events
// through send() straight to the content button, so the rows have to pick gestures up from their
// content. After a drag, isOpen() gives the decision at once, while settled() waits for the offset
// to follow. A swipe group on the list ties the rows together, so that opening one closes the
// other.
void send(QWidget *target, QEvent::Type type, QPoint local, QPointF global, Qt::MouseButtons buttons,
          Qt::MouseButton button = Qt::LeftButton) {
    QMouseEvent e(type, QPointF(local), global, button, buttons, Qt::NoModifier);
    QApplication::sendEvent(target, &e);
}

/// Presses at from, moves in steps to to, and releases there; screen positions are taken at the press,
/// since the content moves under the pointer while it is dragged.
void drag(QWidget *target, QPoint from, QPoint to, int steps = 6) {
    const QPointF origin = target->mapToGlobal(QPointF(0, 0));
    auto at = [&](QPoint p) { return origin + QPointF(p); };
    send(target, QEvent::MouseButtonPress, from, at(from), Qt::LeftButton);
    for (int i = 1; i <= steps; ++i) {
        // Multiplying before dividing keeps rounding errors from adding up, and at i == steps the
        // point is exactly to, so the release adds no movement of its own.
        const QPoint p = from + (to - from) * i / steps;
        // As in Qt's own move events, no button is named as the cause, while the left one is
        // listed as held down.
        send(target, QEvent::MouseMove, p, at(p), Qt::LeftButton, Qt::NoButton);
    }
    send(target, QEvent::MouseButtonRelease, to, at(to), Qt::NoButton);
}

// The screen position is taken once and used for both events, so the pointer stays still even if
// the press makes the content move.
void tap(QWidget *target, QPoint p) {
    const QPointF global = target->mapToGlobal(QPointF(p));
    send(target, QEvent::MouseButtonPress, p, global, Qt::LeftButton);
    send(target, QEvent::MouseButtonRelease, p, global, Qt::NoButton);
}

// The target is looked up again on each poll: the extent for an open row, 0 for a closed one. The
// comparison is exact, so an animation has to land on its end value. Gives false after two
// seconds.
bool settled(SwipeRow *row) {
    return QTest::qWaitFor([row] { return row->offset() == (row->isOpen() ? row->extent() : 0.0); }, 2000);
}

struct Row {
    // Not owned here: adding the row to the layout puts it under the list, which deletes it.
    SwipeRow *row;
    QPushButton *button; // content that would react to a click
    int clicks = 0;
};

class SwipeRows : public ::testing::Test {
protected:
    void SetUp() override {
        initUiScale();
        list = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(list.get());
        layout->setContentsMargins(0, 0, 0, 0);
        withSwipeGroup(list.get());
        for (int i = 0; i < 3; ++i) {
            auto &r = rows.emplace_back();
            r.button = new QPushButton(QStringLiteral("笔记 %1").arg(i));
            r.button->setFixedHeight(60);
            // Captures the index, not r: the vector grows in this loop, and growing may move its
            // elements and leave a stored reference dangling.
            QObject::connect(r.button, &QPushButton::clicked, [this, i] { ++rows[size_t(i)].clicks; });
            QList<SwipeAction> actions;
            for (int a = 0; a < 3; ++a)
                actions.append({QColor(0xFF448AFF), icons::deleteOutline, [this, a] { ++actionTaps[a]; }});
            r.row = withSwipeActions(r.button, actions);
            layout->addWidget(r.row);
        }
        list->resize(400, 200);
        list->show();
        QCoreApplication::processEvents();
    }

    std::unique_ptr<QWidget> list;
    std::vector<Row> rows;
    // Counted by position within a row, summed over all three rows.
    int actionTaps[3] = {0, 0, 0};
};

TEST_F(SwipeRows, ExtentFromActionCountIsComputedOnceAndKept) {
    SwipeRow *row = rows[0].row;
    // At scale 1 this is 132 / 400 = 0.33. The ratio is what is kept, so in the list widened to
    // 800 the extent becomes 264 and not 132 again.
    const double ratio = 3 * scaled(44) / 400.0;
    EXPECT_NEAR(row->extentRatio(), ratio, 1e-9);
    EXPECT_NEAR(row->extent(), 3 * scaled(44), 1e-9);
    list->resize(800, 200);
    QCoreApplication::processEvents();
    EXPECT_NEAR(row->extentRatio(), ratio, 1e-9);
    EXPECT_NEAR(row->extent(), ratio * 800, 1e-6);

    // An explicit ratio replaces the one derived from the action count: 0.2 of a width of 500
    // gives 100.
    SwipeRow given(new QLabel(QStringLiteral("a")), {{Qt::red, icons::deleteOutline, {}}}, 0.2);
    given.resize(500, 40);
    EXPECT_NEAR(given.extent(), 100, 1e-9);
}

TEST_F(SwipeRows, DragPastHalfOpensShortDragSnapsBack) {
    Row &r = rows[0];
    const double ext = r.row->extent();
    // The release decides: 0.3 of the extent falls back, 0.7 stays open. With an extent of 132 the
    // pointer travels 39 and 92 pixels. The drift of 2 pixels downwards must not spoil the swipe.
    drag(r.button, {300, 30}, {300 - int(ext * 0.3), 32});
    EXPECT_FALSE(r.row->isOpen());
    ASSERT_TRUE(settled(r.row));
    EXPECT_EQ(r.row->offset(), 0);

    drag(r.button, {300, 30}, {300 - int(ext * 0.7), 30});
    EXPECT_TRUE(r.row->isOpen());
    ASSERT_TRUE(settled(r.row));
    EXPECT_NEAR(r.row->offset(), ext, 0.01);
    // Widget positions are whole pixels, so the content sits at the rounded extent while offset()
    // keeps the fraction.
    EXPECT_EQ(r.button->x(), -int(std::lround(ext)));
    EXPECT_EQ(r.clicks, 0); // a drag is not a click

    // Dragging back to the right closes it; dragging further than the extent is clamped.
    drag(r.button, {100, 30}, {100 + int(ext), 30});
    ASSERT_TRUE(settled(r.row));
    EXPECT_FALSE(r.row->isOpen());
    // The pointer travels 350 pixels, well past the extent, yet the offset has to stop at the
    // extent.
    drag(r.button, {350, 30}, {0, 30});
    ASSERT_TRUE(settled(r.row));
    EXPECT_NEAR(r.row->offset(), ext, 0.01);
}

TEST_F(SwipeRows, VerticalOrTinyMovesAreTaps) {
    Row &r = rows[1];
    drag(r.button, {200, 5}, {180, 55});  // more vertical than horizontal
    drag(r.button, {200, 30}, {194, 30}); // under the threshold
    EXPECT_FALSE(r.row->isOpen());
    EXPECT_EQ(r.row->offset(), 0);
    EXPECT_EQ(r.clicks, 2); // both end inside the button and click it
}

// The first tap is used up by closing the row. Once the row has settled shut, the next tap reaches
// the button, so clicks goes from 0 to 1.
TEST_F(SwipeRows, TapOnOpenContentClosesWithoutClicking) {
    Row &r = rows[0];
    r.row->open(false);
    tap(r.button, {50, 30});
    EXPECT_FALSE(r.row->isOpen());
    EXPECT_EQ(r.clicks, 0);
    ASSERT_TRUE(settled(r.row));
    tap(r.button, {50, 30});
    EXPECT_EQ(r.clicks, 1);
}

TEST_F(SwipeRows, ActionRunsThenRowCloses) {
    Row &r = rows[2];
    r.row->open(false);
    QCoreApplication::processEvents();
    const auto buttons = r.row->findChildren<QAbstractButton *>();
    QList<QAbstractButton *> actions;
    // The content is a QAbstractButton too, so it has to be left out to keep just the action
    // buttons.
    for (QAbstractButton *b : buttons)
        if (b != r.button)
            actions << b;
    ASSERT_EQ(actions.size(), 3);
    for (QAbstractButton *b : actions) {
        EXPECT_TRUE(b->isVisible());
        // The actions have to lie in the strip that the content uncovers. With a width of 400 and
        // an extent of 132, that means x of 267 or more, one pixel being allowed for rounding.
        EXPECT_GE(b->mapTo(r.row, QPoint(0, 0)).x(), r.row->width() - int(std::lround(r.row->extent())) - 1);
    }
    QTest::mouseClick(actions[1], Qt::LeftButton);
    EXPECT_EQ(actionTaps[1], 1);
    EXPECT_EQ(actionTaps[0] + actionTaps[2], 0);
    EXPECT_FALSE(r.row->isOpen());
}

TEST_F(SwipeRows, GroupKeepsOneRowOpen) {
    SwipeGroup *group = SwipeGroup::of(rows[0].row);
    ASSERT_NE(group, nullptr);
    const int far = int(rows[0].row->extent());
    // Nothing waits for settled() here: the group has to switch rows as soon as the release
    // decides, while the offsets may still be moving.
    drag(rows[0].button, {350, 30}, {350 - far, 30});
    EXPECT_TRUE(rows[0].row->isOpen());
    EXPECT_EQ(group->openRow(), rows[0].row);

    // Opening a neighbour closes the first.
    drag(rows[1].button, {350, 30}, {350 - far, 30});
    EXPECT_TRUE(rows[1].row->isOpen());
    EXPECT_FALSE(rows[0].row->isOpen());
    EXPECT_EQ(group->openRow(), rows[1].row);

    // A tap on another row of the group closes the open one; that tap still reaches its own content.
    tap(rows[2].button, {50, 30});
    EXPECT_FALSE(rows[1].row->isOpen());
    EXPECT_EQ(group->openRow(), nullptr);
    EXPECT_EQ(rows[2].clicks, 1);

    // Opened from code, the same rule holds.
    rows[0].row->open(false);
    rows[2].row->open(false);
    EXPECT_FALSE(rows[0].row->isOpen());
    EXPECT_EQ(group->openRow(), rows[2].row);
}

TEST_F(SwipeRows, DisabledRowDoesNotSwipe) {
    Row &r = rows[0];
    r.row->setSwipeEnabled(false);
    drag(r.button, {350, 30}, {50, 30});
    EXPECT_FALSE(r.row->isOpen());
    EXPECT_EQ(r.row->offset(), 0);
    // Opening from code is refused as well, not just the gesture.
    r.row->open(false);
    EXPECT_FALSE(r.row->isOpen());

    r.row->setSwipeEnabled(true);
    r.row->open(false);
    r.row->setSwipeEnabled(false); // turning swiping off closes an open row
    EXPECT_FALSE(r.row->isOpen());
    // Checked without waiting, so closing by this switch has to take effect at once and not
    // through an animation.
    EXPECT_EQ(r.row->offset(), 0);
}

TEST_F(SwipeRows, HorizontalTrackpadScrollReveals) {
    Row &r = rows[0];
    const QPointF pos(100, 30);
    // One event carries the whole extent as its pixel delta, with negative x revealing the
    // actions. Its phase is ScrollUpdate and no ScrollEnd follows, so the row has to notice by
    // itself that scrolling has stopped.
    QWheelEvent wheel(pos, r.button->mapToGlobal(pos), QPoint(-int(r.row->extent()), 0), QPoint(-240, 0),
                      Qt::NoButton, Qt::NoModifier, Qt::ScrollUpdate, false);
    QApplication::sendEvent(r.button, &wheel);
    EXPECT_NEAR(r.row->offset(), r.row->extent(), 0.5);
    // The row settles open once scrolling stops.
    EXPECT_TRUE(QTest::qWaitFor([&] { return r.row->isOpen(); }, 2000));
}

} // namespace
} // namespace brevane
