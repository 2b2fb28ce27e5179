// The category views over a real store: the sidebar's taps, edit mode and counts, drag and drop,
// the dialog, deleting a subtree with its notes and folders, a parent cycle, the picker and the
// note page's chip.
#include "category_test_support.h"

#include "workspace/category_dialog.h"
#include "workspace/category_picker.h"
#include "workspace/workspace_query.h"

#include "data/run_detached.h"
#include "ui/kit/anchored_popup.h"
#include "ui/kit/dialogs.h"

#include <QAbstractButton>
#include <QScrollArea>
#include <QLineEdit>

using namespace brevane;
using namespace brevane::wstest;

namespace {

/// Restores empty seams after a test.
struct SeamsGuard {
    // This also runs when a failed ASSERT returns from the test early, so the next test does not
    // start with seams that were set here.
    ~SeamsGuard() { setWorkspaceSeams({}); }
};

// The result is null both when no dialog is open and when the top one holds no T, so callers
// assert on it before use. The search covers the top route only: a dialog beneath another one is
// not found.
template <typename T> T *topChild(QWidget *window) {
    AppDialogRoute *route = topDialogRoute(window);
    return route ? route->findChild<T *>() : nullptr;
}

/// Drags from the middle of one row's header to a point of another's (global move of the pointer).
void dragHeader(CategoryRowHeader *from, CategoryRowHeader *to, QPoint at) {
    // The first move goes 12 px from the press, so that the drag has begun before the pointer
    // jumps to the target. The button stays down at the end: the caller checks the markers in
    // mid-drag and sends the release itself.
    const QPoint press = from->rect().center();
    QTest::mousePress(from, Qt::LeftButton, Qt::NoModifier, press);
    QTest::mouseMove(from, press + QPoint(0, 12));
    // Every event goes to the pressed header, as it does while a button is held, so a point given
    // in the target's coordinates is mapped through the screen into those of the source.
    QTest::mouseMove(from, from->mapFromGlobal(to->mapToGlobal(at)));
}

// Only collapsed rows are toggled, since toggling an open one would close it. A parent is opened
// before its children are visited, which makes the whole tree visible from the top down.
void expandAll(const QList<CategoryTreeRow *> &rows) {
    for (CategoryTreeRow *row : rows) {
        if (!row->childRows().isEmpty() && !row->isExpanded())
            row->toggleExpanded();
        expandAll(row->childRows());
    }
}

} // namespace

