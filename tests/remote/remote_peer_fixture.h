#pragma once

// The fixture of the remote-mode tests: this process in remote mode on a serving instance started as
// a second process, each in a data folder of its own.

#include "remote/service_peer_process.h"
#include "support/startup_doubles.h"

#include "app/main_window.h"
#include "app/startup.h"
#include "data/addresses.h"
#include "data/app_data_state.h"
#include "data/preferences.h"
#include "data/run_detached.h"
#include "data/service_locator.h"
#include "service/sync_socket.h"
#include "ui/kit/theme.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace brevane::test {

/// Short sync delays, so that a lost connection is noticed and retried quickly.
inline const SyncTimings kFastSync{150, 150, 150};

class RemotePeerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_home.isValid());
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_home.filePath("data")));
        setPreferencesFile(m_home.filePath("prefs.ini"));
        resetAddressesForTest();
        ServiceLocator::instance().clear();
        initUiScale();
    }
    void TearDown() override {
        m_window.reset();
        m_state.reset();
        // Trees replaced by a restart go with the deferred deletions, before the services they used.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        shutdownServices();
        resetAddressesForTest();
        setHostChannel({});
        setPreferencesFile({});
    }

    // This process in remote mode on the peer, with short sync delays.
    void connectTo(const Peer &peer, const QString &authCode = QString()) {
        ASSERT_GT(peer.port, 0);
        const QString base = peer.base();
        setHostChannel([base] { return std::optional<QString>(base); });
        savePreference(kAuthCodePreference, authCode);
        registerRecordingNavigator();
        registerServices();
        registerSyncClient(kFastSync);
        setUncaughtErrorHandler(onUncaughtError);
        ASSERT_TRUE(isRemoteMode());
    }

    // The application's window in remote mode on the peer, started as the application starts it;
    // true once its data has loaded.
    bool startWindowOn(const Peer &peer) {
        const QString base = peer.base();
        setHostChannel([base] { return std::optional<QString>(base); });
        m_window = runTestStartup();
        registerSyncClient(kFastSync);
        return waitUntil([&] { return m_window->state() && m_window->state()->ready(); }, 10000);
    }

    QTemporaryDir m_home;
    std::unique_ptr<AppDataState> m_state;
    std::unique_ptr<MainWindow> m_window;
};

} // namespace brevane::test
