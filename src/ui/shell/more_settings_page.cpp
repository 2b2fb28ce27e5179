/*
 * Builds the settings page and runs the tasks behind its data rows. The section factories sit in
 * one shared place and are read when a page attaches to its data state, so they must be set before
 * that. A page made by the route factory looks for its state when it gets a parent or is shown,
 * and only then creates its sections. A tapped row starts a detached coroutine that opens dialogs
 * and passes the outcome to the matching done function, which shows a toast and may schedule a
 * restart. The coroutines watch the page through a QPointer, because it can be destroyed while a
 * dialog is open.
 */
#include "ui/shell/more_settings_page.h"

#include "data/addresses.h"
#include "data/api_client.h"
#include "data/app_info.h"
#include "data/root_navigator.h"
#include "data/run_detached.h"
#include "data/service_locator.h"
#include "data/translations.h"
#include "ui/kit/action_buttons.h"
#include "ui/kit/busy.h"
#include "ui/kit/dialogs.h"
#include "ui/kit/file_picker.h"
#include "ui/kit/theme.h"
#include "ui/kit/toast.h"
#include "ui/kit/view_helpers.h"
#include "ui/shell/app_shell.h"
#include "ui/shell/navigator.h"
#include "ui/shell/root_page.h"
#include "ui/shell/routes.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace brevane {

namespace {

// The local static is created on first use, so factories can be set before a page exists, whatever
// the order of initialisation.
SettingsPageSections &sections() {
    static SettingsPageSections s;
    return s;
}

// Shows text and, when restart is set, restarts the application two seconds later.
void announce(QWidget *context, const QString &text, std::optional<std::optional<QString>> restart) {
    if (context)
        showToast(text, context);
    // The outer optional tells whether to restart, the inner one which address to pass.
    // std::nullopt means no restart; an outer value holding an empty optional restarts without an
    // address.
    if (!restart)
        return;
    // The service is held weakly, so the pending timer does not keep it alive, and nothing happens
    // if it is gone after 2000 ms. The timer gets no context object, so the restart is not tied to
    // the page that asked for it.
    std::weak_ptr<AppRestartService> service = ServiceLocator::instance().findService<AppRestartService>();
    kitClock().singleShot(2000, nullptr, [service, address = *restart] {
        if (const auto restarter = service.lock())
            restarter->restartApp(address);
    });
}

} // namespace

void setSettingsPageSections(SettingsPageSections s) { sections() = std::move(s); }

const SettingsPageSections &settingsPageSections() { return sections(); }

void registerSettingsPage() {
    setPageFactory(kSettingRoute, [](const QVariantMap &arguments) -> QWidget * { return new MoreSettingsPage(arguments); });
}

void onBackupDone(QWidget *context, bool ok) {
    announce(context, ok ? uiText(QStringLiteral("已备份到下载文件夹")) : uiText(QStringLiteral("备份失败，请稍候重试")),
             std::nullopt);
}

// The failure's toast, followed by its reason when the task gave one.
void announceFailure(QWidget *context, const QString &text) {
    announce(context, text, std::nullopt);
    // An unset hook and an empty reason both leave just the first toast.
    const auto &reason = dataTaskHooks().failureReason;
    const QString why = reason ? reason() : QString();
    if (context && !why.isEmpty())
        showToast(why, context);
}

void onImportDone(QWidget *context, bool ok) {
    // The empty inner optional asks for a restart without naming an address, unlike onMigrateDone,
    // which passes the local one.
    if (ok)
        announce(context, uiText(QStringLiteral("数据导入完成, 正在载入中")), std::optional<QString>());
    else
        announceFailure(context, uiText(QStringLiteral("数据导入失败，请稍候重试")));
}

void onMigrateDone(QWidget *context, bool ok) {
    if (ok)
        announce(context, uiText(QStringLiteral("数据迁移成功, 正在载入中")), std::optional<QString>(localBaseAddress()));
    else
        announceFailure(context, uiText(QStringLiteral("数据迁移失败，请稍候重试")));
}

QCoro::Task<void> importData(QWidget *context) {
    QPointer<QWidget> self(context);
    // The archive is read from its path by the import, never held in memory whole.
    FilePickOptions options;
    options.title = uiText(QStringLiteral("数据导入"));
    options.loadBytes = false;
    const std::optional<FileEntry> file = co_await pickFile(context, std::move(options));
    // Ends without a toast when no file was picked or the page went away while the picker was
    // open.
    if (!self || !file)
        co_return;
    const DialogResult result = co_await showImportDialog(self, *file);
    // self may be null by now: the toast is then skipped, but a successful import still schedules
    // the restart. A dialog that closes without a result counts as false.
    onImportDone(self, result.value_or(false));
}

QCoro::Task<void> backupData(QWidget *context) {
    QPointer<QWidget> self(context);
    const DialogResult result = co_await showBackupDialog(context);
    onBackupDone(self, result.value_or(false));
}

QCoro::Task<void> migrateData(QWidget *context) {
    QPointer<QWidget> self(context);
    const DialogResult confirmed =
        co_await showMessageDialog(QStringLiteral("重要：迁移远程数据到本地，将覆盖本地原有数据！"), context);
    // A refusal and a dialog closed without an answer both stop here; only an explicit true goes
    // on to overwrite the local data.
    if (!self || confirmed != std::optional<bool>(true))
        co_return;
    const DialogResult result = co_await showMigrationDialog(self);
    onMigrateDone(self, result.value_or(false));
}

