// The settings page: its header in both navigators, the rows of a section, and the data-management
// flows with their toasts and restarts.

#include "shell/shell_test_support.h"

#include "data/addresses.h"
#include "data/root_navigator.h"
#include "ui/kit/busy.h"
#include "ui/kit/dialogs.h"
#include "ui/kit/file_picker.h"
#include "ui/kit/overlay.h"
#include "ui/kit/toast.h"
#include "ui/shell/app_shell.h"
#include "ui/shell/more_settings_page.h"
#include "ui/shell/navigator.h"
#include "ui/shell/root_page.h"
#include "ui/shell/routes.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

namespace brevane::test {
namespace {

// Drives the settings page inside a real AppShell over the in-memory store, while file picking,
// data tasks and restarts go through replaceable process-wide hooks. Apart from the row test,
// which shows a section alone, the tests open a shell at a chosen size, navigate to the settings
// route and then act on its header or rows. Results are awaited by polling the event loop for
// dialog routes and toasts. Restart requests end up in a recording service, so an empty list means
// that no flow has asked for one. The fixture puts the shared state back after each test.
class RecordingRestart : public AppRestartService {
public:
    void restartApp(const std::optional<QString> &address) override { calls.append(address); }
    QList<std::optional<QString>> calls;
};

class MoreSettings : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        m_savedBase = baseAddress();
        // The scheme decides which data-management rows are built: with a file address the tests
        // find import and backup, with an http address a single migration row.
        setBaseAddress(QStringLiteral("file:///tmp/brevane-settings-test"));
        registerSettingsPage();
        // Shared with the service locator, so the test can read the recorded calls while the flows
        // reach the same object by its interface.
        restart = std::make_shared<RecordingRestart>();
        registerService<AppRestartService>(restart);
    }
    void TearDown() override {
        // The row test never opens a shell, hence the check. Dialog routes are closed while the
        // window that holds them still exists.
        if (m_shell)
            closeAllDialogRoutes(m_shell.get());
        m_shell.reset();
        // The factory, hooks, picker and base address outlive the fixture, so each is put back
        // here or it would leak into the next test. An empty picker restores the built-in
        // QFileDialog, which ImportThroughTheFileDialog depends on.
        setPageFactory(kSettingRoute, {});
        setDataTaskHooks({});
        setFilePicker({});
        setBaseAddress(m_savedBase);
        ServiceLocator::instance().clear();
        ShellTest::TearDown();
    }

    // Returns void because ASSERT_TRUE leaves the function it stands in; a failure here does not
    // by itself end the calling test.
    void openShell(QSize size) {
        m_shell = std::make_unique<AppShell>(m_rig.factory());
        m_shell->resize(size);
        m_shell->show();
        ASSERT_TRUE(pumpUntil([&] { return m_shell->state().ready() && m_shell->rootNavigator(); }));
        pump(10);
    }
    // The sections may appear later than the page, so both are awaited. When the wait runs out,
    // the result is what the last poll found, null if there was no page; callers check for that.
    MoreSettingsPage *openPage(bool useRoot) {
        navigateTo(kSettingRoute, {{"animate", false}}, useRoot);
        MoreSettingsPage *page = nullptr;
        pumpUntil([&] {
            page = m_shell->findChild<MoreSettingsPage *>();
            return page && !page->sections().isEmpty();
        });
        pump(10);
        return page;
    }

    QString m_savedBase;
    std::shared_ptr<RecordingRestart> restart;
    std::unique_ptr<AppShell> m_shell;
};

TEST_F(MoreSettings, BackButtonOnlyAboveAnotherRoute) {
    openShell(QSize(1080, 800));
    MoreSettingsPage *beside = openPage(false);
    ASSERT_NE(beside, nullptr);
    EXPECT_EQ(Navigator::of(beside), nav().contentNavigator());
    EXPECT_FALSE(beside->header()->backButton()->isVisibleTo(beside)) << "first route beside the list";
    m_shell.reset();
    // Runs the pending deleteLater calls of the first shell now, so that none of its widgets is
    // left when the second one opens.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    openShell(QSize(480, 800));
    MoreSettingsPage *full = openPage(false);
    ASSERT_NE(full, nullptr);
    // The narrow layout has no content navigator, so the page lands on the root although useRoot
    // is false: home plus settings makes two routes, and the click takes it back to one.
    EXPECT_EQ(m_shell->rootNavigator()->depth(), 2);
    ASSERT_TRUE(full->header()->backButton()->isVisibleTo(full));
    QTest::mouseClick(full->header()->backButton(), Qt::LeftButton);
    EXPECT_TRUE(pumpUntil([&] { return m_shell->rootNavigator()->depth() == 1; }));
}

