// The application started headless on a temporary data folder.

#include "support/startup_doubles.h"
#include "support/store_rows.h"
#include "app/look_options.h"
#include "app/main_window.h"
#include "app/startup.h"

#include "data/addresses.h"
#include "data/app_exception.h"
#include "data/cipher.h"
#include "data/document_store.h"
#include "data/local_files.h"
#include "data/recovery_file.h"
#include "data/run_detached.h"
#include "data/service_locator.h"
#include "data/store_hub.h"
#include "editor/highlight_controller.h"
#include "editor/markdown_editor.h"
#include "service/backup_archive.h"
#include "ui/kit/busy.h"
#include "ui/kit/overlay.h"
#include "ui/kit/theme.h"
#include "ui/kit/toast.h"
#include "ui/shell/root_page.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QJsonArray>
#include <QFileInfo>
#include <QLabel>
#include <QUrl>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <QCoro/QCoroTask>
#include <QCoro/QCoroTimer>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>

namespace brevane {
namespace {

using test::RecordingNavigator;
using test::rowsByType;
using test::runTestStartup;

// Requires that a QApplication already exists; the static_cast checks nothing at run time.
QApplication &app() { return *static_cast<QApplication *>(QCoreApplication::instance()); }

// Waits by running the event loop, so the application's timers, delayed saves and coroutines make
// progress while the test stands still.
void pump(int ms) { QCoro::waitFor(QCoro::sleepFor(std::chrono::milliseconds(ms))); }

// Gives each test its own data and config folder and clears what the process shares: environment,
// addresses and registered services. A test may call start() and stop() several times; m_home
// stays, so a later start() finds the data of the earlier one.
class StartupTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_home.isValid());
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_home.filePath("data")));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home.filePath("config")));
        // Both variables could be inherited from the shell or left by another test, and would
        // change the base address or the asset folder of the start.
        qunsetenv("BREVANE_BASE_URI");
        qunsetenv("BREVANE_ASSET_DIR");
        resetAddressesForTest();
        ServiceLocator::instance().clear();
    }
    void TearDown() override {
        // The window goes before the services. This also runs after a test that has called stop()
        // itself, so shutdownServices has to bear a second call.
        m_window.reset();
        shutdownServices();
        resetAddressesForTest();
        setHostChannel({});
    }

    // Starts the application and waits until its data is ready.
    MainWindow &start() {
        m_window = runTestStartup();
        // At most 250 rounds of 20 ms, about five seconds.
        for (int i = 0; i < 250 && !m_window->state()->ready(); ++i)
            pump(20);
        // EXPECT and not ASSERT, since a failed ASSERT returns without a value and this method
        // returns a reference. After a timeout the caller goes on with a window whose data is not
        // ready.
        EXPECT_TRUE(m_window->state()->ready());
        return *m_window;
    }
    // Ends one run of the application but keeps the folder, so that start() afterwards acts as the
    // next start on the same data. References taken from start() dangle from here on.
    void stop() {
        m_window.reset();
        shutdownServices();
        resetAddressesForTest();
    }
    QString dbFile() const {
        return DocumentStore::databaseFile(QDir(m_home.filePath("data")).filePath("com.brevane.note"));
    }
    RecordingNavigator &navigator() { return test::recordingNavigator(); }

    QTemporaryDir m_home;
    // Declared after m_home and therefore destroyed before it, so the folder is not removed
    // beneath a living window.
    std::unique_ptr<MainWindow> m_window;
};

TEST_F(StartupTest, FirstStartSeedsAndASecondStartAddsNothing) {
    // Expected rows by type, 4 + 1 + 1 = 6 in total. Both runs are held against the same map, so a
    // second start that seeded further rows would fail.
    const QMap<QString, int> seed{{"category", 4}, {"note", 1}, {"setting", 1}};
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run == 0 ? "first start" : "second start");
        MainWindow &window = start();
        EXPECT_EQ(window.windowTitle(), "Brevane笔记");
        EXPECT_EQ(window.minimumSize(), QSize(750, 600));
        EXPECT_EQ(window.size(), QSize(1080, 800));
        EXPECT_TRUE(window.isVisible());
        // Qt's own dialogs speak Chinese.
        EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Look in:").left(2), QStringLiteral("查找"));
        // Saves are delayed, so the seeded rows are flushed before they are counted in the file.
        EXPECT_TRUE(QCoro::waitFor(window.state()->cache().flushPendingSaves()));
        EXPECT_EQ(rowsByType(dbFile()), seed);
        EXPECT_EQ(window.state()->notes().size(), 1);
        // Without a host address the application works on its local folder, whose address is a
        // file URL.
        EXPECT_FALSE(baseAddress().startsWith("http"));
        EXPECT_EQ(baseAddress(), localBaseAddress());
        stop();
    }
}

