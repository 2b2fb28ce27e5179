// A termination signal right after an edit: the edit still reaches note.db.

#include "app/exit_signals.h"
#include "app/main_window.h"
#include "app/startup.h"

#include "data/addresses.h"
#include "data/cipher.h"
#include "data/document_store.h"
#include "data/service_locator.h"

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

#include <chrono>
#include <csignal>
#include <cstdio>

namespace brevane {
namespace {

const char kChildVariable[] = "BREVANE_SIGNAL_CHILD";
const QString kEditedTitle = QStringLiteral("终止前的修改");

void pump(int ms) { QCoro::waitFor(QCoro::sleepFor(std::chrono::milliseconds(ms))); }

// Runs only inside the child process the test below starts: the application on its data folder,
// one edit still waiting for its debounced save, then the event loop until a signal ends it.
TEST(ExitSignalChild, EditsANoteAndRunsUntilSignalled) {
    if (qEnvironmentVariableIsEmpty(kChildVariable))
        GTEST_SKIP() << "started by ExitSignals only";
    resetAddressesForTest();
    ServiceLocator::instance().clear();
    auto window = runStartup(*static_cast<QApplication *>(QCoreApplication::instance()));
    closeOnExitSignals(*window);
    for (int i = 0; i < 500 && !window->state()->ready(); ++i)
        pump(20);
    ASSERT_TRUE(window->state()->ready());
    ASSERT_TRUE(QCoro::waitFor(window->state()->cache().flushPendingSaves()));
    const auto note = window->state()->notes().first();
    note->title = kEditedTitle;
    window->state()->saveNote(note);
    ASSERT_TRUE(window->state()->cache().hasPendingSaves());
    std::printf("EDITED %s\n", note->id.toUtf8().constData());
    std::fflush(stdout);
    if (qEnvironmentVariable(kChildVariable) == u"busy") {
        // Long work on the UI thread that never ends.
        QTimer::singleShot(0, [] {
            for (;;)
                QThread::msleep(5);
        });
    }
    QCoreApplication::exec();
    window.reset();
    shutdownServices();
}

TEST(ExitSignals, ASignalRightAfterAnEditKeepsTheEdit) {
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QLatin1String(kChildVariable), QStringLiteral("1"));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath("data"));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath("config"));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        QProcess child;
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::SeparateChannels);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=ExitSignalChild.*")});
        ASSERT_TRUE(child.waitForStarted(10000));

        const QRegularExpression edited(QStringLiteral("EDITED (\\S+)\\n"));
        QString output;
        QString noteId;
        while (noteId.isEmpty() && child.state() == QProcess::Running && child.waitForReadyRead(60000)) {
            output += QString::fromUtf8(child.readAllStandardOutput());
            if (const auto match = edited.match(output); match.hasMatch())
                noteId = match.captured(1);
        }
        ASSERT_FALSE(noteId.isEmpty()) << output.toStdString() << child.readAllStandardError().toStdString();
        ::kill(pid_t(child.processId()), signal);
        ASSERT_TRUE(child.waitForFinished(30000));
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(child.exitCode(), 0) << child.readAllStandardError().toStdString();

        const QString folder = QDir(home.filePath("data")).filePath(QStringLiteral("com.brevane.note"));
        DocumentStore store(QStringLiteral("note"), QDir(folder).filePath(QStringLiteral("note")));
        const auto stored = store.get(noteId);
        ASSERT_TRUE(stored.has_value());
        EXPECT_EQ(stored->value(QStringLiteral("title")).toString(), kEditedTitle);
    }
}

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
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=ExitSignalChild.*")});
    ASSERT_TRUE(child.waitForStarted(10000));
    QString output;
    while (!output.contains(QStringLiteral("EDITED")) && child.state() == QProcess::Running && child.waitForReadyRead(60000))
        output += QString::fromUtf8(child.readAllStandardOutput());
    ASSERT_TRUE(output.contains(QStringLiteral("EDITED"))) << output.toStdString();
    // The child's UI thread is stuck from here on: the signal's byte is never read by its loop.
    QThread::msleep(200);
    ::kill(pid_t(child.processId()), SIGTERM);
    const bool ended = child.waitForFinished(30000);
    if (!ended)
        child.kill();
    ASSERT_TRUE(ended);
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 128 + SIGTERM);
}

} // namespace
} // namespace brevane
