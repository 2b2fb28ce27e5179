// navigateTo on the root and the content navigator, in wide and narrow layout.

#include "shell/shell_test_support.h"

#include "ui/kit/overlay.h"
#include "ui/shell/app_shell.h"
#include "ui/shell/home_screen.h"
#include "ui/shell/navigator.h"
#include "ui/shell/resizable_split.h"
#include "ui/shell/root_page.h"
#include "ui/shell/routes.h"

#include <QLabel>

namespace brevane::test {
namespace {

/// Which page a route shows.
enum class Shows { Home, NotePage, SettingPage, LoginPage };

// Null and pages of other types give an empty string, so callers need no check of their own.
QString placeholderRoute(const QWidget *page) {
    auto *placeholder = qobject_cast<const PlaceholderPage *>(page);
    return placeholder ? placeholder->route() : QString();
}

/// The page inside a root route (the RootPage's page) or the route's page itself.
QWidget *innerPage(QWidget *routePage) {
    // A RootPage can be on the stack before its page is built; the result is then null, which is
    // why some callers poll this.
    if (auto *root = qobject_cast<RootPage *>(routePage))
        return root->page();
    return routePage;
}

bool shows(QWidget *page, Shows what) {
    switch (what) {
    case Shows::Home:
        return qobject_cast<HomeScreen *>(page) != nullptr;
    case Shows::NotePage:
        return placeholderRoute(page) == kNoteRoute;
    case Shows::SettingPage:
        return placeholderRoute(page) == kSettingRoute;
    case Shows::LoginPage:
        return placeholderRoute(page) == kLoginRoute;
    }
    // Reached only by a value outside the enumeration, as each case returns.
    return false;
}

class NavigationRoutes : public ShellTest {
protected:
    void openShell(QSize size) {
        m_shell = std::make_unique<AppShell>(m_rig.factory());
        m_shell->resize(size);
        m_shell->show();
        ASSERT_TRUE(pumpUntil([&] { return m_shell->state().ready() && homeScreen(); }));
        pump(10);
    }
    // Looks at the top root route only, so it gives null once another page covers the home. Tests
    // that need the home later keep the pointer they took at the start.
    HomeScreen *homeScreen() const {
        Navigator *root = m_shell->rootNavigator();
        return root ? qobject_cast<HomeScreen *>(innerPage(root->topPage())) : nullptr;
    }

