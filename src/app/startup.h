#pragma once

#include "data/app_data_state.h"

#include <QString>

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

/// Fixes the addresses and registers the singletons in their order: AppInfo, ApiClient, StoreHub,
/// the three repositories, LocalServer, PlatformHooks, DdnsService and AuthCodeHolder. The root
/// navigator is registered before (the shell's navigation service).
void registerServices();

/// Escaped errors end here: an "AuthError" sends the root navigator to "/login" with its history
/// cleared; every other error is dropped.
void onUncaughtError(std::exception_ptr error);

/// A data state over the registered hub and API client; failures are shown as toasts in toastContext.
std::unique_ptr<AppDataState> initAppDataState(AppDataStateHooks hooks, QWidget *toastContext);

/// The start-up in its order: toolkit, window, services, translations, palette, root view. Throws
/// AppException when a step fails (no data folder, unreadable asset list).
std::unique_ptr<MainWindow> runStartup(QApplication &app, RootViewFactory factory);

/// Runs the start-up and the event loop; a failed start-up shows its reason and answers 1.
int runApplication(QApplication &app);

/// Drops every registered service (before the application object goes).
void shutdownServices();

} // namespace brevane
