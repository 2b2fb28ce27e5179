// Toast queue timing and stacking, and the minimum display wait, driven by a manual clock.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QTest>
#include <QWidget>

#include <algorithm>
#include <memory>
#include <vector>

#include "ui/kit/theme.h"
#include "ui/kit/toast.h"

#include "kit/kit_test_support.h"

namespace brevane {
namespace {

using namespace brevane::kittest;

class ToastQueue : public ::testing::Test {
protected:
    // Each test gets its own fixture object, so the clock starts at 12:00 every time and no toast
    // carries over. The manual clock is installed before the window exists, and from then on the
    // tests move toast time by advance().
    void SetUp() override {
        initUiScale();
        setKitClock(&clock);
        window = std::make_unique<QWidget>();
        // The size feeds the geometry checks: a 400-pixel layer centred in 1000 pixels starts at x
        // = 300.
        window->resize(1000, 700);
        window->show();
    }
    void TearDown() override {
        // The window and its child layers are destroyed while the manual clock is still installed.
        // The pointer is cleared next, because the clock is a member and dies with the fixture.
        window.reset();
        setKitClock(nullptr);
    }
    // Returns the first listed layer with this alignment, or nullptr if there is none. Callers
    // that dereference the result directly rely on a toast having been requested for that
    // alignment and its layer still being present.
    ToastLayer *layerAt(QPointF alignment) {
        for (ToastLayer *l : toastLayers(window.get()))
            if (l->alignment() == alignment)
                return l;
        return nullptr;
    }

    ManualClock clock{QDateTime(QDate(2026, 1, 1), QTime(12, 0))};
    std::unique_ptr<QWidget> window;
};

// Walks one toast from request to clean-up. Counted from the request, it appears at 300 ms, leaves
// texts() at 2300, its removal animation ends at 2900 and the empty layer goes at 3200. Each
// boundary is checked 1 ms early and then exactly.
TEST_F(ToastQueue, LifeOfOneToastInANewLayer) {
    showToast(QStringLiteral("已复制到剪贴板"), window.get());
    ToastLayer *layer = layerAt({0, 1});
    ASSERT_NE(layer, nullptr);
    EXPECT_TRUE(layer->texts().isEmpty()); // the layer first, the toast 300 ms later
    clock.advance(299);
    EXPECT_TRUE(layer->texts().isEmpty());
    clock.advance(1);
    EXPECT_EQ(layer->texts(), QStringList{QStringLiteral("已复制到剪贴板")});
    EXPECT_EQ(layer->width(), 400);
    EXPECT_EQ(layer->x(), 300);
    // QRect::bottom() is y + height - 1, so a layer that ends flush with a 700-pixel window
    // reports 699.
    EXPECT_EQ(layer->geometry().bottom(), window->height() - 1);

    clock.advance(1999);
    EXPECT_EQ(layer->texts().size(), 1);
    clock.advance(1); // two seconds after it was shown
    // texts() drops the toast when its removal begins, while the layer itself stays for another
    // 900 ms.
    EXPECT_TRUE(layer->texts().isEmpty());
    clock.advance(600 + 299); // removal animation, then 300 ms before the empty layer goes
    EXPECT_FALSE(layer->isRemoved());
    clock.advance(1);
    EXPECT_TRUE(layer->isRemoved());
    EXPECT_EQ(layerAt({0, 1}), nullptr);

    // The next toast of that alignment makes a new layer, again after 300 ms.
    showToast(QStringLiteral("b"), window.get());
    ToastLayer *again = layerAt({0, 1});
    ASSERT_NE(again, nullptr);
    clock.advance(299);
    EXPECT_TRUE(again->texts().isEmpty());
    clock.advance(1);
    EXPECT_EQ(again->texts(), QStringList{QStringLiteral("b")});
}

// Toasts with one alignment share a layer, newest first in texts(), and each keeps its own timer.
// The default alignment is (0, 1), the bottom edge; (0, -1) is the top.
TEST_F(ToastQueue, SameAlignmentStacksAndAnotherAlignmentGetsItsOwnLayer) {
    showToast(QStringLiteral("a"), window.get());
    clock.advance(300);
    showToast(QStringLiteral("b"), window.get());
    clock.advance(9);
    EXPECT_EQ(layerAt({0, 1})->texts(), QStringList{QStringLiteral("a")});
    clock.advance(1); // an existing layer takes a toast after 10 ms
    EXPECT_EQ(layerAt({0, 1})->texts(), (QStringList{QStringLiteral("b"), QStringLiteral("a")}));

    showToast(QStringLiteral("密码不正确"), window.get(), QPointF(0, -1));
    // The second layer exists at once, before its toast is shown.
    EXPECT_EQ(toastLayers(window.get()).size(), 2);
    clock.advance(300);
    ToastLayer *top = layerAt({0, -1});
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->texts(), QStringList{QStringLiteral("密码不正确")});
    EXPECT_EQ(top->y(), 0);
    EXPECT_EQ(layerAt({0, 1})->texts().size(), 2);

