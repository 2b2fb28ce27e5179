#include "data/data_cache.h"

#include "data/addresses.h"
#include "data/app_exception.h"
#include "data/cipher.h"
#include "data/note_merge.h"
#include "data/recovery_file.h"
#include "data/run_detached.h"
#include "data/translations.h"

#include <QFile>
#include <QJsonArray>
#include <QSet>
#include <QTimer>

#include <type_traits>
#include <utility>

#include <QCoro/QCoroSignal>

namespace brevane {

namespace {
const QString kPut = QStringLiteral("put");
const QString kNoteStore = QStringLiteral("note");
// Pause before the lists are compared again when a synchronisation after a reconnect failed.
constexpr int kSyncRetryMs = 2000;
// Pause before a local save that the store refused (a locked database) is sent again.
constexpr int kSaveRetryMs = 3000;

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
            ++skipped;
        }
    }
    return list;
}

template <typename T> std::optional<T> decodeOne(const QJsonObject &json) {
    try {
        return RecordTraits<T>::fromJson(json);
    } catch (const AppException &) {
        return std::nullopt;
    }
}

std::optional<QString> statCommitId(const QJsonObject &json) {
    try {
        return StoreStat::fromJson(json).lastCommitId;
    } catch (const AppException &) {
        return std::nullopt;
    }
}
} // namespace

// ---- Wiring to the hub and the API client --------------------------------------------------------

StoreCaller hubStoreCaller(StoreHub &hub, ApiClient &client) {
    return [&hub, &client](QString name, QString action, QJsonValue params) {
        return callStoreResult(hub, client, std::move(name), std::move(action), std::move(params));
    };
}

CommitSubscriber hubCommitSubscriber(StoreHub &hub) {
    return [&hub](std::function<void(const StoreCommit &)> handler) {
        auto *context = new QObject;
        QObject::connect(
            &hub, &StoreHub::committed, context, [handler](const StoreCommit &commit) { handler(commit); },
            Qt::QueuedConnection);
        return std::function<void()>([context] { delete context; });
    };
}

// ---- DataCache -----------------------------------------------------------------------------------

DataCache::DataCache(DataCacheOptions options, QObject *parent) : QObject(parent), m_options(std::move(options)) {}

DataCache::~DataCache() { close(); }

void DataCache::close() {
    if (const auto unsubscribe = std::exchange(m_unsubscribe, {}))
        unsubscribe();
    if (const auto closeSync = std::exchange(m_closeSync, {}))
        closeSync();
    for (auto &[key, pending] : m_pending)
        if (pending->timer)
            pending->timer->stop();
    m_closed = true;
}

QString DataCache::saveKey(const QString &storeName, const QString &id) {
    return QStringLiteral("save_") + storeName + QLatin1Char('_') + id;
}

template <> CachedList<Category> &DataCache::listOf<Category>() { return m_categories; }
template <> CachedList<Settings> &DataCache::listOf<Settings>() { return m_settings; }
template <> CachedList<Note> &DataCache::listOf<Note>() { return m_notes; }

template <typename T> const QList<std::shared_ptr<T>> &DataCache::cachedListOf() const {
    return const_cast<DataCache *>(this)->listOf<T>().items();
}

template <typename T> std::shared_ptr<T> DataCache::findCached(const QString &id) const {
    return const_cast<DataCache *>(this)->listOf<T>().find(id);
}

template <typename T> void DataCache::upsertCached(const std::shared_ptr<T> &record) {
    auto &list = listOf<T>();
    const auto cached = list.find(record->id);
    if (cached) {
        record->updatedAt = Timestamp::now();
        // A view may still hold an object that a load or a commit replaced: it takes the place of the
        // record with its id, so there is never a second record with the same id.
        if (cached != record)
            list.replace(list.indexOf(cached), record);
    } else {
        list.append(record);
    }
    emit changed();
}

