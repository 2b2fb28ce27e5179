#pragma once

// Busy task dialogs: a centred panel with a text and a spinner that runs one long data task,
// cannot be dismissed, and stays open at least three seconds before it answers the task's outcome.

#include <QCoro/QCoroTask>

#include <QDateTime>
#include <QPointer>
#include <QWidget>

#include <functional>

#include "data/local_files.h"
#include "ui/kit/overlay.h"
#include "ui/kit/popup_panel.h"

class QVariantAnimation;

namespace brevane {

/// A long task run by a busy dialog: true on success, false (or an exception) on failure.
using BusyTask = std::function<QCoro::Task<bool>()>;

/// An indeterminate circular progress indicator in the brand colour (stroke width 4).
class BusySpinner : public QWidget {
    Q_OBJECT
public:
    /// A spinner that turns from construction on.
    explicit BusySpinner(QWidget *parent = nullptr);
    QSize sizeHint() const override { return QSize(36, 36); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QVariantAnimation *m_spin;
    double m_phase = 0;
};

/// The busy panel: position Center, no header, no buttons; the text and, scaled(32) below it, a spinner.
/// Its task starts once, right after the panel is first shown.
class BusyTaskDialog : public PopupPanel {
    Q_OBJECT
public:
    /// A dialog showing text while task runs.
    BusyTaskDialog(const QString &text, BusyTask task, QWidget *parent = nullptr);

    /// The text shown.
    QString text() const { return m_text; }
    /// True once the task has been started.
    bool hasStarted() const { return m_started; }
    /// True once the task has finished (the dialog may still be waiting out the minimum display).
    bool hasFinishedTask() const { return m_taskDone; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    QCoro::Task<> run();

    QString m_text;
    BusyTask m_task;
    bool m_started = false;
    bool m_taskDone = false;
};

/// The data tasks the busy dialogs run by default; start-up plugs in the real ones.
struct DataTaskHooks {
    /// Imports a picked backup file.
    std::function<QCoro::Task<bool>(FileEntry)> importBackup;
    /// Backs the data folder up.
    BusyTask backup;
    /// Migrates the remote instance's data to this machine.
    BusyTask migrate;
    /// Why the last import or migration failed, as a Chinese text ("" when unknown); may be empty.
    std::function<QString()> failureReason;
};

/// Replaces the default data tasks.
void setDataTaskHooks(DataTaskHooks hooks);
/// The default data tasks (a missing one fails, so its dialog answers false).
const DataTaskHooks &dataTaskHooks();

/// The import dialog: "正在导入中，请稍候" while importing the picked file
/// (with importTask, else the importBackup hook).
class ImportDialog : public BusyTaskDialog {
    Q_OBJECT
public:
    explicit ImportDialog(FileEntry file, std::function<QCoro::Task<bool>(FileEntry)> importTask = {},
                          QWidget *parent = nullptr);
};

/// The backup dialog: "正在备份中，请稍候" while backing up (with backupTask, else the backup hook).
class BackupDialog : public BusyTaskDialog {
    Q_OBJECT
public:
    explicit BackupDialog(BusyTask backupTask = {}, QWidget *parent = nullptr);
};

/// The migration dialog: "正在迁移中，请稍候" while migrating (with migrationTask, else the migrate hook).
class MigrationDialog : public BusyTaskDialog {
    Q_OBJECT
public:
    explicit MigrationDialog(BusyTask migrationTask = {}, QWidget *parent = nullptr);
};

/// Closes the route of a task dialog with result.
void closeTaskDialog(QWidget *context, bool result);

/// Opens a busy dialog (barrier 0x1F000000, not dismissible) running task; returns its route.
AppDialogRoute *openBusyTaskDialog(QWidget *context, const QString &text, BusyTask task);

/// openBusyTaskDialog(), then its answer: the task's outcome, at least three whole seconds after it started.
QCoro::Task<DialogResult> showBusyTaskDialog(QWidget *context, const QString &text, BusyTask task);

/// Opens an ImportDialog in a busy route and awaits its answer.
QCoro::Task<DialogResult> showImportDialog(QWidget *context, FileEntry file,
                                           std::function<QCoro::Task<bool>(FileEntry)> importTask = {});

/// Opens a BackupDialog in a busy route and awaits its answer.
QCoro::Task<DialogResult> showBackupDialog(QWidget *context, BusyTask backupTask = {});

/// Opens a MigrationDialog in a busy route and awaits its answer.
QCoro::Task<DialogResult> showMigrationDialog(QWidget *context, BusyTask migrationTask = {});

} // namespace brevane
