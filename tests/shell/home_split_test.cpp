// The home split: clamping, the initial width, dragging, the saved ratio and the list pane layout.

#include "shell/shell_test_support.h"

#include "ui/shell/add_note_button.h"
#include "ui/shell/app_shell.h"
#include "ui/shell/home_screen.h"
#include "ui/shell/list_pane.h"
#include "ui/shell/navigator.h"
#include "ui/shell/resizable_split.h"
#include "ui/shell/root_page.h"
#include "ui/shell/routes.h"

#include <QTest>

#include <cmath>

namespace brevane::test {
namespace {

TEST(SplitClamp, PixelsAndFractionsStayWithinTheLimits) {
    const ResizableSplit::Limits limits;
    struct Case {
        double value;
        double width;
        double clamped;
        double leftWidth;
    };
    // The limits work in pixels, and the clamp returns the unit it was given. On 1000 pixels 0.2
    // means 200, which is raised to 300 and returned as 0.3. On 600 pixels 0.9 means 540, which is
    // cut to 520 and returned as 520/600. For the last row the layout raises 1 pixel to 300, while
    // the clamp cuts 1000 pixels to 520, giving 0.52.
    const Case cases[] = {
        {500, 1080, 500, 500},    // first start on a wide window
        {300, 800, 300, 300},
        {299, 1000, 300, 300},
        {700, 1000, 520, 520},
        {520, 1000, 520, 520},
        {0.4, 1000, 0.4, 400},    // a stored fraction is honoured
        {0.2, 1000, 0.3, 300},
        {0.9, 1000, 0.52, 520},
        {0.9, 510, 0.9, 510 * 0.9}, // 459 px lies inside the limits
        {0.9, 600, 520.0 / 600, 520},
        {1.0, 1000, 0.52, 300},   // 1 counts as pixels in the layout and as a fraction in the clamp
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.value << " on " << c.width << " gives "
                                        << ResizableSplit::clampValue(c.value, c.width, limits));
        EXPECT_NEAR(ResizableSplit::clampValue(c.value, c.width, limits), c.clamped, 1e-9);
        EXPECT_NEAR(ResizableSplit::leftWidthFor(c.value, c.width, limits), c.leftWidth, 1e-9);
    }
}

class HomeSplit : public ShellTest {
protected:
    // Returns once the home screen is built, which takes the root page and its loading to be
    // through. The result is null if that never happens, and it is valid only while m_shell lives.
    HomeScreen *open(QSize size) {
        m_shell = std::make_unique<AppShell>(m_rig.factory());
        m_shell->resize(size);
        m_shell->show();
        EXPECT_TRUE(pumpUntil([&] { return home() != nullptr; }));
        pump(10);
        return home();
    }
    // Each stage may still be missing during start-up, so every step is checked and the result is
    // null until the home screen shows.
    HomeScreen *home() const {
        Navigator *root = m_shell ? m_shell->rootNavigator() : nullptr;
        auto *page = root ? qobject_cast<RootPage *>(root->topPage()) : nullptr;
        return page ? qobject_cast<HomeScreen *>(page->page()) : nullptr;
    }
    static int listWidth(HomeScreen *home) { return home->split()->leftView()->width(); }
    // The whole distance arrives in a single move event with the left button held. A large dx
    // therefore tests one big jump, not a series of small steps.
    static void drag(ResizableSplit *split, int dx) {
        SplitDivider *divider = split->divider();
        const QPoint start = divider->rect().center();
        QTest::mousePress(divider, Qt::LeftButton, {}, start);
        QMouseEvent move(QEvent::MouseMove, QPointF(start + QPoint(dx, 0)), divider->mapToGlobal(QPointF(start + QPoint(dx, 0))),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(divider, &move);
        QTest::mouseRelease(divider, Qt::LeftButton, {}, start + QPoint(dx, 0));
    }

    std::unique_ptr<AppShell> m_shell;
};

TEST_F(HomeSplit, FirstStartWidthFollowsTheWindow) {
    struct Case {
        int windowWidth;
        int listWidth;
    };
    for (const Case c : {Case{1080, 500}, Case{960, 500}, Case{800, 300}}) {
        SCOPED_TRACE(c.windowWidth);
        HomeScreen *screen = open(QSize(c.windowWidth, 700));
        ASSERT_NE(screen, nullptr);
        EXPECT_EQ(listWidth(screen), c.listWidth);
        // The right edge is compared with the width minus one below because QRect::right() is x +
        // width - 1.
        EXPECT_NE(screen->split()->rightView(), nullptr);
        // The right pane fills the rest beyond the divider.
        EXPECT_EQ(screen->split()->rightView()->geometry().right(), c.windowWidth - 1);
        EXPECT_EQ(screen->split()->rightView()->x(), c.listWidth + SplitDivider::dividerWidth());
        // The first width is only a default. The preference stays unset until a drag or a
        // correction writes it.
        EXPECT_FALSE(readPreferenceText(kViewRatioPreference).has_value()) << "nothing to correct, nothing saved";
        // Removes the shell before the next round; open() would otherwise build the new one while
        // the old one still exists.
        m_shell.reset();
    }
}

TEST_F(HomeSplit, DraggingClampsAndSavesEveryStep) {
    HomeScreen *screen = open(QSize(1080, 800));
    ResizableSplit *split = screen->split();

    drag(split, 10);
    EXPECT_EQ(listWidth(screen), 510);
    // The value is above 1 and so is saved as a pixel width: 500 at the start plus the 10 dragged.
    EXPECT_EQ(readPreference(kViewRatioPreference, std::optional<double>()), 510.0);

    drag(split, 400);
    // 510 + 400 would be 910, so the upper limit of 520 applies, and the limited value is what
    // gets saved.
    EXPECT_EQ(listWidth(screen), 520);
    EXPECT_EQ(screen->splitValue(), 520);
    EXPECT_EQ(readPreference(kViewRatioPreference, std::optional<double>()), 520.0);

    // One large step to the left stays a pixel width.
    drag(split, -1000);
    // 520 - 1000 gives -480. It has to be clamped to 300 before anything decides on its unit,
    // because small values are read as fractions.
    EXPECT_EQ(listWidth(screen), 300);
    EXPECT_EQ(screen->splitValue(), 300);
    EXPECT_EQ(m_shell->state().viewRatio(), 300.0);
    EXPECT_EQ(readPreference(kViewRatioPreference, std::optional<double>()), 300.0);
}

TEST_F(HomeSplit, SavedFractionIsHonouredAndDragsStayFractional) {
    // Has to be stored before the shell is opened, as the ratio is taken up at start.
    ASSERT_TRUE(savePreference(kViewRatioPreference, 0.4));
    HomeScreen *screen = open(QSize(1000, 800));
    EXPECT_EQ(listWidth(screen), 400);

    drag(screen->split(), 50);
    // 50 of 1000 pixels is 0.05, added to 0.4. A split that began as a fraction remains one after
    // dragging.
    EXPECT_NEAR(screen->splitValue(), 0.45, 1e-9);
    EXPECT_EQ(listWidth(screen), 450);

    // A narrower window moves the fraction to the minimum after the layout, and says so.
    m_shell->resize(750, 800);
    ASSERT_TRUE(pumpUntil([&] { return screen->width() == 750; }));
    pump(10); // the fraction would move after the layout
    EXPECT_NEAR(screen->splitValue(), 0.45, 1e-9); // 337.5 px lies within the limits
    m_shell->resize(600, 800);
    // 0.45 of 600 is 270 pixels, below the minimum of 300, so the fraction becomes 300/600 = 0.5
    // and is saved as well.
    EXPECT_TRUE(pumpUntil([&] { return std::abs(screen->splitValue() - 300.0 / 600) < 1e-9; }));
    EXPECT_NEAR(*readPreference(kViewRatioPreference, std::optional<double>()), 0.5, 1e-9);
}

TEST_F(HomeSplit, StoredWidthOutsideTheLimitsIsCorrectedAfterLayout) {
    ASSERT_TRUE(savePreference(kViewRatioPreference, 900));
    HomeScreen *screen = open(QSize(1080, 800));
    EXPECT_EQ(listWidth(screen), 520);
    EXPECT_EQ(screen->splitValue(), 520);
    // The corrected width replaces the stored 900, so the next start reads a value within the
    // limits.
    EXPECT_EQ(readPreference(kViewRatioPreference, std::optional<double>()), 520.0);
}

TEST_F(HomeSplit, BelowTheBreakpointOnlyTheListRemains) {
    HomeScreen *screen = open(QSize(1080, 800));
    m_shell->resize(499, 800);
    // No pumping comes between the resize and this check: the right pane has to be gone as soon as
    // resize() returns.
    EXPECT_EQ(screen->split()->rightView(), nullptr);
    EXPECT_FALSE(screen->split()->divider()->isVisible());
    EXPECT_EQ(listWidth(screen), 499);
    m_shell->resize(800, 800);
    ASSERT_NE(screen->split()->rightView(), nullptr);
    // The width of 500 from the first layout survives the narrow phase. A first start at 800
    // pixels would have given 300.
    EXPECT_EQ(listWidth(screen), 500);
    EXPECT_EQ(screen->split()->rightView()->width(), 800 - 500 - SplitDivider::dividerWidth());
}

TEST_F(HomeSplit, ListPaneLayoutByWidth) {
    struct Case {
        int paneWidth;
        int sidebarWidth; // 0: hidden
        bool narrow;
    };
    // The sidebar shrinks in steps, 250, 220 and 200 pixels, and disappears at 450. The pairs 451
    // and 450 mark the exact change, where the state also switches to the narrow list.
    const Case cases[] = {{700, 250, false}, {600, 250, false}, {520, 220, false},
                          {480, 200, false}, {451, 200, false}, {450, 0, true}, {300, 0, true}};
    open(QSize(1080, 800));
    AppDataState &state = m_shell->state();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.paneWidth);
        // A separate pane on the shell's state can be given any width directly, free of the
        // split's limits.
        ListPane pane(state);
        pane.resize(c.paneWidth, 600);
        pane.show();
        // The result of the wait is ignored on purpose: after a timeout the checks below report
        // which value is off.
        pumpUntil([&] {
            return pane.categorySidebar()->isVisible() == (c.sidebarWidth > 0) &&
                   pane.noteList()->width() == c.paneWidth - c.sidebarWidth && state.narrowList() == c.narrow;
        }, 2000);
        EXPECT_EQ(pane.categorySidebar()->isVisible(), c.sidebarWidth > 0);
        if (c.sidebarWidth > 0) {
            EXPECT_EQ(pane.categorySidebar()->width(), c.sidebarWidth);
        }
        EXPECT_EQ(pane.noteList()->width(), c.paneWidth - c.sidebarWidth);
        EXPECT_EQ(state.narrowList(), c.narrow);
        // The add button's circle sits scaled(20) from the right and scaled(64) from the bottom.
        const QRectF circle = pane.addNoteButton()->circleRect().translated(pane.addNoteButton()->pos());
        // The circle was moved from the button's coordinates into the pane's, so it can be
        // measured against the pane's edges. One pixel of tolerance absorbs rounding.
        EXPECT_NEAR(c.paneWidth - circle.right(), scaled(20), 1.0);
        EXPECT_NEAR(600 - circle.bottom(), scaled(64), 1.0);
    }
}

