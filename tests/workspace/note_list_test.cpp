// The note list: rows, taps, swipe actions, batch selection and the batch bar.
#include "workspace_test_support.h"

#include "data/translations.h"
#include "ui/kit/dialogs.h"
#include "ui/kit/swipe.h"
#include "workspace/category_picker.h"
#include "workspace/note_batch_bar.h"
#include "workspace/note_list.h"
#include "workspace/workspace_query.h"

#include <QAbstractButton>
#include <QScrollBar>

using namespace brevane;
using namespace brevane::wstest;

namespace {

// Adds two top-level categories and a window to the state, and records the ids of opened notes
// instead of opening them. The window is a member of the derived struct, so it is destroyed before
// the StateRig base; widgets that hold a reference to the state go first.
struct ListRig : StateRig {
    QStringList opened;
    ShownWindow window;
    // Null until show() runs, so item() and actions() may be called only after it. The batch bar
    // tests place their own widget and leave this unset.
    NoteList *list = nullptr;

    ListRig() {
        // The callback captures this rig and is kept outside it, so the destructor has to remove
        // it. Left in place, a later tap would append to a destroyed list.
        setNoteOpener([this](const QString &id) { opened.append(id); });
        category("w1", "工作", std::nullopt, 1, 0xFFF44336);
        category("life", "生活", std::nullopt, 2);
        WorkspaceSeams seams;
        addCategorySeams(seams);
        setWorkspaceSeams(seams);
    }
    ~ListRig() {
        setNoteOpener({});
        setWorkspaceSeams({});
    }

    NoteList *show() {
        list = window.place(new NoteList(*state));
        // Rows are looked up straight after show(), so the list gets time to lay itself out first.
        settle();
        return list;
    }
    NoteListItem *item(const QString &id) const { return NoteList::itemOf(list->rowOf(id)); }
    /// The swipe action buttons of a row: move, delete, pin.
    QList<QAbstractButton *> actions(const QString &id) const {
        // Tests pick the buttons by index, which ties them to the order in which the row holds its
        // children. A new button in the row, or a different order, shifts 0, 1 and 2. The note
        // must have a built row, or the pointer is null.
        SwipeRow *row = list->rowOf(id);
        row->open(false);
        return row->findChildren<QAbstractButton *>();
    }
    CategoryPickerDialog *choiceDialog() const {
        // Gives null if no picker appears within two seconds, so callers check the result before
        // using it.
        if (!QTest::qWaitFor([&] { return qobject_cast<CategoryPickerDialog *>(topPanel(window.window.get())); }, 2000))
            return nullptr;
        return qobject_cast<CategoryPickerDialog *>(topPanel(window.window.get()));
    }
};

} // namespace

TEST(NoteList, RowsShowDateCategorySummaryAndTint) {
    ListRig r;
    r.note("n1", "周报", "w1", "2024-03-05T09:00:00", false, "  第一行\n第二行");
    r.note("n2", "空白", "life", "2024-12-25T09:00:00", true, " \n \r\n ");
    r.note("n3", "孤儿", "gone", "2023-01-02T09:00:00");
    r.show();
    ASSERT_EQ(r.list->visibleRows().size(), 3);
    // Expected row contents. "n1" takes the colour given to "w1", while "life" was created without
    // a colour and "n2" therefore shows the default tint. The content of "n2" is nothing but white
    // space, which leaves no summary.
    struct Case {
        const char *id;
        const char *meta;
        const char *summary;
        QRgb tint;
        bool pin;
    } cases[] = {
        {"n1", "2024/3/5·工作", "第一行", 0xFFF44336, false},
        {"n2", "2024/12/25·生活", "", QRgb(kDefaultCategoryColor), true},
        // A category that no longer exists: the date alone, the default tint.
        {"n3", "2023/1/2", "", QRgb(kDefaultCategoryColor), false},
    };
    for (const auto &c : cases) {
        NoteListItem *item = r.item(c.id);
        ASSERT_NE(item, nullptr) << c.id;
        EXPECT_EQ(item->metaText(), QString::fromUtf8(c.meta));
        EXPECT_EQ(item->summaryText(), QString::fromUtf8(c.summary));
        // rgb() leaves the opacity out, so the hue is compared here and the 0.3 opacity on the
        // next line. That one needs a tolerance because QColor stores its components as rounded
        // integers.
        EXPECT_EQ(item->background().rgb(), QColor::fromRgba(c.tint).rgb());
        EXPECT_NEAR(item->background().alphaF(), 0.3, 0.01);
        EXPECT_EQ(item->showsPin(), c.pin);
        // Row height depends on whether there is a summary line, so "n1" is measured against one
        // height and the two notes without a summary against the other.
        EXPECT_EQ(item->height(), NoteListItem::heightFor(!item->summaryText().isEmpty()));
    }
    // The pinned note comes first.
    EXPECT_EQ(r.list->visibleRows().first(), r.list->rowOf("n2"));
    // Batch mode hides the pin glyph and turns swiping off.
    r.state->setSelectionMode(true);
    settle();
    EXPECT_FALSE(r.item("n2")->showsPin());
    EXPECT_FALSE(r.list->rowOf("n2")->swipeEnabled());
    EXPECT_TRUE(r.item("n2")->selectionMode());
}

