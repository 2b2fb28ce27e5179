// The attachment panel and strip offscreen: rows, audio entries, the upload overlay, deletion and
// closing the panel during an upload.
#include "attachment_test_support.h"
#include "workspace_test_support.h"

#include "editor/audio_player.h"
#include "ui/kit/action_buttons.h"
#include "ui/kit/swipe.h"
#include "workspace/attachment_panel.h"
#include "workspace/attachment_strip.h"
#include "workspace/note_page.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>

using namespace brevane;
using namespace brevane::wstest;

namespace {

/// A player that does nothing, so that no media backend runs in these tests.
class SilentPlayer : public AudioPlayer {
public:
    // The overrides ignore their arguments, and the state stays Stopped with no duration or
    // position, so a view built on this player looks the same whatever was called on it before.
    void setSource(const QString &) override {}
    void resume() override {}
    void pause() override {}
    void seek(qint64) override {}
    AudioPlayerState state() const override { return AudioPlayerState::Stopped; }
    std::optional<qint64> duration() const override { return std::nullopt; }
    std::optional<qint64> position() const override { return std::nullopt; }
};

// The factory is set through a free function and so outlives any one test. An instance must be
// declared before the first panel is built; being declared first, it is also destroyed last, after
// the windows.
struct SilentPlayers {
    SilentPlayers() {
        setAudioPlayerFactory([] { return std::make_unique<SilentPlayer>(); });
    }
    ~SilentPlayers() { setAudioPlayerFactory({}); }
};

// Opens the panel, ends its entry at once and lets pending events run before returning. The result
// is nullptr when no popup came up or when the topmost one is of another class, so callers assert
// it before use.
AttachmentPanel *openPanel(QWidget *window, StateRig &r, const QString &noteId) {
    openAttachmentPanel(window, *r.state, noteId);
    PopupPanel *panel = topPanel(window);
    if (panel)
        panel->finishEntry();
    settle();
    return qobject_cast<AttachmentPanel *>(panel);
}

/// A note "n1" with the given attachment names, and its panel open over a shown window.
struct PanelRig {
    // The order of the members matters twice. The state and the attachment rig are declared before
    // the window and so outlive the widgets that refer to them, and the tests unpack this struct
    // by position with a structured binding.
    StateRig r;
    AttachmentRig rig;
    std::shared_ptr<Note> note;
    ShownWindow w{QSize(900, 700)};
    // Not owned here. It is nullptr when opening failed, and it dangles once the panel's route is
    // closed or deleted.
    AttachmentPanel *panel = nullptr;

    // The names go into the note before the panel opens, so its first build already has them. No
    // files are written for them here: the rows come from the note's list alone.
    explicit PanelRig(const QStringList &names = {}) {
        note = r.note("n1", "附件", kDefaultCategoryId);
        note->attachments = names;
        panel = openPanel(w.window.get(), r, "n1");
    }
};

/// The file dialog on screen, or nullptr.
QFileDialog *shownFileDialog() {
    // A dismissed dialog can stay among the top-level widgets for a while, hidden but not yet
    // deleted, so the visibility check is what tells an open dialog from an old one.
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *dialog = qobject_cast<QFileDialog *>(widget); dialog && dialog->isVisible())
            return dialog;
    return nullptr;
}

} // namespace

