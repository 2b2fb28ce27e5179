/*
 * Gives the panel tests control over time, network interfaces and ports by routing those inputs
 * through fixture members. SetUp installs callbacks that read clock, interfaces and listingFails
 * when called, so a test may change them while the panel is up. The check interval is copied once
 * and has to be set before SetUp. Settings are edited in the store before the data state exists
 * and through the state afterwards. A test then calls start(), which goes through the scope found
 * from the window, and TearDown dismantles the parts in order of their dependencies.
 */
#pragma once

// A window with a root page over a data state and the service-panel layer, for the panel and the
// settings sections; the real local server bound on 127.0.0.1.

#include "service/dns_test_support.h"
#include "shell/shell_test_support.h"

#include "data/addresses.h"
#include "data/app_exception.h"
#include "service/addresses.h"
#include "service/ddns.h"
#include "service/local_server.h"
#include "service/views/service_panel.h"
#include "ui/kit/toast.h"
#include "ui/shell/root_page.h"
#include "ui/shell/shell_layers.h"

#include <QTcpServer>
#include <QTemporaryDir>

#include <memory>

namespace brevane::test {

/// A port on 127.0.0.1 that was free a moment ago.
inline int freePort() {
    // Listening on port 0 lets the system choose a port; the probe gives it up when it is
    // destroyed on return.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

class PanelWindowTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        ASSERT_TRUE(m_data.isValid());
        server = std::make_unique<LocalServer>();
        server->setConsole([](const QString &) {});
        server->setDataRoot(m_data.path());
        ddns = std::make_unique<DdnsService>();
        ServicePanelOptions options;
        options.server = server.get();
        options.ddns = ddns.get();
        // A default-constructed clock is invalid and means real time, so assigning QDateTime()
        // returns a test to it.
        options.now = [this] { return clock.isValid() ? clock : QDateTime::currentDateTime(); };
        options.idleCheckMs = idleCheckMs;
        options.bindAddress = QHostAddress(QHostAddress::LocalHost);
        setServicePanelOptions(options);
        interfaces = {{QHostAddress(QStringLiteral("192.168.1.5")), QHostAddress(QStringLiteral("2408::5"))}};
        setInterfaceLister([this]() -> QList<InterfaceAddresses> {
            if (listingFails)
                throw AppException(QStringLiteral("listing refused"));
            return interfaces;
        });
        port = freePort();
        // Has to run before the factory call below, whose state loads this record.
        editStoredSettings([this](Settings &s) { s.serverPort = port; });

        window = std::make_unique<QWidget>();
        window->resize(1080, 800);
        state = m_rig.factory()(AppDataStateHooks{});
        root = new RootPage(*state, [](QWidget *parent) { return new QWidget(parent); }, window.get());
        root->setGeometry(0, 0, 1080, 800);
        // Created after the root page as its sibling, so it is stacked above the page.
        layer = new ShellLayer(window.get());
        layer->setGeometry(0, 0, 1080, 800);
        window->show();
        ASSERT_TRUE(pumpUntil([this] { return state->ready(); }));
        placePanel();
    }

    void TearDown() override {
        // The window goes before the state because its root page refers to it. The lister and the
        // options hold pointers into this fixture, so they are cleared before the server is
        // destroyed.
        if (server->isRunning())
            awaitTask(server->stopServer());
        window.reset();
        state.reset();
        setInterfaceLister({});
        setServicePanelOptions({});
        server.reset();
        ShellTest::TearDown();
    }

    /// A new panel in the layer (as a rebuilt view tree makes one).
    void placePanel() {
        panel = new ServicePanel;
        layer->setContent(panel);
        pump(1);
    }

    /// Changes the stored settings record before the state loads it.
    void editStoredSettings(const std::function<void(Settings &)> &edit) {
        auto &list = m_rig.store->records[QStringLiteral("setting")];
        Settings s = settingsFromJson(list.first());
        edit(s);
        list.first() = settingsToJson(s);
    }

    /// Changes the loaded settings record through the data state.
    void editSettings(const std::function<void(Settings &)> &edit) {
        auto settings = state->settings();
        edit(*settings);
        state->saveSettings(settings);
        pump(1);
    }

    ServicePanelScope &scope() { return *ServicePanelScope::of(window.get()); }

    void start() {
        awaitTask(scope().startServicePanel(root));
        pump(1);
    }

    // One minute keeps the timer out of ordinary tests, which call checkIdle() themselves.
    int idleCheckMs = 60'000;
    QTemporaryDir m_data;
    std::unique_ptr<LocalServer> server;
    std::unique_ptr<DdnsService> ddns;
    QDateTime clock;
    QList<InterfaceAddresses> interfaces;
    bool listingFails = false;
    int port = 0;
    std::unique_ptr<QWidget> window;
    std::unique_ptr<AppDataState> state;
    RootPage *root = nullptr;
    ShellLayer *layer = nullptr;
    ServicePanel *panel = nullptr;
};

} // namespace brevane::test