TEST(NoteList, EmptyStateForEmptyCategoryOrNoMatch) {
    ListRig r;
    r.note("n1", "周报", "w1");
    r.show();
    EXPECT_FALSE(r.list->showsEmptyState());
    r.state->setSelectedCategory("life");
    settle();
    EXPECT_TRUE(r.list->showsEmptyState());
    EXPECT_TRUE(r.list->visibleRows().isEmpty());
    // The shipped picture, not the grey sheet drawn without it: its pencil is the one blue thing.
    ASSERT_FALSE(QImage(assetDir() + QStringLiteral("/images/empty_state.png")).isNull());
    const QImage shown = r.list->grab().toImage();
    int blue = 0;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x) {
            const QColor c = shown.pixelColor(x, y);
            // A grey pixel has equal channels and adds nothing, whereas one with red 40 and blue
            // 200 counts, as 200 is more than 120. The loop thus measures the coloured drawing and
            // not the area of the picture.
            blue += c.blue() > c.red() + 80 ? 1 : 0;
        }
    EXPECT_GT(blue, 100);
    // Back to all notes, so that the next empty state can come only from the keyword and not from
    // the empty category.
    r.state->setSelectedCategory(kAllNotesCategoryId);
    r.state->setSearchKeyword("没有");
    settle();
    EXPECT_TRUE(r.list->showsEmptyState());
    r.state->setSearchKeyword("周");
    settle();
    EXPECT_FALSE(r.list->showsEmptyState());
}

TEST(NoteList, TapOpensOrTogglesSelection) {
    ListRig r;
    r.note("n1", "周报", "w1");
    r.note("n2", "月报", "w1");
    r.show();
    tapWidget(r.item("n1"));
    EXPECT_EQ(r.opened, QStringList{"n1"});

    r.state->setSelectionMode(true);
    settle();
    tapWidget(r.item("n2"));
    EXPECT_EQ(r.state->selectedNoteIds(), QStringList{"n2"});
    EXPECT_TRUE(r.item("n2")->isSelected());
    tapWidget(r.item("n2"));
    EXPECT_TRUE(r.state->selectedNoteIds().isEmpty());
    EXPECT_FALSE(r.item("n2")->isSelected());
    // Still the single entry from the first tap: the two taps in batch mode changed the selection
    // and opened nothing.
    EXPECT_EQ(r.opened, QStringList{"n1"});
}

TEST(NoteList, PinActionTogglesAndSwapsGlyph) {
    ListRig r;
    r.note("n1", "周报", "w1");
    r.show();
    auto buttons = r.actions("n1");
    ASSERT_EQ(buttons.size(), 3);
    buttons.at(2)->click();
    settle();
    EXPECT_TRUE(r.state->findNote("n1")->onTop);
    EXPECT_TRUE(r.item("n1")->showsPin());
    // The note changes in memory at once, but the write to the store is awaited. Exactly one write
    // is expected for one toggle.
    EXPECT_TRUE(QTest::qWaitFor([&] { return r.store->count("note/put") == 1; }, 2000));
    // The new row carries the unpin action; it unpins.
    buttons = r.actions("n1");
    buttons.at(2)->click();
    settle();
    EXPECT_FALSE(r.state->findNote("n1")->onTop);
}