TEST(AttachmentStrip, AddsThroughTheRealFileDialog) {
    StateRig r;
    AttachmentRig rig;
    // With an empty picker function the upload goes through a QFileDialog, which every wait for a
    // dialog below depends on.
    setFilePicker({});
    auto note = r.note("n1", "附件", kDefaultCategoryId);
    const QString source = rig.dir.filePath(QStringLiteral("red.png"));
    {
        // The inner scope destroys the QFile, which flushes and closes it, before the dialog is
        // pointed at the file.
        QFile file(source);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("PNG bytes");
    }
    ShownWindow w(QSize(1080, 800));
    auto *page = w.place(new NotePage(QVariantMap{{QStringLiteral("id"), QStringLiteral("n1")}}, r.state.get()));
    // The note appears on the page asynchronously, so the strip is looked up only after this wait.
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->shows() == NotePage::Shows::Note; }, 2000));
    auto *strip = page->findChild<AttachmentStrip *>();
    ASSERT_NE(strip, nullptr);
    ASSERT_TRUE(strip->chips().isEmpty());

    // Every entry point opens the same dialog; cancelling changes nothing.
    auto *fileButton = page->findChild<QAbstractButton *>(QStringLiteral("toolbar_file_action"));
    ASSERT_NE(fileButton, nullptr);
    struct Entry {
        const char *what;
        std::function<void()> open;
        const char *title;
    };
    const Entry entries[] = {
        {"strip link", [&] { tapWidget(strip->addLink()); }, "上传附件"},
        {"menu upload", [&] { page->attachmentMenu()->items().at(0).onTap(); }, "上传附件"},
        {"panel upload",
         [&] {
             page->attachmentMenu()->items().at(1).onTap();
             // A failed ASSERT inside this lambda returns from the lambda only. The loop below
             // then still runs, and its own wait for the file dialog ends the test.
             ASSERT_TRUE(QTest::qWaitFor([&] { return qobject_cast<AttachmentPanel *>(topPanel(w.window.get())); }));
             auto *panel = qobject_cast<AttachmentPanel *>(topPanel(w.window.get()));
             panel->finishEntry();
             tapWidget(panel->uploadButton());
         },
         "上传附件"},
        {"toolbar file button", [&] { fileButton->click(); }, "插入文件"},
    };
    for (const Entry &entry : entries) {
        SCOPED_TRACE(entry.what);
        entry.open();
        ASSERT_TRUE(QTest::qWaitFor([] { return shownFileDialog() != nullptr; }, 3000));
        EXPECT_EQ(shownFileDialog()->windowTitle(), QString::fromUtf8(entry.title));
        shownFileDialog()->reject();
        // The next pass looks for any visible file dialog, so this one has to be gone first or it
        // would be taken for the next one.
        ASSERT_TRUE(QTest::qWaitFor([] { return shownFileDialog() == nullptr; }));
        settle();
        // The "panel upload" entry leaves the attachment panel open. Closing every route brings
        // each pass back to the bare page.
        closeAllDialogRoutes(w.window.get());
        settle();
    }
    EXPECT_TRUE(r.state->findNote("n1")->attachments.isEmpty());
    // Existence is checked rather than emptiness: the note's folder may be created only when a
    // file is really stored.
    EXPECT_FALSE(QDir(rig.noteFolder("n1")).exists());

    // The strip's link, the path entered and Enter: the file is in the note's folder, the chip shows
    // and the note is saved with it.
    tapWidget(strip->addLink());
    ASSERT_TRUE(QTest::qWaitFor([] { return shownFileDialog() != nullptr; }, 3000));
    // "fileNameEdit" is the object name of the line edit inside Qt's own widget dialog. A native
    // platform dialog has no such child, and the assertion below would stop the test.
    auto *nameField = shownFileDialog()->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(nameField, nullptr);
    nameField->setText(source);
    QTest::keyClick(nameField, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return strip->chips().size() == 1; }, 5000));
    EXPECT_EQ(strip->chips().at(0)->name(), QStringLiteral("red.png"));
    EXPECT_EQ(rig.files("n1"), (QMap<QString, QByteArray>{{"red.png", "PNG bytes"}}));
    EXPECT_EQ(r.state->findNote("n1")->attachments, QStringList{"red.png"});
    // The save follows the change of the list with a delay, so it is waited for. The stored record
    // is read only after that.
    EXPECT_TRUE(QTest::qWaitFor([&] { return r.store->count("note/put") >= 1; }, 2000));
    EXPECT_EQ(r.store->records["note"]["n1"].value("attachments").toArray().size(), 1);
}

