#pragma once

// Selection operations of the note list on the data state.

#include "data/app_data_state.h"

#include <QCoro/QCoroTask>

#include <QString>

namespace brevane {

/// Removes the id from the selected note ids when present, else appends it.
void toggleNoteSelection(AppDataState &state, const QString &noteId);

/// toggleSelectAll over the shared list result: no selection when the selection holds as many ids
/// as the list holds notes, else the ids of every listed note in list order.
void toggleSelectAll(AppDataState &state);

/// Deletes the cached note with that id; an id that matches no note is skipped (answers false).
QCoro::Task<bool> deleteNoteById(AppDataState &state, QString noteId);

/// The cached note with that id, or null.
std::shared_ptr<Note> findNoteById(const AppDataState &state, const QString &noteId);

} // namespace brevane