TEST(NoteList, DeleteActionAsksFirst) {
    ListRig r;
    r.note("n1", "周报", "w1");
    r.show();
    r.actions("n1").at(1)->click();
    ASSERT_TRUE(answerDialog(r.window.window.get(), false));
    EXPECT_NE(r.state->findNote("n1"), nullptr);

    r.actions("n1").at(1)->click();
    ASSERT_TRUE(answerDialog(r.window.window.get(), true));
    EXPECT_TRUE(QTest::qWaitFor([&] { return r.state->findNote("n1") == nullptr; }, 2000));
    // Two rounds ran, one cancelled and one confirmed, so a count of 1 shows that the cancelled
    // one never reached the store.
    EXPECT_EQ(r.store->count("note/delete"), 1);
    settle();
    EXPECT_TRUE(r.list->showsEmptyState());
}

TEST(NoteList, MoveActionFilesUnderPickedCategory) {
    ListRig r;
    r.category("w2", "项目", QStringLiteral("w1"), 1);
    r.note("n1", "周报", "life");
    r.note("n2", "月报", "life");
    r.show();
    r.actions("n1").at(0)->click();
    CategoryPickerDialog *dialog = r.choiceDialog();
    ASSERT_NE(dialog, nullptr);
    // The default category is chosen at first; "全部笔记" is not offered; sub-categories are.
    EXPECT_EQ(dialog->chosenId(), kDefaultCategoryId);
    // Three top-level rows: the default category, "w1" and "life". "w2" was created with "w1" as
    // its parent, so it appears among the child rows of that row and is not counted here.
    ASSERT_EQ(dialog->rows().size(), 3);
    ASSERT_EQ(dialog->rows().at(1)->childRows().size(), 1);
    EXPECT_EQ(dialog->rows().at(1)->childRows().first()->category()->id, QStringLiteral("w2"));
    dialog->choose(QStringLiteral("w2"));
    ASSERT_TRUE(answerDialog(r.window.window.get(), true));
    EXPECT_TRUE(QTest::qWaitFor([&] { return r.state->findNote("n1")->category == "w2"; }, 2000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return r.store->count("note/put") == 1; }, 2000));

    // Cancelled: nothing changes.
    r.actions("n1").at(0)->click();
    ASSERT_NE(r.choiceDialog(), nullptr);
    ASSERT_TRUE(answerDialog(r.window.window.get(), false));
    EXPECT_EQ(r.state->findNote("n1")->category, "w2");

    // Deleted while the dialog was open: confirm writes nothing back.
    r.actions("n1").at(0)->click();
    dialog = r.choiceDialog();
    ASSERT_NE(dialog, nullptr);
    dialog->choose(QStringLiteral("life"));
    // waitFor runs an event loop until the deletion is done, while the picker stays open. The
    // confirm below then meets an id whose note is gone.
    ASSERT_TRUE(QCoro::waitFor(r.state->deleteNote(r.state->findNote("n1"))));
    ASSERT_TRUE(answerDialog(r.window.window.get(), true));
    // A save of another note, started later, is written after any save the confirm began.
    r.state->saveNote(r.state->findNote("n2"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return r.store->count("note/put") >= 2; }, 2000));
    EXPECT_EQ(r.state->findNote("n1"), nullptr);
    // One write comes from the first move and one from saving "n2". Had the confirm written the
    // deleted "n1" back, the count would be 3. The wait above accepts 2 or more so that a surplus
    // write shows up here and not as a timeout.
    EXPECT_EQ(r.store->count("note/put"), 2);
}

