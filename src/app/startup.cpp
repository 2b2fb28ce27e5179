#include "app/startup.h"

#include "app/exit_signals.h"
#include "app/look_options.h"
#include "app/main_window.h"

#include "data/addresses.h"
#include "data/api_client.h"
#include "data/app_exception.h"
#include "data/app_info.h"
#include "data/open_store.h"
#include "data/preferences.h"
#include "data/run_detached.h"
#include "data/root_navigator.h"
#include "data/recovery_file.h"
#include "data/service_locator.h"
#include "data/store_hub.h"
#include "data/translations.h"
#include "service/backup_archive.h"
#include "service/ddns.h"
#include "service/import_archive.h"
#include "service/local_server.h"
#include "service/migration_transfer.h"
#include "service/views/service_panel.h"
#include "service/views/service_settings.h"
#include "ui/kit/busy.h"
#include "ui/kit/fonts.h"
#include "ui/kit/theme.h"
#include "ui/kit/toast.h"
#include "ui/kit/toolkit_translations.h"
#include "ui/shell/app_shell.h"
#include "ui/shell/more_settings_page.h"
#include "ui/shell/navigation_service.h"
#include "workspace/attachment_service.h"
#include "workspace/display_settings_section.h"
#include "workspace/workspace_views.h"
#include "service/restart.h"
#include "service/sync_socket.h"
#include "service/views/remote_views.h"

#include <QApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPointer>

#include <cstdio>