// A root that owns its data state and leaves loading it to the test.
class IdleRoot : public QWidget {
public:
    // In the initialiser the member is set from the parameter of the same name. The parameter is
    // empty afterwards, so callers take the pointer from the member.
    IdleRoot(std::unique_ptr<AppDataState> state, QWidget *parent) : QWidget(parent), state(std::move(state)) {}
    std::unique_ptr<AppDataState> state;
};

TEST_F(StartupTest, LookOptionsGivenBeforeTheDataIsReadyApplyOnce) {
    // This factory does not call initAppData, which holds the state at "not ready" until the test
    // loads it. The raw pointer handed out in RootView stays valid as long as the root that owns
    // the state.
    m_window = runTestStartup([](const AppDataStateMaker &makeState, QWidget *parent) {
        auto *root = new IdleRoot(makeState({}), parent);
        return RootView{root, root->state.get()};
    });
    AppDataState *state = m_window->state();
    ASSERT_FALSE(state->ready());
    LookOptions look;
    look.editorMode = 2;
    // There is no data yet to apply the mode to, so the options have to wait until the state
    // becomes ready.
    applyLookOptions(*m_window, look);
    QCoro::waitFor(state->initAppData());
    ASSERT_TRUE(state->ready());
    EXPECT_EQ(state->editorMode(), 2);
    state->setEditorMode(0); // the options are not applied again on later changes
    EXPECT_EQ(state->editorMode(), 0);
}

// The store is filled under the right key, opened with a wrong one, and then retried in the same
// window with the right key back. Three snapshots of the raw rows have to be equal: before, after
// the refused writes and after the retry.
TEST_F(StartupTest, AWrongStoreKeyShowsItsErrorWritesNothingAndRetriesWithTheRightKey) {
    ASSERT_TRUE(QCoro::waitFor(start().state()->cache().flushPendingSaves()));
    stop();
    // Reads the table through a connection of its own, read-only and without the application's
    // decoding. Value and updatedAt are joined, so a rewrite shows when it alters either of them.
    // If the query cannot be prepared the map is empty, which the size check below catches.
    const auto rows = [this] {
        QMap<QString, QString> values;
        sqlite3 *db = nullptr;
        sqlite3_open_v2(QFile::encodeName(dbFile()).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt *stmt = nullptr;
        sqlite3_prepare_v2(db, "SELECT id, value, updatedAt FROM store", -1, &stmt, nullptr);
        while (stmt && sqlite3_step(stmt) == SQLITE_ROW)
            values.insert(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0))),
                          QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 1))) +
                              QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 2))));
        sqlite3_finalize(stmt);
        sqlite3_close_v2(db);
        return values;
    };
    const QMap<QString, QString> before = rows();
    // The seed: four categories, one note and one settings row.
    ASSERT_EQ(before.size(), 6);

    // The key is shared by the whole process and overwritten next, so it is kept for the retry.
    const QString rightKey = storeKey();
    setStoreKey(QStringLiteral("0123456789abcdef0123456789abcdef"));
    // The shell's own root is asked for here, because the test looks for its RootPage and the
    // error view on it.
    m_window = runTestStartup(shellRootView);
    RootPage *page = nullptr;
    // The page is looked up again in each round as it may not exist at first; the loop ends when
    // its error view is there or after about five seconds.
    for (int i = 0; i < 250 && !(page && page->errorView()); ++i) {
        pump(20);
        page = m_window->findChild<RootPage *>();
    }
    ASSERT_TRUE(page && page->errorView());
    EXPECT_FALSE(m_window->state()->ready());
    EXPECT_FALSE(page->page()); // no home screen
    const auto *text = page->errorView()->findChild<QLabel *>();
    ASSERT_TRUE(text);
    EXPECT_TRUE(text->text().contains(QStringLiteral("存储密钥"))) << text->text().toStdString();
    auto *retry = page->errorView()->findChild<QAbstractButton *>();
    ASSERT_TRUE(retry);

    m_window->state()->createNote(); // refused: nothing to write over
    m_window->state()->saveSettings(std::make_shared<Settings>());
    pump(400); // past the save delay: a refused write would have reached the store
    // Two separate checks: no write is still queued, and none has already reached the file.
    EXPECT_FALSE(m_window->state()->cache().hasPendingSaves());
    EXPECT_EQ(rows(), before);

    // The right key has to be back before the click, since the click starts the load anew.
    setStoreKey(rightKey);
    retry->click();
    for (int i = 0; i < 250 && !page->page(); ++i)
        pump(20);
    EXPECT_TRUE(m_window->state()->ready());
    EXPECT_FALSE(page->errorView());
    EXPECT_TRUE(page->page());
    EXPECT_EQ(m_window->state()->notes().size(), 1);
    EXPECT_EQ(m_window->state()->categories().size(), 4);
    // The retry read the existing rows and did not seed over them.
    EXPECT_EQ(rows(), before);
}