TEST(NoteList, OnlyRowsInViewAreBuiltAndScrollingKeepsUp) {
    ListRig r;
    // The notes lie one minute apart, from "n0" at 00:00 to "n399" at 06:39 on the same day, so
    // creation time gives a clear order with no ties.
    for (int i = 0; i < 400; ++i)
        r.note(QStringLiteral("n%1").arg(i), QStringLiteral("笔记 %1").arg(i), "w1",
               QDateTime(QDate(2024, 1, 1), QTime(0, 0)).addSecs(i * 60).toString(Qt::ISODate));
    r.show();
    EXPECT_EQ(r.list->noteCount(), 400);
    // The exact number depends on the window's height, so the limits are loose: more than 3 shows
    // that the view is filled, fewer than 40 that rows are not built for all 400 notes.
    const int built = int(r.list->visibleRows().size());
    EXPECT_GT(built, 3);
    EXPECT_LT(built, 40);
    // Newest first: the last note heads the list.
    EXPECT_NE(r.list->rowOf("n399"), nullptr);
    r.list->verticalScrollBar()->setValue(r.list->verticalScrollBar()->maximum());
    settle();
    EXPECT_NE(r.list->rowOf("n0"), nullptr);
    // rowOf() gives null for a note whose row is not built, even though the note is still in the
    // list. A row pointer should therefore not be kept across scrolling.
    EXPECT_EQ(r.list->rowOf("n399"), nullptr);
    // An edit elsewhere keeps the scroll position.
    const int at = r.list->verticalScrollBar()->value();
    // "n5" lies near the end of the list. Only its title changes, not its creation time, so the
    // edit does not move it and the scroll value can be compared exactly.
    auto note = r.state->findNote("n5");
    note->title = "改";
    r.state->saveNote(note);
    settle();
    EXPECT_EQ(r.list->verticalScrollBar()->value(), at);
}

// ---- Batch bar -----------------------------------------------------------------------------------

TEST(NoteBatchBar, ButtonsFollowTheSelection) {
    ListRig r;
    r.note("n1", "a", "w1");
    r.note("n2", "b", "w1");
    r.note("n3", "c", "life");
    r.state->setSelectionMode(true);
    auto *bar = r.window.place(new NoteBatchBar(*r.state));
    // The third button compares two numbers: the selected ids and the notes in the current
    // category. With "w1" open, "n1" and "n3" make 2, and "w1" holds 2 notes, so it offers to
    // deselect although "n3" belongs to "life". Move and delete look only at whether anything is
    // selected.
    struct Case {
        QStringList selected;
        QString category;
        bool dimmed;
        const char *third;
        bool brand;
    } cases[] = {
        {{}, kAllNotesCategoryId, true, "全选", false},
        {{"n1"}, kAllNotesCategoryId, false, "全选", false},
        {{"n1", "n2", "n3"}, kAllNotesCategoryId, false, "取消全选", true},
        {{"n1", "n3"}, "w1", false, "取消全选", true}, // counts only
        {{}, "nosuch", true, "取消全选", true},         // 0 equals 0
    };
    for (const auto &c : cases) {
        r.state->setSelectedCategory(c.category);
        r.state->setSelectedNoteIds(c.selected);
        settle();
        EXPECT_EQ(!bar->moveButton()->isEnabled(), c.dimmed);
        EXPECT_EQ(!bar->deleteButton()->isEnabled(), c.dimmed);
        EXPECT_EQ(bar->selectAllButton()->label(), QString::fromUtf8(c.third));
        EXPECT_EQ(bar->selectAllButton()->color() == brandColor(), c.brand);
        EXPECT_TRUE(bar->selectAllButton()->isEnabled());
    }
    // Dimmed buttons do nothing.
    r.state->setSelectedNoteIds({});
    settle();
    // The tap goes to a disabled button; no panel may appear, not even the question that precedes
    // a deletion.
    tapWidget(bar->deleteButton());
    EXPECT_EQ(topPanel(r.window.window.get()), nullptr);
    // Select all, then select none.
    r.state->setSelectedCategory(kAllNotesCategoryId);
    tapWidget(bar->selectAllButton());
    EXPECT_EQ(r.state->selectedNoteIds().size(), 3);
    // The same button now finds 3 of 3 selected, so this tap empties the selection instead of
    // filling it.
    tapWidget(bar->selectAllButton());
    EXPECT_TRUE(r.state->selectedNoteIds().isEmpty());
}

