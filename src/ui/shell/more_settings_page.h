#pragma once

// The page of the route "/setting": the header and a scrolling column of settings sections, in
// this order: display, the cross-device service, data management, domain binding and about. The
// display and service sections come from other parts of the application through
// setSettingsPageSections; this file builds the data-management and about sections.

#include "data/app_data_state.h"
#include "data/local_files.h"
#include "ui/kit/overlay.h"
#include "ui/shell/settings_section.h"

#include <QCoro/QCoroTask>

#include <QPointer>
#include <QVariantMap>
#include <QWidget>

#include <functional>
#include <optional>

class QScrollArea;

namespace brevane {

class IconActionButton;
class RootPage;

/// Builds one section of the page for the data state and the root page holding it (may be null).
using SettingsSectionFactory = std::function<QWidget *(AppDataState &state, RootPage *rootPage)>;

/// The sections other parts provide; an empty factory leaves its place out.
struct SettingsPageSections {
    SettingsSectionFactory display;
    SettingsSectionFactory service;
    SettingsSectionFactory domain;
};

/// Sets the sections every settings page built from now on shows.
void setSettingsPageSections(SettingsPageSections sections);
const SettingsPageSections &settingsPageSections();

/// Sets the page factory of "/setting" to MoreSettingsPage.
void registerSettingsPage();

/// The results of the data tasks: a toast each, and for a successful import or migration a
/// restart two seconds later (after a migration on the local data address).
void onBackupDone(QWidget *context, bool ok);
void onImportDone(QWidget *context, bool ok);
void onMigrateDone(QWidget *context, bool ok);

/// What the rows of the data-management section do.
QCoro::Task<void> importData(QWidget *context);
QCoro::Task<void> backupData(QWidget *context);
QCoro::Task<void> migrateData(QWidget *context);

/// "数据管理": in remote mode the row "数据迁移", in local mode "数据导入" and "数据备份"
/// (the mode is read when the section is built).
SettingsSection *dataManagementSection(QWidget *context);
/// "关于" + the application's display name, with the row "版本号".
SettingsSection *aboutSection();

/// The page header: a back button when the page is not the first route of its navigator, then
/// the title "更多设置" (inset when there is no back button).
class MoreSettingsHeader : public QWidget {
    Q_OBJECT
public:
    explicit MoreSettingsHeader(QWidget *parent = nullptr);

    IconActionButton *backButton() const { return m_back; }
    /// Shows the back button when the page is not the first route of its navigator.
    void updateBackButton();

protected:
    bool event(QEvent *event) override;

private:
    IconActionButton *m_back;
    QWidget *m_inset;
};

/// The settings page. Without a state it takes the one of the shell it is placed in.
class MoreSettingsPage : public QWidget {
    Q_OBJECT
public:
    explicit MoreSettingsPage(const QVariantMap &arguments = {}, AppDataState *state = nullptr,
                              QWidget *parent = nullptr);

    MoreSettingsHeader *header() const { return m_header; }
    QScrollArea *scrollArea() const { return m_scroll; }
    /// The section views in page order (nullptr before the page found its state).
    QList<QWidget *> sections() const { return m_sections; }
    /// The SettingsSection of the page titled title (searched inside every section view), or nullptr.
    SettingsSection *sectionTitled(const QString &title) const;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void attach(AppDataState &state);

    QPointer<AppDataState> m_state;
    MoreSettingsHeader *m_header;
    QScrollArea *m_scroll;
    QWidget *m_column;
    QList<QWidget *> m_sections;
};

} // namespace brevane
