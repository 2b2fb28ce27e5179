// A termination signal right after an edit: the edit still reaches note.db, or, while another
// connection holds note.db locked, waits in the recovery file for the next start.

#include "app/exit_signals.h"
#include "app/main_window.h"
#include "app/startup.h"
#include "support/startup_doubles.h"

#include "data/addresses.h"
#include "data/cipher.h"
#include "data/document_store.h"
#include "data/recovery_file.h"
#include "data/service_locator.h"
#include "ui/kit/toast.h"

#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <QCoro/QCoroTask>
#include <QCoro/QCoroTimer>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <csignal>
#include <sys/stat.h>
#include <cstdio>

namespace brevane {
namespace {

// These two variables switch the child tests on; while they are unset those tests skip themselves,
// so a plain run of the whole binary does not hang in an application waiting for a signal. The
// first also carries a mode ("1" leaves the UI thread free, "busy" blocks it), the second the path
// of a flag file.
const char kChildVariable[] = "BREVANE_SIGNAL_CHILD";
const char kLockedChildVariable[] = "BREVANE_LOCKED_CHILD";
const QString kEditedTitle = QStringLiteral("终止前的修改");

// Blocks the caller but not the application: waitFor runs the event loop until the sleep is over,
// so timers, queued slots and coroutines go on meanwhile.
void pump(int ms) { QCoro::waitFor(QCoro::sleepFor(std::chrono::milliseconds(ms))); }

// Runs only inside the child process the test below starts: the application on its data folder,
// one edit still waiting for its debounced save, then the event loop until a signal ends it.
TEST(ExitSignalChild, EditsANoteAndRunsUntilSignalled) {
    if (qEnvironmentVariableIsEmpty(kChildVariable))
        GTEST_SKIP() << "started by ExitSignals only";
    resetAddressesForTest();
    ServiceLocator::instance().clear();
    auto window = test::runTestStartup();
    closeOnExitSignals(*window);
    // At most 500 rounds of 20 ms, about ten seconds; the assert below tells a timeout from
    // success.
    for (int i = 0; i < 500 && !window->state()->ready(); ++i)
        pump(20);
    ASSERT_TRUE(window->state()->ready());
    // Writes out what the start itself queued, so that the pending save asserted below can only
    // come from the edit.
    ASSERT_TRUE(QCoro::waitFor(window->state()->cache().flushPendingSaves()));
    const auto note = window->state()->notes().first();
    note->title = kEditedTitle;
    window->state()->saveNote(note);
    ASSERT_TRUE(window->state()->cache().hasPendingSaves());
    std::printf("EDITED %s\n", note->id.toUtf8().constData());
    // Stdout is a pipe to the parent here and therefore fully buffered: without the flush the line
    // would stay in this process and the parent would wait in vain.
    std::fflush(stdout);
    // The timer fires inside exec(), so the endless loop begins after the event loop has started
    // and exec() does not return. msleep spares the processor but hands nothing back to the event
    // loop.
    if (qEnvironmentVariable(kChildVariable) == u"busy") {
        // Long work on the UI thread that never ends.
        QTimer::singleShot(0, [] {
            for (;;)
                QThread::msleep(5);
        });
    }
    // Returns once the signal has been turned into an orderly quit. The window is then destroyed
    // before the services are shut down, and the test's normal end gives the exit code 0 that the
    // parent checks.
    QCoreApplication::exec();
    window.reset();
    shutdownServices();
}

// Each signal gets its own temporary home and its own child process, so an edit found at the end
// cannot stem from an earlier round. The child has checked that the save was still pending before
// it printed its line, and the signal follows as soon as that line is read.
TEST(ExitSignals, ASignalRightAfterAnEditKeepsTheEdit) {
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QLatin1String(kChildVariable), QStringLiteral("1"));
        // The XDG variables lead the child's data and config folders into the temporary home, away
        // from those of the user running the tests.
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath("data"));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath("config"));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        QProcess child;
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::SeparateChannels);
        // The test binary starts itself again. The filter matches both child tests, but the one
        // for the locked database skips itself because its variable is not set here.
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=ExitSignalChild.*")});
        ASSERT_TRUE(child.waitForStarted(10000));

        // The newline belongs to the pattern because output arrives in pieces: after "EDITED ab" a
        // looser pattern would already capture "ab", though "c\n" is still to come.
        const QRegularExpression edited(QStringLiteral("EDITED (\\S+)\\n"));
        QString output;
        QString noteId;
        // Ends with the id, with the end of the child, or after 60 seconds without new output; in
        // the last two cases the id stays empty and the assert prints what was received.
        while (noteId.isEmpty() && child.state() == QProcess::Running && child.waitForReadyRead(60000)) {
            output += QString::fromUtf8(child.readAllStandardOutput());
            if (const auto match = edited.match(output); match.hasMatch())
                noteId = match.captured(1);
        }
        ASSERT_FALSE(noteId.isEmpty()) << output.toStdString() << child.readAllStandardError().toStdString();
        ::kill(pid_t(child.processId()), signal);
        ASSERT_TRUE(child.waitForFinished(30000));
        // A process killed by the default action of a signal is reported by Qt as CrashExit, so
        // NormalExit together with code 0 shows that the child handled the signal and quit by
        // itself.
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(child.exitCode(), 0) << child.readAllStandardError().toStdString();

        const QString folder = QDir(home.filePath("data")).filePath(QStringLiteral("com.brevane.note"));
        // Opened after the child has ended, so the title is read from disk and not from the memory
        // of a running application.
        DocumentStore store(QStringLiteral("note"), QDir(folder).filePath(QStringLiteral("note")));
        const auto stored = store.get(noteId);
        ASSERT_TRUE(stored.has_value());
        EXPECT_EQ(stored->value(QStringLiteral("title")).toString(), kEditedTitle);
    }
}

