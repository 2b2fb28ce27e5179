// The application's file picker through the real QFileDialog, offscreen: picking by entering a path
// and by the open button, cancelling, the window going away, the title, the start folder and the
// dialog in Chinese once Qt's own translations are loaded.

#include "kit_test_support.h"

#include "ui/kit/file_picker.h"
#include "ui/kit/toolkit_translations.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QTemporaryDir>

#include <cstring>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace brevane::kittest {
namespace {

/// The file dialog on screen, or nullptr.
QFileDialog *shownFileDialog() {
    // A dialog with a parent still counts as a top-level widget. The visibility check passes over
    // dialogs that are closed but not yet deleted, and the first match is enough because the tests
    // open one at a time.
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *dialog = qobject_cast<QFileDialog *>(widget); dialog && dialog->isVisible())
            return dialog;
    return nullptr;
}

/// The outcome of a pick started with startPick().
struct PickRun {
    // Kept apart from entry, because an empty entry is also a valid ending: it means cancelled or
    // unreadable once done is set, and says nothing before that.
    bool done = false;
    std::optional<FileEntry> entry;
};

// Options and result are taken by value, so they live in the coroutine's frame and remain valid
// after startPick() has returned.
QCoro::Task<> runPick(QWidget *context, FilePickOptions options, std::shared_ptr<PickRun> out) {
    out->entry = co_await pickFile(context, std::move(options));
    // Set last, so a test that sees done can rely on entry being final.
    out->done = true;
}

std::shared_ptr<PickRun> startPick(QWidget *context, FilePickOptions options) {
    auto run = std::make_shared<PickRun>();
    // The coroutine runs at once up to its first wait. Dropping the task object afterwards does
    // not stop it: QCoro lets it run on, and the result arrives through the shared PickRun.
    auto task = runPick(context, std::move(options), run);
    Q_UNUSED(task);
    return run;
}

