// The back action (exit guard, dialogs, root stack), a rebuilt shell loading again, and the layers
// above the root navigator.

#include "shell/shell_test_support.h"

#include "ui/kit/busy.h"
#include "ui/kit/overlay.h"
#include "ui/kit/toast.h"
#include "ui/shell/app_shell.h"
#include "ui/shell/exit_guard.h"
#include "ui/shell/home_screen.h"
#include "ui/shell/navigator.h"
#include "ui/shell/root_page.h"
#include "ui/shell/routes.h"
#include "ui/shell/shell_layers.h"

#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

namespace brevane::test {
namespace {

// Joins the texts of all toast layers found for the window, so a count covers every toast showing,
// whichever layer holds it.
QStringList toastTexts(QWidget *window) {
    QStringList out;
    for (ToastLayer *layer : toastLayers(window))
        out += layer->texts();
    return out;
}

TEST(ExitGuardPresses, SecondPressWithinTwoSecondsCloses) {
    initUiScale();
    struct Case {
        const char *label;
        QList<qint64> pressesMs;
        bool closes;
        bool waiting; // a press is remembered at the end
    };
    // The limit itself is outside the window: 1999 ms closes, 2000 ms does not. A late press only
    // clears the remembered one and does not count as a new first press. With {0, 2500, 2600,
    // 3000} the press at 2500 is too late and clears, 2600 starts again, and 3000 comes 400 ms
    // later and closes.
    const Case cases[] = {
        {"one press", {0}, false, true},
        {"second press after 1.9 s", {0, 1900}, true, false},
        {"second press just inside", {0, 1999}, true, false},
        {"second press at 2 s", {0, 2000}, false, false},
        {"second press after 2.5 s", {0, 2500}, false, false},
        {"third press starts again", {0, 2500, 2600}, false, true},
        {"third and fourth press", {0, 2500, 2600, 3000}, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        QWidget window;
        auto *guard = new ExitGuard(new QWidget, &window);
        qint64 nowUs = 0;
        int closes = 0;
        guard->setClock([&] { return nowUs; });
        // Counting in place of the real close keeps the test process running and shows a double
        // call as 2.
        guard->setCloseApplication([&] { ++closes; });
        for (qint64 ms : c.pressesMs) {
            // The guard's clock runs in microseconds, while the table is in milliseconds.
            nowUs = ms * 1000;
            guard->handleBack();
        }
        EXPECT_EQ(closes, c.closes ? 1 : 0);
        EXPECT_EQ(guard->pendingPress().has_value(), c.waiting);
    }
}

TEST(ExitGuardPresses, HintToastOnEveryFirstPress) {
    initUiScale();
    QWidget window;
    window.resize(800, 600);
    window.show();
    auto *guard = new ExitGuard(new QWidget, &window);
    qint64 nowUs = 0;
    guard->setClock([&] { return nowUs; });
    guard->setCloseApplication([] {});

    guard->handleBack();
    nowUs = 2'500'000;
    guard->handleBack(); // too late: nothing visible
    pump(400); // past the toast's insertion delay: a second hint would show by now
    EXPECT_EQ(toastTexts(&window), QStringList{QStringLiteral("再按一次退出")});
    nowUs = 2'600'000;
    guard->handleBack();
    // The injected clock has moved by 2.6 s, but hardly more than the 400 ms of pumping has really
    // passed. The first hint is therefore still up when the third press adds its own, which makes
    // two.
    EXPECT_TRUE(pumpUntil([&] { return toastTexts(&window).size() == 2; }));
}

// A window that records how it was asked to close and lets the close through only when told.
class RecordingWindow : public QWidget {
public:
    int closeRequests = 0;
    // Refusing by default keeps the window open after an unexpected close request, while the
    // counter still records it.
    bool allowClose = false;

protected:
    void closeEvent(QCloseEvent *event) override {
        // Counted before the decision, so refused requests are included.
        ++closeRequests;
        if (allowClose)
            event->accept();
        else
            event->ignore();
    }
};

class BackAction : public ShellTest {
protected:
    void open(QSize size) {
        m_window = std::make_unique<RecordingWindow>();
        m_window->resize(size);
        // The window owns the shell as its child; m_shell is only a view of it and is valid as
        // long as m_window lives.
        m_shell = new AppShell(m_rig.factory(), m_window.get());
        m_shell->resize(size);
        m_window->show();
        // The guard sits inside the root page, so finding it also proves that the root navigator
        // has its first page.
        ASSERT_TRUE(pumpUntil([&] { return guard() != nullptr; }));
        pump(10);
    }
    Navigator *root() const { return m_shell->rootNavigator(); }
    // Searches only the topmost root page. It gives null before the first page exists, and a test
    // that pushes a page should fetch the guard beforehand.
    ExitGuard *guard() const {
        QWidget *top = root() ? root()->topPage() : nullptr;
        return top ? top->findChild<ExitGuard *>() : nullptr;
    }
    // Sends a press without a release, because the press alone is expected to trigger the back
    // action. Delivery is synchronous, so the effect can be checked on the next line.
    static void pressBackButton(QWidget *target) {
        const QPointF at(5, 5);
        QMouseEvent press(QEvent::MouseButtonPress, at, target->mapToGlobal(at), Qt::BackButton, Qt::BackButton,
                          Qt::NoModifier);
        QApplication::sendEvent(target, &press);
    }

    std::unique_ptr<RecordingWindow> m_window;
    AppShell *m_shell = nullptr;
};

TEST_F(BackAction, MouseBackAndBackKeyReachTheExitGuardAndCloseTheWindow) {
    open(QSize(1080, 800));
    ExitGuard *exitGuard = guard();
    // Input goes to the guard's child, not to the guard, to show that it travels up from inside
    // the page.
    QWidget *inside = exitGuard->child();

    pressBackButton(inside);
    EXPECT_TRUE(exitGuard->pendingPress().has_value());
    EXPECT_EQ(m_window->closeRequests, 0);

    // Esc is not back.
    QTest::keyClick(inside, Qt::Key_Escape);
    // The remembered press must survive Esc: it neither counts as the second press nor cancels the
    // first.
    EXPECT_TRUE(exitGuard->pendingPress().has_value());

    // The second press asks the window to close, so the window's own close handling (sending the
    // pending saves) runs before it goes.
    m_window->allowClose = true;
    // Mouse button and key count as one pair of presses. No clock is injected here, so real time
    // applies and the two must come within two seconds.
    QTest::keyClick(inside, Qt::Key_Back);
    EXPECT_EQ(m_window->closeRequests, 1);
    EXPECT_FALSE(m_window->isVisible());
}

TEST_F(BackAction, DialogsAndPushedPagesTakeTheBackFirst) {
    // At 480 pixels the home split has no right pane, so the note opened below is pushed onto the
    // root navigator instead of the content one.
    open(QSize(480, 700));
    ExitGuard *exitGuard = guard();

    auto *menu = pushDialogRoute(m_shell, new QLabel("menu"));
    EXPECT_TRUE(m_shell->handleBack());
    EXPECT_TRUE(menu->isFinished());
    // Going back closes the dialog without an answer, which the opener can tell from a chosen
    // value.
    EXPECT_FALSE(menu->answer().has_value());

    // The false marks the route as not dismissible. Back still returns true, meaning the action
    // was consumed and goes no further.
    auto *busy = pushDialogRoute(m_shell, new QLabel("busy"), RouteOptions{QColor(kBarrierColor), false});
    EXPECT_TRUE(m_shell->handleBack());
    EXPECT_FALSE(busy->isFinished()) << "a dialog that cannot be dismissed keeps the back action";
    // Has to be finished by hand, otherwise it would swallow the back actions that follow.
    busy->finish(false);

    navigateTo(kNoteRoute, {{"id", "n1"}});
    ASSERT_EQ(root()->depth(), 2);
    EXPECT_TRUE(m_shell->handleBack());
    EXPECT_EQ(root()->depth(), 1);
    EXPECT_FALSE(exitGuard->pendingPress().has_value()) << "a back that went back is not an exit press";

    // Dialogs and pushed pages are gone by now, so this back is the first one to reach the guard.
    EXPECT_TRUE(m_shell->handleBack());
    EXPECT_TRUE(exitGuard->pendingPress().has_value());
}

TEST_F(ShellTest, RebuiltShellShowsProgressAndLoadsAgain) {
    // The held gate keeps the load from completing, so the progress state can be examined without
    // a race.
    m_rig.store->gate.held = true;
    auto first = std::make_unique<AppShell>(m_rig.factory());
    first->resize(1080, 800);
    first->show();
    ASSERT_TRUE(pumpUntil([&] { return first->rootNavigator() && first->rootNavigator()->depth() == 1; }));
    auto *page = qobject_cast<RootPage *>(first->rootNavigator()->topPage());
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->showsProgress());
    EXPECT_NE(page->findChild<BusySpinner *>(), nullptr);
    EXPECT_TRUE(page->findChild<BusySpinner *>()->isVisible());
    EXPECT_FALSE(first->state().ready());

    m_rig.store->gate.open();
    ASSERT_TRUE(pumpUntil([&] { return !page->showsProgress(); }));
    EXPECT_NE(qobject_cast<HomeScreen *>(page->page()), nullptr);
    // The spinner stays in the tree after loading and is merely hidden.
    EXPECT_FALSE(page->findChild<BusySpinner *>()->isVisible());
    const quint64 firstKey = first->state().instanceKey();
    // Taken before the second shell exists, so that any growth later on comes from its own load.
    const int loadsBefore = m_rig.store->callsOf("load").size();

    // The start-up window replaces the tree: the old one is hidden at once and deleted later.
    m_rig.store->gate.held = true;
    // Hiding alone must unregister both navigators. Navigation would otherwise still go to the old
    // tree until it is deleted.
    first->hide();
    EXPECT_EQ(nav().rootNavigator(), nullptr);
    EXPECT_EQ(nav().contentNavigator(), nullptr);
    // Deletion is only queued, so the old tree still exists while the second shell is being built.
    first.release()->deleteLater();

    AppShell second(m_rig.factory());
    second.resize(1080, 800);
    second.show();
    ASSERT_TRUE(pumpUntil([&] { return second.rootNavigator() && second.rootNavigator()->depth() == 1; }));
    // One data state per shell: the factory ran once for each, and none was reused.
    EXPECT_EQ(m_rig.made, 2);
    EXPECT_NE(second.state().instanceKey(), firstKey);
    EXPECT_EQ(nav().rootNavigator(), second.rootNavigator());
    auto *again = qobject_cast<RootPage *>(second.rootNavigator()->topPage());
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(again->showsProgress());
    EXPECT_GT(m_rig.store->callsOf("load").size(), loadsBefore) << "the new data state loads again";

    m_rig.store->gate.open();
    ASSERT_TRUE(pumpUntil([&] { return !again->showsProgress(); }));
    EXPECT_TRUE(second.state().ready());
    EXPECT_NE(nav().contentNavigator(), nullptr);
}

TEST_F(ShellTest, RootPageProvidesTheSettingsFieldsAndSavesThemBack) {
    AppShell shell(m_rig.factory());
    shell.resize(1080, 800);
    shell.show();
    ASSERT_TRUE(pumpUntil([&] { return shell.state().ready() && qobject_cast<RootPage *>(shell.rootNavigator()->topPage()); }));
    auto *page = qobject_cast<RootPage *>(shell.rootNavigator()->topPage());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->settingsView().serverPassword, "123456");
    EXPECT_EQ(page->settingsView().serverPort, 7760);