namespace brevane {

namespace {

class WindowRestartService : public AppRestartService {
public:
    explicit WindowRestartService(MainWindow *window) : m_window(window) {}
    void restartApp(const std::optional<QString> &address) override {
        if (m_window)
            runDetached(m_window->restart(address));
    }

private:
    QPointer<MainWindow> m_window;
};

// A deleted note's attachment folder. The note is gone already: only a refused auth code is worth
// reporting; a folder that could not be removed (or an id that names none) is left as it is.
QCoro::Task<void> removeNoteAttachments(QString noteId) {
    try {
        auto removal = attachmentService().removeAttachment(QString(), noteId, kUploadsFolder);
        co_await std::move(removal);
    } catch (const AppException &error) {
        if (error.isAuthError())
            throw;
    }
}

// The local data folders: the store hub's and, in local mode, the one of the base address.
QStringList localDataFolders() {
    QStringList folders{lookupService<StoreHub>().dataFolder()};
    if (!isRemoteMode()) {
        const QString base = localPathOfAddress(baseAddress());
        if (!base.isEmpty() && QFileInfo(base).absoluteFilePath() != QFileInfo(folders.constFirst()).absoluteFilePath())
            folders.append(base);
    }
    return folders;
}

// Box files that are passed over because nothing in them reads as a box: said once at start.
void reportUnreadableBoxes(QWidget *window) {
    QStringList names;
    for (const QString &folder : localDataFolders())
        for (const QString &box : unreadableBoxes(folder))
            names.append(QFileInfo(box).fileName());
    if (!names.isEmpty())
        showToast(uiText(QStringLiteral("数据文件 %1 已损坏，未被使用（文件保持原样），笔记数据从 note.db 读取"))
                      .arg(names.join(QStringLiteral("、"))),
                  window);
}

// Runs a data task with the hub's stores paused: their connections are closed before it starts and
// opened anew from the files in place after it ended.
QCoro::Task<bool> withStoresPaused(std::weak_ptr<StoreHub> weakHub, std::function<QCoro::Task<bool>()> task) {
    StorePause pause;
    if (const std::shared_ptr<StoreHub> hub = weakHub.lock()) {
        QCoro::Task<StorePause> pausing = hub->pauseStores();
        pause = co_await std::move(pausing);
    }
    QCoro::Task<bool> running = task();
    const bool ok = co_await std::move(running);
    co_return ok;
}

QString errorText(const std::exception &error) {
    if (const auto *app = dynamic_cast<const AppException *>(&error))
        return app->message();
    return QString::fromLocal8Bit(error.what());
}

} // namespace

RootView shellRootView(const AppDataStateMaker &makeState, QWidget *parent) {
    auto *shell = new AppShell(makeState, parent);
    return RootView{shell, &shell->state()};
}

void registerServices() {
    auto info = std::make_shared<AppInfo>();
    info->displayName = uiText(QStringLiteral("Brevane笔记"));
    initAddresses();

    registerService<AppInfo>(info);
    auto client = std::make_shared<ApiClient>();
    registerService<ApiClient>(client);
    registerService<StoreHub>(std::make_shared<StoreHub>(localPathOfAddress(localBaseAddress())));
    registerService<AttachmentService>(std::make_shared<AttachmentService>());
    registerService<StoreRepository<Category>>(std::make_shared<StoreRepository<Category>>());
    registerService<StoreRepository<Note>>(std::make_shared<StoreRepository<Note>>());
    registerService<StoreRepository<Settings>>(std::make_shared<StoreRepository<Settings>>());
    auto server = std::make_shared<LocalServer>();
    // "/data/migrate" sends the backup archive of the served data folder.
    server->setMigrationArchiver([] { return makeMigrationArchive(localPathOfAddress(baseAddress())); });
    registerService<LocalServer>(server);
    registerService<PlatformHooks>(std::make_shared<PlatformHooks>());
    registerService<DdnsService>(std::make_shared<DdnsService>());
    auto authCode = std::make_shared<AuthCodeHolder>();
    loadAuthCode(*authCode);
    registerService<AuthCodeHolder>(authCode);
    client->setAuthCodeProvider([authCode] { return authCode->code(); });
    // The sync socket of remote mode.
    registerSyncClient();
    // The busy dialogs of the data-management rows run these. An import and a migration replace the
    // store's files: the store worker holds no connection to them meanwhile. (A backup copies the
    // database through SQLite's backup API and needs no pause.) The hooks outlive the services: they
    // do not keep the hub.
    const std::weak_ptr<StoreHub> hub = ServiceLocator::instance().findService<StoreHub>();
    setDataTaskHooks(DataTaskHooks{
        [hub](FileEntry archive) { return withStoresPaused(hub, [archive] { return importBackup(archive); }); },
        [] { return backupData(); }, [hub] { return withStoresPaused(hub, migrateFromRemote); },
        lastTransferFailure});
}

void onUncaughtError(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const AppException &e) {
        if (!e.isAuthError())
            return;
        if (const auto navigator = ServiceLocator::instance().findService<RootNavigator>())
            navigator->navigateTo(QStringLiteral("/login"), {}, true);
    } catch (...) {
        // Everything else is dropped; the program keeps running.
    }
}

std::unique_ptr<AppDataState> initAppDataState(AppDataStateHooks hooks, QWidget *toastContext) {
    auto &hub = lookupService<StoreHub>();
    auto &client = lookupService<ApiClient>();
    DataCacheOptions options;
    options.callStore = hubStoreCaller(hub, client);
    options.subscribeLocal = hubCommitSubscriber(hub);
    if (!isRemoteMode())
        options.recoveryFile = recoveryFilePath(hub.dataFolder());
    if (const auto sync = ServiceLocator::instance().findService<SyncSocketProvider>())
        options.connectSync = sync->connect;
    options.notifyFailure = [context = QPointer<QWidget>(toastContext)](const QString &message) {
        if (context)
            showToast(message, context);
    };
    if (!hooks.removeAttachments)
        hooks.removeAttachments = removeNoteAttachments;
    // The data an import replaced is kept until the new store has loaded.
    if (!hooks.localStoreLoaded)
        hooks.localStoreLoaded = [] {
            for (const QString &folder : localDataFolders())
                startDiscardingImportLeftovers(folder);
        };
    if (!hooks.navigate)
        hooks.navigate = [](const QString &route, const QVariantMap &arguments) {
            if (const auto navigator = ServiceLocator::instance().findService<RootNavigator>())
                navigator->navigateTo(route, arguments, false);
        };
    return std::make_unique<AppDataState>(std::move(options), std::move(hooks));
}

