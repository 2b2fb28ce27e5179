/*
 * Drives the service panel by its buttons and its scope, and checks each outcome on the panel, on
 * the scope and on the real server, so that the three cannot drift apart. A start leads through
 * Starting to Serving or Unavailable; from there the panel can be closed, which stops the server,
 * or, when serving, sent to the background, which leaves it running. Starting a running service
 * only shows it again, so tests stop it before they expect new settings to count. Idle closing is
 * tested by moving the fixture's clock relative to the server's last activity.
 */
#include "service_views/panel_test_support.h"

#include "service/views/service_button.h"
#include "ui/kit/icons.h"
#include "ui/kit/popup_panel.h"
#include "ui/kit/theme.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QGuiApplication>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QTest>

#include <QCoro/QCoroNetworkReply>

using namespace brevane;
using namespace brevane::test;

namespace {

// The HTTP status of POST /info on 127.0.0.1:port (0 when nothing answers).
int infoStatus(int port) {
    QNetworkAccessManager network;
    // A proxy could answer in the server's place and hide that nothing listens on the port.
    network.setProxy(QNetworkProxy::NoProxy);
    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1/info").arg(port)));
    // Bounds the wait below, which otherwise would last as long as a connection that is accepted
    // but never answered.
    request.setTransferTimeout(3000);
    std::unique_ptr<QNetworkReply> reply(network.post(request, QByteArray()));
    // The reply is passed as a parameter, which the coroutine keeps in its own frame. The returned
    // 0 only gives the task a value and is not used.
    awaitTask([](QNetworkReply *r) -> QCoro::Task<int> {
        co_await qCoro(r).waitForFinished();
        co_return 0;
    }(reply.get()));
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

// True when a label of the panel shows exactly that text.
bool panelShowsText(const QString &text) {
    // Searches the labels of all top-level windows. Visibility is asked relative to the window, so
    // a label inside a hidden parent does not count, whether or not the window itself is on
    // screen.
    for (QWidget *widget : QApplication::topLevelWidgets())
        for (const QLabel *label : widget->findChildren<QLabel *>())
            if (label->isVisibleTo(widget) && label->text() == text)
                return true;
    return false;
}

// These match the two addresses the fixture's interface list starts with. The IPv6 form needs
// brackets to keep its colons apart from the one before the port.
QString lanUrl(int port) { return QStringLiteral("http://192.168.1.5:%1").arg(port); }
QString v6Url(int port) { return QStringLiteral("http://[2408::5]:%1").arg(port); }

} // namespace

TEST(IdleRule, MinutesAndDecision) {
    const QDateTime t0(QDate(2026, 3, 7), QTime(8, 0));
    // Minutes are rounded down: 959 seconds are 15 minutes and 960 are 16. When the clock lies
    // before the last activity, as with -120 seconds, the result is 0 and not negative.
    EXPECT_EQ(minutesSinceActivity(t0, t0.addSecs(16 * 60 - 1)), 15);
    EXPECT_EQ(minutesSinceActivity(t0, t0.addSecs(16 * 60)), 16);
    EXPECT_EQ(minutesSinceActivity(t0, t0.addSecs(-120)), 0);
    struct Case {
        bool bound;
        int autoClose;
        qint64 minutes;
        bool closes;
    };
    // The limit must be exceeded, so 15 minutes at a limit of 15 stay open and 16 close. A limit
    // of 0 switches closing off however long the idle time, and an unbound server is never due.
    for (const Case &c : {Case{true, 15, 15, false}, Case{true, 15, 16, true}, Case{true, 30, 31, true},
                          Case{true, 0, 100000, false}, Case{false, 15, 99, false}})
        EXPECT_EQ(idleCloseDue(c.bound, c.autoClose, c.minutes), c.closes)
            << c.bound << " " << c.autoClose << " " << c.minutes;
}

using ServicePanelFlow = PanelWindowTest;

TEST_F(ServicePanelFlow, StartServeCopyBackgroundAndClose) {
    EXPECT_EQ(panel->shows(), ServicePanel::Shows::Nothing);
    EXPECT_TRUE(layer->inputRegion().isEmpty());

    // start() returns only after the whole start is done, so the passing Starting state is
    // recorded from the change signal. The flag keeps its true value once the note was seen.
    QList<ServicePanel::Shows> seen;
    bool noteShown = false;
    QObject::connect(&scope(), &ServicePanelScope::changed, panel, [&] {
        seen.append(panel->shows());
        noteShown = noteShown || panel->startingNote();
    });
    start();
    EXPECT_EQ(seen.value(0), ServicePanel::Shows::Starting);
    EXPECT_TRUE(noteShown);

    ASSERT_EQ(panel->shows(), ServicePanel::Shows::Serving);
    EXPECT_EQ(scope().addresses(), (QStringList{lanUrl(port), v6Url(port)}));
    EXPECT_TRUE(server->isRunning());
    EXPECT_EQ(infoStatus(port), 200);
    EXPECT_FALSE(layer->inputRegion().isEmpty()) << "the shown panel keeps taps from the page";
    ASSERT_EQ(panel->addressRows().size(), 2);
    ASSERT_NE(panel->button(QStringLiteral("后台运行")), nullptr);

    QTest::mouseClick(panel->addressRows().at(1)->copyIcon(), Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), v6Url(port));
    EXPECT_TRUE(pumpUntil([&] { return toastTexts(window.get()).contains(QStringLiteral("已复制到剪贴板")); }));

