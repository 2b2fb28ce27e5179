/*
 * Replays store commits into the cached lists, loads those lists and keeps them in step with the
 * local hub or a remote instance. loadAllData subscribes or opens the socket; both ways lead to
 * syncWithStat, which hands the store's status to applyCommit as a synthetic commit. A commit that
 * continues the id chain is applied record by record, while a gap leads to reloadAll. On both
 * paths mergeIncomingNote merges whole notes with undelivered saves, using m_agreed as the base.
 * The cache can be destroyed while a coroutine waits, so members are touched after a co_await only
 * once a QPointer shows it still exists.
 */
#include "data/data_cache.h"

#include "data/addresses.h"
#include "data/app_exception.h"
#include "data/data_cache_impl.h"
#include "data/note_merge.h"
#include "data/run_detached.h"
#include "data/translations.h"

#include <QJsonArray>
#include <QTimer>

#include <type_traits>
#include <utility>

#include <QCoro/QCoroSignal>

namespace brevane {

namespace {
using detail::decodeOne;
using detail::kNoteStore;
// Pause before the lists are compared again when a synchronisation after a reconnect failed.
constexpr int kSyncRetryMs = 2000;

// The records of a load answer; elements that do not decode as T are counted in skipped.
template <typename T> QList<std::shared_ptr<T>> decodeList(const QJsonArray &array, int &skipped) {
    QList<std::shared_ptr<T>> list;
    list.reserve(array.size());
    for (const QJsonValue &element : array) {
        try {
            if (!element.isObject())
                throw AppException(QStringLiteral("a record is not a JSON object"));
            list.append(std::make_shared<T>(RecordTraits<T>::fromJson(element.toObject())));
        } catch (const AppException &) {
            // Adds to the count the caller passed in: if the store itself reported 1 unreadable
            // row and two elements fail here, skipped ends at 3.
            ++skipped;
        }
    }
    return list;
}

// An unreadable status becomes nullopt, which syncWithStat treats as a failed synchronisation.
std::optional<QString> statCommitId(const QJsonObject &json) {
    try {
        return StoreStat::fromJson(json).lastCommitId;
    } catch (const AppException &) {
        return std::nullopt;
    }
}
} // namespace

// ---- Commits and loads ---------------------------------------------------------------------------

template <typename T> void DataCache::upsertFromCommit(const QJsonObject &json) {
    const QString id = json.value(QStringLiteral("id")).toString();
    const auto cached = id.isEmpty() ? nullptr : findCached<T>(id);
    // A missing "loaded" field yields an undefined value, which differs from false, so such a
    // record counts as whole.
    const bool whole = json.value(QStringLiteral("loaded")) != QJsonValue(false);
    if (!cached) {
        // Decoding comes before the append, so a record that throws leaves the list as it was.
        auto record = std::make_shared<T>(RecordTraits<T>::fromJson(json));
        if constexpr (std::is_same_v<T, Note>)
            if (whole)
                rememberAgreed(*record);
        listOf<T>().append(std::move(record));
        return;
    }
    if (isSavePending(saveKey(RecordTraits<T>::storeName(), id))) {
        // Our own change of this record is still on its way: a note's text is merged with the
        // incoming one and sent again; other records keep ours, which replaces the stored one.
        if constexpr (std::is_same_v<T, Note>)
            if (whole && cached->loaded)
                mergeIncomingNote(cached, RecordTraits<Note>::fromJson(json));
        return;
    }
    // The incoming record is completed in this copy and then assigned into the cached object, so
    // holders of the shared pointer see the new state. Decoding runs before the assignment, so a
    // throw leaves the cached record unchanged.
    QJsonObject incoming = json;
    if (incoming.value(QStringLiteral("loaded")) == QJsonValue(false) && cached->loaded) {
        // A list copy never replaces a whole cached text.
        const QJsonObject mine = RecordTraits<T>::toJson(*cached);
        // The lazy fields named by the list copy are filled from our record. The result then has
        // the incoming light fields and our full text, and is marked loaded again below.
        for (const QString &field : lazyFieldNames(incoming.value(QStringLiteral("lazyFields")).toString()))
            incoming.insert(field, mine.value(field));
        incoming.insert(QStringLiteral("loaded"), true);
    }
    *cached = RecordTraits<T>::fromJson(incoming);
    if constexpr (std::is_same_v<T, Note>)
        if (whole)
            rememberAgreed(*cached);
}

// List copies are ignored, because they carry no full text that could serve as a merge base.
void DataCache::rememberAgreed(const Note &note) {
    if (note.loaded)
        m_agreed.insert(note.id, AgreedNote{note.content, note.updatedAt});
}

void DataCache::rememberAgreed(const QString &id, const QJsonObject &json) {
    if (json.value(QStringLiteral("loaded")) == QJsonValue(false))
        return;
    // An unreadable time falls back to a default Timestamp; the content is still remembered as the
    // merge base.
    const std::optional<Timestamp> updated = Timestamp::parse(json.value(QStringLiteral("updatedAt")).toString());
    m_agreed.insert(id, AgreedNote{json.value(QStringLiteral("content")).toString(), updated.value_or(Timestamp())});
}

void DataCache::mergeIncomingNote(const std::shared_ptr<Note> &mine, const Note &theirs) {
    // The base text is copied out of the entry before rememberAgreed(theirs) overwrites that entry
    // further down.
    const auto agreed = m_agreed.constFind(mine->id);
    // Without a known common version every differing line counts as changed on both sides.
    const QString base = agreed != m_agreed.cend() ? agreed->content : QString();
    NoteMerge merge = mergeNoteVersions(base, *mine, theirs);
    *mine = std::move(merge.merged);
    // The incoming version becomes the new base, even though the merged text is not delivered yet.
    // The next merge then sees only what the other side changed after this version, and our own
    // lines still count as ours.
    rememberAgreed(theirs);
    const auto pending = m_pending.find(saveKey(kNoteStore, mine->id));
    if (pending != m_pending.end()) {
        if (pending->second->inFlight)
            pending->second->mergedInFlight = true;
        // The merged note goes out like an edit (a put on its way sends it once it is back).
        registerPending(mine, true);
    }
    if (merge.conflictCopy) {
        // The copy takes the ordinary path of a new note through saveItem, so it is cached and has
        // a pending save of its own. During a reload, that pending save is what carries it into
        // the fresh lists.
        auto copy = std::make_shared<Note>(std::move(*merge.conflictCopy));
        m_conflictTitles.append(copy->title);
        saveItem(copy);
        reportConflicts();
    }
}

void DataCache::reportConflicts() {
    // One toast for the copies one change or one reconnect made.
    if (m_conflictToastQueued)
        return;
    m_conflictToastQueued = true;
    // The zero timer runs after the current turn of the event loop, so titles added in that turn
    // share one message. With this as its context object, it does not fire once the cache is
    // destroyed.
    QTimer::singleShot(0, this, [this] {
        m_conflictToastQueued = false;
        // The titles are taken and cleared together, so a later batch starts from an empty list.
        const QStringList titles = std::exchange(m_conflictTitles, {});
        if (titles.isEmpty())
            return;
        if (titles.size() == 1)
            notifyFailure(uiText(QStringLiteral("两端改了同一处，另一端的版本已另存为“%1”")).arg(titles.first()));
        else
            notifyFailure(uiText(QStringLiteral("两端改了同一处，另一端的版本已另存为%1篇冲突副本")).arg(titles.size()));
    });
}

QCoro::Task<void> DataCache::reconcilePendingNotes(CachedList<Note> fresh) {
    QPointer<DataCache> self(this);
    // The ids are collected first because merging registers saves and may add a conflict copy, and
    // saves can also settle during the co_await; both change m_pending, which must not be iterated
    // meanwhile.
    QStringList ids;
    for (const auto &[key, pending] : m_pending)
        if (pending->storeName == kNoteStore)
            ids.append(pending->id);
    for (const QString &id : std::as_const(ids)) {
        const auto mine = findCached<Note>(id);
        const auto theirs = fresh.find(id);
        // A note new here, or deleted there, goes out as it is; a list copy has no text to merge.
        if (!mine || !mine->loaded || !theirs)
            continue;
        const auto agreed = m_agreed.constFind(id);
        if (agreed != m_agreed.cend() && agreed->updatedAt == theirs->updatedAt)
            continue; // unchanged there since both agreed
        std::optional<Note> whole;
        if (theirs->loaded) {
            whole = *theirs;
        } else {
            QString store = kNoteStore;
            QString action = QStringLiteral("get");
            QString key = id;
            const StoreCallResult result = co_await call(store, action, key);
            if (!self)
                co_return;
            // A failed or undecodable answer leaves whole empty. The note is then not merged, and
            // keepPendingRecords later carries our version into the fresh list.
            if (result.ok && result.data.isObject())
                whole = decodeOne<Note>(result.data.toObject());
        }
        // Looked up again because the note may have been deleted, or its save delivered, during
        // the wait. Without a pending save there is no local change left to merge.
        const auto current = findCached<Note>(id);
        if (!whole || !current || !current->loaded || !isSavePending(saveKey(kNoteStore, id)))
            continue;
        mergeIncomingNote(current, *whole);
    }
}

template <typename T> void DataCache::removeCachedById(const QString &id) {
    // The pending save goes first; otherwise its timer could still send a put for the record that
    // was just deleted.
    cancelPending(saveKey(RecordTraits<T>::storeName(), id));
    if constexpr (std::is_same_v<T, Note>)
        m_agreed.remove(id);
    auto &list = listOf<T>();
    if (const qsizetype position = list.indexOfId(id); position >= 0)
        list.removeAt(position);
}

template <typename T> void DataCache::applyFromCommit(const QString &action, const QJsonValue &params) {
    // QJsonValue::toObject() answers an empty object for a wrong type, so the type is checked
    // explicitly and a malformed commit throws.
    const auto requireObject = [](const QJsonValue &value) {
        if (!value.isObject())
            throw AppException(QStringLiteral("commit: record object expected"));
        return value.toObject();
    };
    const auto requireText = [](const QJsonValue &value) {
        if (!value.isString())
            throw AppException(QStringLiteral("commit: key text expected"));
        return value.toString();
    };
    if (action == QLatin1String("put")) {
        upsertFromCommit<T>(requireObject(params));
    } else if (action == QLatin1String("putMany")) {
        // An exception midway leaves the earlier elements applied. applyCommit then keeps its old
        // commit id, so the next commit does not fit the chain and reloads everything. A params
        // value that is no array gives an empty loop.
        for (const QJsonValue &element : params.toArray())
            upsertFromCommit<T>(requireObject(element));
    } else if (action == QLatin1String("delete")) {
        removeCachedById<T>(requireText(params));
    } else if (action == QLatin1String("deleteMany")) {
        for (const QJsonValue &element : params.toArray())
            removeCachedById<T>(requireText(element));
    }
}

QCoro::Task<void> DataCache::applyCommit(StoreCommit commit) {
    QPointer<DataCache> self(this);
    if (commit.commitId == m_lastCommitId)
        co_return;
    if (m_reloading) {
        // The running reload may have read that store before this change: it goes round once more,
        // and this commit counts as applied once it is done.
        m_reloadTarget = commit.commitId;
        // Only the newest id is kept as the target: if commits "8" and "9" arrive during one
        // reload, a single further pass covers both and the cache ends at "9".
        m_reloadAgain = true;
        while (self && m_reloading)
            co_await qCoro(this, &DataCache::reloadSettled);
        co_return;
    }
    // The chain test: with "7" applied last, a commit whose predecessor is "7" and whose id is "8"
    // is applied directly. One with predecessor "8" and id "9" shows that "8" was missed and falls
    // through to the reload below.
    if (commit.lastCommitId == m_lastCommitId) {
        // A commit from this node describes a change made here, so only the position in the chain
        // moves and the lists are left alone.
        if (commit.nodeId == currentNodeId()) {
            m_lastCommitId = commit.commitId;
            co_return;
        }
        try {
            if (commit.name == QLatin1String("category"))
                applyFromCommit<Category>(commit.action, commit.params);
            else if (commit.name == QLatin1String("setting"))
                applyFromCommit<Settings>(commit.action, commit.params);
            else if (commit.name == QLatin1String("note"))
                applyFromCommit<Note>(commit.action, commit.params);
            else
                throw AppException(QStringLiteral("commit for an unknown store: ") + commit.name);
        } catch (const AppException &) {
            // lastCommitId stays: the next commit finds the gap and reloads everything.
            emit changed();
            co_return;
        }
        // Advanced only after the whole commit was applied, since this id is the claim that the
        // lists contain it.
        m_lastCommitId = commit.commitId;
        emit changed();
        co_return;
    }
    // The id is adopted by reloadAll only if the reload succeeds. After a failure the old id
    // stays, so the next commit or status check finds the gap again.
    m_reloadTarget = commit.commitId;
    co_await reloadAll();
}

template <typename T> QCoro::Task<std::optional<QList<std::shared_ptr<T>>>> DataCache::loadStore() {
    QPointer<DataCache> self(this);
    QString store = RecordTraits<T>::storeName();
    QString action = QStringLiteral("load");
    const StoreCallResult result = co_await call(store, action, QJsonValue());
    std::optional<QList<std::shared_ptr<T>>> list;
    if (!self)
        co_return list;
    // Noted before the early return so that reloadLists can tell a store key failure from a store
    // that is merely unavailable.
    if (result.storeKeyError)
        m_storeKeyFailure = true;
    // An empty optional means the load failed, while an empty list is a valid answer from a store
    // without records.
    if (!result.ok || !result.data.isArray())
        co_return list;
    int skipped = result.skipped;
    list = decodeList<T>(result.data.toArray(), skipped);
    m_skippedNow[store] = skipped;
    co_return list;
}

template <typename T> void DataCache::keepPendingRecords(CachedList<T> &fresh) const {
    const QString store = RecordTraits<T>::storeName();
    for (const auto &[key, pending] : m_pending) {
        if (pending->storeName != store)
            continue;
        // findCached reads the lists still in use, so this must run before reloadLists swaps the
        // fresh ones in. The same shared object is carried over, and a record the source no longer
        // has is appended, so that its save still goes out.
        const auto mine = findCached<T>(pending->id);
        if (!mine)
            continue;
        if (const qsizetype position = fresh.indexOfId(mine->id); position >= 0)
            fresh.replace(position, mine);
        else
            fresh.append(mine);
    }
}

QCoro::Task<bool> DataCache::reloadLists() {
    QPointer<DataCache> self(this);
    m_loadStarted = true;
    m_skippedNow.clear();
    m_storeKeyFailure = false;
    std::optional<QList<std::shared_ptr<Category>>> categories = co_await loadStore<Category>();
    if (!self)
        co_return false;
    std::optional<QList<std::shared_ptr<Settings>>> settings;
    // Each store is read only if the one before it succeeded, so a filled notes below proves that
    // all three loads worked.
    if (categories)
        settings = co_await loadStore<Settings>();
    if (!self)
        co_return false;
    std::optional<QList<std::shared_ptr<Note>>> notes;
    if (settings)
        notes = co_await loadStore<Note>();
    if (!self)
        co_return false;
    if (!notes) {
        m_lastReloadOk = false;
        m_loadFailure = m_storeKeyFailure ? LoadFailure::StoreKey : LoadFailure::Unavailable;
        // Before the first local success the root view shows the failure itself.
        if (m_listsLoaded || isRemoteMode())
            notifyFailure(uiText(QStringLiteral("数据加载失败，请稍后重试")));
        co_return false;
    }
    CachedList<Category> freshCategories;
    CachedList<Settings> freshSettings;
    CachedList<Note> freshNotes;
    freshCategories.assign(std::move(*categories));
    freshSettings.assign(std::move(*settings));
    freshNotes.assign(std::move(*notes));
    // Runs while m_agreed still holds the old versions, since they are what shows whether the
    // source moved on. Merged texts and conflict copies land in the old lists with pending saves,
    // and keepPendingRecords moves them over.
    co_await reconcilePendingNotes(freshNotes);
    if (!self)
        co_return false;
    // From here to the swap of the lists there is no co_await, so no commit or edit can slip in
    // between. The map is built anew, which drops entries of notes that are neither loaded nor
    // pending.
    QHash<QString, AgreedNote> agreed;
    for (const auto &note : freshNotes.items()) {
        // A note with a pending save keeps its earlier base, because its cached text includes a
        // change the source has not seen. A list copy has no text to replace the base with.
        if (isSavePending(saveKey(kNoteStore, note->id)) || !note->loaded) {
            if (const auto known = m_agreed.constFind(note->id); known != m_agreed.cend())
                agreed.insert(note->id, *known);
        } else {
            agreed.insert(note->id, AgreedNote{note->content, note->updatedAt});
        }
    }
    // Covers pending notes absent from the fresh list, such as one deleted at the source.
    for (const auto &[key, pending] : m_pending)
        if (pending->storeName == kNoteStore && !agreed.contains(pending->id))
            if (const auto known = m_agreed.constFind(pending->id); known != m_agreed.cend())
                agreed.insert(pending->id, *known);
    m_agreed = std::move(agreed);
    keepPendingRecords(freshCategories);
    keepPendingRecords(freshSettings);
    keepPendingRecords(freshNotes);
    if (m_standInSettings && freshSettings.items().isEmpty())
        freshSettings.append(m_standInSettings);
    m_categories = std::move(freshCategories);
    m_settings = std::move(freshSettings);
    m_notes = std::move(freshNotes);
    m_listsLoaded = true;
    m_lastReloadOk = true;
    m_loadFailure = LoadFailure::None;
    // Replaced only on success, so a failed load leaves the counts of the last good one in place.
    m_skipped = m_skippedNow;
    int skipped = 0;
    for (const int count : std::as_const(m_skipped))
        skipped += count;
    if (skipped > 0)
        notifyFailure(uiText(QStringLiteral("有 %1 条记录无法读取，已跳过")).arg(skipped));
    emit changed();
    co_return true;
}

QCoro::Task<bool> DataCache::reloadAll() {
    QPointer<DataCache> self(this);
    if (m_reloading) {
        // Answers true without waiting: the running reload will make another pass, but its outcome
        // is not known here. Use waitForReload to wait for the end.
        m_reloadAgain = true;
        co_return true;
    }
    m_reloading = true;
    bool ok = false;
    do {
        // Cleared before each pass, so a request arriving during the pass sets it again and causes
        // one more. A failed pass ends the loop even if another was requested.
        m_reloadAgain = false;
        ok = co_await reloadLists();
        if (!self)
            co_return false;
    } while (ok && m_reloadAgain);
    // Cleared before reloadSettled is emitted, because the waiting coroutines test this flag again
    // when they wake and would otherwise go back to waiting.
    m_reloading = false;
    if (ok && m_reloadTarget)
        m_lastCommitId = *m_reloadTarget;
    m_reloadTarget.reset();
    emit reloadSettled();
    co_return ok;
}

QCoro::Task<bool> DataCache::waitForReload() {
    QPointer<DataCache> self(this);
    // A loop rather than a single wait, because another reload may have started by the time this
    // coroutine resumes.
    while (self && m_reloading)
        co_await qCoro(this, &DataCache::reloadSettled);
    co_return bool(self);
}

QCoro::Task<bool> DataCache::syncWithStat() {
    QPointer<DataCache> self(this);
    QString store = QStringLiteral("category");
    QString action = QStringLiteral("stat");
    const StoreCallResult result = co_await call(store, action, QJsonValue());
    if (!self || !result.ok || !result.data.isObject())
        co_return false;
    const std::optional<QString> remoteLast = statCommitId(result.data.toObject());
    if (!remoteLast)
        co_return false;
    // Both ids are the store's last one. If the cache is already there, applyCommit returns at
    // once; otherwise the predecessor cannot match either and a reload follows. From the start
    // value "-1", a status of "5" reloads the lists and sets the id to "5".
    StoreCommit synthetic;
    synthetic.commitId = *remoteLast;
    synthetic.lastCommitId = *remoteLast;
    synthetic.nodeId = currentNodeId();
    // Example: before is "5" and the status says "8", but commit "9" arrives during the reload.
    // The cache ends at "9", which is not "8", yet the id moved and the reload succeeded, so this
    // counts as synchronised.
    const QString before = m_lastCommitId;
    co_await applyCommit(synthetic);
    if (!self)
        co_return false;
    // A reload that commits arriving meanwhile carried past the status counts as well.
    co_return m_lastCommitId == *remoteLast || (m_lastCommitId != before && m_lastReloadOk);
}

QCoro::Task<void> DataCache::followLocalCommits() {
    QPointer<DataCache> self(this);
    // An m_unsubscribe already set means the subscription exists, so calling loadAllData again
    // compares the lists without having each commit delivered twice.
    setConnected(true);
    // Subscribe first, so no commit made while the lists load is missed.
    if (m_options.subscribeLocal && !m_unsubscribe)
        m_unsubscribe = m_options.subscribeLocal([self](const StoreCommit &commit) {
            if (self)
                runDetached(self->applyCommit(commit));
        });
    co_await syncWithStat();
}

QCoro::Task<void> DataCache::connectRemoteSync() {
    QPointer<DataCache> self(this);
    if (!m_options.connectSync) {
        setConnected(false);
        co_return;
    }
    // The old socket is closed first; after that it makes no more callbacks that could mix with
    // those of the new one.
    if (m_closeSync)
        m_closeSync();
    // Reset before connecting, so the wait below belongs to the new socket and a synchronisation
    // that finishes early is still noticed.
    m_firstSyncDone = false;
    SyncSocketCallbacks callbacks;
    callbacks.onOpen = [self] {
        if (self)
            runDetached(self->onSyncOpen());
    };
    callbacks.onCommit = [self](const StoreCommit &commit) {
        if (self)
            runDetached(self->applyCommit(commit));
    };
    callbacks.onError = [self] {
        if (!self)
            return;
        self->setConnected(false);
        // The retry is pointless without a connection, and the next successful open runs the whole
        // synchronisation again.
        if (self->m_syncRetry)
            self->m_syncRetry->stop();
        // A refused upgrade looks like any other failure: one store call per failed attempt tells a
        // wrong auth code apart (its AuthError opens the login page), until the socket opens again.
        if (!self->m_probing && !self->m_authRefused)
            runDetached(self->probeConnection());
    };
    m_closeSync = m_options.connectSync(baseAddress(), std::move(callbacks));
    // An error does not end this wait; only onSyncOpen sets the flag. loadAllData therefore stays
    // suspended in remote mode until the socket has opened and one round has run.
    while (self && !m_firstSyncDone)
        co_await qCoro(this, &DataCache::firstSyncDone);
}

QCoro::Task<void> DataCache::probeConnection() {
    QPointer<DataCache> self(this);
    m_probing = true;
    try {
        // The answer itself is ignored, since only an exception matters here.
        co_await call(QStringLiteral("category"), QStringLiteral("stat"), QJsonValue());
    } catch (const AppException &error) {
        // m_probing is released on this path too, or no later failure could start a probe. A
        // refused code sets m_authRefused, which stops further probes until onSyncOpen clears it;
        // the exception is passed on to whoever runs the coroutine.
        if (self) {
            m_probing = false;
            m_authRefused = error.isAuthError();
        }
        throw;
    }
    if (self)
        m_probing = false;
}

QCoro::Task<void> DataCache::onSyncOpen() {
    QPointer<DataCache> self(this);
    // The connection is back: the cover goes whatever the comparison of the lists finds.
    setConnected(true);
    m_authRefused = false;
    if (m_syncRetry)
        m_syncRetry->stop();
    // The lists are compared first: a note changed on both sides while the connection was down is
    // merged before the changes kept here go out.
    const bool synced = co_await syncWithStat();
    if (!self)
        co_return;
    // Reloads started by other commits may still be running even when the status call failed, and
    // the saves must not go out before their merges are done.
    if (!co_await waitForReload())
        co_return;
    co_await flushPendingSaves();
    if (!self)
        co_return;
    // m_connected is tested again because the socket may have dropped during the waits; in that
    // case the next open takes over from the timer.
    if (!synced && m_connected) {
        if (!m_syncRetry) {
            // Created once and reused. Each firing repeats the full sequence of comparing, waiting
            // and flushing, and starts the timer again while the comparison keeps failing.
            m_syncRetry = new QTimer(this);
            m_syncRetry->setSingleShot(true);
            connect(m_syncRetry, &QTimer::timeout, this, [this] {
                if (m_connected)
                    runDetached(onSyncOpen());
            });
        }
        m_syncRetry->start(kSyncRetryMs);
    }
    // Reached even when the comparison failed, so loadAllData can return while the retry timer
    // goes on. Later reopens and retries find the flag set and do not signal again.
    if (!m_firstSyncDone) {
        m_firstSyncDone = true;
        emit firstSyncDone();
    }
}

QCoro::Task<void> DataCache::loadAllData() {
    m_loadStarted = true;
    if (isRemoteMode())
        co_await connectRemoteSync();
    else
        co_await followLocalCommits();
}

} // namespace brevane