    // Each toast leaves on its own schedule: "a" first, then "b".
    clock.advance(2000 - 310);
    // The clock stands at 300 + 10 + 300 + 1690 = 2300, exactly 2000 ms after "a" appeared at 300.
    // "b" appeared at 310 and so goes at 2310.
    EXPECT_EQ(layerAt({0, 1})->texts(), QStringList{QStringLiteral("b")});
    clock.advance(10);
    EXPECT_TRUE(layerAt({0, 1})->texts().isEmpty());
}

TEST_F(ToastQueue, ToastArrivingBeforeTheEmptyLayerGoesKeepsIt) {
    showToast(QStringLiteral("a"), window.get());
    clock.advance(300 + 2000 + 600 + 100);
    // At 3000 ms the layer has been empty since 2900 and would go at 3200, so it must still be
    // found here.
    ToastLayer *layer = layerAt({0, 1});
    ASSERT_NE(layer, nullptr);
    showToast(QStringLiteral("b"), window.get()); // still pending when the removal check runs
    clock.advance(200);
    // The clock has now reached 3200, the moment at which the layer would have gone had it stayed
    // empty.
    EXPECT_FALSE(layer->isRemoved());
    EXPECT_EQ(layer->texts(), QStringList{QStringLiteral("b")});
}

TEST_F(ToastQueue, NewestSitsNearestTheEdgeOfItsAlignment) {
    // Both alignments run in the same window, so the bottom layer may still hold toasts while the
    // top one is measured; layerAt() keeps them apart.
    for (QPointF alignment : {QPointF(0, 1), QPointF(0, -1)}) {
        SCOPED_TRACE(alignment.y());
        showToast(QStringLiteral("older"), window.get(), alignment);
        clock.advance(300);
        showToast(QStringLiteral("newer"), window.get(), alignment);
        clock.advance(10);
        ToastLayer *layer = layerAt(alignment);
        ASSERT_NE(layer, nullptr);
        ASSERT_TRUE(kittest::waitForToastsIn(layer)); // the insert animations
        // If neither item is found, both values stay at -1 and the strict comparisons below fail
        // for either alignment.
        int yOlder = -1, yNewer = -1;
        for (ToastItem *item : layer->findChildren<ToastItem *>()) {
            if (item->text() == QStringLiteral("older")) yOlder = item->y();
            if (item->text() == QStringLiteral("newer")) yNewer = item->y();
        }
        // Widget y grows downwards, so nearest the edge means the larger y at the bottom and the
        // smaller y at the top.
        if (alignment.y() > 0)
            EXPECT_GT(yNewer, yOlder);
        else
            EXPECT_LT(yNewer, yOlder);
        // Every toast has a px(8) margin above and below, so two toasts need more than four such
        // margins.
        EXPECT_GT(layer->height(), 2 * px(8) * 2);
    }
}

TEST_F(ToastQueue, LayerStaysAboveOverlaysAddedLater) {
    showToast(QStringLiteral("a"), window.get());
    clock.advance(300);
    ToastLayer *layer = layerAt({0, 1});
    auto *overlay = new QWidget(window.get());
    overlay->setGeometry(window->rect());
    overlay->show();
    overlay->raise();
    // Qt keeps the children of a widget in stacking order, topmost last. This check proves that
    // the overlay really covers the layer, so the next one can only pass because of
    // raiseToastLayer().
    EXPECT_NE(window->children().last(), layer);
    raiseToastLayer(overlay); // any widget of the window will do
    EXPECT_EQ(window->children().last(), layer);

    auto *later = new QWidget(window.get());
    later->show();
    QCoreApplication::processEvents(); // layers raise themselves when a child is added
    EXPECT_EQ(window->children().last(), layer);
    // The layer lies over everything else, so it must let mouse events through to the widgets
    // beneath it.
    EXPECT_TRUE(layer->testAttribute(Qt::WA_TransparentForMouseEvents));
}

TEST_F(ToastQueue, ToastWithNoWindowAtAllIsDropped) {
    window->hide();
    QCoreApplication::processEvents();
    showToast(QStringLiteral("x"), nullptr);
    clock.advance(5000);
    EXPECT_TRUE(toastLayers(window.get()).isEmpty());
}

// Renders one item and judges it by its pixels. There is no manual clock here: the entry animation
// is waited for in real time, for up to two seconds.
TEST(ToastBody, GreyRoundedBoxWithWhiteTextCentred) {
    initUiScale();
    QWidget host;
    host.resize(400, 200);
    auto *item = new ToastItem(QStringLiteral("服务不可达，请确认服务已开启"), &host);
    const int h = item->fullHeight(400);
    const int textHeight = QFontMetrics(bodyStyle(17).font()).height();
    // One line of text plus px(12) padding and px(8) outer margin, each counted twice; the
    // tolerance of 1 covers rounding.
    EXPECT_NEAR(h, textHeight + 2 * px(12) + 2 * px(8), 1);
    item->setGeometry(0, 0, 400, h);
    host.show();
    bool done = false;
    // The flag is set only if the item is fully present when the callback runs, so an animation
    // that ends early does not count as done.
    item->animateTo(1.0, [&done, item] { done = item->presence() >= 1.0; });
    ASSERT_TRUE(QTest::qWaitFor([&done] { return done; }, 2000));

    const QImage img = item->grab().toImage();
    // left and right start at the opposite ends, so the first grey pixel sets both.
    int grey = 0, white = 0, left = img.width(), right = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            // Forcing the alpha bits lets the comparison look at colour alone. White pixels are
            // checked for full alpha separately, and count only between the grey bounds found so
            // far.
            const QRgb c = img.pixel(x, y) | 0xFF000000;
            if (c == 0xFF808080) {
                ++grey;
                left = std::min(left, x);
                right = std::max(right, x);
            }
            if (c == 0xFFFFFFFF && qAlpha(img.pixel(x, y)) == 255 && x > left && x < right)
                ++white;
        }
    EXPECT_GT(grey, 1000);
    EXPECT_GT(white, 20);
    EXPECT_NEAR(left, img.width() - 1 - right, 2); // centred in the 400-pixel list
    // The box starts px(8) below the top of the item, so this point lies one pixel inside its
    // bounding corner. A square corner would be grey here.
    EXPECT_NE(img.pixel(left + 1, px(8) + 1) | 0xFF000000, 0xFF808080u); // rounded corner
}

