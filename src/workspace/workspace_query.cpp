/*
 * Keeps the sorted note list, the selection set and the category counts of one data state, and
 * recomputes them lazily. A change only marks them stale and queues one refresh; a reader that
 * comes earlier computes the list at once, and the queued call still emits the signal. List and
 * selection share one stale flag, while the counts have their own and are built when next asked
 * for.
 */
#include "workspace/workspace_query.h"

#include <QMetaObject>

#include <algorithm>
#include <cstring>
#include <functional>
#include <type_traits>
#include <vector>

namespace brevane {

WorkspaceQuery::WorkspaceQuery(AppDataState &state) : QObject(&state), m_state(&state) {
    setObjectName(QStringLiteral("workspaceQuery"));
    connect(&state, &AppDataState::changed, this, &WorkspaceQuery::markStale);
}

WorkspaceQuery &WorkspaceQuery::of(AppDataState &state) {
    // The lookup relies on the object name set in the constructor; as a child, the query is
    // deleted together with its state.
    if (auto *query = state.findChild<WorkspaceQuery *>(QStringLiteral("workspaceQuery"), Qt::FindDirectChildrenOnly))
        return *query;
    return *new WorkspaceQuery(state);
}

void WorkspaceQuery::markStale() {
    m_stale = true;
    m_signalPending = true;
    m_countsValid = false;
    if (m_queued)
        return;
    m_queued = true;
    // Many changes in one turn (a batch delete, a keystroke that saves) give one refresh.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before the refresh, so that a change made by a listener of refreshed()
            // queues another one.
            m_queued = false;
            refreshNow();
        },
        Qt::QueuedConnection);
}

void WorkspaceQuery::ensureFresh() {
    if (!m_stale || !m_state)
        return;
    m_stale = false;
    m_notes = sortedNotes();
    const QStringList &ids = m_state->selectedNoteIds();
    m_selected = QSet<QString>(ids.begin(), ids.end());
    ++m_generation;
}

namespace {

static_assert(std::is_trivially_copyable_v<Timestamp>, "time keys compare timestamps byte for byte");

bool sameTime(const Timestamp &a, const Timestamp &b) { return std::memcmp(&a, &b, sizeof(Timestamp)) == 0; }

} // namespace

qint64 WorkspaceQuery::timeKey(const Note *note, bool created) {
    // The address serves only as a key. If a new note gets the address of a deleted one, the
    // comparison of the kept bytes below decides whether the old instant still holds.
    TimeKey &key = m_timeKeys[note];
    const Timestamp &time = created ? note->createdAt : note->updatedAt;
    Timestamp &kept = created ? key.createdAt : key.updatedAt;
    bool &has = created ? key.hasCreated : key.hasUpdated;
    qint64 &value = created ? key.created : key.updated;
    // A byte-wise difference (also in padding) only costs a new conversion.
    if (!has || !sameTime(kept, time)) {
        // Copies padding bytes too, so the next byte-wise comparison of an unchanged date matches.
        std::memcpy(static_cast<void *>(&kept), &time, sizeof(Timestamp));
        value = time.toMicrosecondsSinceEpoch();
        has = true;
    }
    return value;
}

QList<std::shared_ptr<Note>> WorkspaceQuery::sortedNotes() {
    // The same order as notesOfCategory(id, true): a stable sort of the collected notes, then pinned
    // first. The unsorted list is already pinned-first, which a stable sort followed by a stable
    // partition does not change.
    QList<std::shared_ptr<Note>> list = m_state->notesOfCategory(m_state->selectedCategory(), false);
    const auto settings = m_state->settings();
    const QString orderType = settings ? settings->orderType : QString();
    if (orderType == QLatin1String("title")) {
        std::stable_sort(list.begin(), list.end(), [](const auto &a, const auto &b) { return a->title < b->title; });
    } else if (orderType == QLatin1String("createdAt") || orderType == QLatin1String("updatedAt")) {
        const bool created = orderType == QLatin1String("createdAt");
        // Entries of notes that are gone stay until this limit: with 100 notes the map is emptied
        // once it holds more than 264 entries, and the loop below fills it again.
        if (m_timeKeys.size() > 2 * m_state->notes().size() + 64)
            m_timeKeys.clear();
        std::vector<std::pair<qint64, std::shared_ptr<Note>>> keyed;
        keyed.reserve(list.size());
        for (const auto &note : list)
            keyed.emplace_back(timeKey(note.get(), created), note);
        // Newest first; notes with equal instants keep their order.
        std::stable_sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
        for (qsizetype i = 0; i < list.size(); ++i)
            list[i] = std::move(keyed[std::size_t(i)].second);
    }
    // Pinned notes move to the front without losing the order just made: A, B (pinned), C, D
    // (pinned) becomes B, D, A, C.
    std::stable_partition(list.begin(), list.end(), [](const auto &note) { return note->onTop; });
    return list;
}

void WorkspaceQuery::refreshNow() {
    ensureFresh();
    // A reader may have taken the new result already; the views still have to hear of it.
    if (!m_signalPending)
        return;
    // Reset before the signal, so a change made by a listener is not lost. A first read without
    // any change sets no pending flag and therefore emits nothing.
    m_signalPending = false;
    emit refreshed();
}

const QList<std::shared_ptr<Note>> &WorkspaceQuery::notes() {
    ensureFresh();
    return m_notes;
}

bool WorkspaceQuery::isSelected(const QString &noteId) {
    ensureFresh();
    return m_selected.contains(noteId);
}

int WorkspaceQuery::selectedCount() {
    ensureFresh();
    return int(m_state ? m_state->selectedNoteIds().size() : 0);
}

bool WorkspaceQuery::allSelected() { return selectedCount() == notes().size(); }

void WorkspaceQuery::computeCounts() {
    m_counts.clear();
    m_countsValid = true;
    if (!m_state)
        return;
    // One pass over the notes, then sums over each subtree: the same notes notesOfCategory lists,
    // without a pass over every note per category.
    const QString keyword = m_state->searchKeyword().trimmed().toLower();
    QHash<QString, int> own;
    int all = 0;
    for (const auto &note : m_state->notes()) {
        if (!keyword.isEmpty() && !note->title.toLower().contains(keyword))
            continue;
        ++own[note->category];
        ++all;
    }
    QHash<QString, QStringList> children;
    for (const auto &category : m_state->categoriesWithBuiltIns())
        if (category->pid)
            children[*category->pid].append(category->id);
    // Adds a category's own notes to those of its descendants: 2 own notes and a child with 3 give
    // 5. The seen set ends the recursion when parent links form a loop, and it starts empty for
    // each category.
    std::function<int(const QString &, QSet<QString> &)> sum = [&](const QString &id, QSet<QString> &seen) {
        if (seen.contains(id))
            return 0;
        seen.insert(id);
        int total = own.value(id);
        for (const QString &child : children.value(id))
            total += sum(child, seen);
        return total;
    };
    for (const auto &category : m_state->categoriesWithBuiltIns()) {
        if (category->id == kAllNotesCategoryId)
            continue;
        QSet<QString> seen;
        m_counts.insert(category->id, sum(category->id, seen));
    }
    // Comes from the pass over the notes, so it includes notes whose category id is not among the
    // listed categories.
    m_counts.insert(kAllNotesCategoryId, all);
}

int WorkspaceQuery::noteCountOf(const QString &categoryId) {
    if (!m_countsValid)
        computeCounts();
    // An unknown category id gives 0.
    return m_counts.value(categoryId);
}

} // namespace brevane