TEST(AttachmentPanel, RowsAudioEntriesAndTheEmptyState) {
    SilentPlayers players;
    // The first name has an upper-case extension and must still get a player. The last contains
    // ".mp3" but ends in ".txt", so only the final extension may decide.
    PanelRig p({"song.MP3", "doc.pdf", "song.mp3.txt"});
    auto &[r, rig, note, w, panel] = p;
    ASSERT_NE(panel, nullptr);
    EXPECT_FALSE(panel->showsEmptyState());
    ASSERT_EQ(panel->rows().size(), 3);
    EXPECT_NE(panel->rows().at(0)->findChild<AudioPlayerView *>(), nullptr);
    for (int i : {1, 2}) {
        EXPECT_EQ(panel->rows().at(i)->findChild<AudioPlayerView *>(), nullptr);
        auto *name = panel->rows().at(i)->findChild<QLabel *>(QStringLiteral("attachmentName"));
        ASSERT_NE(name, nullptr);
        EXPECT_EQ(name->text(), note->attachments.at(i));
    }
    EXPECT_DOUBLE_EQ(panel->rows().at(0)->extentRatio(), 0.2);
    EXPECT_TRUE(panel->uploadButton()->isVisible());

    auto empty = r.note("n2", "空", kDefaultCategoryId);
    // The first panel has to go before the second opens, because openPanel takes whatever popup is
    // topmost. The name "panel" still refers to the first one, so only emptyPanel is used from
    // here on.
    closeAllDialogRoutes(w.window.get());
    settle();
    AttachmentPanel *emptyPanel = openPanel(w.window.get(), r, "n2");
    ASSERT_NE(emptyPanel, nullptr);
    EXPECT_TRUE(emptyPanel->showsEmptyState());
    EXPECT_TRUE(emptyPanel->rows().isEmpty());
    EXPECT_TRUE(emptyPanel->uploadButton()->isVisible());
    Q_UNUSED(empty);
}

TEST(AttachmentPanel, UploadOverlayFollowsTheProgress) {
    PanelRig p;
    AttachmentPanel *panel = p.panel;
    ASSERT_NE(panel, nullptr);
    EXPECT_FALSE(panel->uploadOverlay()->isVisible());
    struct Case {
        int done;
        bool overlay;
        const char *text; // nullptr: no text under the spinner
    };
    // The cases run in order on one panel. 0 shows the spinner without text, 37 and 99 add the
    // percentage, and 100 has to hide an overlay that the earlier cases left visible.
    const Case cases[] = {{0, true, nullptr}, {37, true, "正在上传中37%"}, {99, true, "正在上传中99%"}, {100, false, nullptr}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.done);
        panel->onUploadProgress(c.done, 100);
        // isVisible() is false for a widget whose window is hidden, so these checks need the shown
        // window that the rig provides.
        EXPECT_EQ(panel->uploadOverlay()->isVisible(), c.overlay);
        EXPECT_EQ(panel->uploadText()->isVisible(), c.text != nullptr);
        if (c.text) {
            EXPECT_EQ(panel->uploadText()->text(), QString::fromUtf8(c.text));
        }
        // The overlay covers the upload button.
        if (c.overlay) {
            EXPECT_TRUE(panel->uploadOverlay()->geometry().contains(panel->uploadButton()->geometry()));
        }
    }
}

TEST(AttachmentPanel, UploadThenDeleteSavesTheNote) {
    PanelRig p;
    auto &[r, rig, note, w, panel] = p;
    ASSERT_NE(panel, nullptr);

    // The file is queued before the tap, since the tap makes the panel ask the picker for it.
    rig.pick(QStringLiteral("doc.pdf"), "PDF");
    tapWidget(panel->uploadButton());
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel->rows().size() == 1; }, 3000));
    EXPECT_FALSE(panel->uploadPercent());
    EXPECT_FALSE(panel->uploadOverlay()->isVisible());
    EXPECT_EQ(r.state->findNote("n1")->attachments, QStringList{"doc.pdf"});
    // Exactly one save is expected for the upload. The count is cumulative, so the deletion below
    // brings it to 2.
    EXPECT_TRUE(QTest::qWaitFor([&] { return r.store->count("note/put") == 1; }, 2000));
    EXPECT_EQ(rig.files("n1"), (QMap<QString, QByteArray>{{"doc.pdf", "PDF"}}));

    // Deleting asks; the last attachment leaves the empty state and an empty list in the note.
    auto run = startTask(panel->confirmDeleteAttachment(QStringLiteral("doc.pdf")));
    // The deletion task is suspended on its question at this point. It can go on only after the
    // answer, so waiting for it first would not end.
    ASSERT_TRUE(answerDialog(w.window.get(), true));
    ASSERT_TRUE(run->wait());
    EXPECT_FALSE(run->error);
    EXPECT_TRUE(panel->showsEmptyState());
    EXPECT_TRUE(r.state->findNote("n1")->attachments.isEmpty());
    EXPECT_TRUE(rig.files("n1").isEmpty());
    EXPECT_TRUE(QTest::qWaitFor([&] { return r.store->count("note/put") == 2; }, 2000));
    EXPECT_TRUE(r.store->records["note"]["n1"].value("attachments").toArray().isEmpty());
}