// The seeded orders are 1, 2 and 3, so moving c to the front and numbering from 0 changes all
// three siblings, and the batch must carry each of them. a1 lies in another group and must stay
// out of it.
TEST(CategorySidebar, DragMovesARowAndSavesTheRenumberedSiblingsInOnePutMany) {
    DiskRig r;
    r.category("a", "工作", std::nullopt, 1);
    r.category("b", "生活", std::nullopt, 2);
    r.category("c", "随笔", std::nullopt, 3);
    r.category("a1", "项目", QStringLiteral("a"), 1);
    r.start();
    ShownWindow w(QSize(260, 600));
    auto *sidebar = w.place(new CategorySidebar(*r.state, false));
    sidebar->setEditMode(true);
    settle();
    CategoryRowHeader *a = rowOf(sidebar, "a")->header();
    CategoryRowHeader *c = rowOf(sidebar, "c")->header();

    // The feedback's top 10 px above a's top: "before" a.
    const int hot = c->rect().center().y();
    // The press was at the middle of c, and the pointer now stands 10 px above the middle of a, so
    // the distance between the row tops is -10. That is beyond the band of 6.174 and gives
    // "before".
    dragHeader(c, a, QPoint(20, hot - 10));
    ASSERT_TRUE(r.state->findCategoryById("c"));
    EXPECT_EQ(a->dropPosition(), DropPosition::Before);
    ASSERT_NE(sidebar->dragController()->feedback(), nullptr);
    EXPECT_EQ(sidebar->dragController()->feedback()->width(), c->width());
    // Over the middle of a: "in"; and back.
    QTest::mouseMove(c, c->mapFromGlobal(a->mapToGlobal(QPoint(20, hot))));
    // With the pointer on the middle of a the distance is 0, inside the band, so the marker
    // changes in mid-drag without a release.
    EXPECT_EQ(a->dropPosition(), DropPosition::In);
    QTest::mouseMove(c, c->mapFromGlobal(a->mapToGlobal(QPoint(20, hot - 10))));
    QTest::mouseRelease(c, Qt::LeftButton, Qt::NoModifier, c->mapFromGlobal(a->mapToGlobal(QPoint(20, hot - 10))));
    // The release clears both traces of the drag, the marker on the target and the floating
    // feedback.
    EXPECT_EQ(a->dropPosition(), DropPosition::None);
    EXPECT_EQ(sidebar->dragController()->feedback(), nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return r.count("category", "putMany") == 1; }, 2000));
    QTest::qWait(30); // six save delays: a second batch or a single put would have followed
    EXPECT_EQ(r.count("category", "putMany"), 1);
    EXPECT_EQ(r.count("category", "put"), 0);
    QStringList saved;
    // start() emptied the commit list, so its first entry is the batch of this drop, with the
    // records as an array in their new order.
    for (const auto &v : r.commits.first().params.toArray())
        saved.append(v.toObject().value("id").toString() + ":" + QString::number(v.toObject().value("order").toInt()));
    EXPECT_EQ(saved, (QStringList{"c:0", "a:1", "b:2"}));
    // The rows follow the new order.
    settle();
    QStringList shown;
    for (CategoryTreeRow *row : sidebar->storedRows())
        shown.append(row->category()->id);
    EXPECT_EQ(shown, (QStringList{"c", "a", "b"}));

    // A category dragged over its own child shows nothing there and a drop changes nothing.
    expandAll(sidebar->storedRows());
    // The pointer positions below are computed from the rows' places on screen, so the expansion
    // has to come to rest first.
    ASSERT_TRUE(settleMotion(w.window.get()));
    // The headers are looked up again instead of reusing the pointers from before the drop, as the
    // rows have been reordered since.
    a = rowOf(sidebar, "a")->header();
    CategoryRowHeader *a1 = rowOf(sidebar, "a1")->header();
    // The pointer is at distance 0 from a1, which would mean "in" for an unrelated row. It is
    // refused here because a1 is a child of a.
    dragHeader(a, a1, QPoint(20, a->rect().center().y()));
    EXPECT_EQ(a1->dropPosition(), DropPosition::None);
    QTest::mouseRelease(a, Qt::LeftButton, Qt::NoModifier, a->mapFromGlobal(a1->mapToGlobal(QPoint(20, 21))));
    QTest::qWait(30); // six save delays: a batch of the drop would have gone out
    // The count is still the one batch of the first drop, so the refused drop saved nothing, and
    // the parents below are as they were.
    EXPECT_EQ(r.count("category", "putMany"), 1);
    EXPECT_EQ(*r.state->findCategoryById("a1")->pid, QStringLiteral("a"));
    EXPECT_FALSE(r.state->findCategoryById("a")->pid.has_value());
}

