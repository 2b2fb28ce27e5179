// The list header, its menu, the category title, the search box and the display settings.
#include "workspace_test_support.h"

#include "ui/kit/action_buttons.h"
#include "ui/kit/dialogs.h"
#include "ui/kit/menu_popup.h"
#include "workspace/category_picker.h"
#include "workspace/category_row.h"
#include "workspace/category_sidebar.h"
#include "workspace/display_settings_section.h"
#include "workspace/note_list.h"
#include "workspace/note_list_header.h"
#include "workspace/workspace_query.h"

#include <QLabel>
#include <QLineEdit>

using namespace brevane;
using namespace brevane::wstest;

namespace {

// Flattens a menu to its labels in order, so that one list comparison checks wording, order and
// number of entries together.
QStringList labels(const QList<MenuItem> &items) {
    QStringList out;
    for (const auto &item : items)
        out.append(item.label);
    return out;
}

} // namespace

TEST(NoteListHeader, SwitchesToTheSelectionHeaderInBatchMode) {
    StateRig r;
    ShownWindow w;
    r.category("w1", "工作", std::nullopt, 1);
    r.state->setSelectedCategory("w1");
    auto *header = w.place(new NoteListHeader(*r.state));
    EXPECT_FALSE(header->showsSelectionHeader());
    EXPECT_EQ(header->categoryTitle()->text(), QStringLiteral("工作"));

    r.state->setSelectionMode(true);
    settle();
    EXPECT_TRUE(header->showsSelectionHeader());
    EXPECT_EQ(header->selectionLabel()->text(), QStringLiteral("0 笔记已选中"));
    // Neither "x" nor "y" was ever created as a note, yet the label reads 2: it counts the
    // selected ids and does not look the notes up.
    r.state->setSelectedNoteIds({"x", "y"});
    settle();
    EXPECT_EQ(header->selectionLabel()->text(), QStringLiteral("2 笔记已选中"));

    // Closing the selection header does more than swap the header back. Batch mode ends and the
    // selection is emptied, so the two ids set above must not survive into the next batch.
    tapWidget(header->closeSelectionButton());
    EXPECT_FALSE(r.state->batchMode());
    EXPECT_FALSE(header->showsSelectionHeader());
    EXPECT_TRUE(r.state->selectedNoteIds().isEmpty());
}

TEST(NoteListHeader, MenuEntriesByMode) {
    StateRig r;
    {
        // The caller owns the returned button. The block deletes it before the base address
        // changes, so the second menu is built afresh under the new address.
        std::unique_ptr<ActionMenuButton> menu(noteListMenu(*r.state));
        EXPECT_EQ(labels(menu->items()), (QStringList{"Brevane互联", "批量操作", "更多设置"}));
        // Index 1 is "批量操作" only in this three-entry menu. Under an http address the first entry
        // is absent and the same action moves to index 0.
        menu->items().at(1).onTap();
        EXPECT_TRUE(r.state->batchMode());
    }
    setBaseAddress(QStringLiteral("http://192.168.1.5:7760"));
    std::unique_ptr<ActionMenuButton> remote(noteListMenu(*r.state));
    EXPECT_EQ(labels(remote->items()), (QStringList{"批量操作", "更多设置"}));
    // The base address is set through a free function and no rig restores it, so the test puts a
    // file address back itself. Otherwise the http address would still apply to tests that run
    // later in this process.
    setBaseAddress(QStringLiteral("file:///tmp/brevane-workspace-test"));
}

TEST(CategoryTitle, TappableOnlyWhileTheSidebarIsHiddenAndTheArrowTurns) {
    WorkspaceSeams seams;
    addCategorySeams(seams);
    setWorkspaceSeams(seams);
    // The destructor clears the seams on every way out, including the early return of a failed
    // ASSERT. It is declared before the rig and the window, so it is destroyed after them and the
    // widgets keep their seams until they are gone.
    struct Reset {
        ~Reset() { setWorkspaceSeams({}); }
    } reset;
    StateRig r;
    ShownWindow w;
    r.category("w1", "工作", std::nullopt, 1);
    auto *title = w.place(new CategoryTitle(*r.state));
    EXPECT_EQ(title->text(), QStringLiteral("全部笔记"));
    // With the list not narrow, the title is plain text: it reports that it is not tappable, and a
    // real tap neither opens the popup nor adds a dialog route.
    r.state->setNarrowList(false);
    settle();
    EXPECT_FALSE(title->isTappable());
    tapWidget(title);
    EXPECT_FALSE(title->isPopupOpen());
    EXPECT_EQ(topDialogRoute(w.window.get()), nullptr);

    r.state->setNarrowList(true);
    settle();
    EXPECT_TRUE(title->isTappable());
    tapWidget(title);
    EXPECT_TRUE(title->isPopupOpen());
    // The arrow is animated, so its position is polled rather than read once. Comparing a
    // floating-point value exactly works here because the end positions 0.5 (half a turn) and 0.0
    // are both represented without rounding.
    EXPECT_TRUE(QTest::qWaitFor([&] { return title->arrowTurns() == 0.5; }, 2000));
    // The popup is the category sidebar; picking a category selects it and closes the popup.
    AppDialogRoute *route = topDialogRoute(w.window.get());
    // These must be ASSERTs: the lines below dereference the route, the sidebar and its first row.
    ASSERT_NE(route, nullptr);
    auto *sidebar = route->findChild<CategorySidebar *>();
    ASSERT_NE(sidebar, nullptr);
    ASSERT_EQ(sidebar->storedRows().size(), 1);
    ASSERT_TRUE(settleMotion(w.window.get())); // the popup slides in
    tapWidget(sidebar->storedRows().first()->header());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !title->isPopupOpen(); }, 2000));
    EXPECT_EQ(r.state->selectedCategory(), QStringLiteral("w1"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return title->arrowTurns() == 0.0; }, 2000));
    // The selected category is already "w1" at this point, but the title's text is read only after
    // pending updates have run.
    settle();
    EXPECT_EQ(title->text(), QStringLiteral("工作"));
}

