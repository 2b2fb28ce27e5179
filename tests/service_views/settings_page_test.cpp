#include "service_views/panel_test_support.h"

#include "service/views/domain_settings.h"
#include "service/views/service_settings.h"
#include "ui/kit/dialogs.h"
#include "ui/kit/overlay.h"
#include "ui/shell/more_settings_page.h"
#include "workspace/display_settings_section.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

using namespace brevane;
using namespace brevane::test;

namespace {

QStringList rowLabels(const SettingsSection *section) {
    QStringList labels;
    for (const SettingsRow &row : section->rows())
        labels.append(row.label);
    return labels;
}

// Yields one entry per view, in page order, so a missing or misplaced section shows up in the
// comparison. A host without a section becomes "(empty)", and a view that is neither a section nor
// a host is taken for the display section.
QStringList sectionTitles(const MoreSettingsPage *page) {
    QStringList titles;
    for (QWidget *view : page->sections()) {
        if (auto *section = qobject_cast<SettingsSection *>(view))
            titles.append(section->title());
        else if (auto *host = qobject_cast<SettingsSectionHost *>(view))
            titles.append(host->section() ? host->section()->title() : QStringLiteral("(empty)"));
        else
            titles.append(QStringLiteral("(display)"));
    }
    return titles;
}

} // namespace

class SettingsPageTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        m_savedBase = baseAddress();
        SettingsPageSections sections;
        // The factory gets a root page as well, but the display section needs only the data state.
        sections.display = [](AppDataState &state, RootPage *) -> QWidget * { return new DisplaySettingsSection(state); };
        setSettingsPageSections(sections);
        registerServiceSettingsSections();
    }
    void TearDown() override {
        closeAllDialogRoutes(window.get());
        // The window must go before the state, because the pages in it were built on that state.
        // The members' own destruction would run the other way round: state is declared after
        // window and would die first.
        window.reset();
        state.reset();
        setSettingsPageSections({});
        setBaseAddress(m_savedBase);
        ShellTest::TearDown();
    }

    void open() {
        window = std::make_unique<QWidget>();
        window->resize(1080, 800);
        state = m_rig.factory()(AppDataStateHooks{});
        // The root page belongs to the window, and root and page are plain pointers into that
        // tree, valid only until TearDown resets the window.
        root = new RootPage(*state, [this](QWidget *parent) { return new MoreSettingsPage({}, state.get(), parent); },
                            window.get());
        root->setGeometry(0, 0, 1080, 800);
        window->show();
        // The page is not there right after construction, so the event loop has to run until the
        // root page has built it.
        ASSERT_TRUE(pumpUntil([this] { return root->page() != nullptr; }));
        page = qobject_cast<MoreSettingsPage *>(root->page());
        ASSERT_NE(page, nullptr);
    }

    // Looks the section up afresh on each call. Sections are rebuilt after a save, so a pointer
    // kept from before settle() must not be used after it.
    SettingsSection *section(const QString &title) const { return page->sectionTitled(title); }
    QString value(const QString &title, const QString &label) const {
        SettingsSection *s = section(title);
        // "(no row)" keeps a missing section or row apart from a row whose value is empty, such as
        // AccessKey before it is filled in.
        return s && s->indexOf(label) >= 0 ? s->valueLabel(s->indexOf(label))->text() : QStringLiteral("(no row)");
    }
    // Taps the value of a row and answers the dialog it opened.
    template <typename Dialog> Dialog *tapRow(const QString &title, const QString &label) {
        // The label must belong to a row of the section. The result is null when no dialog appears
        // within two seconds or when the dialog is of another type than the one asked for.
        SettingsSection *s = section(title);
        EXPECT_NE(s, nullptr) << title.toStdString();
        if (!s)
            return nullptr;
        QTest::mouseClick(s->valueArea(s->indexOf(label)), Qt::LeftButton);
        pumpUntil([&] { return topDialogRoute(window.get()) != nullptr; }, 2000);
        AppDialogRoute *route = topDialogRoute(window.get());
        return route ? qobject_cast<Dialog *>(route->child()) : nullptr;
    }
    // Waits for the rebuilt sections after a save.
    void settle() { pump(20); }

    QString m_savedBase;
    std::unique_ptr<QWidget> window;
    std::unique_ptr<AppDataState> state;
    RootPage *root = nullptr;
    MoreSettingsPage *page = nullptr;
};

TEST_F(SettingsPageTest, LocalModeSectionsAndRows) {
    setBaseAddress(QStringLiteral("file:///tmp/brevane-test"));
    open();
    EXPECT_EQ(sectionTitles(page), (QStringList{"(display)", "Brevane互联", "数据管理", "域名绑定", "关于Brevane笔记"}));
    EXPECT_EQ(rowLabels(section("Brevane互联")), (QStringList{"网络端口", "登录密码", "闲时关闭"}));
    EXPECT_EQ(value("Brevane互联", "网络端口"), "7760");
    // The row shows four stars although the password, "123456", has six characters, so the mask
    // does not reveal the length.
    EXPECT_EQ(value("Brevane互联", "登录密码"), "****");
    EXPECT_EQ(value("Brevane互联", "闲时关闭"), "15分钟");
    EXPECT_EQ(rowLabels(section("数据管理")), (QStringList{"数据导入", "数据备份"}));
    EXPECT_EQ(rowLabels(section("域名绑定")), (QStringList{"域名服务商", "AccessKey", "AccessSecret", "域名"}));
    EXPECT_EQ(value("域名绑定", "域名服务商"), "阿里云");
    EXPECT_EQ(value("域名绑定", "AccessKey"), "");
    EXPECT_EQ(value("关于Brevane笔记", "版本号"), "1.0");
    // The version row is for reading only, so a tap on it reports that nothing was done.
    EXPECT_FALSE(section("关于Brevane笔记")->tap("版本号"));
}