/// Sets HOME and the XDG folders to a fresh folder for one test.
class HomeFolder {
public:
    // The old values are saved in the initializer list, before the body overwrites them.
    HomeFolder() : m_home(qgetenv("HOME")), m_config(qgetenv("XDG_CONFIG_HOME")) {
        qputenv("HOME", dir.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", (dir.path() + QStringLiteral("/.config")).toUtf8());
    }
    ~HomeFolder() {
        qputenv("HOME", m_home);
        // An empty saved value is treated as not set, so the variable is removed again instead of
        // being left behind empty. The temporary folder is deleted after this body, when the
        // environment no longer points to it.
        m_config.isEmpty() ? qunsetenv("XDG_CONFIG_HOME") : qputenv("XDG_CONFIG_HOME", m_config);
    }
    QTemporaryDir dir;

private:
    QByteArray m_home;
    QByteArray m_config;
};

// Gives the path back so that a test can create and name the file in one statement. The file is
// flushed and closed when the local QFile goes, so the content is on disk for the picker.
QString writeFile(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    // EXPECT rather than ASSERT, because a fatal assertion returns without a value and cannot be
    // used in a function that returns one.
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
}

class FilePicking : public WindowFixture {
protected:
    void TearDown() override {
        // A test that stops at a failed assertion can leave its dialog open, and the next test
        // would then find that one in shownFileDialog().
        if (QFileDialog *dialog = shownFileDialog())
            dialog->reject();
        // Translations apply to the whole application, so the language is put back for the tests
        // that follow.
        loadToolkitTranslations(QStringLiteral("en"));
        WindowFixture::TearDown();
    }
};

TEST_F(FilePicking, PicksCancelsAndOutlivesItsWindow) {
    HomeFolder home;
    const QString source = writeFile(home.dir.filePath(QStringLiteral("notes.txt")), "hello picker");

    // The path entered and Enter pressed: the whole content as bytes.
    auto typed = startPick(window.get(), {QStringLiteral("选择文件"), true, false});
    // Polled, because the dialog need not be visible yet when startPick() returns.
    ASSERT_TRUE(QTest::qWaitFor([] { return shownFileDialog() != nullptr; }));
    QFileDialog *dialog = shownFileDialog();
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("选择文件"));
    EXPECT_EQ(dialog->parentWidget(), window.get());
    EXPECT_TRUE(dialog->isModal());
    // This is the object name Qt's own widget dialog gives its field, as are buttonBox and the
    // label names used further down. A native platform dialog would have no such children.
    auto *nameField = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(nameField, nullptr);
    nameField->setFocus();
    // Pasted rather than typed: offscreen, the completer's popup would take the keys.
    nameField->setText(source);
    QTest::keyClick(nameField, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return typed->done; }));
    ASSERT_TRUE(typed->entry);
    EXPECT_EQ(typed->entry->name, QStringLiteral("notes.txt"));
    EXPECT_EQ(typed->entry->bytes, QByteArray("hello picker"));
    // The text "hello picker" has 5 + 1 + 6 = 12 bytes.
    EXPECT_EQ(typed->entry->size, 12);
    EXPECT_FALSE(typed->entry->stream);
    // The pick can be done before the dialog has vanished. Without this wait the next step could
    // take the old dialog for its own.
    EXPECT_TRUE(QTest::qWaitFor([] { return shownFileDialog() == nullptr; }));

    // Selected and opened with the button: a read stream and no bytes.
    auto clicked = startPick(window.get(), {QStringLiteral("上传附件"), false, true});
    ASSERT_TRUE(QTest::qWaitFor([] { return shownFileDialog() != nullptr; }));
    shownFileDialog()->selectFile(source);
    auto *buttons = shownFileDialog()->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
    ASSERT_NE(buttons, nullptr);
    QPushButton *open = buttons->button(QDialogButtonBox::Open);
    ASSERT_NE(open, nullptr);
    QTest::mouseClick(open, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return clicked->done; }));
    ASSERT_TRUE(clicked->entry);
    EXPECT_TRUE(clicked->entry->bytes.isEmpty());
    // Asserted before it is read from, as the stream is present just when it was asked for.
    ASSERT_TRUE(clicked->entry->stream);
    EXPECT_EQ(clicked->entry->stream->readAll(), QByteArray("hello picker"));
    EXPECT_EQ(clicked->entry->size, 12);
    // Comparing QFileInfo objects asks whether both name the same file, so a different spelling of
    // the path does not matter.
    EXPECT_EQ(QFileInfo(clicked->entry->path), QFileInfo(source));

    // Neither: only name, path and size (the import reads the file from its path).
    auto pathOnly = startPick(window.get(), {QStringLiteral("数据导入"), false, false});
    ASSERT_TRUE(QTest::qWaitFor([] { return shownFileDialog() != nullptr; }));
    shownFileDialog()->selectFile(source);
    // accept() is protected in QFileDialog but public in QDialog, hence the cast. The function is
    // virtual, so QFileDialog's own version still runs.
    static_cast<QDialog *>(shownFileDialog())->accept();
    ASSERT_TRUE(QTest::qWaitFor([&] { return pathOnly->done; }));
    ASSERT_TRUE(pathOnly->entry);
    EXPECT_TRUE(pathOnly->entry->bytes.isEmpty());
    EXPECT_FALSE(pathOnly->entry->stream);
    EXPECT_EQ(pathOnly->entry->size, 12);

    // Escape cancels; so does the cancel button.
    for (bool escape : {true, false}) {
        SCOPED_TRACE(escape);
        auto cancelled = startPick(window.get(), {QStringLiteral("选择文件"), true, false});
        ASSERT_TRUE(QTest::qWaitFor([] { return shownFileDialog() != nullptr; }));
        // A file is selected before cancelling, so that an empty result shows the selection was
        // dropped and not that there was none.
        shownFileDialog()->selectFile(source);
        if (escape) {
            QTest::keyClick(shownFileDialog(), Qt::Key_Escape);
        } else {
            auto *box = shownFileDialog()->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
            QTest::mouseClick(box->button(QDialogButtonBox::Cancel), Qt::LeftButton);
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return cancelled->done; }));
        EXPECT_FALSE(cancelled->entry);
    }

    // The window closing under an open dialog ends the pick with nothing.
    auto orphaned = startPick(window.get(), {QStringLiteral("选择文件"), true, false});
    ASSERT_TRUE(QTest::qWaitFor([] { return shownFileDialog() != nullptr; }));
    // The dialog is a child of the window and is destroyed with it, so no accept or reject ever
    // comes. The pick must still end.
    window.reset();
    ASSERT_TRUE(QTest::qWaitFor([&] { return orphaned->done; }));
    EXPECT_FALSE(orphaned->entry);
}

