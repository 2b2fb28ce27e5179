// Busy task dialogs: when they close for fast, nearly-three-second, exact and slow tasks
// (driven by a manual clock), the outcome they answer, and that nothing dismisses them early.
#include <gtest/gtest.h>

#include <QCoro/QCoroSignal>
#include <QLabel>
#include <QTest>
#include <QWidget>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <vector>

#include "ui/kit/busy.h"
#include "ui/kit/theme.h"
#include "ui/kit/toast.h"

#include "kit/kit_test_support.h"

namespace brevane {
namespace {

using namespace brevane::kittest;

/// Releases a waiting task with an outcome.
class Gate : public QObject {
    Q_OBJECT
public:
    // Raised just before a task suspends on released(). Tests poll it before emitting, because a
    // signal sent while nobody is waiting on it would be lost.
    int waiting = 0;
signals:
    // One emission resumes all tasks waiting on the same gate, and the argument is one of the
    // Outcome values.
    void released(int outcome);
};

// Unscoped on purpose of use: the values convert to the plain int that released() carries, and
// back again in the comparisons of gatedTask().
enum Outcome { Succeeds = 1, Fails = 0, Throws = -1 };

// The gate pointer is copied into the coroutine's frame, so the lambda that called this may be
// gone while the task waits. The gate itself has to outlive the wait.
QCoro::Task<bool> gatedTask(Gate *gate) {
    ++gate->waiting;
    const auto outcome = co_await qCoro(gate, &Gate::released);
    // The exception does not reach the code that emitted the signal: the coroutine stores it in
    // its task, and it surfaces where the task is awaited.
    if (outcome == Throws)
        throw std::runtime_error("task failed");
    co_return outcome == Succeeds;
}

QCoro::Task<bool> immediateTask(bool ok) { co_return ok; }

// The co_return is never reached, but it makes this function a coroutine. Without it the exception
// would leave the call itself instead of ending up inside the returned task, which is a different
// case in the tests below.
QCoro::Task<bool> throwingAtOnce() {
    throw std::runtime_error("failed at once");
    co_return true;
}

class BusyFixture : public WindowFixture {
protected:
    void SetUp() override {
        // The clock is installed before the window exists, so whatever reads the time during setup
        // already sees the manual clock.
        setKitClock(&clock);
        WindowFixture::SetUp();
    }
    void TearDown() override {
        // Reverse order of SetUp: the window goes while the clock is still installed, and the
        // global pointer is cleared before the clock member is destroyed with the fixture.
        WindowFixture::TearDown();
        setKitClock(nullptr);
    }
    // Looks the dialog up afresh on each call. It gives nullptr when no route is open or when the
    // topmost one shows some other widget, so polling conditions test it before using it.
    BusyTaskDialog *dialog() {
        AppDialogRoute *route = topDialogRoute(window.get());
        return route ? qobject_cast<BusyTaskDialog *>(route->child()) : nullptr;
    }