TEST(CategorySidebar, TapsSelectOrEditCountsFollowTheKeywordAndThePopupCloses) {
    SeamsGuard guard;
    StateRig r;
    r.category("w", "工作", std::nullopt, 1);
    r.category("w1", "项目", QStringLiteral("w"), 1);
    r.note("n1", "周报", "w");
    r.note("n2", "周计划", "w1");
    r.note("n3", "随手记");
    ShownWindow w(QSize(260, 600));
    auto *sidebar = w.place(new CategorySidebar(*r.state, false));
    ASSERT_EQ(sidebar->builtInRows().size(), 2);
    // A parent counts the notes of its whole subtree: "w" has n1 of its own and n2 from w1, which
    // makes 2. "0" holds n3, the note without a category, and "-1" counts all three.
    EXPECT_EQ(rowOf(sidebar, "-1")->count(), 3);
    EXPECT_EQ(rowOf(sidebar, "0")->count(), 1);
    EXPECT_EQ(rowOf(sidebar, "w")->count(), 2);
    EXPECT_EQ(rowOf(sidebar, "w1")->count(), 1);
    r.state->setSearchKeyword("计划");
    settle();
    // Only n2 contains the keyword. It still counts for "w", where it arrives through the child
    // w1, so both rows show 1.
    EXPECT_EQ(rowOf(sidebar, "-1")->count(), 1);
    EXPECT_EQ(rowOf(sidebar, "w")->count(), 1);
    EXPECT_EQ(sidebar->buildCount(), 1); // counts change the rows in place

    // Beside the list a tap selects and the sidebar stays.
    tapWidget(rowOf(sidebar, "w")->header());
    EXPECT_EQ(r.state->selectedCategory(), QStringLiteral("w"));
    EXPECT_TRUE(rowOf(sidebar, "w")->isSelected());
    EXPECT_EQ(topDialogRoute(w.window.get()), nullptr);

    // Edit mode: the built-ins still select; a stored row opens its dialog instead.
    tapWidget(sidebar->editToggle());
    EXPECT_TRUE(sidebar->editMode());
    EXPECT_EQ(sidebar->editToggle()->text(), QStringLiteral("完成"));
    tapWidget(rowOf(sidebar, "0")->header());
    EXPECT_EQ(r.state->selectedCategory(), QStringLiteral("0"));
    tapWidget(rowOf(sidebar, "w")->header());
    EXPECT_EQ(r.state->selectedCategory(), QStringLiteral("0"));
    auto *dialog = topChild<CategoryDialog>(w.window.get());
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(dialog->isNew());
    EXPECT_EQ(dialog->nameField()->text(), QStringLiteral("工作"));
    // The dialog is cancelled before the popup is opened, because topChild() searches only the top
    // route.
    ASSERT_TRUE(answerDialog(w.window.get(), false));

    // The popup closes once a category is selected.
    WorkspaceSeams seams;
    // The category seams are filled in and installed before showCategoryPopup() is called. The
    // guard at the top of the test empties them again.
    addCategorySeams(seams);
    setWorkspaceSeams(seams);
    bool closed = false;
    // The lambda is a coroutine and a temporary, so it takes what it needs as parameters: captures
    // would die with the lambda at the end of the statement, while parameters live in the
    // coroutine frame. The reference to closed remains valid because the test waits for it at the
    // end.
    runDetached([](QWidget *context, AppDataState &state, bool &done) -> QCoro::Task<void> {
        co_await showCategoryPopup(context, state, 240);
        done = true;
    }(w.window.get(), *r.state, closed));
    settle();
    auto *popup = topChild<CategorySidebar>(w.window.get());
    ASSERT_NE(popup, nullptr);
    EXPECT_TRUE(popup->isPopup());
    // The panel stands px(8) inside the 240 pixels on either side.
    EXPECT_EQ(popup->panel()->width(), 240 - 2 * px(8));
    EXPECT_FALSE(popup->editMode());
    auto *view = topChild<AnchoredPopup>(w.window.get());
    ASSERT_NE(view, nullptr);
    // The tap waits until the popup is shown and its motion has ended, so that the row is where
    // the pointer goes.
    EXPECT_TRUE(QTest::qWaitFor([&] { return view->isShown(); }, 2000));
    ASSERT_TRUE(settleMotion(w.window.get()));
    // The selection goes from "0" to "-1", a real change. The popup then closes by itself, which
    // lets the coroutine run on and set closed.
    tapWidget(rowOf(popup, "-1")->header());
    EXPECT_EQ(r.state->selectedCategory(), QStringLiteral("-1"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return closed; }, 2000));
}

