#include "workspace/note_selection.h"

namespace brevane {

void toggleNoteSelection(AppDataState &state, const QString &noteId) {
    QStringList ids = state.selectedNoteIds();
    if (!ids.removeOne(noteId))
        ids.append(noteId);
    state.setSelectedNoteIds(ids);
}

std::shared_ptr<Note> findNoteById(const AppDataState &state, const QString &noteId) {
    return state.findNote(noteId);
}

QCoro::Task<bool> deleteNoteById(AppDataState &state, QString noteId) {
    auto note = state.findNote(noteId);
    if (!note)
        co_return false;
    co_return co_await state.deleteNote(std::move(note));
}

} // namespace brevane
