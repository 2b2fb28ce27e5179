#include "data/store_hub.h"

#include "data/app_exception.h"
#include "data/cipher.h"
#include "data/document_store.h"
#include "data/open_store.h"
#include "data/records.h"

#include <QDir>
#include <QJsonArray>
#include <QPointer>
#include <QPromise>

#include <QCoro/QCoroFuture>

#include <array>
#include <condition_variable>
#include <map>
#include <mutex>
#include <utility>

namespace brevane {

namespace {

struct ActionName {
    DbAction action;
    const char *name;
};

constexpr std::array<ActionName, 8> kActionNames{{
    {DbAction::Stat, "stat"},
    {DbAction::Load, "load"},
    {DbAction::Get, "get"},
    {DbAction::Put, "put"},
    {DbAction::PutMany, "putMany"},
    {DbAction::Delete, "delete"},
    {DbAction::DeleteMany, "deleteMany"},
    {DbAction::Clear, "clear"},
}};

QString requireText(const QJsonValue &value, const char *what) {
    if (!value.isString())
        throw AppException(QStringLiteral("%1 expects a key text").arg(QLatin1String(what)));
    return value.toString();
}

// The put key rule: "key" when present and not null, else "id". The record must decode as a record
// of the store, so that it can be read back.
std::pair<QString, QJsonObject> putEntry(const QString &store, const QJsonValue &params) {
    if (!params.isObject())
        throw AppException(QStringLiteral("put expects a record object"));
    const QJsonObject record = params.toObject();
    QJsonValue key = record.value(QStringLiteral("key"));
    if (key.isUndefined() || key.isNull())
        key = record.value(QStringLiteral("id"));
    if (!key.isString())
        throw AppException(QStringLiteral("put expects a record with a text \"key\" or \"id\""));
    checkRecordFitsStore(store, record);
    return {key.toString(), record};
}

QJsonArray nulls(qsizetype count) {
    QJsonArray list;
    for (qsizetype i = 0; i < count; ++i)
        list.append(QJsonValue());
    return list;
}

} // namespace

QString dbActionName(DbAction action) {
    for (const auto &entry : kActionNames)
        if (entry.action == action)
            return QLatin1String(entry.name);
    return {};
}

std::optional<DbAction> dbActionFromName(const QString &name) {
    for (const auto &entry : kActionNames)
        if (name == QLatin1String(entry.name))
            return entry.action;
    return std::nullopt;
}

bool isWritingAction(DbAction action) {
    return action == DbAction::Put || action == DbAction::PutMany || action == DbAction::Delete ||
           action == DbAction::DeleteMany || action == DbAction::Clear;
}

QJsonObject StoreCommit::toJson() const {
    return QJsonObject{{QStringLiteral("commitId"), commitId},         {QStringLiteral("lastCommitId"), lastCommitId},
                       {QStringLiteral("nodeId"), nodeId},             {QStringLiteral("name"), name},
                       {QStringLiteral("action"), action},
                       {QStringLiteral("params"), params.isUndefined() ? QJsonValue() : params}};
}

StoreCommit StoreCommit::fromJson(const QJsonObject &json) {
    StoreCommit commit;
    const std::pair<const char *, QString *> fields[] = {{"commitId", &commit.commitId},
                                                         {"lastCommitId", &commit.lastCommitId},
                                                         {"nodeId", &commit.nodeId},
                                                         {"name", &commit.name},
                                                         {"action", &commit.action}};
    for (const auto &[key, target] : fields) {
        const QJsonValue value = json.value(QLatin1String(key));
        if (!value.isString())
            throw AppException(QStringLiteral("malformed commit: \"%1\" must be a text").arg(QLatin1String(key)));
        *target = value.toString();
    }
    const QJsonValue params = json.value(QStringLiteral("params"));
    commit.params = params.isUndefined() ? QJsonValue() : params;
    return commit;
}

QJsonObject StoreStat::toJson() const { return QJsonObject{{QStringLiteral("lastCommitId"), lastCommitId}}; }

StoreStat StoreStat::fromJson(const QJsonObject &json) {
    const QJsonValue id = json.value(QStringLiteral("lastCommitId"));
    if (!id.isString())
        throw AppException(QStringLiteral("malformed store status: \"lastCommitId\" must be a text"));
    return StoreStat{id.toString()};
}

QString newCommitId() { return newBase24Id(); }

namespace {

// One action on a store, without its commit. Errors become an unsuccessful reply.
ApiResponse runAction(DbAction action, const QString &name, const std::function<RecordStore &()> &open,
                      const QJsonValue &params) {
    ApiResponse reply = ApiResponse::ok();
    try {
        // Unknown names are refused by openStore, before any file is touched.
        RecordStore *const store = &open();
        switch (action) {
        case DbAction::Stat:
            break;
        case DbAction::Load: {
            QJsonArray list;
            for (const QJsonObject &record : store->loadAll())
                list.append(record);
            reply.data = list;
            reply.skippedRows = store->skippedRows();
            break;
        }
        case DbAction::Get: {
            const auto record = store->get(requireText(params, "get"));
            reply.data = record ? QJsonValue(*record) : QJsonValue();
            break;
        }
        case DbAction::Put: {
            const auto [key, record] = putEntry(name, params);
            store->put(key, record);
            break;
        }
        case DbAction::PutMany: {
            if (!params.isArray())
                throw AppException(QStringLiteral("putMany expects a list of records"));
            QList<std::pair<QString, QJsonObject>> entries;
            for (const QJsonValue &item : params.toArray())
                entries.append(putEntry(name, item));
            store->putMany(entries);
            reply.data = nulls(entries.size());
            break;
        }
        case DbAction::Delete:
            store->remove(requireText(params, "delete"));
            break;
        case DbAction::DeleteMany: {
            if (!params.isArray())
                throw AppException(QStringLiteral("deleteMany expects a list of key texts"));
            QStringList keys;
            for (const QJsonValue &item : params.toArray())
                keys.append(requireText(item, "deleteMany"));
            store->removeMany(keys);
            reply.data = nulls(keys.size());
            break;
        }
        case DbAction::Clear:
            store->clear();
            break;
        }
    } catch (const StoreKeyError &error) {
        reply = ApiResponse::failure(error.message());
        reply.storeKeyError = true;
    } catch (const AppException &error) {
        reply = ApiResponse::failure(error.message());
    } catch (const std::exception &error) {
        reply = ApiResponse::failure(QString::fromUtf8(error.what()));
    }
    return reply;
}

} // namespace

// ---- The store worker ----------------------------------------------------------------------------

struct StorePause::Gate {
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;