TEST(NoteSearchBox, EveryKeystrokeFiltersAndOutsideChangesAreShown) {
    StateRig r;
    ShownWindow w;
    r.note("n1", "Alpha");
    r.note("n2", "Beta");
    auto *section = w.place(new NoteListSection(*r.state));
    // static_cast makes no check at run time, so this line relies on the section having built a
    // NoteSearchBox. If it ever holds another kind of widget, the cast still compiles and the
    // calls below are undefined.
    auto *box = static_cast<NoteSearchBox *>(section->searchBox());
    EXPECT_EQ(box->field()->placeholderText(), QStringLiteral("搜索笔记"));
    EXPECT_FALSE(box->clearButton()->isVisible());

    // The keys arrive one by one, and the state holds "al" before settle() runs; only the list is
    // given time to follow. "al" finds "Alpha" but not "Beta", so matching ignores case.
    QTest::keyClicks(box->field(), "al");
    EXPECT_EQ(r.state->searchKeyword(), QStringLiteral("al"));
    settle();
    EXPECT_EQ(section->list()->noteCount(), 1);
    EXPECT_TRUE(box->clearButton()->isVisible());

    // A keyword typed before batch mode keeps filtering; the box is disabled but shows it.
    r.state->setSelectionMode(true);
    settle();
    EXPECT_FALSE(box->field()->isEnabled());
    EXPECT_EQ(box->field()->text(), QStringLiteral("al"));
    EXPECT_EQ(section->list()->noteCount(), 1);
    r.state->setSelectionMode(false);
    settle();

    // The clear glyph empties the field and lists every note again.
    tapWidget(box->clearButton());
    EXPECT_EQ(r.state->searchKeyword(), QString());
    EXPECT_EQ(box->field()->text(), QString());
    EXPECT_EQ(section->list()->noteCount(), 2);

    // A keyword set elsewhere replaces the field's text without selecting it.
    r.state->setSearchKeyword(QStringLiteral("be"));
    settle();
    EXPECT_EQ(box->field()->text(), QStringLiteral("be"));
    EXPECT_FALSE(box->field()->hasSelectedText());
    EXPECT_EQ(section->list()->noteCount(), 1);
}

TEST(DisplaySettingsSection, ShowsAndChangesTheOrder) {
    StateRig r;
    ShownWindow w;
    r.note("n1", "a", kDefaultCategoryId, "2024-03-01T10:00:00");
    r.note("n2", "b", kDefaultCategoryId, "2024-03-02T10:00:00");
    // The last argument pins "c". It is also the newest note, so its first place under creation
    // time could come from either; the title order further down tells the two apart.
    r.note("n3", "c", kDefaultCategoryId, "2024-03-03T10:00:00", true);
    auto *section = w.place(new DisplaySettingsSection(*r.state));
    EXPECT_EQ(section->valueText(), QStringLiteral("创建时间"));
    auto &query = WorkspaceQuery::of(*r.state);
    EXPECT_EQ(r.titles(query.notes()), (QStringList{"c", "b", "a"}));

    // Cancel changes nothing.
    tapWidget(section->valueArea());
    ASSERT_TRUE(answerDialog(w.window.get(), false));
    EXPECT_EQ(r.settings->orderType, QStringLiteral("createdAt"));

    tapWidget(section->valueArea());
    // The dialog is awaited by type: qobject_cast gives null while there is no panel or a
    // different one on top, and the wait goes on.
    ASSERT_TRUE(QTest::qWaitFor([&] { return qobject_cast<SingleChoiceDialog *>(topPanel(w.window.get())); }, 2000));
    auto *dialog = qobject_cast<SingleChoiceDialog *>(topPanel(w.window.get()));
    EXPECT_EQ(dialog->selection().toString(), QStringLiteral("createdAt"));
    ASSERT_EQ(dialog->rows().size(), 3);
    dialog->select(QStringLiteral("title"));
    ASSERT_TRUE(answerDialog(w.window.get(), true));
    EXPECT_EQ(r.settings->orderType, QStringLiteral("title"));
    settle();
    EXPECT_EQ(section->valueText(), QStringLiteral("标题"));
    // By title alone the order would be a, b, c. The pinned "c" still leads, so pinning outranks
    // the chosen order, and only the remaining notes sort as a, b.
    EXPECT_EQ(r.titles(query.notes()), (QStringList{"c", "a", "b"}));
    // The setting changes in memory first and reaches the store later, hence the wait. A count of
    // exactly 1 also shows that the cancelled dialog wrote nothing.
    EXPECT_TRUE(QTest::qWaitFor([&] { return r.store->count("setting/put") == 1; }, 2000));

    // A value this program never writes is shown as it is.
    r.settings->orderType = QStringLiteral("size");
    // Assigning the field above sends no signal by itself, so a call on the state follows before
    // the section's text is read again.
    r.state->setSearchKeyword(QString());
    settle();
    EXPECT_EQ(section->valueText(), QStringLiteral("size"));
}
