#pragma once

// Stand-ins for the start-up of tests that run the application without its shell: a bare root view
// and a root navigator that remembers where it was sent.

#include "app/main_window.h"
#include "app/startup.h"

#include "data/app_info.h"
#include "data/data_cache.h"
#include "data/run_detached.h"
#include "data/root_navigator.h"
#include "data/service_locator.h"
#include "data/translations.h"

#include <QApplication>
#include <QLabel>
#include <QList>

#include <memory>

namespace brevane::test {

/// Remembers the routes it is sent to.
class RecordingNavigator : public RootNavigator {
public:
    void navigateTo(const QString &route, const QVariantMap &arguments = {}, bool useRoot = false) override {
        visits.append({route, arguments, useRoot});
    }
    void resetNavigatorKeys() override { ++resets; }

    struct Visit {
        QString route;
        QVariantMap arguments;
        bool useRoot = false;
    };
    QList<Visit> visits;
    int resets = 0;
};

/// The registered root navigator, a RecordingNavigator.
inline RecordingNavigator &recordingNavigator() {
    return static_cast<RecordingNavigator &>(lookupService<RootNavigator>());
}

/// Registers a RecordingNavigator as the root navigator unless one is registered.
inline void registerRecordingNavigator() {
    if (!ServiceLocator::instance().hasService<RootNavigator>())
        registerService<RootNavigator>(std::make_shared<RecordingNavigator>());
}

/// A bare root: a page that owns its data state, loads the data once and shows the application name.
class PlaceholderRoot : public QLabel {
public:
    PlaceholderRoot(std::unique_ptr<AppDataState> state, QWidget *parent)
        : QLabel(uiText(QStringLiteral("Brevane笔记")), parent), m_state(std::move(state)) {
        setAlignment(Qt::AlignCenter);
        runDetached(m_state->initAppData());
    }
    AppDataState *state() const { return m_state.get(); }

private:
    std::unique_ptr<AppDataState> m_state;
};

inline RootView placeholderRootView(const AppDataStateMaker &makeState, QWidget *parent) {
    auto *page = new PlaceholderRoot(makeState({}), parent);
    return RootView{page, page->state()};
}

/// The start-up with a RecordingNavigator as the root navigator (unless one is registered) and, by
/// default, the bare root.
inline std::unique_ptr<MainWindow> runTestStartup(RootViewFactory factory = placeholderRootView) {
    registerRecordingNavigator();
    return runStartup(*static_cast<QApplication *>(QCoreApplication::instance()), std::move(factory));
}

} // namespace brevane::test
