#pragma once

// Work of the editor panes that runs beside the UI thread: parses of large texts, and freeing
// what they made (a large tree takes about as long to free as to make).

#include <QThreadPool>

#include <memory>

namespace brevane {

/// The editor's worker: one thread, so parses of large texts queue rather than pile up.
QThreadPool &editorWorkPool();

/// Drops queued work and waits for the running job (also done when the application ends).
void finishEditorWork();

/// Hands the memory freed on the worker back to the system: the allocator would keep the
/// pages of a freed parse of a large note for good.
void returnFreedMemory();

/// The length of the next slice of text written into a document between events, after one of
/// `done` units took `ms`: aimed at `aimMs`, growing at most twofold (a slice that went fast
/// because its lines were not laid out yet says little about the next), 4 K to 1 M units.
qsizetype nextSliceLength(qsizetype current, qsizetype done, double ms, double aimMs);

/// Frees `item` on the worker when this is its last owner.
template <typename T>
void releaseInBackground(std::shared_ptr<T> item)
{
    if (item && item.use_count() == 1)
        editorWorkPool().start([item = std::move(item)]() mutable {
            item.reset();
            returnFreedMemory();
        });
}

} // namespace brevane