// "w" is seeded with order 4, so that the orders of added categories show how they are derived,
// and with a colour that matches none of the chips.
TEST(CategoryDialog, AddsEditsChoosesColoursAndRefusesBlankNames) {
    StateRig r;
    r.category("w", "工作", std::nullopt, 4, 0xFF123456);
    ShownWindow w(QSize(420, 700));
    auto *sidebar = w.place(new CategorySidebar(*r.state, false));

    tapWidget(sidebar->addButton());
    auto *dialog = topChild<CategoryDialog>(w.window.get());
    ASSERT_NE(dialog, nullptr);
    dialog->finishEntry();
    EXPECT_TRUE(dialog->isNew());
    // Focus can arrive only after a turn of the event loop, so the test waits for it instead of
    // checking at once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return dialog->nameField()->hasFocus(); }, 2000));
    EXPECT_TRUE(dialog->isConfirmDisabled());
    for (QAbstractButton *chip : dialog->chips())
        EXPECT_FALSE(chip->isChecked());
    QTest::keyClicks(dialog->nameField(), "   ");
    EXPECT_TRUE(dialog->isConfirmDisabled());
    // confirm() is called directly, past the disabled button. The name made of three spaces must
    // be refused there as well, and the number of categories stays 1.
    dialog->confirm();
    EXPECT_EQ(r.state->categories().size(), 1);
    dialog->nameField()->setText(QStringLiteral("学习"));
    EXPECT_FALSE(dialog->isConfirmDisabled());
    // Red chosen, then unchosen: back to the default colour and the grey glyph; the name field
    // keeps the keyboard.
    tapWidget(dialog->chips().first());
    EXPECT_TRUE(dialog->chips().first()->isChecked());
    EXPECT_TRUE(dialog->nameField()->hasFocus());
    // Each tap on a chip toggles it: the first takes its colour and the filled folder, the second
    // gives both back.
    EXPECT_EQ(dialog->color(), 0xFFF44336);
    EXPECT_EQ(dialog->colorGlyph()->glyph(), icons::folder);
    tapWidget(dialog->chips().first());
    EXPECT_FALSE(dialog->chips().first()->isChecked());
    EXPECT_EQ(dialog->color(), kDefaultCategoryColor);
    EXPECT_EQ(dialog->colorGlyph()->glyph(), icons::folderOpen);
    ASSERT_TRUE(answerDialog(w.window.get(), true));
    ASSERT_EQ(r.state->categories().size(), 2);
    const auto added = r.state->categories().last();
    EXPECT_EQ(added->name, QStringLiteral("学习"));
    EXPECT_EQ(added->color, kDefaultCategoryColor);
    // A new category gets the highest order plus one, here 4 + 1 = 5.
    EXPECT_EQ(added->order, 5);
    EXPECT_FALSE(added->pid.has_value());

    // A sub-category from the row's add glyph: parent set, ordered after every category.
    sidebar->setEditMode(true);
    settle();
    CategoryRowHeader *header = rowOf(sidebar, "w")->header();
    // The place of the tap decides: on the add glyph it opens a dialog for a new child, elsewhere
    // on the header in edit mode it edits the category itself.
    tapWidget(header, header->addGlyphRect().center().toPoint());
    dialog = topChild<CategoryDialog>(w.window.get());
    ASSERT_NE(dialog, nullptr);
    dialog->nameField()->setText(QStringLiteral("子类"));
    ASSERT_TRUE(answerDialog(w.window.get(), true));
    const auto child = r.state->categories().last();
    EXPECT_EQ(child->pid, std::optional<QString>("w"));
    // The order counts on from all categories, not just the siblings: "w" had no child yet, but
    // the category added before has 5, so this one gets 6.
    EXPECT_EQ(child->order, 6);
    // Both additions are written before the steps below count the writes.
    EXPECT_TRUE(QTest::qWaitFor([&] { return r.store->count("category/put") == 2; }, 2000));

    // An off-palette colour marks no chip and is kept; a cancelled rename changes nothing.
    tapWidget(rowOf(sidebar, "w")->header());
    dialog = topChild<CategoryDialog>(w.window.get());
    ASSERT_NE(dialog, nullptr);
    for (QAbstractButton *chip : dialog->chips())
        EXPECT_FALSE(chip->isChecked());
    dialog->nameField()->setText(QStringLiteral("改名"));
    ASSERT_TRUE(answerDialog(w.window.get(), false));
    EXPECT_EQ(r.state->findCategoryById("w")->name, QStringLiteral("工作"));

    // Deleted while its dialog was open: confirm writes nothing back.
    tapWidget(rowOf(sidebar, "w")->header());
    dialog = topChild<CategoryDialog>(w.window.get());
    ASSERT_NE(dialog, nullptr);
    dialog->nameField()->setText(QStringLiteral("复活"));
    // The record goes away while the dialog still shows it, so the confirm below has a name to
    // save but no category to put it on.
    QCoro::waitFor(r.state->cache().deleteItem(r.state->findCategoryById("w")));
    // The saves of the edits above go out first, so that only a write of the confirm would count.
    ASSERT_TRUE(QCoro::waitFor(r.state->cache().flushPendingSaves()));
    // The count is taken after the flush and before the confirm. Together with the second flush
    // below, a write that was merely delayed would also show up as a difference.
    const int puts = r.store->count("category/put");
    ASSERT_TRUE(answerDialog(w.window.get(), true));
    EXPECT_FALSE(r.state->cache().hasPendingSaves());
    ASSERT_TRUE(QCoro::waitFor(r.state->cache().flushPendingSaves()));
    // The confirm must not bring the category back, neither in the state here nor in the store
    // below.
    EXPECT_EQ(r.state->findCategoryById("w"), nullptr);
    EXPECT_EQ(r.store->count("category/put"), puts);
}

