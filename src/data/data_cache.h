#pragma once

#include "data/api_client.h"
#include "data/cached_list.h"
#include "data/records.h"
#include "data/store_hub.h"

#include <QHash>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoro/QCoroTask>

#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>

class QTimer;

namespace brevane {

/// One record type's store: its name and JSON codec.
template <typename T> class StoreRepository {
public:
    explicit StoreRepository(QString name = RecordTraits<T>::storeName()) : m_name(std::move(name)) {}

    /// "category", "note" or "setting".
    const QString &name() const { return m_name; }
    /// JSON to record; throws AppException on a wrong value type.
    T decode(const QJsonObject &json) const { return RecordTraits<T>::fromJson(json); }
    /// Record to JSON.
    QJsonObject encode(const T &record) const { return RecordTraits<T>::toJson(record); }

private:
    QString m_name;
};

/// One store action in the running mode. Answers ok false for a failed call; may throw an
/// "AuthError" AppException (other exceptions count as a failed call).
using StoreCaller = std::function<QCoro::Task<StoreCallResult>(QString name, QString action, QJsonValue params)>;

/// Subscribes a handler to the local hub's commits; answers the function that ends the subscription.
using CommitSubscriber = std::function<std::function<void()>(std::function<void(const StoreCommit &)> handler)>;

/// What the sync socket of remote mode reports.
struct SyncSocketCallbacks {
    std::function<void()> onOpen;                       ///< on every (re)open
    std::function<void(const StoreCommit &)> onCommit;  ///< a decrypted commit from the serving instance
    std::function<void()> onError;                      ///< on an error or loss of the connection
};

/// Opens the sync socket for a remote base address; answers its close function. After close the
/// socket calls none of the callbacks any more.
using SyncSocketConnector = std::function<std::function<void()>(const QString &address, SyncSocketCallbacks callbacks)>;

/// The sync socket of remote mode, registered by the service layer.
struct SyncSocketProvider {
    SyncSocketConnector connect;
};

/// How a DataCache reaches its data.
struct DataCacheOptions {
    StoreCaller callStore;
    CommitSubscriber subscribeLocal;  ///< local mode; may be empty
    SyncSocketConnector connectSync;  ///< remote mode; may be empty (then remote data never syncs)
    /// Shows a short failure message to the user (a toast); may be empty.
    std::function<void(const QString &message)> notifyFailure;
    int saveDelayMs = 300;
    /// Local mode: where saves that never reached the store are kept when the application must end
    /// without them (recoveryFilePath() of the data folder); empty: nowhere.
    QString recoveryFile;
};

/// A store call of the local hub or, in remote mode, of the API client (callStoreResult).
StoreCaller hubStoreCaller(StoreHub &hub, ApiClient &client);
/// Subscription to a hub's commit signal, delivered on the next turn of the event loop.
CommitSubscriber hubCommitSubscriber(StoreHub &hub);

/// The in-memory copy of every record: one list per record type, debounced saves, and replay of
/// store commits made elsewhere.
class DataCache : public QObject {
    Q_OBJECT
public:
    explicit DataCache(DataCacheOptions options, QObject *parent = nullptr);
    /// Ends the commit subscription and closes the sync socket; pending saves are dropped
    /// (flushPendingSaves() first to keep them).
    ~DataCache() override;

    /// For a cache about to be discarded: ends the commit subscription, closes the sync socket and
    /// stops the save timers at once; the lists stay readable.
    void close();

    /// "save_" + store name + "_" + id.
    static QString saveKey(const QString &storeName, const QString &id);

    /// The cached records of T (empty before the first load). A cached record's id never changes.
    template <typename T> const QList<std::shared_ptr<T>> &cachedListOf() const;
    /// True once a load filled the lists.
    bool hasLists() const { return m_listsLoaded; }
    /// The cached record of T with that id, or null.
    template <typename T> std::shared_ptr<T> findCached(const QString &id) const;

    /// Id of the last applied commit ("-1" at start).
    const QString &lastCommitId() const { return m_lastCommitId; }
    /// Whether the data source is reachable.
    bool isConnected() const { return m_connected; }
    /// True when the last reload of every list succeeded.
    bool lastReloadSucceeded() const { return m_lastReloadOk; }

