#include "data/store_hub.h"

#include "data/app_exception.h"
#include "data/cipher.h"
#include "data/open_store.h"
#include "data/records.h"

#include <QJsonArray>

#include <array>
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

StoreHub::StoreHub(QString dataFolder, QObject *parent) : QObject(parent), m_dataFolder(std::move(dataFolder)) {
    qRegisterMetaType<brevane::StoreCommit>();
}

ApiResponse StoreHub::executeStoreAction(const QString &action, const QString &name, const QString &nodeId,
                                         const QJsonValue &params) {
    const std::optional<DbAction> parsed = dbActionFromName(action);
    if (!parsed)
        return ApiResponse::failure(QStringLiteral("unknown store action \"%1\"").arg(action));
    return executeStoreAction(*parsed, name, nodeId, params);
}

namespace {

// One action on a store, without its commit. Errors become an unsuccessful reply.
ApiResponse runAction(DbAction action, const QString &name, const QString &dataFolder, const QJsonValue &params) {
    ApiResponse reply = ApiResponse::ok();
    try {
        // Unknown names are refused here, before any file is touched.
        const std::unique_ptr<RecordStore> store = openStore(name, dataFolder);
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

ApiResponse StoreHub::loadStore(const QString &name, const QString &dataFolder) {
    return runAction(DbAction::Load, name, dataFolder, QJsonValue());
}

ApiResponse StoreHub::readRecord(const QString &name, const QString &dataFolder, const QJsonValue &params) {
    return runAction(DbAction::Get, name, dataFolder, params);
}

ApiResponse StoreHub::executeStoreAction(DbAction action, const QString &name, const QString &nodeId,
                                         const QJsonValue &params) {
    if (action == DbAction::Stat)
        return ApiResponse::ok(StoreStat{m_lastCommitId}.toJson());
    const ApiResponse reply = runAction(action, name, m_dataFolder, params);
    if (reply.success && isWritingAction(action)) {
        // Only a write that reached the store becomes a commit.
        StoreCommit commit{newCommitId(), m_lastCommitId, nodeId, name, dbActionName(action), params};
        m_lastCommitId = commit.commitId;
        emit committed(commit);
    }
    return reply;
}

} // namespace brevane
