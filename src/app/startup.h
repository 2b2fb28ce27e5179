#pragma once

#include "data/app_data_state.h"
#include "data/root_navigator.h"

#include <QString>
#include <QVariantMap>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

class QApplication;
class QWidget;

namespace brevane {

class MainWindow;

/// Makes the data state of a new view tree; hooks carry the caller's navigation.
using AppDataStateMaker = std::function<std::unique_ptr<AppDataState>(AppDataStateHooks hooks)>;

/// One life of the view tree: its top widget and the data state that widget owns.
struct RootView {
    QWidget *widget = nullptr;
    AppDataState *state = nullptr;
};

/// Builds the view tree under parent. The tree makes its data state with makeState, owns it, and runs
/// its initAppData() once.
using RootViewFactory = std::function<RootView(const AppDataStateMaker &makeState, QWidget *parent)>;

/// The application's root view: the shell with its root navigator and layers.
RootView shellRootView(const AppDataStateMaker &makeState, QWidget *parent);

/// A bare root (the default of runStartup): a page that loads the data and shows the application name.
RootView placeholderRootView(const AppDataStateMaker &makeState, QWidget *parent);

/// Used by the root navigator until the shell's navigation service is registered: remembers routes.
class RecordingNavigator : public RootNavigator {
public:
    void navigateTo(const QString &route, const QVariantMap &arguments = {}, bool useRoot = false) override;
    void resetNavigatorKeys() override { ++resets; }

    struct Visit {
        QString route;
        QVariantMap arguments;
        bool useRoot = false;
    };
    QList<Visit> visits;
    int resets = 0;
};

/// Fixes the addresses and registers the singletons in their order: AppInfo, ApiClient, StoreHub,
/// the three repositories, the root navigator, LocalServer, PlatformHooks, DdnsService and AuthCodeHolder.
void registerServices();

/// Escaped errors end here: an "AuthError" sends the root navigator to "/login" with its history
/// cleared; every other error is dropped.
void onUncaughtError(std::exception_ptr error);

/// A data state over the registered hub and API client; failures are shown as toasts in toastContext.
std::unique_ptr<AppDataState> initAppDataState(AppDataStateHooks hooks, QWidget *toastContext);

/// The start-up in its order: toolkit, window, services, translations, palette, root view. Throws
/// AppException when a step fails (no data folder, unreadable asset list).
std::unique_ptr<MainWindow> runStartup(QApplication &app, RootViewFactory factory = placeholderRootView);

/// Runs the start-up and the event loop; a failed start-up shows its reason and answers 1.
int runApplication(QApplication &app);

/// Drops every registered service (before the application object goes).
void shutdownServices();

} // namespace brevane
