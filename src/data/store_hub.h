#pragma once

#include "data/api_response.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QFuture>
#include <QObject>
#include <QString>
#include <QThreadPool>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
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

/// Holds the hub's store worker paused: its connections are closed and no store action runs until
/// the pause object goes (or release() is called). Made by StoreHub::pauseStores().
class StorePause {
public:
    StorePause() = default;
    StorePause(StorePause &&other) noexcept = default;
    StorePause &operator=(StorePause &&other) noexcept;
    StorePause(const StorePause &) = delete;
    StorePause &operator=(const StorePause &) = delete;
    ~StorePause() { release(); }

    /// Lets the queued actions run again; they reopen the stores. Idempotent.
    void release();
    /// True until release().
    bool holding() const { return m_gate != nullptr; }

private:
    friend class StoreHub;
    struct Gate;
    explicit StorePause(std::shared_ptr<Gate> gate) : m_gate(std::move(gate)) {}
    std::shared_ptr<Gate> m_gate;
};

/// Runs store actions on the local stores and streams a commit for every successful write.
///
/// Every action runs on one worker thread owned by the hub, which keeps its store connections open
/// between actions, so a database locked by another process makes actions wait there and never the
/// caller's event loop. Actions run in the order they were asked for; the commits of the writes are
/// emitted on the hub's thread in that order.
class StoreHub : public QObject {
    Q_OBJECT
public:
    /// A hub over the stores in the data folder.
    explicit StoreHub(QString dataFolder, QObject *parent = nullptr);
    /// Releases any pause, lets the queued actions finish and closes the stores.
    ~StoreHub() override;

    /// The hub's name, "note": the database file's base name.
    QString name() const { return QStringLiteral("note"); }
    /// The folder holding "note.db".
    QString dataFolder() const { return m_dataFolder; }
    /// Later actions use the stores of that folder (the open ones are closed first).
    void setDataFolder(const QString &folder) { m_dataFolder = folder; }
    /// Id of the last commit emitted by this process ("" before the first).
    QString lastCommitId() const { return m_lastCommitId; }

    /// Runs one action on the named store for the caller node. Errors of the action become an
    /// unsuccessful reply; the commit is made only after the write succeeded and is emitted before
    /// the reply arrives. "stat" answers at once.
    QCoro::Task<ApiResponse> executeStoreAction(DbAction action, QString name, QString nodeId, QJsonValue params);
    /// Same, with the action given by its name; an unknown name is an unsuccessful reply.
    QCoro::Task<ApiResponse> executeStoreAction(QString action, QString name, QString nodeId, QJsonValue params);
    /// Same, with the parameters made by decodeParams on the worker, in turn with the other actions
    /// (a remote caller's encrypted body). An exception of decodeParams is rethrown to the caller
    /// and nothing runs.
    QCoro::Task<ApiResponse> executeStoreActionWith(DbAction action, QString name, QString nodeId,
                                                    std::function<QJsonValue()> decodeParams);

    /// Waits for the actions asked for so far, closes every store connection and holds later actions
    /// until the answered pause is released: for replacing the data folder's files (import,
    /// migration). After the release the stores are opened anew from the files then in place.
    QCoro::Task<StorePause> pauseStores();

    /// The load action on the named store in a data folder, without a hub: safe on any thread.
    static ApiResponse loadStore(const QString &name, const QString &dataFolder);

signals:
    /// Emitted once per successful writing action, in order, after lastCommitId() moved to it.
    void committed(const brevane::StoreCommit &commit);

private:
    struct Worker;
    struct Outcome;
    QFuture<void> submit(DbAction action, QString name, QString nodeId, std::function<QJsonValue()> params,
                         std::shared_ptr<Outcome> outcome);

    QString m_dataFolder;
    QString m_lastCommitId;
    std::unique_ptr<QThreadPool> m_pool;
    std::shared_ptr<Worker> m_worker;
    QList<std::weak_ptr<StorePause::Gate>> m_pauses;
};

} // namespace brevane

Q_DECLARE_METATYPE(brevane::StoreCommit)