    SettingsView edited = page->settingsView();
    edited.serverPort = 8080;
    edited.ddnsDomain = "notes.example.org";
    int changes = 0;
    QObject::connect(page, &RootPage::settingsViewChanged, [&] { ++changes; });
    // The view is a copy that carries its own save callback, so edits stay local until this call
    // passes the whole view back.
    edited.save(edited);

    // The state changes within the save call, so no pumping is needed here. The write to the store
    // comes later and is waited for below.
    EXPECT_EQ(shell.state().settings()->serverPort, 8080);
    EXPECT_EQ(shell.state().settings()->ddnsDomain, "notes.example.org");
    EXPECT_EQ(page->settingsView().serverPort, 8080);
    // Two fields changed, but they were saved together and give a single signal.
    EXPECT_EQ(changes, 1);
    ASSERT_TRUE(pumpUntil([&] { return !m_rig.store->callsOf("put").isEmpty(); }));
    EXPECT_EQ(m_rig.store->callsOf("put").last().params.toObject().value("serverPort").toInt(), 8080);
}

TEST_F(ShellTest, LayersTakeInputOnlyWhereTheirViewShows) {
    QPointer<QWidget> banner;
    setShellLayerFactories({{}, [&](AppDataState &) {
                                auto *host = new QWidget;
                                banner = new QWidget(host);
                                banner->setGeometry(0, 0, 300, 40);
                                banner->hide();
                                return host;
                            }});
    AppShell shell(m_rig.factory());
    // The factories are shared and capture the local banner by reference, so they are cleared as
    // soon as the shell is built. The shell must therefore have taken them up during construction.
    setShellLayerFactories({});
    shell.resize(1080, 800);
    shell.show();
    ASSERT_TRUE(pumpUntil([&] { return shell.state().ready(); }));
    pump(10);
    ShellLayer *layer = shell.connectionBannerLayer();
    EXPECT_EQ(shell.servicePanelLayer()->content(), nullptr);
    EXPECT_FALSE(shell.servicePanelLayer()->isVisible());
    EXPECT_FALSE(layer->isVisible()) << "nothing shown, nothing covered";

    banner->show();
    EXPECT_TRUE(pumpUntil([&] { return layer->isVisible(); }));
    // The layer accepts input only in the banner's own rectangle. The point (10, 10) lies in it
    // and finds the banner, while (500, 400) finds a widget of the page underneath.
    EXPECT_EQ(layer->inputRegion(), QRegion(0, 0, 300, 40));
    EXPECT_EQ(shell.childAt(10, 10), banner.data());
    QWidget *below = shell.childAt(500, 400);
    ASSERT_NE(below, nullptr);
    EXPECT_FALSE(layer->isAncestorOf(below));

    banner->hide();
    EXPECT_TRUE(pumpUntil([&] { return !layer->isVisible(); }));
}

TEST_F(ShellTest, PressOutsideAFieldTakesItsFocus) {
    QLineEdit *field = nullptr;
    setPageFactory(kNoteRoute, [&](const QVariantMap &) {
        auto *page = new QWidget;
        field = new QLineEdit(page);
        field->setGeometry(10, 10, 200, 30);
        return page;
    });
    AppShell shell(m_rig.factory());
    shell.resize(1080, 800);
    shell.show();
    ASSERT_TRUE(pumpUntil([&] { return nav().contentNavigator() != nullptr; }));
    // Cleared once the content navigator has built its first page, since the factory writes to a
    // local variable of this test.
    setPageFactory(kNoteRoute, {});
    ASSERT_NE(field, nullptr);
    // A widget reports focus only in the active window, so the shell has to be activated first.
    QApplication::setActiveWindow(&shell);
    field->setFocus();
    ASSERT_TRUE(field->hasFocus());

    QTest::mouseClick(field, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(field->hasFocus());
    // The point (400, 300) lies outside the field, which spans 200 by 30 pixels from (10, 10). A
    // plain QWidget does not accept focus by clicking, so it is the shell that has to take the
    // focus away.
    QTest::mouseClick(field->parentWidget(), Qt::LeftButton, {}, QPoint(400, 300));
    EXPECT_FALSE(field->hasFocus());
}

} // namespace
} // namespace brevane::test