// Runs only inside the child process of the test below: the application on its data folder, waiting
// until the test has locked note.db, then one edit whose save cannot land.
TEST(ExitSignalChild, EditsWhileTheDatabaseIsLockedAndRunsUntilSignalled) {
    // The value is the path of a file that the parent creates once it holds the lock; until then
    // this process must not edit.
    const QString lockedFlag = qEnvironmentVariable(kLockedChildVariable);
    if (lockedFlag.isEmpty())
        GTEST_SKIP() << "started by ExitSignals only";
    resetAddressesForTest();
    ServiceLocator::instance().clear();
    auto window = test::runTestStartup();
    // Shortens the wait for saves that cannot land, so the exit stays far below the 30 seconds the
    // parent allows.
    window->setSaveWaitMs(300);
    closeOnExitSignals(*window);
    for (int i = 0; i < 500 && !window->state()->ready(); ++i)
        pump(20);
    ASSERT_TRUE(window->state()->ready());
    // Must come before READY: the parent locks the database right after that line, and start-up
    // rows still waiting then would be refused along with the edit and raise the count of
    // recovered changes above one.
    ASSERT_TRUE(QCoro::waitFor(window->state()->cache().flushPendingSaves()));
    std::printf("READY\n");
    std::fflush(stdout);
    // Up to 1500 rounds of 20 ms, about 30 seconds, for the parent to take the lock.
    for (int i = 0; i < 1500 && !QFile::exists(lockedFlag); ++i)
        pump(20);
    ASSERT_TRUE(QFile::exists(lockedFlag));
    const auto note = window->state()->notes().first();
    note->title = kEditedTitle;
    window->state()->saveNote(note);
    std::printf("EDITED %s\n", note->id.toUtf8().constData());
    std::fflush(stdout);
    QCoreApplication::exec();
    window.reset();
    shutdownServices();
}

