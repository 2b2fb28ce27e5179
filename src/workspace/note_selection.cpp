/*
 * Changes the selection and finds or deletes notes by id through the data state. Select-all takes
 * its ids from the shared WorkspaceQuery, so it covers the listed notes only.
 */
#include "workspace/note_selection.h"

#include "workspace/workspace_query.h"

namespace brevane {

void toggleNoteSelection(AppDataState &state, const QString &noteId) {
    QStringList ids = state.selectedNoteIds();
    if (!ids.removeOne(noteId))
        ids.append(noteId);
    state.setSelectedNoteIds(ids);
}

void toggleSelectAll(AppDataState &state) {
    WorkspaceQuery &query = WorkspaceQuery::of(state);
    if (query.allSelected()) {
        state.setSelectedNoteIds({});
        return;
    }
    QStringList ids;
    ids.reserve(query.notes().size());
    for (const auto &note : query.notes())
        ids.append(note->id);
    state.setSelectedNoteIds(ids);
}

std::shared_ptr<Note> findNoteById(const AppDataState &state, const QString &noteId) {
    return state.findNote(noteId);
}

// The id is taken by value so that the coroutine owns its copy; state is a reference and must
// outlive the task.
QCoro::Task<bool> deleteNoteById(AppDataState &state, QString noteId) {
    auto note = state.findNote(noteId);
    if (!note)
        co_return false;
    co_return co_await state.deleteNote(std::move(note));
}

} // namespace brevane