std::unique_ptr<MainWindow> runStartup(QApplication &app, RootViewFactory factory) {
    // The application's names, the handler of escaped errors and the fonts.
    QCoreApplication::setOrganizationName(QString());
    QCoreApplication::setApplicationName(QStringLiteral("com.brevane.note"));
    QCoreApplication::setApplicationVersion(QStringLiteral("1.0"));
    QGuiApplication::setApplicationDisplayName(QString());
    setUncaughtErrorHandler(onUncaughtError);
    loadAppFonts();

    // The window: minimum 750×600, 1080×800, placed by the window manager.
    auto window = std::make_unique<MainWindow>(std::move(factory));
    window->setMinimumSize(750, 600);
    window->resize(1080, 800);

    // Services, translations (a damaged file leaves the interface in Chinese) and the palette.
    registerServices();
    window->setWindowTitle(lookupService<AppInfo>().displayName);
    const bool translated = loadTranslations() == TranslationLoad::Loaded;
    // Qt's own dialogs in the interface's language (English when the package is missing).
    loadToolkitTranslations(interfaceLocaleName(translated, platformLocaleName()));
    buildAppTheme(&app);

    // The root view, with the pages, sections and panels it shows.
    registerService<AppRestartService>(std::make_shared<WindowRestartService>(window.get()));
    // Every restart stops a running server first.
    window->setBeforeAddressChange(stopRunningServer);
    registerWorkspaceViews();
    registerSettingsPage();
    SettingsPageSections sections = settingsPageSections();
    sections.display = [](AppDataState &state, RootPage *) -> QWidget * { return new DisplaySettingsSection(state); };
    setSettingsPageSections(std::move(sections));
    registerServiceSettingsSections();
    registerServicePanel();
    registerRemoteViews();
    // An import that a crash interrupted is finished or undone before any store opens.
    for (const QString &folder : localDataFolders())
        recoverUnfinishedImports(folder);
    window->startRoot();
    window->show();
    reportUnreadableBoxes(window.get());
    return window;
}

void shutdownServices() {
    setUncaughtErrorHandler({});
    ServiceLocator::instance().clear();
}

int runApplication(QApplication &app) {
    const LookOptions look = parseLookOptions(QCoreApplication::arguments());
    if (look.kitGallery) {
        initUiScale();
        loadAppFonts();
        buildAppTheme(&app);
        std::unique_ptr<QWidget> gallery(makeKitGalleryWindow());
        gallery->show();
        return app.exec();
    }
    std::unique_ptr<MainWindow> window;
    try {
        // The shell's navigation serves as the root navigator from the start.
        NavigationService::registerNew();
        window = runStartup(app, shellRootView);
    } catch (const std::exception &error) {
        const QString message = uiText(QStringLiteral("启动失败：")) + errorText(error);
        std::fprintf(stderr, "Brevane笔记: %s\n", message.toLocal8Bit().constData());
        shutdownServices();
        const QString platform = QGuiApplication::platformName();
        if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal"))
            return 1;
        // A start that failed before the translations were read still answers in Chinese.
        loadToolkitTranslations(interfaceLocaleName(!translationTable().isEmpty(), platformLocaleName()));
        auto *box = new QMessageBox(QMessageBox::Critical, QStringLiteral("Brevane笔记"), message, QMessageBox::Ok);
        box->setAttribute(Qt::WA_DeleteOnClose);
        QObject::connect(box, &QMessageBox::finished, [] { QCoreApplication::exit(1); });
        box->show();
        app.exec();
        return 1;
    }
    applyLookOptions(*window, look);
    closeOnExitSignals(*window);
    const int code = app.exec();
    window.reset();
    shutdownServices();
    return code;
}

} // namespace brevane