// The two processes take turns: the child prints READY, the parent locks the database and creates
// the flag file, the child edits and prints EDITED, and the parent sends the signal. Without this
// order the edit could reach the store before the lock.
TEST(ExitSignals, AnEditTheLockedStoreRefusedComesBackAtTheNextStart) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString folder = QDir(home.filePath("data")).filePath(QStringLiteral("com.brevane.note"));
    const QString lockedFlag = home.filePath("locked");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QLatin1String(kLockedChildVariable), lockedFlag);
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath("data"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath("config"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QProcess child;
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=ExitSignalChild.EditsWhileTheDatabaseIsLocked*")});
    ASSERT_TRUE(child.waitForStarted(10000));
    QString output;
    // Output is collected across calls, so a line that arrived together with an earlier one is
    // still found by a later wait. The result has no match when the child ended or stayed silent
    // for 60 seconds.
    const auto waitFor = [&](const QRegularExpression &pattern) {
        while (!pattern.match(output).hasMatch() && child.state() == QProcess::Running && child.waitForReadyRead(60000))
            output += QString::fromUtf8(child.readAllStandardOutput());
        return pattern.match(output);
    };
    ASSERT_TRUE(waitFor(QRegularExpression(QStringLiteral("READY\\n"))).hasMatch())
        << output.toStdString() << child.readAllStandardError().toStdString();

    sqlite3 *lock = nullptr;
    ASSERT_EQ(sqlite3_open_v2(QFile::encodeName(DocumentStore::databaseFile(folder)).constData(), &lock,
                              SQLITE_OPEN_READWRITE, nullptr),
              SQLITE_OK);
    // EXCLUSIVE takes the lock at once; a plain BEGIN would take none before its first statement,
    // and the child's save could slip in.
    ASSERT_EQ(sqlite3_exec(lock, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    // Its existence is the message, so the file stays empty. It is created only after the lock is
    // held.
    QFile(lockedFlag).open(QIODevice::WriteOnly);
    const QString noteId = waitFor(QRegularExpression(QStringLiteral("EDITED (\\S+)\\n"))).captured(1);
    ASSERT_FALSE(noteId.isEmpty()) << output.toStdString() << child.readAllStandardError().toStdString();
    ::kill(pid_t(child.processId()), SIGTERM);
    ASSERT_TRUE(child.waitForFinished(30000));
    EXPECT_EQ(child.exitCode(), 0) << child.readAllStandardError().toStdString();
    // Released after the child has gone, so its refused save had no chance to land late. The
    // transaction wrote nothing, so the commit changes no row.
    sqlite3_exec(lock, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close_v2(lock);

    // The edit is not in the store but in an owner-only file beside it, not as plain text.
    const QString recovery = recoveryFilePath(folder);
    ASSERT_TRUE(QFile::exists(recovery));
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(recovery).constData(), &info), 0);
    // The mask drops the file type bits from st_mode; 0600 leaves reading and writing to the owner
    // and nothing to group or others.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    QFile raw(recovery);
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    EXPECT_FALSE(QString::fromUtf8(raw.readAll()).contains(kEditedTitle));
    // The note exists under its former title, which proves that the title seen after the next
    // start comes from the recovery file.
    const auto before = DocumentStore(QStringLiteral("note"), QDir(folder).filePath(QStringLiteral("note"))).get(noteId);
    ASSERT_TRUE(before.has_value());
    EXPECT_NE(before->value(QStringLiteral("title")).toString(), kEditedTitle);

    // A clean start writes it back, says so once and drops the file.
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath("data")));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath("config")));
    // Addresses and services are shared by the whole process, so what earlier tests left is
    // dropped before this start, which runs here and not in a child.
    resetAddressesForTest();
    ServiceLocator::instance().clear();
    auto window = test::runTestStartup();
    for (int i = 0; i < 500 && !window->state()->ready(); ++i)
        pump(20);
    ASSERT_TRUE(window->state()->ready());
    ASSERT_TRUE(window->state()->findNote(noteId));
    EXPECT_EQ(window->state()->findNote(noteId)->title, kEditedTitle);
    EXPECT_FALSE(QFile::exists(recovery));
    QStringList toasts;
    for (ToastLayer *layer : toastLayers(window.get()))
        toasts += layer->texts();
    // Polls for about two more seconds, but only while nothing was found: reading the layers again
    // after a hit would add the same text twice and break the comparison with a one-item list.
    for (int i = 0; i < 100 && toasts.isEmpty(); ++i) {
        pump(20);
        for (ToastLayer *layer : toastLayers(window.get()))
            toasts += layer->texts();
    }
    EXPECT_EQ(toasts, QStringList{QStringLiteral("已恢复上次未能保存的1项修改")});
    // Read from the store itself, since the title in the window's state could also be an edit held
    // in memory alone.
    const auto after = DocumentStore(QStringLiteral("note"), QDir(folder).filePath(QStringLiteral("note"))).get(noteId);
    EXPECT_EQ(after->value(QStringLiteral("title")).toString(), kEditedTitle);
    window.reset();
    shutdownServices();
    resetAddressesForTest();
}

// With the UI thread blocked there is no orderly quit, so the process has to end another way and
// says so with exit code 128 + SIGTERM, which is 143, the shell's convention for an end by signal.
TEST(ExitSignals, ASignalEndsTheApplicationWhileItsUiThreadIsBusy) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QLatin1String(kChildVariable), QStringLiteral("busy"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath("data"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath("config"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QProcess child;
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=ExitSignalChild.EditsANoteAndRunsUntilSignalled")});
    ASSERT_TRUE(child.waitForStarted(10000));
    QString output;
    while (!output.contains(QStringLiteral("EDITED")) && child.state() == QProcess::Running && child.waitForReadyRead(60000))
        output += QString::fromUtf8(child.readAllStandardOutput());
    ASSERT_TRUE(output.contains(QStringLiteral("EDITED"))) << output.toStdString();
    // The child's UI thread is stuck from here on: the signal's byte is never read by its loop.
    QThread::msleep(200);
    ::kill(pid_t(child.processId()), SIGTERM);
    // The child printed EDITED before it entered its event loop, hence the pause before the
    // signal. A child that does not end is killed first and the failure asserted afterwards,
    // because a failed ASSERT leaves the test at once.
    const bool ended = child.waitForFinished(30000);
    if (!ended)
        child.kill();
    ASSERT_TRUE(ended);
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 128 + SIGTERM);
}

} // namespace
} // namespace brevane
