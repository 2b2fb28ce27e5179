// The workspace's views in the shell's list pane and route table.
#include "workspace_test_support.h"

#include "ui/shell/list_pane.h"
#include "ui/shell/routes.h"
#include "workspace/note_batch_bar.h"
#include "workspace/note_list.h"
#include "workspace/note_list_header.h"
#include "workspace/note_page.h"
#include "workspace/workspace_views.h"

using namespace brevane;
using namespace brevane::wstest;

// Both tests call registerWorkspaceViews() before asking the shell for a widget, through ListPane
// here and buildRoutePage() below, then use qobject_cast to check which workspace class came back.
TEST(WorkspaceViews, ListPanePartsAndTheTitleAtTheSidebarWidth) {
    registerWorkspaceViews();
    StateRig r;
    r.note("n1", "周报");
    ShownWindow w(QSize(900, 700));
    auto *pane = new ListPane(*r.state, w.window.get());
    pane->show();
    // These checks must be fatal: the static_cast below relies on the header already being proved
    // a NoteListHeader.
    ASSERT_NE(qobject_cast<NoteListHeader *>(pane->listHeader()), nullptr);
    ASSERT_NE(qobject_cast<NoteListSection *>(pane->noteList()), nullptr);
    ASSERT_NE(qobject_cast<NoteListFooter *>(pane->listFooter()), nullptr);
    auto *title = static_cast<NoteListHeader *>(pane->listHeader())->categoryTitle();
    // 450 is the widest tappable case and 451 must turn it off; 300 comes last so the same title
    // also has to turn tappable again when the pane narrows.
    for (const auto &[width, tappable] : {std::pair{450, true}, std::pair{451, false}, std::pair{300, true}}) {
        pane->resize(width, 600);
        settle();
        EXPECT_EQ(title->isTappable(), tappable) << width;
    }
}

TEST(WorkspaceViews, NoteRouteBuildsTheNotePage) {
    registerWorkspaceViews();
    // The page has no parent here, so the unique_ptr owns it and notePage only borrows it.
    std::unique_ptr<QWidget> page(buildRoutePage(kNoteRoute, {{QStringLiteral("id"), QStringLiteral("n1")}}));
    auto *notePage = qobject_cast<NotePage *>(page.get());
    ASSERT_NE(notePage, nullptr);
    // The id comes straight from the route parameters, so it is set even while routeNote() is
    // null.
    EXPECT_EQ(notePage->noteId(), QStringLiteral("n1"));
    // Outside a shell it has no state yet and shows nothing.
    EXPECT_EQ(notePage->routeNote(), nullptr);
    EXPECT_EQ(notePage->shows(), NotePage::Shows::Nothing);
}