TEST_F(StartupTest, ClosingTheWindowSendsPendingSaves) {
    MainWindow &window = start();
    // Clears the start's own saves, so that the pending one below belongs to the new note.
    QCoro::waitFor(window.state()->cache().flushPendingSaves());
    window.state()->createNote();
    ASSERT_TRUE(window.state()->cache().hasPendingSaves());
    window.close();
    // close() may return while the save is still running, so the window is given about half a
    // second to disappear.
    for (int i = 0; i < 50 && window.isVisible(); ++i)
        pump(10);
    EXPECT_FALSE(window.isVisible());
    // The seeded note and the new one; the count is read from the file, not from the window's
    // state.
    EXPECT_EQ(rowsByType(dbFile()).value("note"), 2);
    // createNote also opens the note, which the recording navigator notes as a single visit.
    ASSERT_EQ(navigator().visits.size(), 1);
    EXPECT_EQ(navigator().visits.first().route, "/note");
}

// An edit of a long note not yet handed over (waiting for a pause in typing, or made while the text
// still loads) is saved before the window closes.
TEST_F(StartupTest, ClosingRightAfterTypingIntoALongNoteSavesTheEdit) {
    // Large enough that typing can start before all of it is in the field.
    QString text;
    while (text.size() <= 4 * MarkdownHighlightController::kDeferredParseLength)
        text += QStringLiteral("# 标题\n\n一段文字\n\n");
    // The two rounds differ in where the typed text is held when the window closes: in the fully
    // loaded field, or in a field that has received only part of the note.
    for (const bool whileLoading : {false, true}) {
        SCOPED_TRACE(whileLoading ? "typed while the text loads" : "typed into the loaded text");
        MainWindow &window = start();
        ASSERT_TRUE(QCoro::waitFor(window.state()->cache().flushPendingSaves()));
        const auto note = window.state()->notes().first();
        // Put straight into the shared note without saveNote, so nothing is pending until the
        // editor reports a change.
        note->content = text;
        note->loaded = true;
        MarkdownEditorOptions options;
        options.text = text;
        // Takes the route of an edit in the application: the editor reports the text, the note
        // takes it over and saveNote queues it. The window is captured by reference, so the editor
        // must be gone before the window.
        options.onChanged = [&window, note](const QString &changed) {
            note->content = changed;
            window.state()->saveNote(note);
        };
        auto editor = std::make_unique<MarkdownEditor>(std::move(options));
        editor->show();
        QTextDocument *doc = editor->sourceEdit()->document();
        // While loading it is enough that a few blocks have arrived; the other round waits until
        // the loader has finished.
        if (whileLoading)
            ASSERT_TRUE(QTest::qWaitFor([&] { return doc->blockCount() > 2; }, 5000));
        else
            ASSERT_TRUE(QTest::qWaitFor([&] { return !editor->isLoading(); }, 20000));
        editor->sourceEdit()->setFocus();
        // Typing at the very start puts the keys in front of the text, where the startsWith check
        // below finds them.
        editor->sourceEdit()->moveCursor(QTextCursor::Start);
        // The keys differ between the rounds because the second one starts on the data of the
        // first: with "abc" in both, the store would already hold the expected text and a lost
        // edit would go unnoticed.
        const QString keys = whileLoading ? QStringLiteral("xyz") : QStringLiteral("abc");
        QTest::keyClicks(editor->sourceEdit(), keys);
        // While loading, the edit is only known as the field plus the rest still to come.
        ASSERT_EQ(editor->controller()->unreportedText().has_value(), whileLoading);
        // The text the store should end up with: the field plus the part still to load when the
        // controller knows of an unreported edit, otherwise the text of the editor.
        const QString typed = editor->controller()->unreportedText().value_or(editor->text());
        ASSERT_TRUE(typed.startsWith(keys));
        // The cache does not know of the edit yet, so flushing pending saves alone would lose it;
        // closing has to fetch the text from the editor first.
        ASSERT_FALSE(window.state()->cache().hasPendingSaves());
        window.close();
        for (int i = 0; i < 500 && window.isVisible(); ++i)
            pump(10);
        EXPECT_FALSE(window.isVisible());
        const auto stored = DocumentStore("note", QDir(QFileInfo(dbFile()).path()).filePath("note")).get(note->id);
        ASSERT_TRUE(stored);
        // Compared inside EXPECT_TRUE, so a failure does not print two very long texts.
        EXPECT_TRUE(stored->value("content").toString() == typed);
        // Destroyed before stop(), because onChanged refers to the window.
        editor.reset();
        stop();
    }
}