    // The start time is arbitrary because the tests work with differences. Time stands still until
    // advance() is called, so a wait of seconds costs no real time.
    ManualClock clock{QDateTime(QDate(2026, 1, 1), QTime(9, 0))};
};

// One row of the table: the task ends at taskMs with outcome, and the dialog must answer at
// closesAtMs and not a millisecond earlier.
struct TimingCase {
    const char *name;
    int taskMs; // how long the task runs before it ends
    Outcome outcome;
    int closesAtMs; // when the dialog closes, counted from the task's start
};

// The closing times fit a remaining wait of three seconds less the whole seconds already run. A
// task of 400 ms has run 0 whole seconds, so 3000 ms follow and it closes at 3400. One of 2900 ms
// has run 2, so 1000 ms follow and it closes at 3900. From 3000 ms on nothing is added.
const TimingCase kTimingCases[] = {
    {"FastSuccess", 400, Succeeds, 3400},
    {"FailsAtOnce", 0, Fails, 3000},
    {"ThrowsEarly", 100, Throws, 3100},
    {"NearlyThreeSeconds", 2900, Succeeds, 3900},
    {"ExactlyThreeSeconds", 3000, Succeeds, 3000},
    {"SlowTask", 5000, Fails, 5000},
};

class BusyTiming : public BusyFixture, public ::testing::WithParamInterface<TimingCase> {};

TEST_P(BusyTiming, ClosesAfterTheMinimumDisplayWithTheOutcome) {
    const TimingCase c = GetParam();
    Gate gate;
    auto capture = std::make_shared<Capture>();
    collect(showBackupDialog(window.get(), [&gate] { return gatedTask(&gate); }), capture);
    // A QPointer, because the dialog may be deleted as soon as it closes, and the check after the
    // release still has to look at it.
    QPointer<BusyTaskDialog> busy = dialog();
    ASSERT_NE(busy, nullptr);
    // The task must be suspended on the gate before the clock moves, so that the whole of taskMs
    // counts as running time and the release is not missed.
    QTRY_COMPARE(gate.waiting, 1);

    clock.advance(c.taskMs);
    emit gate.released(c.outcome);
    // Waits until the dialog has noticed the end of the task. Advancing the clock sooner would
    // make the remaining display time count as part of the task.
    QTRY_VERIFY(!busy || busy->hasFinishedTask()); // a task of three seconds or more closes it at once

    if (c.closesAtMs > c.taskMs) {
        // Stops one millisecond short of the deadline. For FastSuccess that is 3400 - 400 - 1 =
        // 2999 ms after the task ended; the single millisecond further down completes it.
        clock.advance(c.closesAtMs - c.taskMs - 1);
        // Gives a close that came too early the chance to show itself before the checks.
        QCoreApplication::processEvents();
        EXPECT_FALSE(capture->done) << "closed early";
        EXPECT_NE(topDialogRoute(window.get()), nullptr);
        clock.advance(1);
    }
    QTRY_VERIFY(capture->done);
    EXPECT_EQ(topDialogRoute(window.get()), nullptr);
    // Fails and Throws both expect false: an exception in the task is answered like a failure and
    // does not escape to the caller.
    EXPECT_EQ(capture->value, DialogResult(c.outcome == Succeeds));
}

// The row's name becomes the suffix of the test name, so it has to be unique and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Kit, BusyTiming, ::testing::ValuesIn(kTimingCases),
                         [](const ::testing::TestParamInfo<TimingCase> &info) { return std::string(info.param.name); });

TEST_F(BusyFixture, TasksThatEndWithoutWaiting) {
    struct Case {
        BusyTask task;
        bool expected;
    };
    // Three tasks are already over when the call returns, one with its exception stored inside.
    // The fourth callable throws before any task exists, and the last is empty and cannot be
    // called at all. The last three must answer false.
    const Case cases[] = {{[] { return immediateTask(true); }, true},
                          {[] { return immediateTask(false); }, false},
                          {[] { return throwingAtOnce(); }, false},
                          {[]() -> QCoro::Task<bool> { throw std::runtime_error("no task"); }, false},
                          {BusyTask(), false}};
    for (const Case &c : cases) {
        auto capture = std::make_shared<Capture>();
        collect(showMigrationDialog(window.get(), c.task), capture);
        QTRY_VERIFY(dialog() && dialog()->hasFinishedTask());
        // No clock time passed while the task ran, so the full 3000 ms are due: still open at
        // 2999, answered at 3000.
        clock.advance(2999);
        QCoreApplication::processEvents();
        EXPECT_FALSE(capture->done);
        clock.advance(1);
        QTRY_VERIFY(capture->done);
        EXPECT_EQ(capture->value, DialogResult(c.expected));
    }
}

TEST_F(BusyFixture, TaskStartsOnceAndNothingDismissesTheDialog) {
    Gate gate;
    int starts = 0;
    auto capture = std::make_shared<Capture>();
    collect(showBusyTaskDialog(window.get(), QStringLiteral("正在处理"),
                               [&] {
                                   // Counted in the callable and not in the task, so a second call
                                   // would show even if its task never got further.
                                   ++starts;
                                   return gatedTask(&gate);
                               }),
            capture);
    BusyTaskDialog *busy = dialog();
    ASSERT_NE(busy, nullptr);
    // The start is polled for, since it need not have happened by the time the dialog is on
    // screen.
    QTRY_VERIFY(busy->hasStarted());
    QTRY_COMPARE(starts, 1);

    AppDialogRoute *route = topDialogRoute(window.get());
    EXPECT_FALSE(route->isDismissible());
    EXPECT_EQ(route->barrierColor().rgba(), kBarrierColor);
    EXPECT_EQ(busy->position(), ModalPosition::Center);
    EXPECT_EQ(busy->headerView(), nullptr);
    EXPECT_EQ(busy->confirmButton(), nullptr);
    EXPECT_TRUE(busy->findChildren<PanelButton *>().isEmpty());
    EXPECT_NE(busy->findChild<BusySpinner *>(), nullptr);

    // Barrier taps, Esc, hiding and showing again: still one task, still open.
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, QPoint(5, 5));
    QTest::keyClick(window->windowHandle(), Qt::Key_Escape);
    // Showing the widget a second time must not start the task again, which the count of starts
    // verifies below.
    busy->hide();
    busy->show();
    // Far beyond the minimum display time, yet the task has not ended, so time alone must not
    // close the dialog.
    clock.advance(10000);
    QCoreApplication::processEvents();
    EXPECT_EQ(starts, 1);
    EXPECT_FALSE(capture->done);
    EXPECT_EQ(topDialogRoute(window.get()), route);

