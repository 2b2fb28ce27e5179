/*
 * Runs one long task behind a panel with a spinner and answers the route with the task's success.
 * The dialog is built first and handed to its route through holding(); its first show queues
 * run(), which awaits the task, turns an exception into false and closes the route after the
 * minimum display time. The import, backup and migration dialogs differ only in their text and
 * task, and fall back to one shared set of hooks when the caller gives no task.
 */
#include "ui/kit/busy.h"

#include "data/translations.h"
#include "ui/kit/dialogs.h"
#include "ui/kit/theme.h"
#include "ui/kit/toast.h"

#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <cmath>
#include <numbers>
#include <stdexcept>

namespace brevane {

namespace {

constexpr int kSpinCycleMs = 1333;

// Hands a dialog made beforehand to its route; busy routes keep the default barrier, which a tap does not dismiss.
DialogBuilder holding(BusyTaskDialog *dialog) {
    return [dialog](AppDialogRoute *) { return dialog; };
}

QWidget *busyContent(const QString &text) {
    auto *box = new QWidget;
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(px(16), px(32), px(16), px(32));
    column->setSpacing(px(32));
    auto *label = new QLabel(text, box);
    applyTextStyle(label, bodyStyle(17));
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    column->addWidget(label, 0, Qt::AlignHCenter);
    column->addWidget(new BusySpinner(box), 0, Qt::AlignHCenter);
    return box;
}

PopupPanelConfig busyConfig(const QString &text) {
    PopupPanelConfig config;
    config.content = busyContent(text);
    // A footer widget of height 0 is passed in, so the panel has no visible button row.
    config.footer = new QWidget;
    config.footer->setFixedHeight(0);
    config.position = ModalPosition::Center;
    return config;
}

} // namespace

// ---- BusySpinner -----------------------------------------------------------------------------

BusySpinner::BusySpinner(QWidget *parent) : QWidget(parent), m_spin(new QVariantAnimation(this)) {
    setFixedSize(sizeHint());
    m_spin->setStartValue(0.0);
    m_spin->setEndValue(1.0);
    m_spin->setDuration(kSpinCycleMs);
    m_spin->setLoopCount(-1);
    connect(m_spin, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_phase = v.toDouble();
        update();
    });
    m_spin->start();
}

void BusySpinner::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double stroke = 4;
    // The pen is centred on the path, so the box shrinks by half the stroke on each side: 36 wide
    // becomes 32, and the outer edge still fits the widget.
    const QRectF box = QRectF(rect()).adjusted(stroke / 2, stroke / 2, -stroke / 2, -stroke / 2);
    // The arc turns once per cycle while its length swells and shrinks.
    const double sweep = 30 + 240 * (0.5 - 0.5 * std::cos(2 * std::numbers::pi * m_phase));
    const double startAngle = 90 - 360 * m_phase * 1.5;
    QPen pen(brandColor(), stroke);
    pen.setCapStyle(Qt::SquareCap);
    p.setPen(pen);
    // Qt counts arc angles in sixteenths of a degree and anticlockwise, so the negative span draws
    // clockwise: from 30 degrees (-480) at phase 0 to 270 (-4320) at phase 0.5.
    p.drawArc(box, int(startAngle * 16), int(-sweep * 16));
}

// ---- BusyTaskDialog --------------------------------------------------------------------------

BusyTaskDialog::BusyTaskDialog(const QString &text, BusyTask task, QWidget *parent)
    : PopupPanel(parent), m_text(text), m_task(std::move(task)) {
    setup(busyConfig(text));
}

void BusyTaskDialog::showEvent(QShowEvent *event) {
    PopupPanel::showEvent(event);
    // A dialog hidden and shown again must not run its task twice.
    if (m_started)
        return;
    m_started = true;
    // Started once from the event loop, after the first frame was asked for.
    QTimer::singleShot(0, this, [this] { run(); });
}

QCoro::Task<> BusyTaskDialog::run() {
    // The dialog can be destroyed while the task is suspended or during the wait after it; this
    // guarded pointer is how the later steps find out.
    QPointer<BusyTaskDialog> self(this);
    // A copy in the coroutine frame keeps the callable and its captures alive until the task ends,
    // even when m_task is gone with the dialog.
    const BusyTask task = m_task;
    // Read before the task starts, so the task's own running time counts towards the minimum
    // display.
    const QDateTime start = kitClock().now();
    bool ok = false;
    try {
        // An empty task leaves ok false, as does a throw, whether from the call itself or from the
        // awaited coroutine.
        if (task)
            ok = co_await task();
    } catch (...) {
        ok = false;
    }
    if (!self)
        co_return;
    self->m_taskDone = true;
    runAfterMinimumDisplay([self, ok] {
        if (self)
            closeTaskDialog(self, ok);
    }, start, self);
}

void closeTaskDialog(QWidget *context, bool result) { closeRoute(context, result); }

AppDialogRoute *openBusyTaskDialog(QWidget *context, const QString &text, BusyTask task) {
    return openAppDialog(holding(new BusyTaskDialog(text, std::move(task))), context);
}

QCoro::Task<DialogResult> showBusyTaskDialog(QWidget *context, const QString &text, BusyTask task) {
    return showAppDialog(holding(new BusyTaskDialog(text, std::move(task))), context);
}

namespace {

DataTaskHooks &hooks() {
    static DataTaskHooks h;
    return h;
}

} // namespace

// Replaces the whole set, so a hook left empty here also drops the one set earlier.
void setDataTaskHooks(DataTaskHooks h) { hooks() = std::move(h); }

const DataTaskHooks &dataTaskHooks() { return hooks(); }

ImportDialog::ImportDialog(FileEntry file, std::function<QCoro::Task<bool>(FileEntry)> importTask, QWidget *parent)
    : BusyTaskDialog(uiText(QStringLiteral("正在导入中，请稍候")),
                     [file = std::move(file), importTask = std::move(importTask)]() -> QCoro::Task<bool> {
                         // The hook is looked up when the task runs, not when the dialog is built;
                         // the backup and migration dialogs below copy theirs at construction.
                         const auto &run = importTask ? importTask : dataTaskHooks().importBackup;
                         if (!run)
                             throw std::runtime_error("no import task");
                         return run(file);
                     },
                     parent) {}

BackupDialog::BackupDialog(BusyTask backupTask, QWidget *parent)
    : BusyTaskDialog(uiText(QStringLiteral("正在备份中，请稍候")), backupTask ? std::move(backupTask) : dataTaskHooks().backup,
                     parent) {}

MigrationDialog::MigrationDialog(BusyTask migrationTask, QWidget *parent)
    : BusyTaskDialog(uiText(QStringLiteral("正在迁移中，请稍候")),
                     migrationTask ? std::move(migrationTask) : dataTaskHooks().migrate, parent) {}

QCoro::Task<DialogResult> showImportDialog(QWidget *context, FileEntry file,
                                           std::function<QCoro::Task<bool>(FileEntry)> importTask) {
    return showAppDialog(holding(new ImportDialog(std::move(file), std::move(importTask))), context);
}

QCoro::Task<DialogResult> showBackupDialog(QWidget *context, BusyTask backupTask) {
    return showAppDialog(holding(new BackupDialog(std::move(backupTask))), context);
}

QCoro::Task<DialogResult> showMigrationDialog(QWidget *context, BusyTask migrationTask) {
    return showAppDialog(holding(new MigrationDialog(std::move(migrationTask))), context);
}

} // namespace brevane
