#pragma once

#include "data/api_response.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QString>

#include <optional>

namespace brevane {

/// The store actions; their names travel as texts.
enum class DbAction { Stat, Load, Get, Put, PutMany, Delete, DeleteMany, Clear };

/// "stat", "load", "get", "put", "putMany", "delete", "deleteMany" or "clear".
QString dbActionName(DbAction action);
/// The action with exactly that name, or nothing.
std::optional<DbAction> dbActionFromName(const QString &name);
/// True for the actions that change a store and so make a commit.
bool isWritingAction(DbAction action);

/// A change event: one successful writing action on one store.
struct StoreCommit {
    QString commitId;
    QString lastCommitId;
    QString nodeId;
    QString name;
    QString action;
    QJsonValue params;

    /// {commitId, lastCommitId, nodeId, name, action, params}.
    QJsonObject toJson() const;
    /// Requires the first five keys to be texts; `params` is taken unchanged. Throws AppException.
    static StoreCommit fromJson(const QJsonObject &json);
};

/// The store status: the id of the last commit of the serving process.
struct StoreStat {
    QString lastCommitId;

    QJsonObject toJson() const;
    /// Requires `lastCommitId` to be a text; throws AppException.
    static StoreStat fromJson(const QJsonObject &json);
};

/// A new commit id (same form as node ids).
QString newCommitId();

/// Runs store actions on the local stores and streams a commit for every successful write.
class StoreHub : public QObject {
    Q_OBJECT
public:
    /// A hub over the stores in the data folder.
    explicit StoreHub(QString dataFolder, QObject *parent = nullptr);

    /// The hub's name, "note": the database file's base name.
    QString name() const { return QStringLiteral("note"); }
    /// The folder holding "note.db".
    QString dataFolder() const { return m_dataFolder; }
    void setDataFolder(const QString &folder) { m_dataFolder = folder; }
    /// Id of the last commit pushed by this process ("" before the first).
    QString lastCommitId() const { return m_lastCommitId; }

    /// Runs one action on the named store for the caller node. Errors of the action become an
    /// unsuccessful reply; the commit is made and pushed only after the write succeeded.
    ApiResponse executeStoreAction(DbAction action, const QString &name, const QString &nodeId,
                                   const QJsonValue &params);
    /// Same, with the action given by its name; an unknown name is an unsuccessful reply.
    ApiResponse executeStoreAction(const QString &action, const QString &name, const QString &nodeId,
                                   const QJsonValue &params);

    /// The load action on the named store in a data folder, without a hub: safe on a worker thread.
    static ApiResponse loadStore(const QString &name, const QString &dataFolder);
    /// The get action (one record) likewise, without a hub.
    static ApiResponse readRecord(const QString &name, const QString &dataFolder, const QJsonValue &params);

signals:
    /// Emitted once per successful writing action, in order, after lastCommitId() moved to it.
    void committed(const brevane::StoreCommit &commit);

private:
    QString m_dataFolder;
    QString m_lastCommitId;
};

} // namespace brevane

Q_DECLARE_METATYPE(brevane::StoreCommit)
