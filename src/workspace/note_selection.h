#pragma once

// Selection operations of the note list on the data state.

#include "data/app_data_state.h"

#include <QCoro/QCoroTask>

#include <QString>

namespace brevane {

/// Removes the id from the selected note ids when present, else appends it.
void toggleNoteSelection(AppDataState &state, const QString &noteId);

/// Deletes the cached note with that id; an id that matches no note is skipped (answers false).
QCoro::Task<bool> deleteNoteById(AppDataState &state, QString noteId);

/// The cached note with that id, or null.
std::shared_ptr<Note> findNoteById(const AppDataState &state, const QString &noteId);

} // namespace brevane