    emit gate.released(Succeeds);
    QTRY_VERIFY(capture->done);
    EXPECT_EQ(capture->value, DialogResult(true));
}

TEST_F(BusyFixture, DialogTexts) {
    Gate gate;
    struct Case {
        // Each entry point is wrapped in a callable of the same shape, so that one loop can open
        // them in turn.
        std::function<QCoro::Task<DialogResult>()> open;
        QString text;
    };
    FileEntry picked;
    picked.name = QStringLiteral("backup.zip");
    // Filled by the import task, which shows that the picked entry is handed through to it.
    QString importedName;
    const Case cases[] = {
        {[&] {
             return showImportDialog(window.get(), picked, [&](FileEntry f) {
                 importedName = f.name;
                 return gatedTask(&gate);
             });
         },
         QStringLiteral("正在导入中，请稍候")},
        {[&] { return showBackupDialog(window.get(), [&] { return gatedTask(&gate); }); }, QStringLiteral("正在备份中，请稍候")},
        {[&] { return showMigrationDialog(window.get(), [&] { return gatedTask(&gate); }); },
         QStringLiteral("正在迁移中，请稍候")},
    };
    for (const Case &c : cases) {
        auto capture = std::make_shared<Capture>();
        collect(c.open(), capture);
        BusyTaskDialog *busy = dialog();
        ASSERT_NE(busy, nullptr);
        EXPECT_EQ(busy->text(), c.text);
        QStringList labels;
        for (QLabel *l : busy->findChildren<QLabel *>())
            labels << l->text();
        EXPECT_TRUE(labels.contains(c.text));
        QTRY_VERIFY(busy->hasStarted());
        // Takes the dialog away while its task is still waiting. The caller then gets an empty
        // result, neither true nor false, and the next round starts with no dialog open.
        closeAllDialogRoutes(window.get());
        QTRY_VERIFY(capture->done);
        EXPECT_EQ(capture->value, DialogResult());
    }
    EXPECT_EQ(importedName, QStringLiteral("backup.zip"));
    // A task still running when its dialog went away ends quietly.
    emit gate.released(Succeeds);
    // The tasks of all three rounds still wait on the one gate, so they resume here, after their
    // dialogs were closed.
    QCoreApplication::processEvents();
}

TEST_F(BusyFixture, DefaultTasksComeFromTheHooks) {
    QStringList ran;
    DataTaskHooks hooks;
    hooks.importBackup = [&](FileEntry f) {
        ran << "import " + f.name;
        return immediateTask(true);
    };
    hooks.backup = [&] {
        ran << "backup";
        return immediateTask(true);
    };
    // The hooks are global and refer to local variables of this test, which is why they are
    // replaced with empty ones at the end.
    setDataTaskHooks(hooks);
    FileEntry picked;
    picked.name = QStringLiteral("b.zip");
    struct Case {
        std::function<QCoro::Task<DialogResult>()> open;
        bool expected;
    };
    const Case cases[] = {
        {[&] { return showImportDialog(window.get(), picked); }, true},
        {[&] { return showBackupDialog(window.get()); }, true},
        {[&] { return showMigrationDialog(window.get()); }, false}, // no migration task plugged in
    };
    for (const Case &c : cases) {
        auto capture = std::make_shared<Capture>();
        collect(c.open(), capture);
        // The hooks' tasks end at once, and the missing migration task counts as finished too, so
        // each round needs the full three seconds.
        QTRY_VERIFY(dialog() && dialog()->hasFinishedTask());
        clock.advance(3000);
        QTRY_VERIFY(capture->done);
        EXPECT_EQ(capture->value, DialogResult(c.expected));
    }
    // Compares the whole list, so an extra, missing or reordered hook call fails as well as a
    // wrong file name.
    EXPECT_EQ(ran, (QStringList{"import b.zip", "backup"}));
    setDataTaskHooks({});
}

} // namespace
} // namespace brevane

#include "busy_dialog_test.moc"