template <typename T> void DataCache::registerPending(const std::shared_ptr<T> &record, bool startTimer) {
    const QString store = RecordTraits<T>::storeName();
    const QString key = saveKey(store, record->id);
    PendingPtr &pending = m_pending[key];
    if (!pending) {
        pending = std::make_shared<PendingSave>();
        pending->storeName = store;
        pending->id = record->id;
    }
    pending->encode = [record] { return RecordTraits<T>::toJson(*record); };
    if (!pending->timer) {
        pending->timer = new QTimer(this);
        pending->timer->setSingleShot(true);
        connect(pending->timer, &QTimer::timeout, this, [this, key] { runDetached([](QPointer<DataCache> self, QString k) -> QCoro::Task<void> {
            if (self)
                co_await self->sendPut(k);
        }(this, key)); });
    }
    if (startTimer)
        pending->timer->start(m_options.saveDelayMs);
}

bool DataCache::writesAllowed() const { return isRemoteMode() || !m_loadStarted || m_listsLoaded; }

bool DataCache::refuseWrite() {
    if (writesAllowed())
        return false;
    notifyFailure(uiText(QStringLiteral("数据尚未成功加载，不能保存或删除")));
    return true;
}

template <typename T> void DataCache::saveItem(const std::shared_ptr<T> &record) {
    if (refuseWrite())
        return;
    upsertCached(record);
    registerPending(record, true);
}

void DataCache::standInForSettings(std::shared_ptr<Settings> settings) {
    m_standInSettings = settings;
    upsertCached(settings);
}

bool DataCache::isSavePending(const QString &key) const { return m_pending.count(key) != 0; }

void DataCache::cancelPending(const QString &key) {
    const auto it = m_pending.find(key);
    if (it == m_pending.end())
        return;
    it->second->cancelled = true;
    if (it->second->timer) {
        it->second->timer->stop();
        it->second->timer->deleteLater();
        it->second->timer = nullptr;
    }
    m_pending.erase(it);
}

void DataCache::notifyFailure(const QString &message) {
    if (m_options.notifyFailure)
        m_options.notifyFailure(message);
}

void DataCache::notifySaveFailure() {
    // Once per run of failures: an edit session on a lost connection shows one message, not one per pause.
    if (m_saveFailureShown)
        return;
    m_saveFailureShown = true;
    notifyFailure(uiText(QStringLiteral("保存失败，修改已保留，稍后将重试")));
}

void DataCache::retryLater(PendingSave &pending) {
    // While the sync socket is down, what is left goes out when the connection is back.
    if (m_closed || (isRemoteMode() && !m_connected) || !pending.timer || pending.timer->isActive())
        return;
    pending.timer->start(kSaveRetryMs);
}

void DataCache::setConnected(bool connected) {
    if (m_connected == connected)
        return;
    m_connected = connected;
    emit connectedChanged(connected);
}

QCoro::Task<StoreCallResult> DataCache::call(QString name, QString action, QJsonValue params) {
    StoreCallResult result;
    try {
        result = co_await m_options.callStore(std::move(name), std::move(action), std::move(params));
    } catch (const StoreKeyError &error) {
        result = StoreCallResult{false, QJsonValue(), error.message()};
        result.storeKeyError = true;
    } catch (const AppException &error) {
        if (error.isAuthError())
            throw;
        result = StoreCallResult{false, QJsonValue(), error.message()};
    } catch (const std::exception &error) {
        result = StoreCallResult{false, QJsonValue(), QString::fromUtf8(error.what())};
    }
    co_return result;
}

