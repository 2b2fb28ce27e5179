// Offscreen pictures of the category views: the sidebar beside the list, the popup under the list
// title of a narrow pane, the dialog and the move picker; set BREVANE_GRAB_DIR to keep the PNGs.
#include "category_test_support.h"

#include "ui/shell/list_pane.h"
#include "workspace/category_dialog.h"
#include "workspace/category_picker.h"
#include "workspace/note_list_header.h"
#include "workspace/workspace_views.h"

#include "ui/kit/dialogs.h"

#include <QDir>
#include <QImage>
#include <QScrollArea>

using namespace brevane;
using namespace brevane::wstest;

namespace {

// "w" has two children and the other roots have none, so expanding one row shows both levels. w1
// and read leave out the colour and n3 leaves out the category, which brings the defaults into the
// pictures.
struct TreeRig : StateRig {
    TreeRig() {
        category("w", "工作", std::nullopt, 1, 0xFF2196F3);
        category("w1", "周会", QStringLiteral("w"), 1);
        category("w2", "项目", QStringLiteral("w"), 2, 0xFFFF9800);
        category("life", "生活", std::nullopt, 2, 0xFF4CAF50);
        category("read", "摘录", std::nullopt, 3);
        note("n1", "周报", "w1");
        note("n2", "买菜清单", "life");
        note("n3", "欢迎使用 Brevane笔记");
    }
};

// The destructor puts empty seams back, even when a failed ASSERT leaves the test early. Declare
// it before the rig and the window: locals are destroyed in reverse order, so the seams stay set
// while those two are torn down.
struct SeamsReset {
    ~SeamsReset() { setWorkspaceSeams({}); }
};

} // namespace

TEST(CategoryGrab, SidebarBesideTheListInEditMode) {
    TreeRig r;
    ShownWindow w(QSize(250, 600));
    auto *sidebar = w.place(new CategorySidebar(*r.state, false));
    rowOf(sidebar, "w")->toggleExpanded();
    ASSERT_TRUE(settleMotion(w.window.get()));
    QImage plain = w.window->grab().toImage();
    keepGrab(plain, "category-sidebar.png");
    // Below the rows the panel keeps its grey; nothing paints the scrolling area white.
    const QPoint below = sidebar->scrollArea()->mapTo(w.window.get(), QPoint(20, sidebar->scrollArea()->height() - 10));
    // mapTo() counts in logical pixels and the image in device pixels, hence the factor: at a
    // ratio of 2 the point (20, 590) is read at (40, 1180).
    EXPECT_EQ(plain.pixelColor(below * plain.devicePixelRatio()).name(), greyShade(0.87).name());
    sidebar->setEditMode(true);
    settle();
    keepGrab(w.window->grab().toImage(), "category-sidebar-edit.png");
}

TEST(CategoryGrab, PopupUnderTheTitleOfANarrowPane) {
    SeamsReset reset;
    registerWorkspaceViews();
    TreeRig r;
    ShownWindow w(QSize(480, 800));
    auto *pane = w.place(new ListPane(*r.state));
    ASSERT_TRUE(settleMotion(w.window.get()));
    // 480 wide, the sidebar still stands beside the list; from 450 down it opens from the title.
    EXPECT_TRUE(qobject_cast<CategorySidebar *>(pane->categorySidebar())->isVisible());
    keepGrab(w.window->grab().toImage(), "category-pane-480.png");
    w.window->resize(420, 800);
    // The pane is resized by its own call, so its width is 420 without relying on a layout in the
    // window.
    pane->resize(420, 800);
    ASSERT_TRUE(settleMotion(w.window.get()));
    auto *title = static_cast<NoteListHeader *>(pane->listHeader())->categoryTitle();
    ASSERT_TRUE(title->isTappable());
    title->openPopup();
    settle();
    AppDialogRoute *route = topDialogRoute(w.window.get());
    ASSERT_NE(route, nullptr);
    auto *popup = route->findChild<CategorySidebar *>();
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(popup->panel()->width(), 420 - 2 * px(8));
    ASSERT_TRUE(settleMotion(w.window.get()));
    // The position is read only after the motion has ended, because the popup may still be moving
    // when it is first found.
    EXPECT_EQ(popup->panel()->mapTo(w.window.get(), QPoint(0, 0)), QPoint(px(8), px(56)));
    keepGrab(w.window->grab().toImage(), "category-popup-420.png");
}

TEST(CategoryGrab, DialogAndPicker) {
    TreeRig r;
    ShownWindow w(QSize(480, 800));
    openCategoryDialog(w.window.get(), *r.state, std::nullopt, "w");
    auto *dialog = qobject_cast<CategoryDialog *>(topPanel(w.window.get()));
    ASSERT_NE(dialog, nullptr);
    dialog->finishEntry();
    settle();
    keepGrab(w.window->grab().toImage(), "category-dialog.png");
    // topPanel() fetches the window's top dialog, so this one is closed before the picker is
    // opened and looked up.
    closeAllDialogRoutes(w.window.get());
    settle();
    openAppDialog([&](AppDialogRoute *) { return new CategoryPickerDialog(*r.state, {}); }, w.window.get());
    auto *picker = qobject_cast<CategoryPickerDialog *>(topPanel(w.window.get()));
    ASSERT_NE(picker, nullptr);
    picker->finishEntry();
    // Row 0 is the built-in "0" and row 1 is "w", the stored root with the lowest order. Expanding
    // it puts child rows into the picture.
    picker->rows().at(1)->toggleExpanded();
    ASSERT_TRUE(settleMotion(w.window.get()));
    keepGrab(w.window->grab().toImage(), "category-picker.png");
    closeAllDialogRoutes(w.window.get());
    settle();
    // The window is the chip's parent and deletes it. It is declared after the rig and so
    // destroyed first, which keeps the state alive for as long as the chip.
    auto *chip = new CategoryDropdown(*r.state, "w", {}, w.window.get());
    chip->move(200, 120);
    chip->show();
    chip->openPopup();
    ASSERT_TRUE(settleMotion(w.window.get()));
    keepGrab(w.window->grab().toImage(), "category-dropdown.png");
}