    // Background: the service runs on; the service button brings the same addresses back.
    QTest::mouseClick(panel->button(QStringLiteral("后台运行")), Qt::LeftButton);
    EXPECT_EQ(panel->shows(), ServicePanel::Shows::Nothing);
    EXPECT_TRUE(scope().running());
    EXPECT_TRUE(server->isRunning());
    // The panel reports Nothing at once, but the layer may release its input region later, so this
    // is awaited.
    ASSERT_TRUE(pumpUntil([&] { return layer->inputRegion().isEmpty(); }));
    // Kept to compare the listeners after the second start; a restart would have replaced them.
    const auto listener = server->servers();
    start();
    EXPECT_EQ(panel->shows(), ServicePanel::Shows::Serving);
    EXPECT_EQ(server->servers(), listener) << "showing the panel again does not restart the server";

    QTest::mouseClick(panel->button(QStringLiteral("关闭服务")), Qt::LeftButton);
    // The click only begins the stop, which finishes through the event loop.
    ASSERT_TRUE(pumpUntil([&] { return !scope().running(); }));
    EXPECT_FALSE(server->isRunning());
    EXPECT_EQ(panel->shows(), ServicePanel::Shows::Nothing);
    EXPECT_TRUE(scope().addresses().isEmpty());
    EXPECT_FALSE(scope().watchesIdle());
    // Status 0 means no HTTP answer came, which confirms from outside that the port is closed.
    EXPECT_EQ(infoStatus(port), 0);
}

TEST_F(ServicePanelFlow, NextStartTakesNewSettings) {
    start();
    awaitTask(scope().stopServicePanel());
    const int second = freePort();
    // Both values change while the service is stopped, and the second start must read them afresh,
    // together with the replaced interface list.
    editSettings([&](Settings &s) {
        s.serverPort = second;
        s.serverPassword = QStringLiteral("654321");
    });
    interfaces = {{QHostAddress(QStringLiteral("192.168.3.3"))}};
    start();
    EXPECT_EQ(scope().addresses(), QStringList{QStringLiteral("http://192.168.3.3:%1").arg(second)});
    EXPECT_EQ(server->boundPort(), second);
    EXPECT_EQ(server->password(), QStringLiteral("654321"));
}