QCoro::Task<bool> DataCache::sendPut(QString key) {
    QPointer<DataCache> self(this);
    const auto it = m_pending.find(key);
    if (it == m_pending.end())
        co_return true;
    const PendingPtr pending = it->second;
    if (pending->inFlight) {
        // The put in flight sends the newest state once it is back.
        pending->resend = true;
        co_return true;
    }
    // A reload running may still merge another version into the record: its put waits for it.
    if (m_reloading) {
        pending->inFlight = true;
        const bool alive = co_await waitForReload();
        if (!alive)
            co_return false;
        pending->inFlight = false;
        if (pending->cancelled) {
            emit saveSettled();
            co_return true;
        }
    }
    bool ok = true;
    do {
        pending->inFlight = true;
        pending->resend = false;
        pending->mergedInFlight = false;
        const QJsonObject json = pending->encode();
        StoreCallResult result;
        try {
            result = co_await call(pending->storeName, kPut, json);
        } catch (...) {
            pending->inFlight = false;
            pending->failed = true;
            if (self)
                emit self->saveSettled();
            throw;
        }
        if (!self)
            co_return false;
        pending->inFlight = false;
        if (pending->cancelled)
            break;
        if (!result.ok) {
            pending->failed = true;
            ok = false;
            notifySaveFailure();
            retryLater(*pending);
            break;
        }
        pending->failed = false;
        m_saveFailureShown = false;
        // Delivered: both sides hold this version now, unless another one came in meanwhile.
        if (pending->storeName == kNoteStore && !pending->mergedInFlight)
            rememberAgreed(pending->id, json);
    } while (pending->resend);

    if (ok && !pending->cancelled && !(pending->timer && pending->timer->isActive())) {
        const auto current = m_pending.find(key);
        if (current != m_pending.end() && current->second == pending) {
            if (pending->timer)
                pending->timer->deleteLater();
            pending->timer = nullptr;
            m_pending.erase(current);
        }
    }
    emit saveSettled();
    co_return ok;
}

QCoro::Task<bool> DataCache::flushPendingSaves() {
    QPointer<DataCache> self(this);
    QSet<QString> attempted;
    while (true) {
        QString next;
        bool anyInFlight = false;
        for (auto &[key, pending] : m_pending) {
            if (pending->inFlight) {
                anyInFlight = true;
                pending->resend = true;
                attempted.insert(key);
            } else if (!attempted.contains(key) && next.isEmpty()) {
                next = key;
            }
        }
        if (!next.isEmpty()) {
            attempted.insert(next);
            if (const auto it = m_pending.find(next); it != m_pending.end() && it->second->timer)
                it->second->timer->stop();
            co_await sendPut(next);
            if (!self)
                co_return false;
            continue;
        }
        if (anyInFlight) {
            co_await qCoro(this, &DataCache::saveSettled);
            if (!self)
                co_return false;
            continue;
        }
        break;
    }
    for (const auto &[key, pending] : m_pending)
        if (pending->failed)
            co_return false;
    co_return true;
}

bool DataCache::keepPendingSavesForNextStart() {
    if (m_pending.empty())
        return true;
    if (m_options.recoveryFile.isEmpty())
        return false;
    QList<RecoveredRecord> records;
    for (const auto &[key, pending] : m_pending)
        if (pending->encode)
            records.append({pending->storeName, pending->id, pending->encode()});
    return writeRecoveryFile(m_options.recoveryFile, records);
}

QCoro::Task<int> DataCache::restoreRecoveredSaves() {
    QPointer<DataCache> self(this);
    const QString path = m_options.recoveryFile;
    if (path.isEmpty() || !QFile::exists(path))
        co_return 0;
    const std::optional<QList<RecoveredRecord>> records = readRecoveryFile(path);
    if (!records) {
        notifyFailure(uiText(QStringLiteral("上次未能保存的修改无法读取，已保留在%1")).arg(path));
        co_return 0;
    }
    int restored = 0;
    bool allDone = true;
    for (const RecoveredRecord &entry : *records) {
        QCoro::Task<StoreCallResult> get = call(entry.store, QStringLiteral("get"), entry.id);
        const StoreCallResult stored = co_await std::move(get);
        if (!self)
            co_return restored;
        if (!stored.ok) {
            allDone = false;
            continue;
        }
        // Only an edit newer than what the store holds goes back (the save may have landed after all).
        const auto updated = [](const QJsonObject &record) {
            return Timestamp::parse(record.value(QStringLiteral("updatedAt")).toString());
        };
        const auto mine = updated(entry.record);
        const auto theirs = stored.data.isObject() ? updated(stored.data.toObject()) : std::nullopt;
        if (theirs && (!mine || *mine <= *theirs))
            continue;
        QCoro::Task<StoreCallResult> write = call(entry.store, kPut, entry.record);
        const StoreCallResult put = co_await std::move(write);
        if (!self)
            co_return restored;
        if (put.ok)
            ++restored;
        else
            allDone = false;
    }
    if (allDone)
        QFile::remove(path);
    if (restored > 0) {
        notifyFailure(uiText(QStringLiteral("已恢复上次未能保存的%1项修改")).arg(restored));
        co_await reloadAll();
    }
    co_return restored;
}