TEST_F(FilePicking, AFileThatCannotBeReadIsNoPick) {
    // A socket is listed and accepted by the dialog, but no one can open it, not even root.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("locked.txt"));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray native = QFile::encodeName(path);
    // Strictly less, so at least one zero byte from the initialised address remains behind the
    // copied path and ends it.
    ASSERT_LT(std::size_t(native.size()), sizeof(address.sun_path));
    std::memcpy(address.sun_path, native.constData(), std::size_t(native.size()));
    // Binding is what creates the entry in the folder, so the picker has something to select at
    // that path.
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof(address)), 0);
    // The three modes in turn: a stream, the bytes, and neither. Even the last one must refuse the
    // file, although it asks for no content.
    for (const FilePickOptions &options : {FilePickOptions{QStringLiteral("上传附件"), false, true},
                                           FilePickOptions{QStringLiteral("数据导入"), true, false},
                                           FilePickOptions{QStringLiteral("数据导入"), false, false}}) {
        // Adding a bool to_string gives 0 or 1, so the traces read 01, 10 and 00, with loadBytes
        // first.
        SCOPED_TRACE(std::to_string(options.loadBytes) + std::to_string(options.openStream));
        // A window of its own per pick, so each toast is told apart.
        QWidget owner;
        owner.resize(600, 400);
        owner.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner));
        auto run = startPick(&owner, options);
        ASSERT_TRUE(QTest::qWaitFor([] { return shownFileDialog() != nullptr; }));
        shownFileDialog()->selectFile(path);
        static_cast<QDialog *>(shownFileDialog())->accept();
        ASSERT_TRUE(QTest::qWaitFor([&] { return run->done; }));
        EXPECT_FALSE(run->entry);
        // The toast is waited for separately, since it may appear after the pick has already ended
        // with nothing.
        EXPECT_TRUE(QTest::qWaitFor([&] {
            for (ToastLayer *layer : toastLayers(&owner))
                if (layer->texts().contains(QStringLiteral("无法读取所选文件")))
                    return true;
            return false;
        }));
    }
    ::close(fd);
}

TEST_F(FilePicking, StartsInDownloadsElseHome) {
    HomeFolder home;
    // Canonical paths on both sides, because the temporary folder may itself be reached through a
    // symbolic link.
    const QString homePath = QDir(home.dir.path()).canonicalPath();
    // Has to come before the folder is created. The next check then shows that the start folder is
    // worked out anew on each call.
    EXPECT_EQ(QDir(filePickerStartFolder()).canonicalPath(), homePath) << "no Downloads folder: home";
    QDir(home.dir.path()).mkdir(QStringLiteral("Downloads"));
    EXPECT_EQ(QDir(filePickerStartFolder()).canonicalPath(), homePath + QStringLiteral("/Downloads"));

    // Never the working directory.
    auto run = startPick(window.get(), {QStringLiteral("选择文件"), true, false});
    ASSERT_TRUE(QTest::qWaitFor([] { return shownFileDialog() != nullptr; }));
    EXPECT_EQ(QDir(shownFileDialog()->directory()).canonicalPath(), homePath + QStringLiteral("/Downloads"));
    shownFileDialog()->reject();
    ASSERT_TRUE(QTest::qWaitFor([&] { return run->done; }));
}

TEST_F(FilePicking, SpeaksChineseWithQtTranslations) {
    // Fatal, because without the translations the label checks below could not say anything about
    // the application.
    ASSERT_TRUE(loadToolkitTranslations(QStringLiteral("zh_CN")))
        << "Qt's translations (qt6-translations-l10n) are missing from " << toolkitTranslationsFolder().toStdString();
    EXPECT_EQ(QLocale().name(), QStringLiteral("zh_CN"));
    // A folder without translations must be reported as false. The labels are read after this, so
    // the failed call must also leave the Chinese texts in force.
    EXPECT_FALSE(loadToolkitTranslations(QStringLiteral("zh_CN"), QDir::tempPath() + QStringLiteral("/no-such-folder")));
    // With false the given system locale is ignored in favour of zh_CN; with true it is passed
    // through.
    EXPECT_EQ(interfaceLocaleName(false, QStringLiteral("en_US")), QStringLiteral("zh_CN"));
    EXPECT_EQ(interfaceLocaleName(true, QStringLiteral("en_US")), QStringLiteral("en_US"));

    auto run = startPick(window.get(), {QStringLiteral("选择文件"), true, false});
    ASSERT_TRUE(QTest::qWaitFor([] { return shownFileDialog() != nullptr; }));
    QFileDialog *dialog = shownFileDialog();
    auto *buttons = dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
    ASSERT_NE(buttons, nullptr);
    // The texts are read from the live dialog, which was opened after the translations were
    // loaded.
    QStringList texts{buttons->button(QDialogButtonBox::Open)->text(), buttons->button(QDialogButtonBox::Cancel)->text()};
    for (const char *name : {"lookInLabel", "fileNameLabel", "fileTypeLabel"})
        texts.append(dialog->findChild<QLabel *>(QString::fromLatin1(name))->text());
    for (const QString &text : texts) {
        SCOPED_TRACE(text.toStdString());
        bool chinese = false;
        // One character from U+4E00 to U+9FFF is enough, since a label may also hold Latin letters
        // and punctuation, such as a shortcut key.
        for (QChar c : text)
            chinese = chinese || (c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF);
        EXPECT_TRUE(chinese);
    }
    // Ends the pick, so that neither the dialog nor the waiting coroutine is left over when the
    // test returns.
    dialog->reject();
    ASSERT_TRUE(QTest::qWaitFor([&] { return run->done; }));
}

} // namespace
} // namespace brevane::kittest