TEST(AttachmentPanel, ClosingDuringAnUploadKeepsTheSavedName) {
    PanelRig p;
    auto &[r, rig, note, w, panel] = p;
    ASSERT_NE(panel, nullptr);
    // Three chunks make the upload outlast the click: when the panel is deleted, most of the file
    // is still to be stored.
    rig.pick(QStringLiteral("big.bin"), QByteArray(3 * kStreamChunkBytes, 'b'));
    // The QPointer turns null when the panel is destroyed, which shows that deleting the route
    // takes the panel with it immediately. The raw pointer must not be used after that.
    QPointer<AttachmentPanel> guard(panel);
    // The tap starts the upload; the panel goes at once, while the first chunk is on its worker.
    QTest::mouseClick(panel->uploadButton(), Qt::LeftButton);
    // No event loop has run since the click, so the overlay has to appear within the click handler
    // itself, before any chunk is finished.
    ASSERT_TRUE(panel->uploadOverlay()->isVisible());
    delete AppDialogRoute::of(panel);
    EXPECT_TRUE(guard.isNull());
    // With the panel gone, the name can reach the note only through code that does not depend on
    // the widget, so the test watches the state instead.
    ASSERT_TRUE(QTest::qWaitFor([&] { return r.state->findNote("n1")->attachments == QStringList{"big.bin"}; }, 5000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return r.store->count("note/put") == 1; }, 2000));
    EXPECT_EQ(rig.files("n1").value("big.bin").size(), 3 * kStreamChunkBytes);
}

TEST(AttachmentStrip, ChipsFollowTheNoteAndWrap) {
    StateRig r;
    AttachmentRig rig;
    auto note = r.note("n1", "附件", kDefaultCategoryId);
    note->attachments = {"a.png", "报告.pdf"};
    ShownWindow w(QSize(900, 700));
    auto *strip = w.place(new AttachmentStrip(*r.state, "n1"));
    ASSERT_EQ(strip->chips().size(), 2);
    EXPECT_EQ(strip->chips().at(1)->name(), QStringLiteral("报告.pdf"));
    EXPECT_EQ(strip->addLink()->text(), QStringLiteral("点击添加附件..."));
    AttachmentChip *first = strip->chips().at(0);

    // An edit of the note that leaves the list alone keeps the chips.
    note->content = QStringLiteral("正文");
    r.state->saveNote(note);
    settle();
    // The pointer is compared and not the name: chips rebuilt with equal names would pass a
    // comparison of names.
    EXPECT_EQ(strip->chips().at(0), first);

    // Many names wrap onto more lines within the width.
    QStringList many;
    for (int i = 0; i < 12; ++i)
        many.append(QStringLiteral("附件名称很长的文件_%1.pdf").arg(i));
    r.state->setNoteAttachments(note, many);
    settle();
    ASSERT_EQ(strip->chips().size(), 12);
    const int oneLine = strip->chips().at(0)->height();
    // The height of one chip stands for one line, so twelve long names at a width of 480 have to
    // take more than three lines.
    EXPECT_GT(strip->heightForWidth(480), 3 * oneLine);
    // The right edge of each chip is mapped into the strip's coordinates, so a chip that overflows
    // its line is found wherever it is nested.
    for (AttachmentChip *chip : strip->chips())
        EXPECT_LE(chip->mapTo(strip, QPoint(chip->width(), 0)).x(), strip->width());

    // The link adds a file.
    rig.pick(QStringLiteral("new.txt"), "n");
    tapWidget(strip->addLink());
    ASSERT_TRUE(QTest::qWaitFor([&] { return strip->chips().size() == 13; }, 3000));
    EXPECT_EQ(strip->chips().constLast()->name(), QStringLiteral("new.txt"));
}