template <typename T> QCoro::Task<bool> DataCache::saveItems(QList<std::shared_ptr<T>> records) {
    QPointer<DataCache> self(this);
    if (refuseWrite())
        co_return false;
    QJsonArray array;
    for (const auto &record : records) {
        upsertCached(record);
        array.append(RecordTraits<T>::toJson(*record));
    }
    QString store = RecordTraits<T>::storeName();
    QString action = QStringLiteral("putMany");
    const StoreCallResult result = co_await call(store, action, array);
    if (!self)
        co_return false;
    if (!result.ok) {
        for (const auto &record : records) {
            registerPending(record, false);
            PendingSave &pending = *m_pending[saveKey(store, record->id)];
            pending.failed = true;
            retryLater(pending);
        }
        notifySaveFailure();
        emit changed();
        co_return false;
    }
    m_saveFailureShown = false;
    // The batch carried the newest state of these records: their single saves have nothing left to send.
    for (const auto &record : records) {
        const auto it = m_pending.find(saveKey(store, record->id));
        if (it != m_pending.end() && !it->second->inFlight && !(it->second->timer && it->second->timer->isActive()))
            cancelPending(it->first);
    }
    emit changed();
    co_return true;
}

template <typename T> QCoro::Task<bool> DataCache::deleteItem(std::shared_ptr<T> record) {
    QPointer<DataCache> self(this);
    if (refuseWrite())
        co_return false;
    const QString store = RecordTraits<T>::storeName();
    const QString key = saveKey(store, record->id);
    // A put of the record in flight goes first, so the delete cannot be overtaken by it.
    while (true) {
        const auto it = m_pending.find(key);
        if (it == m_pending.end() || !it->second->inFlight)
            break;
        it->second->resend = false;
        co_await qCoro(this, &DataCache::saveSettled);
        if (!self)
            co_return false;
    }
    cancelPending(key);

    auto &list = listOf<T>();
    const qsizetype position = list.indexOfId(record->id);
    if (position >= 0)
        list.removeAt(position);
    emit changed();

    QString action = QStringLiteral("delete");
    QString id = record->id;
    const StoreCallResult result = co_await call(store, action, id);
    if (!self)
        co_return false;
    if (!result.ok) {
        if (position >= 0 && !findCached<T>(record->id))
            listOf<T>().insert(position, record);
        notifyFailure(uiText(QStringLiteral("删除失败，请稍后重试")));
        emit changed();
        co_return false;
    }
    if constexpr (std::is_same_v<T, Note>)
        m_agreed.remove(id);
    emit changed();
    co_return true;
}

template <typename T> QCoro::Task<std::shared_ptr<T>> DataCache::loadItem(QString id) {
    QPointer<DataCache> self(this);
    const auto cached = findCached<T>(id);
    if (!cached)
        co_return std::shared_ptr<T>();
    if (cached->loaded)
        co_return cached;
    QString store = RecordTraits<T>::storeName();
    QString action = QStringLiteral("get");
    const StoreCallResult result = co_await call(store, action, id);
    if (!self || !result.ok || !result.data.isObject())
        co_return std::shared_ptr<T>();
    const QJsonObject full = result.data.toObject();
    std::optional<T> fetched = decodeOne<T>(full);
    if (!fetched)
        co_return std::shared_ptr<T>();
    if constexpr (std::is_same_v<T, Note>)
        rememberAgreed(*fetched);
    const auto current = findCached<T>(id);
    if (!current) // deleted while it loaded
        co_return std::make_shared<T>(std::move(*fetched));
    if (isSavePending(saveKey(RecordTraits<T>::storeName(), id))) {
        // Keep the change that is still on its way to the store; take only the full lazy texts.
        QJsonObject mine = RecordTraits<T>::toJson(*current);
        for (const QString &field : lazyFieldNames(mine.value(QStringLiteral("lazyFields")).toString()))
            if (full.contains(field))
                mine.insert(field, full.value(field));
        mine.insert(QStringLiteral("loaded"), true);
        *current = RecordTraits<T>::fromJson(mine);
    } else {
        *current = std::move(*fetched);
        if (current->id != id) // a stored record under another key than its id
            listOf<T>().reindex();
    }
    emit changed();
    co_return current;
}