    std::unique_ptr<AppShell> m_shell;
};

struct WideCase {
    const char *label;
    QString route;
    QVariantMap arguments;
    bool useRoot;
    bool onContent;    // the route lands on the content navigator
    Shows page;
    QString noteId;    // the "id" the page reads
    bool animated;
};

// Each case runs in its own shell and navigates twice: a navigator that pushed would end with more
// than one route, one that replaces ends with depth 1. The table also fixes how "animate" is
// treated: the content navigator obeys it, settings on the root animate although it is false, and
// login on the root does not animate even though nothing asks for that.
TEST_F(NavigationRoutes, WideLayoutReplacesTheStackOfTheChosenNavigator) {
    // A name without a page of its own falls back by navigator: "/nowhere" gives a note page with
    // an empty id on the content stack and the home on the root. The home name on the content
    // stack takes the same fallback.
    const QList<WideCase> cases = {
        {"note on the content stack", kNoteRoute, {{"id", "n1"}}, false, true, Shows::NotePage, "n1", true},
        {"without animation", kNoteRoute, {{"id", "n2"}, {"animate", false}}, false, true, Shows::NotePage, "n2", false},
        {"settings beside the list", kSettingRoute, {{"animate", false}}, false, true, Shows::SettingPage, "", false},
        {"unknown name shows a note page without a note", "/nowhere", {}, false, true, Shows::NotePage, "", true},
        {"home name on the content stack", kHomeRoute, {}, false, true, Shows::NotePage, "", true},
        {"login on the root", kLoginRoute, {{"id", "x"}}, true, false, Shows::LoginPage, "", false},
        {"home on the root", kHomeRoute, {}, true, false, Shows::Home, "", true},
        {"unknown name on the root shows the home", "/nowhere", {}, true, false, Shows::Home, "", true},
        {"settings on the root", kSettingRoute, {{"animate", false}}, true, false, Shows::SettingPage, "", true},
    };
    for (const WideCase &c : cases) {
        SCOPED_TRACE(c.label);
        openShell(QSize(1080, 800));
        // Taken before navigating, because replacing the home on the root also removes or renews
        // its content navigator.
        Navigator *content = nav().contentNavigator();
        ASSERT_NE(content, nullptr);
        Navigator *root = nav().rootNavigator();
        ASSERT_EQ(root, m_shell->rootNavigator());

        navigateTo(c.route, c.arguments, c.useRoot);
        navigateTo(c.route, c.arguments, c.useRoot); // a second call still leaves one route

        Navigator *target = c.onContent ? content : root;
        ASSERT_EQ(target->depth(), 1);
        EXPECT_EQ(target->topRouteAnimated(), c.animated);
        // Holds for the content cases too: the home stays the single root route while the page
        // beside it changes.
        EXPECT_EQ(root->depth(), 1);
        QWidget *routePage = target->topPage();
        // Root routes other than login are wrapped in a RootPage, whose inner page may come later
        // and is therefore awaited.
        if (!c.onContent && c.page != Shows::LoginPage) {
            ASSERT_TRUE(pumpUntil([&] { return innerPage(routePage) != nullptr; }));
            EXPECT_NE(qobject_cast<RootPage *>(routePage), nullptr);
        }
        QWidget *page = innerPage(routePage);
        EXPECT_TRUE(shows(page, c.page));
        // A missing argument reads as an empty string. The login case passes the id "x" and still
        // expects an empty one, so that argument does not reach the page.
        EXPECT_EQ(routeArguments(page).value("id").toString(), c.noteId);
        // The content navigator belongs to the home: a new home on the root brings one in this
        // wide window, while settings or login there leave none.
        if (!c.onContent) {
            EXPECT_EQ(nav().contentNavigator() == nullptr, c.page != Shows::Home);
        }
        // Drops the shell and runs its pending deletions, so the next case starts without leftover
        // widgets.
        m_shell.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(NavigationRoutes, NarrowHomeOpensPagesOverTheRootStack) {
    openShell(QSize(480, 700));
    HomeScreen *home = homeScreen();
    ASSERT_NE(home, nullptr);
    EXPECT_EQ(home->split()->rightView(), nullptr);
    EXPECT_EQ(nav().contentNavigator(), nullptr);
    Navigator *root = m_shell->rootNavigator();

    // The root stack animates whatever the arguments say, and keeps the home below.
    navigateTo(kNoteRoute, {{"id", "n1"}, {"animate", false}});
    ASSERT_EQ(root->depth(), 2);
    EXPECT_TRUE(root->topRouteAnimated());
    EXPECT_TRUE(root->isTransitioning());
    auto *notePage = qobject_cast<RootPage *>(root->topPage());
    ASSERT_NE(notePage, nullptr);
    EXPECT_TRUE(shows(notePage->page(), Shows::NotePage));
    EXPECT_EQ(routeArguments(notePage->page()).value("id").toString(), "n1");
    // The home is hidden at once, although the transition is still running.
    EXPECT_FALSE(home->isVisible());

    navigateTo("/nowhere");
    ASSERT_EQ(root->depth(), 3);
    ASSERT_TRUE(pumpUntil([&] { return innerPage(root->topPage()) != nullptr; }));
    EXPECT_TRUE(shows(innerPage(root->topPage()), Shows::Home));

    // Depth goes from 3 to 2 to 1; the third pop is refused because the last route stays.
    EXPECT_TRUE(root->pop());
    EXPECT_TRUE(root->pop());
    EXPECT_FALSE(root->pop());
    // The route left is the original one, still holding the same home widget, so nothing was
    // rebuilt on the way back.
    EXPECT_EQ(root->topPage(), home->parentWidget());
    EXPECT_TRUE(home->isVisible());
}

TEST_F(NavigationRoutes, ContentNavigatorFollowsTheSplitWidth) {
    openShell(QSize(1080, 800));
    HomeScreen *home = homeScreen();
    ASSERT_NE(nav().contentNavigator(), nullptr);
    navigateTo(kNoteRoute, {{"id", "n1"}});

    m_shell->resize(480, 800);
    // Checked without running the event loop: the resize itself has to take the right view away.
    EXPECT_EQ(nav().contentNavigator(), nullptr);
    EXPECT_EQ(home->split()->rightView(), nullptr);

    // Growing again builds a new content navigator at its first route.
    m_shell->resize(1000, 800);
    Navigator *content = nav().contentNavigator();
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(content->depth(), 1);
    EXPECT_TRUE(shows(content->topPage(), Shows::NotePage));
    // The note "n1" opened before shrinking is not carried over; the new navigator starts with a
    // note page that has no id.
    EXPECT_EQ(routeArguments(content->topPage()).value("id").toString(), "");
}

TEST_F(NavigationRoutes, LoginOnTheRootClosesOpenDialogs) {
    openShell(QSize(1080, 800));
    auto *first = pushDialogRoute(m_shell.get(), new QLabel("a"));
    auto *second = pushDialogRoute(m_shell.get(), new QLabel("b"), RouteOptions{QColor(0x1F000000), false});
    // Makes sure both dialogs are really open, or the empty list below would prove nothing.
    ASSERT_EQ(dialogRoutes(m_shell.get()).size(), 2);

    // The way the start-up's error handler opens it.
    lookupService<RootNavigator>().navigateTo(kLoginRoute, {}, true);

    // No events are processed after the call, so the dialogs must be closed within navigateTo
    // itself.
    EXPECT_TRUE(dialogRoutes(m_shell.get()).isEmpty());
    EXPECT_TRUE(first->isFinished());
    EXPECT_TRUE(second->isFinished());
    EXPECT_TRUE(shows(m_shell->rootNavigator()->topPage(), Shows::LoginPage));
    EXPECT_FALSE(m_shell->rootNavigator()->topRouteAnimated());
}

TEST_F(NavigationRoutes, PageFactoriesReplaceThePlaceholders) {
    QVariantMap seen;
    // Set before the route is opened, since the factory is asked when the page is built. It keeps
    // a copy of the arguments to compare with those attached to the page.
    setPageFactory(kNoteRoute, [&](const QVariantMap &arguments) {
        seen = arguments;
        auto *page = new QLabel("note");
        page->setObjectName("realNotePage");
        return page;
    });
    openShell(QSize(1080, 800));
    navigateTo(kNoteRoute, {{"id", "n7"}});
    QWidget *page = nav().contentNavigator()->topPage();
    // This fixture has no TearDown that resets factories, so it is done here, ahead of the checks.
    // The page already built stays in place.
    setPageFactory(kNoteRoute, {});

    EXPECT_EQ(page->objectName(), "realNotePage");
    EXPECT_EQ(seen.value("id").toString(), "n7");
    // The arguments can be read back from a plain QLabel, so a factory's page needs no special
    // type for this.
    EXPECT_EQ(routeArguments(page).value("id").toString(), "n7");
}

} // namespace
} // namespace brevane::test