    /// Why the last load of every list failed.
    enum class LoadFailure {
        None,        ///< it succeeded, or none ran yet
        Unavailable, ///< a store could not be read (the database cannot be opened, a failing call)
        StoreKey,    ///< a store holds rows and not one of them can be read with the store key
    };
    LoadFailure lastLoadFailure() const { return m_loadFailure; }
    /// Records of that store that the last successful load skipped because they could not be read
    /// (they stay untouched in the store).
    int skippedInLastLoad(const QString &storeName) const { return m_skipped.value(storeName); }
    /// Local mode: false from the start of the first load until a load succeeded; saves and deletes
    /// are then refused (with a toast) instead of being queued. Always true in remote mode.
    bool writesAllowed() const;

    /// Same object cached: its updatedAt becomes now; a cached record with the same id: replaced in
    /// place by this object; else appended. Then signals changed().
    template <typename T> void upsertCached(const std::shared_ptr<T> &record);
    /// upsertCached, then a "put" of the record's state 300 ms after its last save. While a put of the
    /// record is in flight the next one waits and then sends the newest state. Refused (a toast,
    /// nothing cached) while !writesAllowed().
    template <typename T> void saveItem(const std::shared_ptr<T> &record);
    /// upsertCached each, then one "putMany"; false (and a toast) when it failed: the records stay
    /// pending and are sent again by flushPendingSaves(). Refused like saveItem().
    template <typename T> QCoro::Task<bool> saveItems(QList<std::shared_ptr<T>> records);
    /// Cancels the record's pending save, removes it from its list and sends "delete". On failure the
    /// record is put back and false is answered. Refused like saveItem().
    template <typename T> QCoro::Task<bool> deleteItem(std::shared_ptr<T> record);
    /// The cached record, fetched whole first when it is a list copy; null when not cached or the
    /// store has no such record.
    template <typename T> QCoro::Task<std::shared_ptr<T>> loadItem(QString id);

    /// Caches a settings record that is not stored (the defaults standing in for an unreadable
    /// settings row); reloads keep it while the store holds no readable settings record.
    void standInForSettings(std::shared_ptr<Settings> settings);

    /// True when a save of this key has not reached the store yet (waiting, in flight or failed).
    bool isSavePending(const QString &key) const;
    /// True when any save is pending.
    bool hasPendingSaves() const { return !m_pending.empty(); }
    /// How many records have a pending save.
    int pendingSaveCount() const { return int(m_pending.size()); }
    /// Sends every pending save now (failed ones included) and waits for them; true when all arrived.
    QCoro::Task<bool> flushPendingSaves();
    /// Writes the records of every pending save to the recovery file, for an end without them; true
    /// when nothing is pending or the file was written.
    bool keepPendingSavesForNextStart();
    /// True when the cache has a recovery file to keep pending saves in.
    bool hasRecoveryFile() const { return !m_options.recoveryFile.isEmpty(); }
    /// After a successful local load: writes back each record of the recovery file that is newer than
    /// the stored one (or not stored), says so in one message, reloads the lists and removes the file.
    /// Answers how many records were written back.
    QCoro::Task<int> restoreRecoveredSaves();

    /// Local mode: follows the hub's commits; remote mode: opens the sync socket and waits for the
    /// first synchronisation. Either way every list is loaded once. In remote mode the connection
    /// counts as back as soon as the socket opens; the lists are then compared (and merged) before
    /// the changes kept meanwhile go out. Every failed socket attempt asks the store once, so that a
    /// refused auth code shows as AuthError, until one is refused or the socket opens.
    QCoro::Task<void> loadAllData();
    /// Replays one commit: skips a known one, applies one that continues the chain, and reloads every
    /// list when one is missing. A note with a change of its own still on its way is not replaced: the
    /// incoming text is merged into it by lines from the version both sides last agreed on, and the
    /// merged note is sent; lines both changed keep the local text, and the incoming version is saved
    /// as a new note "<title>（冲突副本）" (one toast).
    QCoro::Task<void> applyCommit(StoreCommit commit);
    /// Loads every list anew; on failure keeps the old lists (and shows a toast). Pending saves keep
    /// their cached records; a note among them that the source changed meanwhile is merged as in
    /// applyCommit first. Puts wait while a reload runs.
    QCoro::Task<bool> reloadAll();

signals:
    /// The cached data changed.
    void changed();
    /// The data source became reachable or unreachable.
    void connectedChanged(bool connected);
    /// A put finished (internal: wakes flushes waiting for puts in flight).
    void saveSettled();
    /// The first synchronisation of remote mode finished.
    void firstSyncDone();
    /// A reload of every list ended (internal: wakes the commits and saves that wait for it).
    void reloadSettled();

private:
    struct PendingSave {
        QString storeName;
        QString id;
        std::function<QJsonObject()> encode;
        // For a large record: a copy of it taken now, to be encoded beside the UI thread.
        std::function<std::function<QJsonObject()>()> copyForEncoding;
        QTimer *timer = nullptr;
        bool inFlight = false;
        bool resend = false;
        bool failed = false;
        bool cancelled = false;
        bool mergedInFlight = false; // another version was merged in while a put was on its way
    };
    using PendingPtr = std::shared_ptr<PendingSave>;