// ---- Commits and loads ---------------------------------------------------------------------------

template <typename T> void DataCache::upsertFromCommit(const QJsonObject &json) {
    const QString id = json.value(QStringLiteral("id")).toString();
    const auto cached = id.isEmpty() ? nullptr : findCached<T>(id);
    const bool whole = json.value(QStringLiteral("loaded")) != QJsonValue(false);
    if (!cached) {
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
    QJsonObject incoming = json;
    if (incoming.value(QStringLiteral("loaded")) == QJsonValue(false) && cached->loaded) {
        // A list copy never replaces a whole cached text.
        const QJsonObject mine = RecordTraits<T>::toJson(*cached);
        for (const QString &field : lazyFieldNames(incoming.value(QStringLiteral("lazyFields")).toString()))
            incoming.insert(field, mine.value(field));
        incoming.insert(QStringLiteral("loaded"), true);
    }
    *cached = RecordTraits<T>::fromJson(incoming);
    if constexpr (std::is_same_v<T, Note>)
        if (whole)
            rememberAgreed(*cached);
}

void DataCache::rememberAgreed(const Note &note) {
    if (note.loaded)
        m_agreed.insert(note.id, AgreedNote{note.content, note.updatedAt});
}

void DataCache::rememberAgreed(const QString &id, const QJsonObject &json) {
    if (json.value(QStringLiteral("loaded")) == QJsonValue(false))
        return;
    const std::optional<Timestamp> updated = Timestamp::parse(json.value(QStringLiteral("updatedAt")).toString());
    m_agreed.insert(id, AgreedNote{json.value(QStringLiteral("content")).toString(), updated.value_or(Timestamp())});
}

void DataCache::mergeIncomingNote(const std::shared_ptr<Note> &mine, const Note &theirs) {
    const auto agreed = m_agreed.constFind(mine->id);
    // Without a known common version every differing line counts as changed on both sides.
    const QString base = agreed != m_agreed.cend() ? agreed->content : QString();
    NoteMerge merge = mergeNoteVersions(base, *mine, theirs);
    *mine = std::move(merge.merged);
    rememberAgreed(theirs);
    const auto pending = m_pending.find(saveKey(kNoteStore, mine->id));
    if (pending != m_pending.end()) {
        if (pending->second->inFlight)
            pending->second->mergedInFlight = true;
        // The merged note goes out like an edit (a put on its way sends it once it is back).
        registerPending(mine, true);
    }
    if (merge.conflictCopy) {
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
    QTimer::singleShot(0, this, [this] {
        m_conflictToastQueued = false;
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
            if (result.ok && result.data.isObject())
                whole = decodeOne<Note>(result.data.toObject());
        }
        const auto current = findCached<Note>(id);
        if (!whole || !current || !current->loaded || !isSavePending(saveKey(kNoteStore, id)))
            continue;
        mergeIncomingNote(current, *whole);
    }
}

template <typename T> void DataCache::removeCachedById(const QString &id) {
    cancelPending(saveKey(RecordTraits<T>::storeName(), id));
    if constexpr (std::is_same_v<T, Note>)
        m_agreed.remove(id);
    auto &list = listOf<T>();
    if (const qsizetype position = list.indexOfId(id); position >= 0)
        list.removeAt(position);
}

template <typename T> void DataCache::applyFromCommit(const QString &action, const QJsonValue &params) {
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
        m_reloadAgain = true;
        while (self && m_reloading)
            co_await qCoro(this, &DataCache::reloadSettled);
        co_return;
    }
    if (commit.lastCommitId == m_lastCommitId) {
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
        m_lastCommitId = commit.commitId;
        emit changed();
        co_return;
    }
    m_reloadTarget = commit.commitId;
    co_await reloadAll();
}

template <typename T> QCoro::Task<std::optional<QList<std::shared_ptr<T>>>> DataCache::loadStore() {
    QString store = RecordTraits<T>::storeName();
    QString action = QStringLiteral("load");
    const StoreCallResult result = co_await call(store, action, QJsonValue());
    std::optional<QList<std::shared_ptr<T>>> list;
    if (result.storeKeyError)
        m_storeKeyFailure = true;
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
    co_await reconcilePendingNotes(freshNotes);
    if (!self)
        co_return false;
    QHash<QString, AgreedNote> agreed;
    for (const auto &note : freshNotes.items()) {
        if (isSavePending(saveKey(kNoteStore, note->id)) || !note->loaded) {
            if (const auto known = m_agreed.constFind(note->id); known != m_agreed.cend())
                agreed.insert(note->id, *known);
        } else {
            agreed.insert(note->id, AgreedNote{note->content, note->updatedAt});
        }
    }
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
        m_reloadAgain = true;
        co_return true;
    }
    m_reloading = true;
    bool ok = false;
    do {
        m_reloadAgain = false;
        ok = co_await reloadLists();
        if (!self)
            co_return false;
    } while (ok && m_reloadAgain);
    m_reloading = false;
    if (ok && m_reloadTarget)
        m_lastCommitId = *m_reloadTarget;
    m_reloadTarget.reset();
    emit reloadSettled();
    co_return ok;
}