// Every row fits one rule: cut the elapsed microseconds to whole seconds and subtract them from
// three, never going below zero. For example, 2900000 µs counts as 2 s and leaves 1000 ms, so the
// total display is 3.9 s.
TEST(MinimumDisplay, DelayTable) {
    struct Case { qint64 elapsedUs; qint64 delayMs; };
    const Case cases[] = {
        {0, 3000},       {400000, 3000},  {999999, 3000}, {1000000, 2000},
        {2900000, 1000}, {2999999, 1000}, {3000000, 0},   {5000000, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(minimumDisplayDelayMs(c.elapsedUs), c.delayMs) << c.elapsedUs;
}

TEST(MinimumDisplay, RunsAtTheRightTimeAndNotAfterItsContextIsGone) {
    ManualClock clock(QDateTime(QDate(2026, 1, 1), QTime(12, 0)));
    setKitClock(&clock);
    struct Case { qint64 taskMs; qint64 closesAfterTaskMs; };
    // The delay follows from whole elapsed seconds: a 400 ms task waits the full 3000 ms, a 2900
    // ms task waits 1000.
    const Case cases[] = {{400, 3000}, {2900, 1000}, {3000, 0}, {5000, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.taskMs);
        const QDateTime start = clock.now();
        clock.advance(c.taskMs);
        int runs = 0;
        runAfterMinimumDisplay([&runs] { ++runs; }, start);
        if (c.closesAfterTaskMs > 0) {
            EXPECT_EQ(runs, 0);
            clock.advance(c.closesAfterTaskMs - 1);
            EXPECT_EQ(runs, 0);
            clock.advance(1);
        }
        // With no delay left, the callback must have run inside the call itself, since the clock
        // has not moved since.
        EXPECT_EQ(runs, 1);
        // A long further advance shows that the callback is not repeated.
        clock.advance(10000);
        EXPECT_EQ(runs, 1);
    }

    int runs = 0;
    auto context = std::make_unique<QObject>();
    runAfterMinimumDisplay([&runs] { ++runs; }, clock.now(), context.get());
    // The context goes while the callback is still pending. No time had elapsed, so it was due at
    // 3000 ms, and advancing 4000 passes that point.
    context.reset();
    clock.advance(4000);
    EXPECT_EQ(runs, 0);
    // The clock is a local of this test, so the global pointer must be cleared before it goes out
    // of scope.
    setKitClock(nullptr);
}

} // namespace
} // namespace brevane