// The tree is three deep, w over w1 over w2, with a note at the top and one at the bottom. The
// empty level between them shows that the deletion goes on past a category without notes. "o" and
// n3 must survive.
TEST(CategoryDialog, DeletingASubtreeRemovesItsNotesAndTheirAttachmentFolders) {
    DiskRig r;
    r.category("w", "工作", std::nullopt, 1);
    r.category("w1", "项目", QStringLiteral("w"), 1);
    r.category("w2", "细节", QStringLiteral("w1"), 1);
    r.category("o", "生活", std::nullopt, 2);
    r.note("n1", "w");
    r.note("n2", "w2");
    r.note("n3", "o");
    r.start();
    // The category about to be deleted is the selected one, so the selection has to move
    // elsewhere. It is expected on "-1".
    r.state->setSelectedCategory("w");
    ShownWindow w(QSize(420, 700));
    auto *sidebar = w.place(new CategorySidebar(*r.state, false));
    sidebar->setEditMode(true);
    tapWidget(rowOf(sidebar, "w")->header());
    auto *dialog = topChild<CategoryDialog>(w.window.get());
    ASSERT_NE(dialog, nullptr);
    ASSERT_NE(dialog->deleteButton(), nullptr);
    dialog->finishEntry();
    dialog->deleteButton()->click();
    settle();
    // The question comes after the dialog has closed; one confirmation deletes everything.
    EXPECT_EQ(topChild<CategoryDialog>(w.window.get()), nullptr);
    ASSERT_TRUE(answerDialog(w.window.get(), true));
    // The deletion runs on after the answer, so the test waits for categories and notes together
    // instead of checking them right away.
    ASSERT_TRUE(QTest::qWaitFor([&] { return r.state->categories().size() == 1 && r.state->notes().size() == 1; }, 3000));
    EXPECT_EQ(r.state->categories().first()->id, QStringLiteral("o"));
    EXPECT_EQ(r.state->notes().first()->id, QStringLiteral("n3"));
    EXPECT_EQ(r.state->selectedCategory(), QStringLiteral("-1"));
    // The folders are removed by the hook that DiskRig::start() hands to the state, a coroutine of
    // its own, so they may still be there when the notes have already gone.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !QDir(r.folderOf("n1")).exists() && !QDir(r.folderOf("n2")).exists(); }, 3000));
    EXPECT_TRUE(QFile::exists(r.folderOf("n3") + "/a.txt"));
    // The store sees one delete for each record: three for w, w1 and w2 and two for n1 and n2.
    ASSERT_TRUE(QTest::qWaitFor([&] { return r.count("category", "delete") == 3 && r.count("note", "delete") == 2; }, 3000));
    settle();
    EXPECT_EQ(rowOf(sidebar, "w"), nullptr);
}

