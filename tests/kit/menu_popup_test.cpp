// Menu placement under its button, its entry motion, and how rows and outside taps close it.
#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QTest>
#include <QWidget>

#include <cmath>
#include <memory>

#include "ui/kit/action_buttons.h"
#include "ui/kit/menu_popup.h"
#include "ui/kit/overlay.h"
#include "ui/kit/overlay_animation.h"
#include "ui/kit/theme.h"

#include "kit/kit_test_support.h"

namespace brevane {
namespace {

using namespace brevane::kittest;

// Opens a two-item menu from a button nested in a header and checks where the card appears, how it
// fades and slides in, and what makes it go away. Header and button sit at fixed coordinates, so
// the expected positions can be added up by hand. The tests open the menu through its button and
// read the outcome back from the window's top dialog route. Item callbacks write to a shared log,
// which shows whether an item ran and what state it found.
class MenuFixture : public WindowFixture {
protected:
    void prepareWindow() override {
        window->resize(900, 700);
        auto *header = new QWidget(window.get());
        header->setGeometry(300, 20, 400, 60);
        button = new ActionMenuButton({{QStringLiteral("新建笔记"), [this] { log << "new"; }},
                                       {QStringLiteral("按标题排序并显示"), [this] {
                                            // Records whether a route is still on the window at
                                            // the moment the item runs, so the log proves the
                                            // order of closing and running, not just that the item
                                            // ran.
                                            log << (topDialogRoute(window.get()) ? "sort-open" : "sort-closed");
                                        }}},
                                      header);
        // With the header at (300, 20), the button's top left corner is at (630, 30) in the
        // window; the anchor checks repeat these sums.
        button->move(330, 10);
    }
    // Null when the button gives no route or the route's child is not a MenuPopup.
    MenuPopup *openMenu() {
        AppDialogRoute *route = button->openMenu();
        return route ? qobject_cast<MenuPopup *>(route->child()) : nullptr;
    }
    // Sent to the native window, not to a chosen widget, so Qt's hit testing picks the receiver. A
    // click sent straight to the button would bypass the barrier above it.
    void clickAt(QPoint pos) { QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, pos); }

    ActionMenuButton *button = nullptr;
    QStringList log;
};

TEST_F(MenuFixture, ButtonLooksAndAnchors) {
    EXPECT_EQ(button->glyph(), icons::moreVert);
    EXPECT_EQ(button->size(), QSize(px(40), px(40)));
    // Anchor: the button's right edge − scaled(8), its bottom, in window coordinates.
    const QPointF anchor = button->menuAnchor();
    EXPECT_DOUBLE_EQ(anchor.x(), 300 + 330 + px(40) - scaled(8));
    EXPECT_DOUBLE_EQ(anchor.y(), 20 + 10 + px(40));
    // Width: the widest label in the 17 body style + scaled(32).
    const QFontMetricsF fm(bodyStyle(17).font());
    EXPECT_DOUBLE_EQ(menuWidthFor(button->items()), fm.horizontalAdvance(QStringLiteral("按标题排序并显示")) + scaled(32));
}

TEST_F(MenuFixture, CardHangsLeftOfTheAnchorAndSlidesDown) {
    MenuPopup *menu = openMenu();
    ASSERT_NE(menu, nullptr);
    AppDialogRoute *route = topDialogRoute(window.get());
    EXPECT_TRUE(route->isDismissible());
    EXPECT_EQ(route->barrierColor().alpha(), 0);

    const QPointF anchor = button->menuAnchor();
    const double width = menuWidthFor(button->items());
    // Two rows plus px(8) twice: 2 * 40 + 2 * 8 = 96 when px() leaves its argument unchanged.
    const int height = px(40) * 2 + 2 * px(8);

    // Before the first frame: transparent, lifted by scaled(8).
    EXPECT_FALSE(menu->isShown());
    EXPECT_NEAR(menu->cardRect().left(), anchor.x() - width, 1);
    EXPECT_NEAR(menu->cardRect().top(), anchor.y() - scaled(8), 1);
    EXPECT_EQ(menu->cardRect().height(), height);
    EXPECT_NEAR(menu->cardRect().width(), width, 1);

    // Shown after a zero delay, then within 100 ms: opaque and lowered by scaled(8).
    QTRY_VERIFY(menu->isShown());
    // The card starts scaled(8) above the anchor and rests scaled(8) below it. At scale 1 the
    // anchor is at y = 70, so the top edge travels from 62 to 78.
    const double restingTop = anchor.y() + scaled(8);
    QTRY_VERIFY_WITH_TIMEOUT(std::abs(menu->cardRect().top() - restingTop) <= 1, 1000);
    QWidget *card = menu->rows()[0]->parentWidget();
    QTRY_COMPARE(animatedOpacityOf(card), 1.0);
    EXPECT_EQ(card->graphicsEffect(), nullptr);
    EXPECT_NEAR(menu->cardRect().left(), anchor.x() - width, 1);

    // Rows: scaled(40) high, in item order.
    ASSERT_EQ(menu->rows().size(), 2);
    EXPECT_EQ(menu->rows()[0]->height(), px(40));
    EXPECT_LT(menu->rows()[0]->y(), menu->rows()[1]->y());
}

TEST_F(MenuFixture, RowTapClosesFirstThenRuns) {
    MenuPopup *menu = openMenu();
    QTRY_VERIFY(menu->isShown());
    QTRY_COMPARE(animatedOpacityOf(menu->rows()[0]->parentWidget()), 1.0);
    QWidget *row = menu->rows()[1];
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, row->mapTo(window.get(), row->rect().center()));
    EXPECT_EQ(log, QStringList{"sort-closed"});
    EXPECT_EQ(topDialogRoute(window.get()), nullptr);
}

TEST_F(MenuFixture, OutsideTapAndEscapeCloseWithoutRunning) {
    for (int way = 0; way < 2; ++way) {
        openMenu();
        // The callback shares ownership of the holder, so the two can end in either order. The
        // optional tells "not answered yet" from "answered with a default result".
        auto answered = std::make_shared<std::optional<DialogResult>>();
        topDialogRoute(window.get())->onFinished([answered](DialogResult r) { *answered = r; });
        if (way == 0)
            clickAt(QPoint(20, 600));
        else
            QTest::keyClick(window->windowHandle(), Qt::Key_Escape);
        EXPECT_EQ(topDialogRoute(window.get()), nullptr) << way;
        ASSERT_TRUE(answered->has_value());
        EXPECT_EQ(**answered, DialogResult());
    }
    // The button under the barrier did not reopen the menu, and no item ran.
    EXPECT_TRUE(log.isEmpty());
}

TEST_F(MenuFixture, TapOnTheButtonWhileOpenDoesNotReachIt) {
    openMenu();
    int opened = 0;
    // Counts clicked() itself, so a tap that got through would show even if it opened no second
    // menu.
    QObject::connect(button, &QAbstractButton::clicked, [&] { ++opened; });
    clickAt(button->mapTo(window.get(), button->rect().center()));
    EXPECT_EQ(opened, 0);
    EXPECT_EQ(topDialogRoute(window.get()), nullptr); // the tap landed on the barrier
}

} // namespace
} // namespace brevane