SettingsSection *dataManagementSection(QWidget *context) {
    QPointer<QWidget> target(context);
    // Wraps a task as a row handler. The handler copies the QPointer and the function pointer, so
    // it can outlive this call, and it does nothing once the widget is gone.
    auto run = [target](QCoro::Task<void> (*action)(QWidget *)) {
        return [target, action] {
            if (target)
                runDetached(action(target));
        };
    };
    QList<SettingsRow> rows;
    if (isRemoteMode()) {
        rows.append({uiText(QStringLiteral("数据迁移")), uiText(QStringLiteral("迁移远程数据到本地")), run(migrateData),
                     uiText(QStringLiteral("迁移"))});
    } else {
        rows.append({uiText(QStringLiteral("数据导入")), QString(), run(importData), uiText(QStringLiteral("导入"))});
        rows.append({uiText(QStringLiteral("数据备份")), QString(), run(backupData), uiText(QStringLiteral("备份"))});
    }
    return new SettingsSection(QStringLiteral("数据管理"), rows);
}

SettingsSection *aboutSection() {
    const auto info = ServiceLocator::instance().findService<AppInfo>();
    // Without a registered AppInfo a default one is used, so the section is built either way.
    const AppInfo about = info ? *info : AppInfo{};
    return new SettingsSection(QStringLiteral("关于") + about.displayName,
                               {{uiText(QStringLiteral("版本号")), QString(), {}, about.version}});
}

// ---- MoreSettingsHeader --------------------------------------------------------------------------

MoreSettingsHeader::MoreSettingsHeader(QWidget *parent) : QWidget(parent) {
    m_back = navigatorBackButton();
    // Takes the back button's place: updateBackButton shows exactly one of the two, so the title
    // keeps a left margin without the button.
    m_inset = new QWidget;
    m_inset->setFixedWidth(px(16));
    auto *title = new QWidget;
    auto *titleLayout = new QHBoxLayout(title);
    titleLayout->setContentsMargins(0, 0, 0, 0);
    titleLayout->setSpacing(0);
    titleLayout->addWidget(m_back);
    titleLayout->addWidget(m_inset);
    titleLayout->addWidget(textInPageTitleStyle(uiText(QStringLiteral("更多设置"))), 1);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new PageHeader(title));
}

void MoreSettingsHeader::updateBackButton() {
    const bool back = parentWidget() && Navigator::of(this) && !Navigator::isFirstRoute(this);
    m_back->setVisible(back);
    m_inset->setVisible(!back);
}

bool MoreSettingsHeader::event(QEvent *event) {
    // The header's own ParentChange comes when the page's layout adopts it, which can be before
    // the page is on a stack. The Show event follows Navigator::place adding the page's entry, so
    // it gives the lasting answer: a second page gets the button, a sole page the inset.
    if (event->type() == QEvent::Show || event->type() == QEvent::ParentChange)
        updateBackButton();
    return QWidget::event(event);
}

// ---- MoreSettingsPage ----------------------------------------------------------------------------

MoreSettingsPage::MoreSettingsPage(const QVariantMap &, AppDataState *state, QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("moreSettingsPage"));
    m_header = new MoreSettingsHeader;
    m_column = new QWidget;
    QPalette palette = m_column->palette();
    palette.setColor(QPalette::Window, greyShade(0.96));
    m_column->setPalette(palette);
    m_column->setAutoFillBackground(true);
    auto *columnLayout = new QVBoxLayout(m_column);
    // The desktop window has no bottom inset of its own.
    columnLayout->setContentsMargins(px(16), px(16), px(16), px(16));
    columnLayout->setSpacing(0);
    // The stretch stays the last item, since attach inserts the sections in front of it; it takes
    // up spare height and keeps a short list at the top.
    columnLayout->addStretch(1);

    m_scroll = new QScrollArea;
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setWidgetResizable(true);
    m_scroll->setWidget(m_column);
    m_scroll->viewport()->setPalette(palette);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_header);
    layout->addWidget(m_scroll, 1);
    if (state)
        attach(*state);
}

bool MoreSettingsPage::event(QEvent *event) {
    // The m_state test keeps later events from adding the sections again. If no state is found
    // yet, the next of these events tries once more.
    if ((event->type() == QEvent::ParentChange || event->type() == QEvent::Show) && !m_state)
        if (AppDataState *state = findAppDataState(this))
            attach(*state);
    return QWidget::event(event);
}

void MoreSettingsPage::attach(AppDataState &state) {
    m_state = &state;
    RootPage *root = RootPage::of(this);
    const SettingsPageSections &s = settingsPageSections();
    const QList<QWidget *> views{
        s.display ? s.display(state, root) : nullptr,
        s.service ? s.service(state, root) : nullptr,
        dataManagementSection(this),
        s.domain ? s.domain(state, root) : nullptr,
        aboutSection(),
    };
    auto *layout = static_cast<QVBoxLayout *>(m_column->layout());
    int at = 0;
    for (QWidget *view : views) {
        // An absent section uses up no index. With only the service factory unset, display goes to
        // 0, data management to 1, domain to 2 and about to 3, all before the stretch.
        if (!view)
            continue;
        layout->insertWidget(at++, view);
        m_sections.append(view);
    }
}

SettingsSection *MoreSettingsPage::sectionTitled(const QString &title) const {
    for (QWidget *view : m_sections) {
        // A view can be a SettingsSection itself or a wrapper with some inside. Nested sections
        // that are hidden are passed over, so a hidden one does not mask another with the same
        // title.
        if (auto *section = qobject_cast<SettingsSection *>(view); section && section->title() == title)
            return section;
        for (SettingsSection *section : view->findChildren<SettingsSection *>())
            if (section->title() == title && !section->isHidden())
                return section;
    }
    return nullptr;
}

void MoreSettingsPage::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.fillRect(rect(), greyShade(0.96));
}

} // namespace brevane