// Local edits that the store refuses (another connection holds note.db) keep the window open with a
// question: "等待重试" closes once they are saved, "直接关闭" keeps them for the next start.
TEST_F(StartupTest, ClosingWithLocalEditsTheStoreRefusedAsksAndKeepsThemForTheNextStart) {
    // Returns the connection that holds the lock; the caller passes it to unlock, which also
    // closes it. Being a lambda with a result, it can use EXPECT but not ASSERT.
    const auto lockDatabase = [this] {
        sqlite3 *db = nullptr;
        sqlite3_open_v2(QFile::encodeName(dbFile()).constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
        EXPECT_EQ(sqlite3_exec(db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
        return db;
    };
    const auto unlock = [](sqlite3 *db) {
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close_v2(db);
    };
    // Answers an empty string for a missing row as well as for an empty title. It is called after
    // unlock, since an exclusive transaction can shut out readers too.
    const auto storedTitle = [this](const QString &id) {
        const auto record = DocumentStore("note", QDir(QFileInfo(dbFile()).path()).filePath("note")).get(id);
        return record ? record->value("title").toString() : QString();
    };
    const QString recovery = recoveryFilePath(QFileInfo(dbFile()).path());

    // Each answer is the object name of a button and also becomes part of the title, so the two
    // rounds store different texts.
    for (const char *answer : {"retrySaves", "closeAnyway"}) {
        SCOPED_TRACE(answer);
        MainWindow &window = start();
        // Shortens the wait for pending saves, so the question comes soon after close().
        window.setSaveWaitMs(200);
        ASSERT_TRUE(QCoro::waitFor(window.state()->cache().flushPendingSaves()));
        const auto note = window.state()->notes().first();
        const QString title = QStringLiteral("锁住时的修改 ") + QLatin1String(answer);
        // Taken after the flush, so that the edit is the one change the store refuses and the
        // question counts exactly one.
        sqlite3 *lock = lockDatabase();
        note->title = title;
        window.state()->saveNote(note);
        window.close();
        QAbstractButton *button = nullptr;
        for (int i = 0; i < 500 && !button; ++i) {
            pump(20);
            button = window.findChild<QAbstractButton *>(QLatin1String(answer));
        }
        ASSERT_TRUE(button);
        const auto *text = window.findChild<QLabel *>("unsentChanges");
        ASSERT_TRUE(text);
        EXPECT_TRUE(text->text().startsWith(QStringLiteral("还有1项修改未能保存"))) << text->text().toStdString();
        EXPECT_TRUE(window.isVisible());
        // For the retry the lock goes before the click, so the repeated save can succeed. For
        // "closeAnyway" it stays, which leaves the recovery file as the one place for the edit.
        if (QLatin1String(answer) == QLatin1String("retrySaves"))
            unlock(lock);
        button->click();
        for (int i = 0; i < 500 && window.isVisible(); ++i)
            pump(20);
        EXPECT_FALSE(window.isVisible());
        if (QLatin1String(answer) == QLatin1String("retrySaves")) {
            EXPECT_EQ(storedTitle(note->id), title);
            // An edit that reached the store leaves nothing to recover.
            EXPECT_FALSE(QFile::exists(recovery));
            stop();
            continue;
        }
        EXPECT_TRUE(QFile::exists(recovery));
        stop(); // the put still waiting for the lock fails meanwhile
        // Released only after the application has stopped; the check below then proves that the
        // edit did not reach the store late by itself.
        unlock(lock);
        EXPECT_NE(storedTitle(note->id), title);
        // The next start writes the kept edit back.
        MainWindow &again = start();
        // start() has returned with the data ready, and by then the edit is in the state and in
        // the store and the recovery file is gone; no flush is needed in between.
        ASSERT_TRUE(again.state()->findNote(note->id));
        EXPECT_EQ(again.state()->findNote(note->id)->title, title);
        EXPECT_EQ(storedTitle(note->id), title);
        EXPECT_FALSE(QFile::exists(recovery));
        stop();
    }
}

// "直接关闭" when the refused edits cannot be kept in the recovery file either: the window stays open
// and says so; a later close asks again and keeps them.
TEST_F(StartupTest, ClosingWithoutSavingKeepsTheWindowOpenWhenTheEditsCannotBeKept) {
    MainWindow &window = start();
    window.setSaveWaitMs(200);
    ASSERT_TRUE(QCoro::waitFor(window.state()->cache().flushPendingSaves()));
    const QString recovery = recoveryFilePath(QFileInfo(dbFile()).path());
    // Neither written nor moved aside: a folder in the file's place, and a full one in the place of
    // the aside copy.
    ASSERT_TRUE(QDir().mkpath(recovery));
    // The subfolder matters: a rename can replace an empty folder, but not one that has an entry.
    ASSERT_TRUE(QDir().mkpath(recovery + ".unreadable/kept"));
    sqlite3 *lock = nullptr;
    sqlite3_open_v2(QFile::encodeName(dbFile()).constData(), &lock, SQLITE_OPEN_READWRITE, nullptr);
    ASSERT_EQ(sqlite3_exec(lock, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    const auto note = window.state()->notes().first();
    note->title = QStringLiteral("无处暂存的修改");
    window.state()->saveNote(note);

    // The ASSERT inside leaves the lambda only, not the test; the checks after each call show
    // whether the close had the expected outcome.
    const auto closeWithoutSaving = [&] {
        window.close();
        QAbstractButton *button = nullptr;
        for (int i = 0; i < 500 && !button; ++i) {
            pump(20);
            button = window.findChild<QAbstractButton *>("closeAnyway");
        }
        ASSERT_TRUE(button);
        button->click();
    };
    closeWithoutSaving();
    QStringList toasts;
    // Polls for up to two seconds and stops at the first text found.
    for (int i = 0; i < 100 && toasts.isEmpty(); ++i) {
        pump(20);
        for (ToastLayer *layer : toastLayers(&window))
            toasts += layer->texts();
    }
    EXPECT_TRUE(toasts.contains(QStringLiteral("修改无法暂存到数据文件夹，窗口未关闭"))) << toasts.join('|').toStdString();
    EXPECT_TRUE(window.isVisible());
    // The edit is still held in memory, so the failed attempt has lost nothing.
    EXPECT_TRUE(window.state()->cache().hasPendingSaves());

    // Only the place of the aside copy is cleared. The folder at the recovery path itself remains,
    // but it can now be moved aside and make room for the file.
    ASSERT_TRUE(QDir(recovery + ".unreadable").removeRecursively());
    closeWithoutSaving();
    for (int i = 0; i < 500 && window.isVisible(); ++i)
        pump(20);
    EXPECT_FALSE(window.isVisible());
    // Read back through the application's own reader: one record, carrying the refused title.
    const auto kept = readRecoveryFile(recovery);
    ASSERT_TRUE(kept);
    ASSERT_EQ(kept->size(), 1);
    EXPECT_EQ(kept->first().record.value("title").toString(), note->title);
    // The application stops while the database is still locked, so the refused save cannot land
    // during the shutdown.
    stop();
    sqlite3_exec(lock, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close_v2(lock);
}

// A save refused while another connection holds note.db lands once the lock is gone, without
// another edit and without closing the window.
TEST_F(StartupTest, ALocalSaveRefusedByALockedDatabaseLandsAfterTheLockIsGone) {
    MainWindow &window = start();
    ASSERT_TRUE(QCoro::waitFor(window.state()->cache().flushPendingSaves()));
    const auto note = window.state()->notes().first();
    // Opens the store anew on each call and so sees what is on disk; an empty answer stands for a
    // missing row too.
    const auto storedTitle = [this, &note] {
        const auto record = DocumentStore("note", QDir(QFileInfo(dbFile()).path()).filePath("note")).get(note->id);
        return record ? record->value("title").toString() : QString();
    };
    sqlite3 *lock = nullptr;
    sqlite3_open_v2(QFile::encodeName(dbFile()).constData(), &lock, SQLITE_OPEN_READWRITE, nullptr);
    ASSERT_EQ(sqlite3_exec(lock, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    // saveSettled tells that a save has come back, stored or not. Waiting for it makes sure that
    // the refusal happened while the lock was held; otherwise the save might simply have been
    // late.
    int settled = 0;
    QObject::connect(&window.state()->cache(), &DataCache::saveSettled, [&settled] { ++settled; });
    note->title = QStringLiteral("锁住时的修改");
    window.state()->saveNote(note);
    for (int i = 0; i < 1000 && settled == 0; ++i)
        pump(20);
    ASSERT_GT(settled, 0); // the put came back refused
    // A refused save stays pending, which is what lets it be tried again.
    EXPECT_TRUE(window.state()->cache().hasPendingSaves());
    sqlite3_exec(lock, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close_v2(lock);
    // From here the test neither edits nor closes, so the title can reach the file only by a retry
    // of the application's own. It has about 20 seconds.
    for (int i = 0; i < 1000 && storedTitle() != note->title; ++i)
        pump(20);
    EXPECT_EQ(storedTitle(), note->title);
    // The title can be on disk a moment before the cache has taken in the answer, so the end of
    // the pending state is waited for separately.
    for (int i = 0; i < 250 && window.state()->cache().hasPendingSaves(); ++i)
        pump(20);
    EXPECT_FALSE(window.state()->cache().hasPendingSaves());
}

// An import replaces note.db while the store worker keeps its connection open: the import runs
// with the worker paused, so the next store action reads the imported file, not the replaced one.
// The store hub and its connection to note.db go with the services, before the application object.
TEST_F(StartupTest, TheStoreHubGoesWithTheServices) {
    start();
    // A weak pointer watches the hub without keeping it alive; a shared one held by the test would
    // itself prevent the end that is checked here.
    std::weak_ptr<StoreHub> hub = ServiceLocator::instance().findService<StoreHub>();
    ASSERT_FALSE(hub.expired());
    stop();
    EXPECT_TRUE(hub.expired());
}

TEST_F(StartupTest, AnImportIsReadByTheNextStoreAction) {
    MainWindow &window = start();
    // Leaves no delayed save of the seeded rows that could be written into the imported store.
    ASSERT_TRUE(QCoro::waitFor(window.state()->cache().flushPendingSaves()));
    QTemporaryDir other;
    ASSERT_TRUE(other.isValid());
    Note imported(QStringLiteral("导入的笔记"));
    // A second store in a folder of its own, holding one note whose id the running application
    // does not know.
    DocumentStore("note", QDir(other.path()).filePath("note")).put(imported.id, noteToJson(imported));
    const QString archive = m_home.filePath("backup.zip");
    QCoro::waitFor(writeBackupArchive(other.path(), backupEntries(), archive));

    ASSERT_TRUE(QCoro::waitFor(dataTaskHooks().importBackup(fileEntryFromPath(archive))));
    // Asks the hub directly, as the window's state could still answer with the notes it loaded
    // before the import.
    const ApiResponse loaded = QCoro::waitFor(lookupService<StoreHub>().executeStoreAction(
        DbAction::Load, QStringLiteral("note"), QStringLiteral("test"), QJsonValue()));
    ASSERT_TRUE(loaded.success) << loaded.message.toStdString();
    // Exactly one row: the seeded note of the replaced file is neither returned in its place nor
    // beside it.
    ASSERT_EQ(loaded.data.toArray().size(), 1);
    EXPECT_EQ(loaded.data.toArray()[0].toObject().value("id").toString(), imported.id);
}

TEST_F(StartupTest, ASilentDataSourceDoesNotKeepTheWindowOpen) {
    // A store that accepted the call but never answers.
    const RootViewFactory silent = [](const AppDataStateMaker &, QWidget *parent) {
        auto *page = new QWidget(parent);
        DataCacheOptions options;
        // The coroutine sleeps for an hour, which for this test means without end; no save can be
        // confirmed.
        options.callStore = [](QString, QString, QJsonValue) -> QCoro::Task<StoreCallResult> {
            co_await QCoro::sleepFor(std::chrono::hours(1));
            co_return StoreCallResult{};
        };
        return RootView{page, new AppDataState(options, {}, page)};
    };
    initUiScale(); // the question is sized by it; runStartup is not run here
    // A local window, not m_window: it is destroyed when the test body ends, before TearDown shuts
    // the services down.
    MainWindow window(silent);
    // The window waits 50 ms for the hour-long save and then asks.
    window.setSaveWaitMs(50);
    window.startRoot();
    window.show();
    window.state()->saveNote(std::make_shared<Note>(QStringLiteral("t")));
    window.close();
    EXPECT_TRUE(window.isVisible()); // waits for the save first
    // Once the wait is over the question comes; its "直接关闭" answer closes.
    AppDialogRoute *question = nullptr;
    // The question is looked for over about one second, as it appears from the event loop after
    // close() has returned.
    for (int i = 0; i < 100 && !question; ++i) {
        pump(10);
        question = window.findChild<AppDialogRoute *>();
    }
    ASSERT_TRUE(question);
    auto *closeAnyway = question->findChild<QAbstractButton *>("closeAnyway");
    ASSERT_TRUE(closeAnyway);
    closeAnyway->click();
    for (int i = 0; i < 50 && window.isVisible(); ++i)
        pump(10);
    EXPECT_FALSE(window.isVisible());
}

TEST_F(StartupTest, RestartSendsPendingSavesThenRebuildsOnTheNewAddress) {
    MainWindow &window = start();
    QCoro::waitFor(window.state()->cache().flushPendingSaves());
    // Kept as a number and not as a pointer, because restart replaces the state and the old object
    // must not be touched afterwards.
    const quint64 firstKey = window.state()->instanceKey();
    window.state()->createNote();

    QCoro::waitFor(window.restart(QStringLiteral("http://127.0.0.1:9")));
    EXPECT_EQ(rowsByType(dbFile()).value("note"), 2); // written to the local store before the switch
    EXPECT_EQ(baseAddress(), "http://127.0.0.1:9");
    // The restart also took the navigation back to its beginning, once.
    EXPECT_EQ(navigator().resets, 1);
    ASSERT_TRUE(window.state());
    // A different key shows that a new state was built and the old one not reused.
    EXPECT_NE(window.state()->instanceKey(), firstKey);
    pump(10); // a few turns of the loop: a connection would have been reported
    EXPECT_FALSE(window.state()->connected()); // no sync socket in this build: remote data never arrives

    // Back on the local address the data is loaded from the same store: the seeded note and the
    // one created before the first restart.
    QCoro::waitFor(window.restart(localBaseAddress()));
    for (int i = 0; i < 100 && !window.state()->ready(); ++i)
        pump(10);
    EXPECT_EQ(window.state()->notes().size(), 2);
    EXPECT_EQ(rowsByType(dbFile()).value("setting"), 1); // no second seed
}

TEST_F(StartupTest, OnlyAuthErrorsOpenTheLoginRoute) {
    start();
    // The errors are held as exception_ptr, which carries an AppException and a foreign type alike
    // to the handler without throwing them here.
    struct Case {
        const char *name;
        std::exception_ptr error;
        bool opensLogin;
    };
    const std::vector<Case> cases = {
        {"auth error", std::make_exception_ptr(AppException::authError()), true},
        {"other app error", std::make_exception_ptr(AppException(QStringLiteral("boom"))), false},
        {"foreign exception", std::make_exception_ptr(std::runtime_error("x")), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Emptied in each round, so the count below belongs to this error alone.
        navigator().visits.clear();
        onUncaughtError(c.error);
        ASSERT_EQ(navigator().visits.size(), c.opensLogin ? 1 : 0);
        if (c.opensLogin) {
            EXPECT_EQ(navigator().visits.first().route, "/login");
            EXPECT_TRUE(navigator().visits.first().useRoot);
        }
    }
    // Errors escaping a detached task take the same way.
    navigator().visits.clear();
    // The lambda has no captures for a reason: the closure is a temporary that is gone after this
    // statement, while the coroutine goes on and would read captures from the dead object.
    runDetached([]() -> QCoro::Task<void> {
        // Suspends first, so the error is thrown from the event loop after runDetached has
        // returned and cannot reach the caller as an ordinary exception.
        co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        throw AppException::authError();
    }());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !navigator().visits.isEmpty(); }, 5000));
    // One more turn of the loop gives a second report of the same error the chance to show up
    // before the count is checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(navigator().visits.size(), 1);
}

TEST_F(StartupTest, StartupFailuresAreReportedNotHidden) {
    struct Case {
        const char *name;
        std::function<void()> breakIt;
    };
    const std::vector<Case> cases = {
        {"data folder cannot be made",
         [this] {
             // A regular file where the data home should be: no folder can be made beneath it.
             QFile blocker(m_home.filePath("blocker"));
             ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
             qputenv("XDG_DATA_HOME", QFile::encodeName(blocker.fileName()));
         }},
        {"asset list missing", [this] { qputenv("BREVANE_ASSET_DIR", QFile::encodeName(m_home.filePath("none"))); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Called by hand to undo the environment that the previous case broke. In the first round
        // it merely repeats the fixture's own call.
        SetUp();
        c.breakIt();
        EXPECT_THROW(runTestStartup(), AppException);
        // Clears what the failed start had already set up, so that the next attempt meets the
        // failure on its own.
        shutdownServices();
        resetAddressesForTest();
        // The same failure through the application's entry function comes out as exit code 1 and
        // not as an exception.
        EXPECT_EQ(runApplication(app()), 1);
        // TearDown does not reset this variable, so it would reach tests outside this fixture.
        qunsetenv("BREVANE_ASSET_DIR");
    }
}

TEST(Addresses, HostBaseUriFromOptionOrEnvironment) {
    struct Case {
        const char *name;
        QStringList arguments;
        const char *environment;
        std::optional<QString> expected;
    };
    const std::vector<Case> cases = {
        {"nothing", {"app"}, nullptr, std::nullopt},
        {"option with value", {"app", "--base-uri", "http://h:1"}, nullptr, QStringLiteral("http://h:1")},
        {"option with equals", {"app", "--base-uri=http://h:2"}, "http://env", QStringLiteral("http://h:2")},
        {"environment", {"app"}, "http://env:3", QStringLiteral("http://env:3")},
        {"empty option falls through", {"app", "--base-uri="}, nullptr, std::nullopt},
        {"option without value", {"app", "--base-uri"}, nullptr, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A null pointer stands for a variable that is not set at all, which differs from one set
        // to an empty text.
        if (c.environment)
            qputenv("BREVANE_BASE_URI", c.environment);
        else
            qunsetenv("BREVANE_BASE_URI");
        EXPECT_EQ(hostBaseUri(c.arguments), c.expected);
    }
    qunsetenv("BREVANE_BASE_URI");
}

TEST(Addresses, TheHostAddressIsReducedToItsOriginLikeATypedOne) {
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.path()));
    QCoreApplication::setApplicationName(QStringLiteral("com.brevane.note"));
    const struct {
        const char *given, *base;
    } cases[] = {
        {"http://127.0.0.1:7760", "http://127.0.0.1:7760"},
        {"http://127.0.0.1:7760/", "http://127.0.0.1:7760"},
        {"HTTP://Notes.Example:7760//", "http://notes.example:7760"},
        {"http://user:pw@192.168.1.5:7760/notes?x=1#top", "http://192.168.1.5:7760"},
        {"https://Notes.Example", "https://notes.example"},
        {" http://[::1]:7760/ ", "http://[::1]:7760"},
        {"file:///tmp/notes", "file:///tmp/notes"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.given);
        const QString given = QString::fromUtf8(c.given);
        // The text is captured by value, as the channel stores the function and calls it later.
        setHostChannel([given] { return std::optional<QString>(given); });
        EXPECT_EQ(queryBaseAddress(), QString::fromUtf8(c.base));
    }
    // The channel is shared by the process; left in place it would give the last address to later
    // tests.
    setHostChannel({});
    resetAddressesForTest();
}

TEST(Addresses, NodeIdIsMadeOnceAndTheHostAddressWins) {
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.path()));
    QCoreApplication::setApplicationName(QStringLiteral("com.brevane.note"));
    resetAddressesForTest();
    setHostChannel([] { return std::optional<QString>(QStringLiteral("http://192.168.1.5:7760")); });
    initAddresses();
    EXPECT_TRUE(addressesReady());
    // Either "0" or one to six digits out of 0-9 and a-n without a leading zero: "1a" matches,
    // "01" and "1z" do not.
    EXPECT_TRUE(QRegularExpression("^(0|[1-9a-n][0-9a-n]{0,5})$").match(currentNodeId()).hasMatch()) << currentNodeId().toStdString();
    EXPECT_EQ(baseAddress(), "http://192.168.1.5:7760");
    // The local address is worked out as well, although the host's address is the one in use.
    const QString expectedLocal = QUrl::fromLocalFile(QDir(home.path()).filePath("com.brevane.note")).toString();
    EXPECT_EQ(localBaseAddress(), expectedLocal);
    EXPECT_TRUE(localBaseAddress().startsWith("file:///"));
    EXPECT_FALSE(localBaseAddress().startsWith("file:////"));
    EXPECT_EQ(localPathOfAddress(localBaseAddress()), QDir(home.path()).filePath("com.brevane.note"));

    // Later calls keep the node id; a failing channel falls back to the local address.
    const QString node = currentNodeId();
    setHostChannel([]() -> std::optional<QString> { throw std::runtime_error("no host"); });
    initAddresses();
    EXPECT_EQ(currentNodeId(), node);
    EXPECT_EQ(baseAddress(), localBaseAddress());
    // An address passed in wins over the channel, which would still throw at this point.
    initAddresses(QStringLiteral("http://x:1"));
    EXPECT_EQ(baseAddress(), "http://x:1");
    EXPECT_EQ(currentNodeId(), node);
    setHostChannel({});
    resetAddressesForTest();
}

} // namespace
} // namespace brevane