    template <typename T> CachedList<T> &listOf();
    template <typename T> void registerPending(const std::shared_ptr<T> &record, bool startTimer);
    template <typename T> void applyFromCommit(const QString &action, const QJsonValue &params);
    template <typename T> void upsertFromCommit(const QJsonObject &json);
    template <typename T> void removeCachedById(const QString &id);
    template <typename T> QCoro::Task<std::optional<QList<std::shared_ptr<T>>>> loadStore();
    template <typename T> void keepPendingRecords(CachedList<T> &fresh) const;
    // Merges an incoming whole version of a note into the cached one that has a change of its own
    // on the way; the merged note is sent again.
    void mergeIncomingNote(const std::shared_ptr<Note> &mine, const Note &theirs);
    // Before a reload replaces the lists: each note with a change of its own not yet delivered is
    // merged with the source's version when that moved on since both last agreed.
    QCoro::Task<void> reconcilePendingNotes(CachedList<Note> fresh);
    void rememberAgreed(const Note &note);
    void rememberAgreed(const QString &id, const QJsonObject &json);
    void reportConflicts();

    QCoro::Task<StoreCallResult> call(QString name, QString action, QJsonValue params);
    bool refuseWrite();
    QCoro::Task<bool> sendPut(QString key);
    void cancelPending(const QString &key);
    void setConnected(bool connected);
    void notifyFailure(const QString &message);
    void notifySaveFailure();
    // A save the store refused (a locked database here or at the peer) is sent again after a pause,
    // without waiting for an edit.
    void retryLater(PendingSave &pending);
    QCoro::Task<void> followLocalCommits();
    QCoro::Task<void> connectRemoteSync();
    QCoro::Task<void> onSyncOpen();
    // One store call after a failed socket attempt: a refused auth code shows as AuthError.
    QCoro::Task<void> probeConnection();
    QCoro::Task<bool> waitForReload();
    QCoro::Task<bool> syncWithStat();
    QCoro::Task<bool> reloadLists();

    DataCacheOptions m_options;
    CachedList<Category> m_categories;
    CachedList<Settings> m_settings;
    CachedList<Note> m_notes;
    bool m_listsLoaded = false;
    bool m_lastReloadOk = false;
    bool m_loadStarted = false;
    LoadFailure m_loadFailure = LoadFailure::None;
    QHash<QString, int> m_skipped;      // of the last successful load
    QHash<QString, int> m_skippedNow;   // of the load running
    bool m_storeKeyFailure = false;     // of the load running
    QString m_lastCommitId = QStringLiteral("-1");
    std::map<QString, PendingPtr> m_pending;
    bool m_connected = true;
    bool m_closed = false;        // close() ran: a refused save is not tried again
    bool m_reloading = false;
    bool m_reloadAgain = false;
    std::optional<QString> m_reloadTarget;
    bool m_firstSyncDone = false;
    bool m_saveFailureShown = false;
    std::shared_ptr<Settings> m_standInSettings;
    // Per note id: the content and updatedAt this cache and the data source last agreed on (loaded
    // whole, delivered, or taken from a commit); the base of a merge.
    struct AgreedNote {
        QString content;
        Timestamp updatedAt;
    };
    QHash<QString, AgreedNote> m_agreed;
    QStringList m_conflictTitles; // conflict copies made since the last toast
    bool m_conflictToastQueued = false;
    bool m_probing = false;       // a store call checks why the sync socket failed
    bool m_authRefused = false;   // that check was refused with AuthError
    QTimer *m_syncRetry = nullptr;
    std::function<void()> m_unsubscribe;
    std::function<void()> m_closeSync;
};

} // namespace brevane