TEST(AttachmentStrip, ChipsAreAsWideAsTheirNames) {
    StateRig r;
    AttachmentRig rig;
    auto note = r.note("n1", "附件", kDefaultCategoryId);
    // Short names of many widths, so that some measure a fraction of a pixel over a whole number.
    QStringList names{"notes.txt", "red.png", "tone.wav", "报告.pdf", "a.md", "W.zip", "季度报告（终稿）.docx"};
    // The suffix is 1 to 5 copies of w, x or y. For i = 7 that is 7 % 5 + 1 = 3 copies of the
    // letter one after w, giving "file_7xxx.txt".
    for (int i = 0; i < 20; ++i)
        names.append(QStringLiteral("file_%1%2.txt").arg(i).arg(QString(i % 5 + 1, QChar(u'w' + i % 3))));
    const QString longName = QString(120, QChar(u'长')) + QStringLiteral(".pdf");
    note->attachments = names + QStringList{longName};
    ShownWindow w(QSize(1080, 800));
    auto *strip = w.place(new AttachmentStrip(*r.state, "n1"));
    settle();
    ASSERT_EQ(strip->chips().size(), names.size() + 1);
    for (AttachmentChip *chip : strip->chips()) {
        SCOPED_TRACE(chip->name().toStdString());
        if (chip->name() == longName) {
            // A name too long for a chip stops at the cap of px(400) and is cut with an ellipsis.
            EXPECT_EQ(chip->width(), px(400));
            EXPECT_TRUE(chip->shownText().endsWith(QChar(0x2026)));
        } else {
            // A text width of, say, 61.3 pixels rounded down to 61 would elide a name that ought
            // to fit, so the shown text must equal the full name.
            EXPECT_EQ(chip->shownText(), chip->name());
            EXPECT_LT(chip->width(), px(400));
        }
    }
}

TEST(AttachmentPanel, PicturesAtBothWidths) {
    // One attachment is an mp3, so opening the panel builds an audio view. The silent factory has
    // to be in place by then.
    SilentPlayers players;
    StateRig r;
    AttachmentRig rig;
    auto note = r.note("n1", "会议记录", kDefaultCategoryId, "2024-03-05T09:00:00", false, "# 会议\n附件见下方");
    note->attachments = {"会议录音.mp3", "季度报告（终稿）.pdf", "截图.png", "一个名字非常非常长的附件文件用来看省略号的效果.docx"};
    for (const int width : {1080, 480}) {
        SCOPED_TRACE(width);
        ShownWindow w(QSize(width, 800));
        auto *page = w.place(new NotePage(QVariantMap{{QStringLiteral("id"), QStringLiteral("n1")}}, r.state.get()));
        ASSERT_TRUE(QTest::qWaitFor([&] { return page->shows() == NotePage::Shows::Note; }, 2000));
        auto *strip = page->findChild<AttachmentStrip *>();
        ASSERT_NE(strip, nullptr);
        settle();
        for (AttachmentChip *chip : strip->chips())
            EXPECT_LE(chip->mapTo(w.window.get(), QPoint(chip->width(), 0)).x(), width);
        // This picture is of the page alone, so it is taken before the panel opens over it.
        keepGrab(w.window->grab().toImage(), QStringLiteral("attachment_strip_%1.png").arg(width));
        AttachmentPanel *panel = openPanel(w.window.get(), r, "n1");
        ASSERT_NE(panel, nullptr);
        settle();
        EXPECT_LE(panel->card()->mapTo(w.window.get(), QPoint(panel->card()->width(), 0)).x(), width);
        // The audio row and the row with the very long name must be as high as the others: neither
        // a player nor a long text may stretch a row.
        for (SwipeRow *row : panel->rows())
            EXPECT_EQ(row->height(), px(40));
        keepGrab(w.window->grab().toImage(), QStringLiteral("attachment_panel_%1.png").arg(width));
    }
}