TEST_F(MoreSettings, RowsWithAndWithoutTap) {
    int taps = 0;
    // The first row has a tap callback and the second an empty one. Only the callback brings the
    // glyph and the reaction to a click; the value is shown either way.
    SettingsSection section(QStringLiteral("标题"), {{QStringLiteral("可点"), QStringLiteral("说明"), [&] { ++taps; }, "v"},
                                                   {QStringLiteral("不可点"), QString(), {}, "w"}});
    section.resize(400, 200);
    section.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&section));
    EXPECT_EQ(section.valueArea(0)->findChildren<IconGlyph *>().size(), 1);
    EXPECT_TRUE(section.valueArea(1)->findChildren<IconGlyph *>().isEmpty());
    QTest::mouseClick(section.valueArea(1), Qt::LeftButton);
    EXPECT_EQ(taps, 0);
    QTest::mouseClick(section.valueArea(0), Qt::LeftButton);
    EXPECT_EQ(taps, 1);
    EXPECT_EQ(section.valueLabel(1)->text(), "w");
}

TEST_F(MoreSettings, ImportFlows) {
    openShell(QSize(1080, 800));
    MoreSettingsPage *page = openPage(false);
    ASSERT_NE(page, nullptr);
    SettingsSection *data = page->sectionTitled(QStringLiteral("数据管理"));
    ASSERT_NE(data, nullptr);

    // Nothing picked: nothing happens.
    setFilePicker([](QWidget *, FilePickOptions) -> QCoro::Task<std::optional<FileEntry>> { co_return std::nullopt; });
    ASSERT_TRUE(data->tap(QStringLiteral("数据导入")));
    pump(20); // an import dialog would be open by now
    EXPECT_EQ(topDialogRoute(m_shell.get()), nullptr);

    // A failed import: the failure toast, its reason, and no restart.
    setFilePicker([](QWidget *, FilePickOptions) -> QCoro::Task<std::optional<FileEntry>> {
        co_return fileEntryFromBytes(QStringLiteral("backup.zip"), QByteArray("zip"));
    });
    QString imported;
    DataTaskHooks hooks;
    // Answering false is how a data task reports failure without throwing.
    hooks.importBackup = [&](FileEntry file) -> QCoro::Task<bool> {
        imported = file.name;
        co_return false;
    };
    hooks.failureReason = [] { return QStringLiteral("备份文件中的 note.db 不是笔记数据库"); };
    setDataTaskHooks(hooks);
    ASSERT_TRUE(data->tap(QStringLiteral("数据导入")));
    ASSERT_TRUE(pumpUntil([&] { 
        AppDialogRoute *route = topDialogRoute(m_shell.get());
        return route && qobject_cast<ImportDialog *>(route->child());
    }, 500));
    // Both texts must be on screen in the same poll; showing one after the other has gone would
    // not pass.
    EXPECT_TRUE(pumpUntil([&] {
        const QStringList texts = toastTexts(m_shell.get());
        return texts.contains(QStringLiteral("数据导入失败，请稍候重试")) &&
               texts.contains(QStringLiteral("备份文件中的 note.db 不是笔记数据库"));
    }, 6000));
    EXPECT_EQ(imported, "backup.zip");
    pump(2100); // past the two seconds after which a successful import restarts
    // Checked only after the wait, because even a successful import would leave the list empty
    // during the first two seconds.
    EXPECT_TRUE(restart->calls.isEmpty());
}