    void release() {
        {
            const std::lock_guard lock(mutex);
            open = true;
        }
        opened.notify_all();
    }
    void wait() {
        std::unique_lock lock(mutex);
        opened.wait(lock, [this] { return open; });
    }
};

StorePause &StorePause::operator=(StorePause &&other) noexcept {
    if (this != &other) {
        release();
        m_gate = std::move(other.m_gate);
    }
    return *this;
}

void StorePause::release() {
    if (const auto gate = std::exchange(m_gate, nullptr))
        gate->release();
}

// What the worker thread keeps between actions; touched only on that thread.
struct StoreHub::Worker {
    // Set when the hub goes: an action waiting for a locked database gives up instead of holding the
    // end of the application.
    const std::shared_ptr<std::atomic<bool>> stopping = std::make_shared<std::atomic<bool>>(false);
    QString folder;
    std::shared_ptr<StoreDatabase> database; // the one connection of the document stores
    std::map<QString, std::unique_ptr<RecordStore>> stores;
    QString chainHead; // id of the last commit made

    void close() {
        stores.clear();
        database.reset();
    }

    // The kept store of a name, opened on first use. A legacy box keeps its own file; the document
    // stores share one connection.
    RecordStore &storeFor(const QString &name, const QString &dataFolder) {
        if (dataFolder != folder) {
            close();
            folder = dataFolder;
        }
        if (const auto it = stores.find(name); it != stores.end())
            return *it->second;
        std::unique_ptr<RecordStore> store = openStore(name, folder);
        if (dynamic_cast<DocumentStore *>(store.get())) {
            if (!database)
                database = std::make_shared<StoreDatabase>(QDir(folder).filePath(QStringLiteral("note")), stopping);
            store = std::make_unique<DocumentStore>(name, database);
        }
        return *stores.emplace(name, std::move(store)).first->second;
    }
};

struct StoreHub::Outcome {
    ApiResponse reply;
    std::exception_ptr decodeError;
    bool done = false;
};

StoreHub::StoreHub(QString dataFolder, QObject *parent)
    : QObject(parent), m_dataFolder(std::move(dataFolder)), m_pool(std::make_unique<QThreadPool>()),
      m_worker(std::make_shared<Worker>()) {
    qRegisterMetaType<brevane::StoreCommit>();
    m_pool->setObjectName(QStringLiteral("store worker"));
    m_pool->setMaxThreadCount(1);
    m_pool->setExpiryTimeout(-1);
}

StoreHub::~StoreHub() {
    m_worker->stopping->store(true);
    for (const auto &weak : std::as_const(m_pauses))
        if (const auto gate = weak.lock())
            gate->release();
    m_pool->start([worker = m_worker] { worker->close(); });
    m_pool->waitForDone();
}

QFuture<void> StoreHub::submit(DbAction action, QString name, QString nodeId, std::function<QJsonValue()> params,
                               std::shared_ptr<Outcome> outcome) {
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> future = promise->future();
    m_pool->start([this, worker = m_worker, folder = m_dataFolder, action, name = std::move(name),
                   nodeId = std::move(nodeId), params = std::move(params), outcome, promise] {
        QJsonValue value;
        std::optional<StoreCommit> commit;
        try {
            value = params();
        } catch (...) {
            outcome->decodeError = std::current_exception();
        }
        if (!outcome->decodeError) {
            outcome->reply = runAction(
                action, name, [&]() -> RecordStore & { return worker->storeFor(name, folder); }, value);
            // A failed action may have met a file that changed under the connection: the next one
            // opens the stores anew.
            if (!outcome->reply.success)
                worker->close();
            if (outcome->reply.success && isWritingAction(action)) {
                // Only a write that reached the store becomes a commit; the chain follows the order in
                // which the writes ran.
                commit = StoreCommit{newCommitId(), worker->chainHead, nodeId, name, dbActionName(action), value};
                worker->chainHead = commit->commitId;
            }
        }
        outcome->done = true;
        // The hub outlives this task (its destructor waits for the worker); an event still queued when
        // it goes is dropped, and the promise then ends cancelled.
        QMetaObject::invokeMethod(
            this,
            [this, commit = std::move(commit), promise] {
                if (commit) {
                    m_lastCommitId = commit->commitId;
                    emit committed(*commit);
                }
                promise->finish();
            },
            Qt::QueuedConnection);
    });
    return future;
}

QCoro::Task<ApiResponse> StoreHub::executeStoreAction(QString action, QString name, QString nodeId,
                                                      QJsonValue params) {
    const std::optional<DbAction> parsed = dbActionFromName(action);
    if (!parsed)
        co_return ApiResponse::failure(QStringLiteral("unknown store action \"%1\"").arg(action));
    // The task is made in its own statement: GCC 12 mishandles temporaries inside co_await.
    QCoro::Task<ApiResponse> run = executeStoreAction(*parsed, std::move(name), std::move(nodeId), std::move(params));
    ApiResponse reply = co_await std::move(run);
    co_return reply;
}

QCoro::Task<ApiResponse> StoreHub::executeStoreAction(DbAction action, QString name, QString nodeId,
                                                      QJsonValue params) {
    std::function<QJsonValue()> given = [params = std::move(params)] { return params; };
    QCoro::Task<ApiResponse> run = executeStoreActionWith(action, std::move(name), std::move(nodeId), std::move(given));
    ApiResponse reply = co_await std::move(run);
    co_return reply;
}

QCoro::Task<ApiResponse> StoreHub::executeStoreActionWith(DbAction action, QString name, QString nodeId,
                                                          std::function<QJsonValue()> decodeParams) {
    if (action == DbAction::Stat) {
        decodeParams(); // a body that does not decode fails here as well
        co_return ApiResponse::ok(StoreStat{m_lastCommitId}.toJson());
    }
    QPointer<StoreHub> self(this);
    auto outcome = std::make_shared<Outcome>();
    QFuture<void> done = submit(action, std::move(name), std::move(nodeId), std::move(decodeParams), outcome);
    co_await done;
    if (!self || !outcome->done)
        co_return ApiResponse::failure(QStringLiteral("the store was closed"));
    if (outcome->decodeError)
        std::rethrow_exception(outcome->decodeError);
    ApiResponse reply = std::exchange(outcome->reply, ApiResponse());
    co_return reply;
}

QCoro::Task<StorePause> StoreHub::pauseStores() {
    auto gate = std::make_shared<StorePause::Gate>();
    // Held by the frame from here on: a caller that drops the task before it ends releases the worker.
    StorePause pause(gate);
    m_pauses.removeIf([](const std::weak_ptr<StorePause::Gate> &weak) { return weak.expired(); });
    m_pauses.append(gate);
    auto closed = std::make_shared<QPromise<void>>();
    closed->start();
    QFuture<void> done = closed->future();
    m_pool->start([worker = m_worker, gate, closed] {
        worker->close();
        closed->finish();
        gate->wait();
    });
    co_await done;
    co_return std::move(pause);
}

ApiResponse StoreHub::loadStore(const QString &name, const QString &dataFolder) {
    std::unique_ptr<RecordStore> store;
    return runAction(
        DbAction::Load, name,
        [&]() -> RecordStore & {
            store = openStore(name, dataFolder);
            return *store;
        },
        QJsonValue());
}

} // namespace brevane
