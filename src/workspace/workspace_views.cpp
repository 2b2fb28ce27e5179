/*
 * Hands the shell factories for the list header, note list, footer, category sidebar and note
 * page; no view is built until the shell calls one.
 */
#include "workspace/workspace_views.h"

#include "ui/shell/list_pane.h"
#include "ui/shell/routes.h"
#include "workspace/category_picker.h"
#include "workspace/category_sidebar.h"
#include "workspace/note_batch_bar.h"
#include "workspace/note_list.h"
#include "workspace/note_list_header.h"
#include "workspace/note_page.h"

namespace brevane {

void registerWorkspaceViews() {
    ListPaneParts parts = listPaneParts();
    parts.listHeader = [](AppDataState &state) -> QWidget * { return new NoteListHeader(state); };
    parts.noteList = [](AppDataState &state) -> QWidget * { return new NoteListSection(state); };
    parts.listFooter = [](AppDataState &state) -> QWidget * { return new NoteListFooter(state); };
    parts.categorySidebar = [](AppDataState &state) -> QWidget * { return new CategorySidebar(state, false); };
    setListPaneParts(std::move(parts));
    // setWorkspaceSeams replaces the whole set, so the seams in use are copied, extended and set
    // back; starting from an empty set would drop what other parts had filled in.
    WorkspaceSeams seams = workspaceSeams();
    addCategorySeams(seams);
    setWorkspaceSeams(std::move(seams));
    setPageFactory(kNoteRoute, [](const QVariantMap &arguments) -> QWidget * { return new NotePage(arguments); });
}

} // namespace brevane