TEST(NoteBatchBar, DeleteSkipsNotesGoneMeanwhileAndLeavesBatchMode) {
    ListRig r;
    r.note("n1", "a", "w1");
    r.note("n2", "b", "w1");
    r.note("n3", "c", "life");
    r.state->setSelectionMode(true);
    auto *bar = r.window.place(new NoteBatchBar(*r.state));
    // "gone" matches no note and stands for one that was removed after being selected. It must
    // neither stop the others from being deleted nor cause a delete call of its own, hence the
    // count of 2 below.
    r.state->setSelectedNoteIds({"n1", "gone", "n3"});
    settle();
    tapWidget(bar->deleteButton());
    ASSERT_TRUE(answerDialog(r.window.window.get(), true));
    // The end of batch mode is the signal that the job is finished. The checks after it do not
    // wait, so the deletions have to be complete before the mode changes.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !r.state->batchMode(); }, 2000));
    EXPECT_EQ(r.state->findNote("n1"), nullptr);
    EXPECT_EQ(r.state->findNote("n3"), nullptr);
    EXPECT_NE(r.state->findNote("n2"), nullptr);
    EXPECT_EQ(r.store->count("note/delete"), 2);
    EXPECT_TRUE(r.state->selectedNoteIds().isEmpty());
}

TEST(NoteBatchBar, CancelledDeleteKeepsEverything) {
    ListRig r;
    r.note("n1", "a", "w1");
    r.state->setSelectionMode(true);
    auto *bar = r.window.place(new NoteBatchBar(*r.state));
    r.state->setSelectedNoteIds({"n1"});
    settle();
    tapWidget(bar->deleteButton());
    ASSERT_TRUE(answerDialog(r.window.window.get(), false));
    // Gives any work started by the answer time to run; otherwise the checks below could pass
    // simply because nothing had happened yet.
    settle();
    EXPECT_TRUE(r.state->batchMode());
    EXPECT_EQ(r.state->selectedNoteIds(), QStringList{"n1"});
    EXPECT_NE(r.state->findNote("n1"), nullptr);
}

TEST(NoteBatchBar, MoveFilesTheSelectedNotesInOneWriteAndLeavesBatchMode) {
    ListRig r;
    r.note("n1", "a", "w1");
    r.note("n2", "b", "w1");
    r.state->setSelectionMode(true);
    auto *bar = r.window.place(new NoteBatchBar(*r.state));
    r.state->setSelectedNoteIds({"n1", "gone", "n2"});
    settle();
    tapWidget(bar->moveButton());
    CategoryPickerDialog *dialog = r.choiceDialog();
    ASSERT_NE(dialog, nullptr);
    dialog->choose(QStringLiteral("life"));
    ASSERT_TRUE(answerDialog(r.window.window.get(), true));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !r.state->batchMode(); }, 2000));
    EXPECT_EQ(r.state->findNote("n1")->category, "life");
    EXPECT_EQ(r.state->findNote("n2")->category, "life");
    // Both notes go to the store in a single call. Saving them one at a time would show up as
    // "note/put" and leave this count at 0.
    EXPECT_EQ(r.store->count("note/putMany"), 1);
}

// The bar exists only while batch mode is on, and bar() is null otherwise. Code that reaches for
// it must ask again after each change of mode rather than keep the pointer.
TEST(NoteListFooter, HoldsTheBarOnlyInBatchMode) {
    ListRig r;
    auto *footer = r.window.place(new NoteListFooter(*r.state));
    EXPECT_EQ(footer->bar(), nullptr);
    r.state->setSelectionMode(true);
    settle();
    ASSERT_NE(footer->bar(), nullptr);
    r.state->setSelectionMode(false);
    settle();
    EXPECT_EQ(footer->bar(), nullptr);
}