TEST_F(MoreSettings, ImportThroughTheFileDialog) {
    openShell(QSize(1080, 800));
    MoreSettingsPage *page = openPage(false);
    ASSERT_NE(page, nullptr);
    SettingsSection *data = page->sectionTitled(QStringLiteral("数据管理"));
    ASSERT_NE(data, nullptr);
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("backup.zip"));
    // This test goes through a real file dialog, so the picked file has to exist on disk.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("zip");
    file.close();
    QString imported;
    DataTaskHooks hooks;
    hooks.importBackup = [&](FileEntry entry) -> QCoro::Task<bool> {
        imported = entry.name;
        co_return false;
    };
    setDataTaskHooks(hooks);
    // Skips hidden dialogs, since a finished one can stay among the top-level widgets until it is
    // deleted. The cast on the last return gives both returns the same type, which the deduced
    // return type needs.
    auto fileDialog = [] {
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (auto *dialog = qobject_cast<QFileDialog *>(widget); dialog && dialog->isVisible())
                return dialog;
        return static_cast<QFileDialog *>(nullptr);
    };

    // Cancelled: nothing happens.
    ASSERT_TRUE(data->tap(QStringLiteral("数据导入")));
    ASSERT_TRUE(pumpUntil([&] { return fileDialog() != nullptr; }));
    fileDialog()->reject();
    pump(20); // an import dialog would be open by now
    EXPECT_EQ(topDialogRoute(m_shell.get()), nullptr);
    EXPECT_TRUE(imported.isEmpty());

    // Picked: the import dialog runs with the file.
    ASSERT_TRUE(data->tap(QStringLiteral("数据导入")));
    ASSERT_TRUE(pumpUntil([&] { return fileDialog() != nullptr; }));
    EXPECT_EQ(fileDialog()->windowTitle(), QStringLiteral("数据导入"));
    fileDialog()->selectFile(path);
    // accept() is protected in QFileDialog but public in QDialog; the call is virtual, so the file
    // dialog's own version still runs.
    static_cast<QDialog *>(fileDialog())->accept();
    // The application's event loop runs pending deletions before the queued wake-up of the picker.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(pumpUntil([&] { return toastTexts(m_shell.get()).contains(QStringLiteral("数据导入失败，请稍候重试")); }, 6000));
    EXPECT_EQ(imported, "backup.zip");
}

TEST_F(MoreSettings, BackupAndMigrationResults) {
    openShell(QSize(1080, 800));
    MoreSettingsPage *page = openPage(false);
    ASSERT_NE(page, nullptr);
    DataTaskHooks hooks;
    hooks.backup = []() -> QCoro::Task<bool> { co_return true; };
    hooks.migrate = []() -> QCoro::Task<bool> { co_return true; };
    setDataTaskHooks(hooks);
    ASSERT_TRUE(page->sectionTitled(QStringLiteral("数据管理"))->tap(QStringLiteral("数据备份")));
    EXPECT_TRUE(pumpUntil([&] { return toastTexts(m_shell.get()).contains(QStringLiteral("已备份到下载文件夹")); }, 6000));
    EXPECT_TRUE(restart->calls.isEmpty());

    // The migration row of remote mode: cancelling the warning opens nothing.
    setBaseAddress(QStringLiteral("http://192.168.1.9:7760"));
    // The page on screen was built under the file address, so a section for the new address is
    // made by hand. The page becomes its parent and deletes it.
    SettingsSection *remote = dataManagementSection(page);
    remote->setParent(page);
    ASSERT_EQ(remote->rows().size(), 1);
    ASSERT_TRUE(remote->tap(QStringLiteral("数据迁移")));
    ASSERT_TRUE(pumpUntil([&] { return topDialogRoute(m_shell.get()) != nullptr; }));
    AppDialogRoute *warning = topDialogRoute(m_shell.get());
    ASSERT_NE(warning, nullptr);
    warning->finish(false);
    pump(20); // a migration dialog would be open by now
    EXPECT_EQ(topDialogRoute(m_shell.get()), nullptr);

    ASSERT_TRUE(remote->tap(QStringLiteral("数据迁移")));
    ASSERT_TRUE(pumpUntil([&] { return topDialogRoute(m_shell.get()) != nullptr; }, 500));
    topDialogRoute(m_shell.get())->finish(true);
    // The warning may still be the top route for a moment, so the poll looks at the type of the
    // dialog's child and not just for a route.
    ASSERT_TRUE(pumpUntil([&] { 
        AppDialogRoute *route = topDialogRoute(m_shell.get());
        return route && qobject_cast<MigrationDialog *>(route->child());
    }, 500));
    EXPECT_TRUE(pumpUntil([&] { return toastTexts(m_shell.get()).contains(QStringLiteral("数据迁移成功, 正在载入中")); }, 6000));
    EXPECT_TRUE(restart->calls.isEmpty()) << "the restart waits two seconds";
    // Three seconds leave room for the two-second delay before the restart.
    ASSERT_TRUE(pumpUntil([&] { return !restart->calls.isEmpty(); }, 3000));
    // The restart goes to the local address, not to the http address set above.
    EXPECT_EQ(restart->calls.first(), std::optional<QString>(localBaseAddress()));
}

} // namespace
} // namespace brevane::test