TEST_F(ServicePanelFlow, UnavailableViews) {
    // The port is taken: the server reports its failure and the panel offers only to close.
    {
        // The inner block limits how long the port is held: the holder is destroyed at its end,
        // and the next start can bind the same port.
        QTcpServer holder;
        ASSERT_TRUE(holder.listen(QHostAddress::LocalHost, port));
        start();
        EXPECT_EQ(panel->shows(), ServicePanel::Shows::Unavailable);
        EXPECT_TRUE(scope().failed());
        EXPECT_EQ(scope().busyPort(), port);
        EXPECT_TRUE(panelShowsText(QStringLiteral("端口%1已被占用，请在服务设置中更换端口").arg(port)));
        // The message naming the port takes the place of the general one, so the two must not
        // appear together.
        EXPECT_FALSE(panelShowsText(QStringLiteral("服务暂时不可用，请检查网络或者权限是否开启")));
        EXPECT_EQ(panel->button(QStringLiteral("后台运行")), nullptr);
        ASSERT_NE(panel->button(QStringLiteral("关闭服务")), nullptr);
        QTest::mouseClick(panel->button(QStringLiteral("关闭服务")), Qt::LeftButton);
        ASSERT_TRUE(pumpUntil([&] { return !scope().running(); }));
        EXPECT_EQ(panel->shows(), ServicePanel::Shows::Nothing);
    }
    // No suitable address (a public IPv4 only): unavailable although the server is bound.
    interfaces = {{QHostAddress(QStringLiteral("203.0.113.5"))}};
    start();
    EXPECT_EQ(panel->shows(), ServicePanel::Shows::Unavailable);
    EXPECT_TRUE(server->isRunning());
    // The earlier failure had set this to the port; 0 shows that the new start cleared it and that
    // the port is not to blame this time.
    EXPECT_EQ(scope().busyPort(), 0);
    EXPECT_TRUE(panelShowsText(QStringLiteral("服务暂时不可用，请检查网络或者权限是否开启")));
    // The server is bound here even though the panel says unavailable, so it has to be stopped for
    // the next start to run in full.
    awaitTask(scope().stopServicePanel());

    // The interfaces cannot be listed: the start ends in the unavailable view, never stuck starting.
    listingFails = true;
    start();
    EXPECT_FALSE(scope().starting());
    EXPECT_EQ(panel->shows(), ServicePanel::Shows::Unavailable);
    EXPECT_FALSE(server->isRunning());
    QTest::mouseClick(panel->button(QStringLiteral("关闭服务")), Qt::LeftButton);
    ASSERT_TRUE(pumpUntil([&] { return !scope().running(); }));
}

TEST_F(ServicePanelFlow, DomainBinding) {
    FakeDnsApi api;
    ddns->setEndpoint(api.endpoint());
    // Three of the four settings: no DNS call.
    editSettings([](Settings &s) {
        s.ddnsProvider = QStringLiteral("aliyun");
        s.ddnsAccessKey = QStringLiteral("key");
        s.ddnsDomain = QStringLiteral("home.example.com");
    });
    start();
    EXPECT_TRUE(api.queries.isEmpty());
    EXPECT_EQ(scope().addresses().size(), 2);
    // Without this stop the next start would just show the running service and never try the
    // binding.
    awaitTask(scope().stopServicePanel());

    editSettings([](Settings &s) { s.ddnsAccessSecret = QStringLiteral("secret"); });
    start();
    // The list was still empty after the first start, so all three queries belong to this one.
    EXPECT_EQ(api.queries.size(), 3);
    // The bound domain comes first, ahead of the interface addresses.
    EXPECT_EQ(scope().addresses(),
              (QStringList{QStringLiteral("http://home.example.com:%1").arg(port), lanUrl(port), v6Url(port)}));
    awaitTask(scope().stopServicePanel());

    // A provider that never answers: the binding times out, the service runs without the domain.
    SilentEndpoint silent;
    ddns->setEndpoint(silent.endpoint());
    // Keeps the wait for the silent provider short; the start does not finish its binding attempt
    // before this runs out.
    ddns->setTimeoutMs(300);
    start();
    EXPECT_EQ(panel->shows(), ServicePanel::Shows::Serving);
    EXPECT_EQ(scope().addresses(), (QStringList{lanUrl(port), v6Url(port)}));
    EXPECT_TRUE(pumpUntil([&] { return toastTexts(window.get()).contains(QStringLiteral("域名绑定失败")); }));
}

