// The start of the application on a data folder that an interrupted import or a damaged box left:
// the previous notes are back before the store opens, a finished import's saved data goes once the
// new store has loaded, and a box in which nothing reads is passed over, left as it is and reported.

#include "app/main_window.h"
#include "app/startup.h"

#include "data/addresses.h"
#include "data/service_locator.h"
#include "service/backup_archive.h"
#include "service/backup_test_support.h"
#include "service/import_archive.h"
#include "support/startup_doubles.h"
#include "ui/kit/toast.h"

#include <QApplication>
#include <QCoro/QCoroTimer>

#include <chrono>
#include <stdexcept>

namespace brevane {
namespace {

using namespace test;

// Runs the event loop until done() holds or about ten seconds passed; answers done().
bool eventually(const std::function<bool()> &done) {
    for (int i = 0; i < 500 && !done(); ++i)
        QCoro::waitFor(QCoro::sleepFor(std::chrono::milliseconds(20)));
    return done();
}

// A settings row, so that the start seeds nothing.
void writeSettings(const QString &folder) {
    DocumentStore(QStringLiteral("setting"), QDir(folder).filePath(QStringLiteral("note")))
        .put(QStringLiteral("s1"), QJsonObject{{QStringLiteral("id"), QStringLiteral("s1")},
                                               {QStringLiteral("initialized"), true},
                                               {QStringLiteral("createdAt"), QStringLiteral("2026-03-07T10:00:00.000")},
                                               {QStringLiteral("updatedAt"), QStringLiteral("2026-03-07T10:00:00.000")}});
}

QStringList toasts(QWidget *window) {
    QStringList texts;
    for (ToastLayer *layer : toastLayers(window))
        texts += layer->texts();
    return texts;
}

class StartRecovery : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_home.isValid());
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_home.filePath("data")));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home.filePath("config")));
        qunsetenv("BREVANE_BASE_URI");
        resetAddressesForTest();
        ServiceLocator::instance().clear();
        QDir().mkpath(folder());
    }
    void TearDown() override {
        m_window.reset();
        shutdownServices();
        resetAddressesForTest();
    }
    QString folder() const { return QDir(m_home.filePath("data")).filePath("com.brevane.note"); }

    MainWindow &start() {
        m_window = test::runTestStartup();
        EXPECT_TRUE(eventually([&] { return m_window->state()->ready(); }));
        return *m_window;
    }
    QStringList leftovers() const {
        return QDir(folder()).entryList({QStringLiteral(".import-*")}, QDir::AllEntries | QDir::Hidden);
    }
    QString archiveOfNotes(int count) {
        const QString source = QDir(m_home.path()).filePath(QStringLiteral("source"));
        writeNotes(source, count, QStringLiteral("新 "));
        writeSettings(source);
        writeBox(source, QStringLiteral("category"), 2);
        const QString archive = QDir(m_home.path()).filePath(QStringLiteral("backup.zip"));
        runTask(writeBackupArchive(source, backupEntries(), archive));
        return archive;
    }

    QTemporaryDir m_home;
    std::unique_ptr<MainWindow> m_window;
};

TEST_F(StartRecovery, AnImportStoppedBetweenTwoMovesIsUndoneBeforeTheStoreOpens) {
    writeNotes(folder(), 6, QStringLiteral("旧 "));
    writeFile(folder(), QStringLiteral("uploads/n1/a.txt"), "a");
    writeBox(folder(), QStringLiteral("setting"), 1);
    const auto before = folderDigest(folder());
    // The process "dies" at the third move: note.db is aside, the new one not yet in.
    int calls = 0;
    auto dying = [&](const QString &from, const QString &to) {
        if (++calls == 3)
            throw std::runtime_error("killed");
        return renamePath(from, to);
    };
    EXPECT_THROW(runTask(extractBackup(backupEntries(), folder(), fileEntryFromPath(archiveOfNotes(2)), {}, dying)),
                 std::runtime_error);
    ASSERT_FALSE(QFileInfo::exists(DocumentStore::databaseFile(folder())));

    MainWindow &window = start();
    EXPECT_EQ(window.state()->notes().size(), 6);
    EXPECT_TRUE(leftovers().isEmpty());
    for (const QString &name : {QStringLiteral("uploads/n1/a.txt"), QStringLiteral("setting.hive")})
        EXPECT_EQ(folderDigest(folder()).value(name), before.value(name)) << name.toStdString();
}

TEST_F(StartRecovery, AFinishedImportKeepsTheReplacedDataUntilTheNewStoreHasLoaded) {
    writeNotes(folder(), 6, QStringLiteral("旧 "));
    runTask(extractBackup(backupEntries(), folder(), fileEntryFromPath(archiveOfNotes(2))));
    ASSERT_EQ(leftovers().size(), 3); // staging, plan, saved data

    MainWindow &window = start();
    EXPECT_EQ(window.state()->notes().size(), 2);
    EXPECT_EQ(window.state()->categories().size(), 2);
    EXPECT_TRUE(eventually([&] { return leftovers().isEmpty(); }));
}

TEST_F(StartRecovery, ABoxInWhichNothingReadsIsPassedOverLeftAsItIsAndReported) {
    writeNotes(folder(), 6);
    writeSettings(folder());
    const QByteArray damaged = randomBytes(2048);
    writeFile(folder(), QStringLiteral("note.hive"), damaged);

    MainWindow &window = start();
    EXPECT_EQ(window.state()->notes().size(), 6);
    EXPECT_TRUE(eventually([&] {
        return toasts(&window).contains(
            QStringLiteral("数据文件 note.hive 已损坏，未被使用（文件保持原样），笔记数据从 note.db 读取"));
    })) << toasts(&window).join('|').toStdString();
    EXPECT_EQ(readFile(QDir(folder()).filePath(QStringLiteral("note.hive"))), damaged);
}

} // namespace
} // namespace brevane