TEST_F(HomeSplit, AddButtonCreatesAndOpensANoteAndHidesInBatchMode) {
    HomeScreen *screen = open(QSize(1080, 800));
    AddNoteButton *button = screen->listPane()->addNoteButton();
    ASSERT_TRUE(button->isVisible());
    const int notesBefore = m_shell->state().notes().size();

    // Aims at the centre of the drawn circle, given in the button's own coordinates, instead of
    // the centre of the widget.
    QTest::mouseClick(button, Qt::LeftButton, {}, button->circleRect().center().toPoint());

    ASSERT_EQ(m_shell->state().notes().size(), notesBefore + 1);
    // A new note is appended, so it is the last one in the list.
    const auto note = m_shell->state().notes().last();
    EXPECT_EQ(note->title, QStringLiteral("未命名"));
    Navigator *content = NavigationService::instance().contentNavigator();
    ASSERT_NE(content, nullptr);
    // The open page must carry the id of the note just created, which ties the click to both the
    // data and the navigation.
    EXPECT_EQ(routeArguments(content->topPage()).value("id").toString(), note->id);
    EXPECT_FALSE(content->topRouteAnimated());

    // Selection mode hides the button at once, and leaving the mode brings it back without any
    // reload.
    m_shell->state().setSelectionMode(true);
    EXPECT_FALSE(button->isVisible());
    m_shell->state().setSelectionMode(false);
    EXPECT_TRUE(button->isVisible());
}

} // namespace
} // namespace brevane::test