QCoro::Task<bool> DataCache::waitForReload() {
    QPointer<DataCache> self(this);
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
    StoreCommit synthetic;
    synthetic.commitId = *remoteLast;
    synthetic.lastCommitId = *remoteLast;
    synthetic.nodeId = currentNodeId();
    const QString before = m_lastCommitId;
    co_await applyCommit(synthetic);
    if (!self)
        co_return false;
    // A reload that commits arriving meanwhile carried past the status counts as well.
    co_return m_lastCommitId == *remoteLast || (m_lastCommitId != before && m_lastReloadOk);
}

QCoro::Task<void> DataCache::followLocalCommits() {
    QPointer<DataCache> self(this);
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
    if (m_closeSync)
        m_closeSync();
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
        if (self->m_syncRetry)
            self->m_syncRetry->stop();
        // A refused upgrade looks like any other failure: one store call per failed attempt tells a
        // wrong auth code apart (its AuthError opens the login page), until the socket opens again.
        if (!self->m_probing && !self->m_authRefused)
            runDetached(self->probeConnection());
    };
    m_closeSync = m_options.connectSync(baseAddress(), std::move(callbacks));
    while (self && !m_firstSyncDone)
        co_await qCoro(this, &DataCache::firstSyncDone);
}

QCoro::Task<void> DataCache::probeConnection() {
    QPointer<DataCache> self(this);
    m_probing = true;
    try {
        co_await call(QStringLiteral("category"), QStringLiteral("stat"), QJsonValue());
    } catch (const AppException &error) {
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
    if (!co_await waitForReload())
        co_return;
    co_await flushPendingSaves();
    if (!self)
        co_return;
    if (!synced && m_connected) {
        if (!m_syncRetry) {
            m_syncRetry = new QTimer(this);
            m_syncRetry->setSingleShot(true);
            connect(m_syncRetry, &QTimer::timeout, this, [this] {
                if (m_connected)
                    runDetached(onSyncOpen());
            });
        }
        m_syncRetry->start(kSyncRetryMs);
    }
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

// ---- Instantiations for the three record types ---------------------------------------------------

#define BREVANE_CACHE_INSTANTIATE(T)                                                                           \
    template const QList<std::shared_ptr<T>> &DataCache::cachedListOf<T>() const;                             \
    template std::shared_ptr<T> DataCache::findCached<T>(const QString &) const;                              \
    template void DataCache::upsertCached<T>(const std::shared_ptr<T> &);                                     \
    template void DataCache::saveItem<T>(const std::shared_ptr<T> &);                                         \
    template QCoro::Task<bool> DataCache::saveItems<T>(QList<std::shared_ptr<T>>);                            \
    template QCoro::Task<bool> DataCache::deleteItem<T>(std::shared_ptr<T>);                                  \
    template QCoro::Task<std::shared_ptr<T>> DataCache::loadItem<T>(QString);

BREVANE_CACHE_INSTANTIATE(Note)
BREVANE_CACHE_INSTANTIATE(Category)
BREVANE_CACHE_INSTANTIATE(Settings)

#undef BREVANE_CACHE_INSTANTIATE

} // namespace brevane