TEST_F(SettingsPageTest, RemoteModeRows) {
    setBaseAddress(QStringLiteral("http://192.168.1.9:7760"));
    open();
    // The domain section's host keeps its place on the page but holds no section, hence "(empty)"
    // here and a null lookup by title below.
    EXPECT_EQ(sectionTitles(page), (QStringList{"(display)", "Brevane互联", "数据管理", "(empty)", "关于Brevane笔记"}));
    SettingsSection *service = section("Brevane互联");
    ASSERT_EQ(service->rows().size(), 1);
    EXPECT_EQ(service->rows()[0].label, "远程地址");
    EXPECT_EQ(service->rows()[0].description, "http://192.168.1.9:7760");
    EXPECT_FALSE(service->rows()[0].onTap);
    EXPECT_EQ(rowLabels(section("数据管理")), QStringList{"数据迁移"});
    EXPECT_EQ(section("域名绑定"), nullptr);
}

TEST_F(SettingsPageTest, PortDialogRefusesWhatIsNoPort) {
    setBaseAddress(QStringLiteral("file:///tmp/brevane-test"));
    open();
    auto *dialog = tapRow<TextInputDialog>("Brevane互联", "网络端口");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->field()->text(), "7760");
    // Covers digits with a trailing letter, zero, a number above the largest port 65535, a
    // negative number and plain text.
    for (const QString bad : {"80a", "0", "70000", "-1", "abc"}) {
        dialog->field()->setText(bad);
        dialog->confirm();
        EXPECT_TRUE(pumpUntil([&] { return dialog->errorLabel()->isVisibleTo(dialog); }, 2000)) << bad.toStdString();
        EXPECT_EQ(topDialogRoute(window.get())->child(), dialog) << "the dialog stays open";
    }
    // Read once after all five attempts: none of the refused texts may have reached the settings.
    EXPECT_EQ(state->settings()->serverPort, 7760);
    dialog->field()->setText(QStringLiteral("8080"));
    dialog->confirm();
    settle();
    EXPECT_EQ(topDialogRoute(window.get()), nullptr);
    EXPECT_EQ(state->settings()->serverPort, 8080);
    EXPECT_EQ(value("Brevane互联", "网络端口"), "8080");
}

TEST_F(SettingsPageTest, PasswordIdleAndSecretDialogs) {
    setBaseAddress(QStringLiteral("file:///tmp/brevane-test"));
    open();
    auto *password = tapRow<PasswordDialog>("Brevane互联", "登录密码");
    ASSERT_NE(password, nullptr);
    EXPECT_EQ(password->field()->echoMode(), QLineEdit::Password);
    // The dialog starts with the real password, not with the stars from the row.
    EXPECT_EQ(password->field()->text(), "123456");
    EXPECT_EQ(password->field()->displayText(), "******") << "one star per hidden character";
    password->revealToggle()->trigger();
    EXPECT_EQ(password->field()->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(password->field()->displayText(), "123456");
    password->revealToggle()->trigger();
    EXPECT_EQ(password->field()->echoMode(), QLineEdit::Password);
    password->field()->clear();
    EXPECT_FALSE(password->isConfirmDisabled()) << "an empty password may be confirmed";
    password->confirm();
    settle();
    EXPECT_EQ(state->settings()->serverPassword, "");
    // An empty password is shown as an empty value, not as stars, so the user can tell that none
    // is set.
    EXPECT_EQ(value("Brevane互联", "登录密码"), "");

    auto *idle = tapRow<SingleChoiceDialog>("Brevane互联", "闲时关闭");
    ASSERT_NE(idle, nullptr);
    EXPECT_EQ(idle->selection(), QVariant(15));
    idle->select(0);
    QTest::mouseClick(idle->confirmButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(state->settings()->serverAutoClose, 0);
    // Zero minutes is the stored form of "never" and has its own text instead of a number of
    // minutes.
    EXPECT_EQ(value("Brevane互联", "闲时关闭"), "从不");

    auto *secret = tapRow<TextInputDialog>("域名绑定", "AccessSecret");
    ASSERT_NE(secret, nullptr);
    EXPECT_EQ(secret->field()->echoMode(), QLineEdit::Password);
    secret->field()->setText(QStringLiteral("s3cret"));
    EXPECT_EQ(secret->field()->displayText(), "******");
    secret->confirm();
    settle();
    EXPECT_EQ(state->settings()->ddnsAccessSecret, "s3cret");
    EXPECT_EQ(value("域名绑定", "AccessSecret"), "****");

    auto *key = tapRow<TextInputDialog>("域名绑定", "AccessKey");
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->field()->echoMode(), QLineEdit::Normal);
    // Confirms the key unchanged, which must still close the dialog. The next dialog has the same
    // type, so one left open would be mistaken for the domain dialog.
    key->confirm();
    settle();
    auto *domain = tapRow<TextInputDialog>("域名绑定", "域名");
    ASSERT_NE(domain, nullptr);
    domain->field()->setText(QStringLiteral("home.example.com"));
    domain->confirm();
    settle();
    EXPECT_EQ(value("域名绑定", "域名"), "home.example.com");
    EXPECT_EQ(state->settings()->ddnsDomain, "home.example.com");
}