TEST_F(ServicePanelFlow, IdleCloseOnInjectedClock) {
    start();
    ASSERT_TRUE(scope().watchesIdle());
    // Counting from the server's own last activity, not from the present, keeps the result
    // independent of how long the start took.
    const QDateTime last = server->lastActivity();
    clock = last.addSecs(16 * 60 - 1);
    scope().checkIdle();
    pump(5); // a stop would have begun by now
    EXPECT_TRUE(scope().running()) << "15 whole minutes are not more than 15";
    clock = last.addSecs(16 * 60);
    scope().checkIdle();
    ASSERT_TRUE(pumpUntil([&] { return !scope().running(); }));
    EXPECT_FALSE(server->isRunning());

    editSettings([](Settings &s) { s.serverAutoClose = 0; });
    start();
    // 30 days are 43200 minutes, so only the 0 setting can be what keeps the service open.
    clock = server->lastActivity().addDays(30);
    scope().checkIdle();
    pump(5); // a stop would have begun by now
    EXPECT_TRUE(scope().running()) << "0 never closes";
}

class ServicePanelTimer : public PanelWindowTest {
protected:
    void SetUp() override {
        // Must precede the base SetUp, which copies the value into the panel options.
        idleCheckMs = 30;
        PanelWindowTest::SetUp();
    }
};

TEST_F(ServicePanelTimer, TimerRunsTheCheckAndRequestsCountAsActivity) {
    start();
    clock = server->lastActivity().addSecs(10 * 60);
    pump(100); // three checks of the 30 ms timer: none closes after 10 minutes
    EXPECT_TRUE(scope().running());
    // A request moves the last activity forward.
    clock = QDateTime();
    const QDateTime before = server->lastActivity();
    pump(5); // the clock moves on, so that the request's time is a later one
    EXPECT_EQ(infoStatus(port), 200);
    EXPECT_GT(server->lastActivity(), before);
    // 17 minutes exceed the limit, and nothing here calls checkIdle(), so the stop can only come
    // from the timer.
    clock = server->lastActivity().addSecs(17 * 60);
    ASSERT_TRUE(pumpUntil([&] { return !scope().running(); }, 2000));
    EXPECT_EQ(panel->shows(), ServicePanel::Shows::Nothing);
}

TEST_F(ServicePanelFlow, RebuiltTreeFollowsTheServer) {
    start();
    QTest::mouseClick(panel->button(QStringLiteral("后台运行")), Qt::LeftButton);
    // A rebuilt view tree (import restart) finds the service still running in the background.
    placePanel();
    // The scope is found from the window and outlives the panel, which is how a new panel learns
    // of a service it did not start.
    EXPECT_EQ(ServicePanelScope::of(window.get()), &scope());
    EXPECT_TRUE(scope().running());
    EXPECT_TRUE(scope().watchesIdle());
    start();
    EXPECT_EQ(panel->shows(), ServicePanel::Shows::Serving);
    EXPECT_EQ(scope().addresses().size(), 2);

    // Stopped by a restart on another address: the next panel shows the service as closed.
    awaitTask(server->stopServer());
    placePanel();
    EXPECT_FALSE(scope().running());
    EXPECT_FALSE(scope().watchesIdle());
    EXPECT_EQ(panel->shows(), ServicePanel::Shows::Nothing);
    start();
    EXPECT_TRUE(server->isRunning()) << "the service button starts it again";
}

TEST_F(ServicePanelFlow, ServiceButtonDrawsGlyphsTheIconFontHas) {
    // Owned by the root page, so it goes with the window.
    auto *button = new ServiceButton(*state, root);
    EXPECT_TRUE(fontHasGlyph(button->glyph())) << std::hex << uint(button->glyph().codePoint);
    EXPECT_FALSE(button->color().isValid());

    const QString saved = baseAddress();
    // The address is switched only while the second button is constructed and is restored before
    // the checks, which therefore show that the button keeps the remote look it was built with.
    setBaseAddress(QStringLiteral("http://127.0.0.1:1"));
    ServiceButton remote(*state);
    setBaseAddress(saved);
    EXPECT_TRUE(fontHasGlyph(remote.glyph())) << std::hex << uint(remote.glyph().codePoint);
    EXPECT_FALSE(remote.glyph() == button->glyph());
    // The remote button carries the brand colour, while the local one returned an invalid colour,
    // meaning none of its own.
    EXPECT_EQ(remote.color(), brandColor());
}
