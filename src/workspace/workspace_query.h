#pragma once

// The note list's data for one data state, computed once per change and shared by every view of
// the workspace: the listed notes (selected category, keyword, order, pinned first), the selection
// as a set, and the note counts per category.

#include "data/app_data_state.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <memory>

namespace brevane {

/// Follows an AppDataState and refreshes at most once per turn of the event loop.
class WorkspaceQuery : public QObject {
    Q_OBJECT
public:
    explicit WorkspaceQuery(AppDataState &state);

    /// The query of state (made on first use, owned by the state).
    static WorkspaceQuery &of(AppDataState &state);

    AppDataState &state() const { return *m_state; }

    /// notesOfCategory(selected category, sorted), as of the last refresh (refreshed first when stale).
    const QList<std::shared_ptr<Note>> &notes();
    /// True when the id is among the selected note ids.
    bool isSelected(const QString &noteId);
    /// Number of selected note ids.
    int selectedCount();
    /// True when the selection holds as many ids as the list holds notes (counts only).
    bool allSelected();
    /// Notes of a category and its sub-categories that the keyword lets through ("-1": all notes).
    int noteCountOf(const QString &categoryId);
    /// Counts every refresh that computed a new result.
    quint64 generation() const { return m_generation; }
    /// True while a change waits for its refresh.
    bool isStale() const { return m_stale; }

    /// Computes the result when a change is waiting and signals refreshed() once per batch of changes.
    void refreshNow();

signals:
    /// A new result is ready; views update from it.
    void refreshed();

private:
    void markStale();
    void ensureFresh();
    void computeCounts();
    QList<std::shared_ptr<Note>> sortedNotes();
    qint64 timeKey(const Note *note, bool created);

    QPointer<AppDataState> m_state;
    QList<std::shared_ptr<Note>> m_notes;
    QSet<QString> m_selected;
    QHash<QString, int> m_counts;
    /// Instants of the notes' dates by note, kept while the date is unchanged: turning a local time
    /// into an instant asks the system's time zone each time, too slow for 10,000 notes per keystroke.
    struct TimeKey {
        Timestamp createdAt;
        Timestamp updatedAt;
        qint64 created = 0;
        qint64 updated = 0;
        bool hasCreated = false;
        bool hasUpdated = false;
    };
    QHash<const Note *, TimeKey> m_timeKeys;
    bool m_countsValid = false;
    bool m_stale = true;
    bool m_queued = false;
    bool m_signalPending = false;
    quint64 m_generation = 0;
};

} // namespace brevane
