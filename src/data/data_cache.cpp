/*
 * Keeps notes, categories and settings in memory, applies edits there at once and sends them to
 * the store through an injected caller function. An edit becomes an entry in m_pending, one per
 * record, whose timer gathers further edits before sendPut encodes the newest state and sends it;
 * a failed entry stays for a retry, a flush or the recovery file. Deletes, batch saves and lazy
 * loads work on the same lists and entries. Since each co_await lets other code run or the cache
 * be destroyed, the coroutines check a QPointer and look records up again afterwards.
 */
#include "data/data_cache.h"

#include "data/app_exception.h"
#include "data/cipher.h"
#include "data/data_cache_impl.h"
#include "data/recovery_file.h"
#include "data/run_detached.h"
#include "data/translations.h"

#include <QFile>
#include <QJsonArray>
#include <QSet>
#include <QTimer>

#include <type_traits>
#include <utility>

#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroSignal>

namespace brevane {

namespace {
using detail::decodeOne;
using detail::kNoteStore;
const QString kPut = QStringLiteral("put");
// Pause before a local save that the store refused (a locked database) is sent again.
constexpr int kSaveRetryMs = 3000;
// A note text longer than this (UTF-16 units) is encoded for its put beside the UI thread.
constexpr qsizetype kEncodeBesideLength = 256 * 1024;
} // namespace

// ---- Wiring to the hub and the API client --------------------------------------------------------

StoreCaller hubStoreCaller(StoreHub &hub, ApiClient &client) {
    // Holds both objects by reference, so they must outlive the returned function.
    return [&hub, &client](QString name, QString action, QJsonValue params) {
        return callStoreResult(hub, client, std::move(name), std::move(action), std::move(params));
    };
}

CommitSubscriber hubCommitSubscriber(StoreHub &hub) {
    return [&hub](std::function<void(const StoreCommit &)> handler) {
        // The context object stands for the subscription: deleting it disconnects the handler and
        // drops commits still queued for it. The returned function deletes it and must therefore
        // run just once.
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
    // exchange empties the member before the call, so a second close(), such as the one from the
    // destructor, does not unsubscribe again.
    if (const auto unsubscribe = std::exchange(m_unsubscribe, {}))
        unsubscribe();
    if (const auto closeSync = std::exchange(m_closeSync, {}))
        closeSync();
    // Only the timers stop. The entries stay in m_pending, so the unsaved edits can still be
    // written to the recovery file after closing.
    for (auto &[key, pending] : m_pending)
        if (pending->timer)
            pending->timer->stop();
    m_closed = true;
}

QString DataCache::saveKey(const QString &storeName, const QString &id) {
    return QStringLiteral("save_") + storeName + QLatin1Char('_') + id;
}

// The generic methods reach the list of their record type through these specialisations; a further
// record type needs one too.
template <> CachedList<Category> &DataCache::listOf<Category>() { return m_categories; }
template <> CachedList<Settings> &DataCache::listOf<Settings>() { return m_settings; }
template <> CachedList<Note> &DataCache::listOf<Note>() { return m_notes; }

template <typename T> const QList<std::shared_ptr<T>> &DataCache::cachedListOf() const {
    // listOf() exists only as a non-const method; the cast lets const readers share it.
    return const_cast<DataCache *>(this)->listOf<T>().items();
}

template <typename T> std::shared_ptr<T> DataCache::findCached(const QString &id) const {
    return const_cast<DataCache *>(this)->listOf<T>().find(id);
}

template <typename T> void DataCache::upsertCached(const std::shared_ptr<T> &record) {
    auto &list = listOf<T>();
    const auto cached = list.find(record->id);
    if (cached) {
        // Only a record whose id is already cached gets a new time; one added for the first time
        // keeps the time it came with.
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
    // One entry per record: a repeated edit finds the existing one, with its timer and flags, and
    // only replaces what is encoded.
    PendingPtr &pending = m_pending[key];
    if (!pending) {
        pending = std::make_shared<PendingSave>();
        pending->storeName = store;
        pending->id = record->id;
    }
    // Holds the record itself, not its JSON, so the put carries the state at the time of sending,
    // including edits made after this call.
    pending->encode = [record] { return RecordTraits<T>::toJson(*record); };
    // Reset each time, because the text may have become short again since the last edit.
    pending->copyForEncoding = nullptr;
    if constexpr (std::is_same_v<T, Note>) {
        // Encoding the text of a note of megabytes takes the UI thread for tens of milliseconds.
        if (record->content.size() > kEncodeBesideLength)
            pending->copyForEncoding = [record] {
                return std::function<QJsonObject()>([copy = *record] { return RecordTraits<Note>::toJson(copy); });
            };
    }
    if (!pending->timer) {
        pending->timer = new QTimer(this);
        pending->timer->setSingleShot(true);
        // The coroutine lambda captures nothing and takes its data as parameters, which are copied
        // into the coroutine frame; captures would be gone with the lambda object after the first
        // suspension.
        connect(pending->timer, &QTimer::timeout, this, [this, key] { runDetached([](QPointer<DataCache> self, QString k) -> QCoro::Task<void> {
            if (self)
                co_await self->sendPut(k);
        }(this, key)); });
    }
    if (startTimer)
        pending->timer->start(m_options.saveDelayMs);
}

// Refuses only in local mode, between the start of a load and its success.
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
    // Shows the settings without registering a save, so this call sends nothing to the store.
    m_standInSettings = settings;
    upsertCached(settings);
}

bool DataCache::isSavePending(const QString &key) const { return m_pending.count(key) != 0; }

void DataCache::cancelPending(const QString &key) {
    const auto it = m_pending.find(key);
    if (it == m_pending.end())
        return;
    // A sendPut under way holds its own pointer to the entry and learns from this flag that its
    // record is no longer to be sent.
    it->second->cancelled = true;
    if (it->second->timer) {
        it->second->timer->stop();
        it->second->timer->deleteLater();
        it->second->timer = nullptr;
    }
    // saveItems passes the map's own key by reference, so `key` must not be used after the erase.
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

// Turns exceptions into failed results, so callers need to look only at `ok`. Authentication
// errors are the exception and pass through to whoever awaits.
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

// Answers true when the put succeeded, when nothing is left to send or when a running put takes
// over the newest state; false when it failed or the cache was destroyed.
QCoro::Task<bool> DataCache::sendPut(QString key) {
    QPointer<DataCache> self(this);
    const auto it = m_pending.find(key);
    if (it == m_pending.end())
        co_return true;
    // Own reference to the entry, which cancelPending may erase from the map while this coroutine
    // waits.
    const PendingPtr pending = it->second;
    if (pending->inFlight) {
        // The put in flight sends the newest state once it is back.
        pending->resend = true;
        co_return true;
    }
    // A reload running may still merge another version into the record: its put waits for it.
    if (m_reloading) {
        // Marked as in flight while still waiting, so that a second sendPut only asks for a resend
        // and deleteItem waits for saveSettled.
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
        // Cleared before encoding: a request that arrives during the encoding or the call sets it
        // again and causes another round with the newest state.
        pending->resend = false;
        pending->mergedInFlight = false;
        QJsonObject json;
        if (pending->copyForEncoding) {
            json = co_await QtConcurrent::run(pending->copyForEncoding());
            if (!self)
                co_return false;
            // Deleted meanwhile: its put is not sent after the delete.
            if (pending->cancelled) {
                pending->inFlight = false;
                break;
            }
        } else {
            json = pending->encode();
        }
        StoreCallResult result;
        try {
            result = co_await call(pending->storeName, kPut, json);
        } catch (...) {
            // The entry stays registered with its edit, and inFlight has to be cleared, or later
            // attempts would only set `resend` and nothing would be sent.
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

    // A running timer means another edit is waiting, so the entry must stay for it.
    if (ok && !pending->cancelled && !(pending->timer && pending->timer->isActive())) {
        const auto current = m_pending.find(key);
        // The entry may have been cancelled and a new one made under the same key during the
        // waits; only the one handled here may be removed.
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
    // Each key is tried once per flush, so a store that keeps refusing cannot keep the loop going.
    QSet<QString> attempted;
    while (true) {
        QString next;
        bool anyInFlight = false;
        // The map is scanned anew after each wait, because entries may come and go meanwhile and
        // an iterator might not survive.
        for (auto &[key, pending] : m_pending) {
            if (pending->inFlight) {
                anyInFlight = true;
                // The put under way may carry an older state, so it is asked to go once more.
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
            // The signal does not tell which save ended, hence the new scan.
            co_await qCoro(this, &DataCache::saveSettled);
            if (!self)
                co_return false;
            continue;
        }
        break;
    }
    // Only entries whose last attempt failed count; one that merely waits for its timer does not
    // make the answer false.
    for (const auto &[key, pending] : m_pending)
        if (pending->failed)
            co_return false;
    co_return true;
}

// True means that nothing is lost, either because no save is open or because the file was written.
// Without a configured path the answer is false.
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
        // A record without a readable time loses to a stored one that has it, and equal times
        // count as already saved: an edit of 10:05 is skipped against 10:07 or 10:05. With no
        // stored time to compare, the edit is written.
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
    // Skipped entries count as done. If one read or write failed, the whole file stays for another
    // attempt.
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
    // The JSON is taken before the call, so an edit made while the batch is under way is not part
    // of it and needs its own save.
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
            // A failed batch falls back to single saves. No timer is started here because
            // retryLater decides whether and when to send again.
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
        // An entry in flight or with a running timer is left alone, since it may hold an edit made
        // after the batch was encoded.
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
        // Keeps the running put from going another round, which would only prolong the wait before
        // the delete.
        it->second->resend = false;
        co_await qCoro(this, &DataCache::saveSettled);
        if (!self)
            co_return false;
    }
    // An edit not saved yet goes again if the delete fails.
    const bool hadUnsavedEdit = isSavePending(key);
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
        // Put back only if no record with this id has come in during the call; otherwise there
        // would be two.
        if (position >= 0 && !findCached<T>(record->id))
            listOf<T>().insert(position, record);
        // Only if the list holds this very object: a replacement that arrived meanwhile must not
        // be overwritten by the old edit.
        if (hadUnsavedEdit && findCached<T>(record->id) == record)
            registerPending(record, true);
        notifyFailure(uiText(QStringLiteral("删除失败，请稍后重试")));
        emit changed();
        co_return false;
    }
    if constexpr (std::is_same_v<T, Note>)
        m_agreed.remove(id);
    emit changed();
    co_return true;
}

// Answers null when the id is not cached, the call or the decoding fails, or the cache is
// destroyed. A record already loaded comes back without a call.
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
    // A whole note can hold many megabytes of text: it is taken out of the JSON beside the event loop.
    QFuture<std::optional<T>> decoding = QtConcurrent::run([full] { return decodeOne<T>(full); });
    std::optional<T> fetched = co_await decoding;
    if (!self)
        co_return std::shared_ptr<T>();
    if (!fetched)
        co_return std::shared_ptr<T>();
    if constexpr (std::is_same_v<T, Note>)
        rememberAgreed(*fetched);
    // Looked up again, as a reload or a delete may have changed the list during the two waits.
    const auto current = findCached<T>(id);
    // The caller still gets the content, in an object that is not part of the cache.
    if (!current) // deleted while it loaded
        co_return std::make_shared<T>(std::move(*fetched));
    if (isSavePending(saveKey(RecordTraits<T>::storeName(), id))) {
        // Keep the change that is still on its way to the store; take only the full lazy texts.
        QJsonObject mine = RecordTraits<T>::toJson(*current);
        for (const QString &field : lazyFieldNames(mine.value(QStringLiteral("lazyFields")).toString()))
            if (full.contains(field))
                mine.insert(field, full.value(field));
        // Marks the merged record as complete, so the next loadItem answers from the cache.
        mine.insert(QStringLiteral("loaded"), true);
        *current = RecordTraits<T>::fromJson(mine);
    } else {
        *current = std::move(*fetched);
        // The content was assigned into the existing object, so holders of the pointer see it too,
        // but the list's look-up by id still knows the old id.
        if (current->id != id) // a stored record under another key than its id
            listOf<T>().reindex();
    }
    emit changed();
    co_return current;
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

// The template bodies live here, so other source files can link only against the types
// instantiated in this place.
BREVANE_CACHE_INSTANTIATE(Note)
BREVANE_CACHE_INSTANTIATE(Category)
BREVANE_CACHE_INSTANTIATE(Settings)

#undef BREVANE_CACHE_INSTANTIATE

template void DataCache::registerPending<Note>(const std::shared_ptr<Note> &, bool);

} // namespace brevane
