#include "data/data_cache.h"

#include "data/addresses.h"
#include "data/app_exception.h"
#include "data/cipher.h"
#include "data/translations.h"

#include <QJsonArray>
#include <QSet>
#include <QTimer>

#include <utility>

#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroSignal>

namespace brevane {

// ---- Detached tasks and the uncaught-error handler -----------------------------------------------

namespace {
UncaughtErrorHandler &errorHandler() {
    static UncaughtErrorHandler handler;
    return handler;
}

QCoro::Task<void> guardTask(QCoro::Task<void> task) {
    std::exception_ptr error;
    try {
        co_await std::move(task);
    } catch (...) {
        error = std::current_exception();
    }
    if (error)
        reportUncaughtError(error);
}

const QString kPut = QStringLiteral("put");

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

void setUncaughtErrorHandler(UncaughtErrorHandler handler) { errorHandler() = std::move(handler); }

void reportUncaughtError(std::exception_ptr error) {
    if (errorHandler())
        errorHandler()(error);
}

void runDetached(QCoro::Task<void> task) {
    auto guarded = guardTask(std::move(task));
    Q_UNUSED(guarded); // the coroutine keeps running after its task object is gone
}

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
    bool ok = true;
    do {
        pending->inFlight = true;
        pending->resend = false;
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
            break;
        }
        pending->failed = false;
        m_saveFailureShown = false;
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
            m_pending[saveKey(store, record->id)]->failed = true;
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
    // A whole note can hold many megabytes of text: it is taken out of the JSON beside the event loop.
    QFuture<std::optional<T>> decoding = QtConcurrent::run([full] { return decodeOne<T>(full); });
    std::optional<T> fetched = co_await decoding;
    if (!self)
        co_return std::shared_ptr<T>();
    if (!fetched)
        co_return std::shared_ptr<T>();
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
    if (!cached) {
        listOf<T>().append(std::make_shared<T>(RecordTraits<T>::fromJson(json)));
        return;
    }
    // Our own change of this record is still on its way and will replace the stored one.
    if (isSavePending(saveKey(RecordTraits<T>::storeName(), id)))
        return;
    QJsonObject incoming = json;
    if (incoming.value(QStringLiteral("loaded")) == QJsonValue(false) && cached->loaded) {
        // A list copy never replaces a whole cached text.
        const QJsonObject mine = RecordTraits<T>::toJson(*cached);
        for (const QString &field : lazyFieldNames(incoming.value(QStringLiteral("lazyFields")).toString()))
            incoming.insert(field, mine.value(field));
        incoming.insert(QStringLiteral("loaded"), true);
    }
    *cached = RecordTraits<T>::fromJson(incoming);
}

template <typename T> void DataCache::removeCachedById(const QString &id) {
    cancelPending(saveKey(RecordTraits<T>::storeName(), id));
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
        // The running reload may have read that store before this change: it goes round once more.
        m_reloadTarget = commit.commitId;
        m_reloadAgain = true;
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
    keepPendingRecords(freshCategories);
    keepPendingRecords(freshSettings);
    keepPendingRecords(freshNotes);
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
    co_return ok;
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
    co_await applyCommit(synthetic);
    if (!self)
        co_return false;
    co_return m_lastCommitId == *remoteLast;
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
        const bool wasConnected = self->m_connected;
        self->setConnected(false);
        // A refused upgrade looks like any other failure: one store call per lost connection tells a
        // wrong auth code apart (its AuthError opens the login page).
        if (wasConnected)
            runDetached([](QPointer<DataCache> cache) -> QCoro::Task<void> {
                if (cache)
                    co_await cache->call(QStringLiteral("category"), QStringLiteral("stat"), QJsonValue());
            }(self));
    };
    m_closeSync = m_options.connectSync(baseAddress(), std::move(callbacks));
    while (self && !m_firstSyncDone)
        co_await qCoro(this, &DataCache::firstSyncDone);
}

QCoro::Task<void> DataCache::onSyncOpen() {
    QPointer<DataCache> self(this);
    setConnected(true);
    // Changes kept while the connection was down go out before the lists are compared.
    co_await flushPendingSaves();
    if (!self)
        co_return;
    const bool synced = co_await syncWithStat();
    if (!self)
        co_return;
    if (!synced)
        setConnected(false);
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