TEST(CategorySidebar, AParentCycleRendersAndDeletesWithoutHanging) {
    DiskRig r;
    r.category("x", "甲", QStringLiteral("y"), 1);
    r.category("y", "乙", QStringLiteral("x"), 1);
    r.category("s", "自环", QStringLiteral("s"), 1);
    r.category("t", "顶层", std::nullopt, 1);
    r.note("nx", "x");
    r.note("ny", "y");
    r.note("nt", "t");
    r.start();
    ShownWindow w(QSize(420, 700));
    auto *sidebar = w.place(new CategorySidebar(*r.state, false));
    // x, y and s all have a parent that leads back into their own loop, so none of them is reached
    // from the top and t is the only stored row.
    ASSERT_EQ(sidebar->storedRows().size(), 1);
    EXPECT_EQ(sidebar->storedRows().first()->category()->id, QStringLiteral("t"));
    EXPECT_EQ(rowOf(sidebar, "-1")->count(), 3);
    // x holds nx and reaches ny through y. The walk then comes back to x, which must not be
    // counted again, so the result is 2.
    EXPECT_EQ(WorkspaceQuery::of(*r.state).noteCountOf("x"), 2);
    CategoryPickerDialog picker(*r.state, {});
    // The picker lists the built-in "0" and t.
    EXPECT_EQ(picker.rows().size(), 2);

    // x has no row to tap because of the cycle, so the deletion is started directly. The subtree
    // of x takes in y, which leaves s and t with the note nt.
    runDetached(confirmDeleteCategory(w.window.get(), r.state.get(), "x"));
    ASSERT_TRUE(answerDialog(w.window.get(), true));
    ASSERT_TRUE(QTest::qWaitFor([&] { return r.state->categories().size() == 2 && r.state->notes().size() == 1; }, 3000));
    EXPECT_EQ(r.state->findCategoryById("x"), nullptr);
    EXPECT_EQ(r.state->findCategoryById("y"), nullptr);
    EXPECT_FALSE(QDir(r.folderOf("ny")).exists() && QDir(r.folderOf("nx")).exists());
}

TEST(CategoryPicker, StartsOnTheDefaultCategoryAndListsTheTreeWithoutAllNotes) {
    StateRig r;
    r.category("b", "生活", std::nullopt, 2);
    r.category("a", "工作", std::nullopt, 1);
    r.category("a1", "项目", QStringLiteral("a"), 1);
    r.category("neg", "置顶", std::nullopt, -5); // a negative order still comes after the built-in
    ShownWindow w(QSize(420, 700));
    // The optional stays empty until the callback runs, so the check below also proves that it was
    // called.
    std::optional<QString> picked;
    openAppDialog([&](AppDialogRoute *) { return new CategoryPickerDialog(*r.state, [&](const QString &id) { picked = id; }); },
                  w.window.get());
    auto *picker = topChild<CategoryPickerDialog>(w.window.get());
    ASSERT_NE(picker, nullptr);
    QStringList top;
    for (ExpandableCategoryRow *row : picker->rows())
        top.append(row->category()->id + (row->hasChildren() ? "+" : ""));
    // The "+" marks a row with children. The stored roots follow the built-in by order, -5, 1 and
    // 2, and a1 is missing because its parent is collapsed.
    EXPECT_EQ(top, (QStringList{"0", "neg", "a+", "b"}));
    // The list is five rows high although only four stand at the top level.
    EXPECT_EQ(picker->list()->height(), px(44) * 5);
    EXPECT_EQ(picker->chosenId(), QStringLiteral("0"));
    // Confirming without a choice returns the category the dialog started on.
    ASSERT_TRUE(answerDialog(w.window.get(), true));
    EXPECT_EQ(picked, std::optional<QString>("0"));

    // A sub-category picked after expanding its parent; the arrow toggles without picking.
    SeamsGuard guard;
    WorkspaceSeams seams;
    addCategorySeams(seams);
    setWorkspaceSeams(seams);
    // The task opens its dialog as soon as it is called, so the picker can be fetched on the next
    // line. It is kept in pick and awaited only after the answer: waiting here would block, with
    // nobody left to answer.
    auto pick = pickCategory(w.window.get(), *r.state);
    picker = topChild<CategoryPickerDialog>(w.window.get());
    ASSERT_NE(picker, nullptr);
    picker->finishEntry();
    // The top rows are "0", neg, a and b, so index 2 is a.
    ExpandableCategoryRow *a = picker->rows().at(2);
    // A tap px(18) from the left edge lands on the arrow, which only expands the row: the choice
    // is still "0" afterwards.
    tapWidget(a->header(), QPoint(px(18), a->header()->height() / 2));
    EXPECT_TRUE(a->isExpanded());
    EXPECT_EQ(picker->chosenId(), QStringLiteral("0"));
    // The child row can be tapped only once the expansion has brought it to its final place.
    ASSERT_TRUE(settleMotion(w.window.get()));
    tapWidget(a->childRows().first()->header());
    EXPECT_EQ(picker->chosenId(), QStringLiteral("a1"));
    ASSERT_TRUE(answerDialog(w.window.get(), true));
    EXPECT_EQ(QCoro::waitFor(std::move(pick)), std::optional<QString>("a1"));

    // A category deleted while the dialog was open takes no notes.
    auto gone = pickCategory(w.window.get(), *r.state);
    picker = topChild<CategoryPickerDialog>(w.window.get());
    ASSERT_NE(picker, nullptr);
    // b is chosen while it still exists and deleted before the answer, so the check has to happen
    // on confirming. The caller gets an empty result, the same as for no choice.
    picker->choose("b");
    QCoro::waitFor(r.state->cache().deleteItem(r.state->findCategoryById("b")));
    ASSERT_TRUE(answerDialog(w.window.get(), true));
    EXPECT_EQ(QCoro::waitFor(std::move(gone)), std::nullopt);
}

TEST(CategoryDropdown, ShowsTheCategoryAndPicksFromThePopup) {
    StateRig r;
    r.category("w", "工作", std::nullopt, 1, 0xFF2196F3);
    r.category("w1", "项目", QStringLiteral("w"), 1);
    ShownWindow w(QSize(420, 700));
    QStringList picks;
    // The window owns the chip as its parent. The callback writes into picks, which is declared
    // after the window and so destroyed before it.
    auto *chip = new CategoryDropdown(*r.state, "w", [&](const QString &id) { picks.append(id); }, w.window.get());
    chip->move(150, 100);
    chip->show();
    settle();
    EXPECT_EQ(chip->name(), QStringLiteral("工作"));
    EXPECT_EQ(chip->height(), px(28));
    tapWidget(chip);
    auto *popup = topChild<CategoryDropdownPopup>(w.window.get());
    ASSERT_NE(popup, nullptr);
    QStringList rows;
    for (ExpandableCategoryRow *row : popup->rows())
        rows.append(row->category()->id + (row->hasChildren() ? "+" : ""));
    // The popup offers the built-in "0" but not "-1", as the move picker does, and leaves w1
    // folded under w.
    EXPECT_EQ(rows, (QStringList{"0", "w+"}));
    ASSERT_TRUE(settleMotion(w.window.get()));
    const QRect card = popup->cardRect();
    // The card hangs below the chip: the chip's top at 100, its height px(28) and a gap of px(4).
    // It is measured after the motion has ended.
    EXPECT_EQ(card.top(), 100 + px(28) + px(4));
    EXPECT_LE(card.width(), px(150));
    tapWidget(popup->rows().first()->header());
    // One tap reports exactly one id, and the popup then closes without a separate confirmation.
    EXPECT_EQ(picks, QStringList{"0"});
    EXPECT_TRUE(QTest::qWaitFor([&] { return topDialogRoute(w.window.get()) == nullptr; }, 2000));
}
