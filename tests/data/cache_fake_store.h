/*
 * Joins a cache under test to fakes for its store and its commit feed. CacheRig::options()
 * installs the caller made by fakeCaller(), so each store call the cache makes runs the coroutine
 * fakeCall() on the shared FakeStore. That coroutine logs the call, waits out the delay and the
 * hold, and only then fails or touches the records. The waits need the event loop, so a delayed
 * answer arrives only while the test runs pump() or another loop.
 */
#pragma once

// An in-memory store behind a StoreCaller: records every call, can fail chosen actions, answer late
// and hold its answers until the test lets them go.

#include "data/addresses.h"
#include "data/app_exception.h"
#include "data/data_cache.h"
#include "data/records.h"

#include <QCoreApplication>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QSet>

#include <QCoro/QCoroTask>
#include <QCoro/QCoroTimer>

#include <chrono>
#include <memory>

namespace brevane::test {

struct FakeCall {
    QString name;
    QString action;
    QJsonValue params;
};

struct FakeStore {
    QList<FakeCall> calls;
    QHash<QString, QList<QJsonObject>> records; // by store name
    // What "stat" reports. Writes leave it alone, so a test that wants a new commit to be seen
    // sets it itself.
    QString lastCommitId;
    QSet<QString> failing; // actions that answer ok false
    bool authError = false;
    int delayMs = 0;
    bool held = false; // while set, calls wait before they answer
    int inFlight = 0;
    // Peak of inFlight, never lowered: two overlapping calls leave 2 here after inFlight is back
    // at 0, which shows whether calls ran one by one.
    int maxInFlight = 0;

    QList<FakeCall> callsOf(const QString &action) const {
        QList<FakeCall> out;
        for (const auto &call : calls)
            if (call.action == action)
                out.append(call);
        return out;
    }
    // Replaces a record with the same id in its place, so "load" keeps its order; a new id goes to
    // the end.
    void upsert(const QString &name, const QJsonObject &record) {
        auto &list = records[name];
        for (auto &r : list)
            if (r.value("id") == record.value("id")) {
                r = record;
                return;
            }
        list.append(record);
    }
    void remove(const QString &name, const QString &id) {
        auto &list = records[name];
        list.erase(std::remove_if(list.begin(), list.end(), [&](const QJsonObject &r) { return r.value("id") == id; }),
                   list.end());
    }
};

// Takes its arguments by value because the coroutine can outlive the caller's expression; the
// shared pointer keeps the store alive while a call waits.
inline QCoro::Task<StoreCallResult> fakeCall(std::shared_ptr<FakeStore> store, QString name, QString action,
                                             QJsonValue params) {
    // Logged before any wait, so a test can see a call that is still held.
    store->calls.append({name, action, params});
    ++store->inFlight;
    store->maxInFlight = std::max(store->maxInFlight, store->inFlight);
    if (store->delayMs > 0)
        co_await QCoro::sleepFor(std::chrono::milliseconds(store->delayMs));
    // Polls, so clearing held lets calls go at their next 2 ms tick. Records are read after this
    // loop: an answer shows the store as it is on release, not as it was when the call was made.
    while (store->held)
        co_await QCoro::sleepFor(std::chrono::milliseconds(2));
    // Counted down before the throw and the failure return, so that the counter is right on every
    // way out.
    --store->inFlight;
    if (store->authError)
        throw AppException::authError();
    // Returns before the actions below, so a failed "put" or "delete" leaves the records
    // unchanged.
    if (store->failing.contains(action))
        co_return StoreCallResult{false, QJsonValue(), QStringLiteral("failed")};
    StoreCallResult ok{true, QJsonValue(), QString()};
    if (action == "stat") {
        ok.data = StoreStat{store->lastCommitId}.toJson();
    } else if (action == "load") {
        QJsonArray array;
        for (const auto &r : store->records.value(name))
            array.append(r);
        ok.data = array;
    } else if (action == "get") {
        // An unknown id still answers ok, with null data.
        for (const auto &r : store->records.value(name))
            if (r.value("id") == params)
                ok.data = r;
    } else if (action == "put") {
        store->upsert(name, params.toObject());
    } else if (action == "putMany") {
        for (const auto &r : params.toArray())
            store->upsert(name, r.toObject());
    } else if (action == "delete") {
        store->remove(name, params.toString());
    }
    co_return ok;
}

inline StoreCaller fakeCaller(const std::shared_ptr<FakeStore> &store) {
    return [store](QString name, QString action, QJsonValue params) {
        return fakeCall(store, std::move(name), std::move(action), std::move(params));
    };
}

/// Runs the event loop for ms milliseconds.
inline void pump(int ms) { QCoro::waitFor(QCoro::sleepFor(std::chrono::milliseconds(ms))); }

/// A local commit feed the test pushes into.
struct FakeFeed {
    // Empty before the first subscription and after an unsubscribe; calling it then throws
    // std::bad_function_call.
    std::function<void(const StoreCommit &)> handler;
    int subscriptions = 0;
    int unsubscribed = 0;
    CommitSubscriber subscriber() {
        // Both lambdas hold a plain pointer to this feed, so it must stay in place and outlive the
        // subscription.
        return [this](std::function<void(const StoreCommit &)> h) {
            handler = std::move(h);
            ++subscriptions;
            return std::function<void()>([this] {
                handler = nullptr;
                ++unsubscribed;
            });
        };
    }
};

/// Cache options over a fake store, with a short save delay and collected failure messages.
struct CacheRig {
    std::shared_ptr<FakeStore> store = std::make_shared<FakeStore>();
    FakeFeed feed;
    QStringList toasts;
    // The options point back into feed and toasts, so the rig must outlive a cache built from them
    // and must not be moved.
    DataCacheOptions options(int saveDelayMs = 40) {
        DataCacheOptions o;
        o.callStore = fakeCaller(store);
        o.subscribeLocal = feed.subscriber();
        o.notifyFailure = [this](const QString &message) { toasts.append(message); };
        o.saveDelayMs = saveDelayMs;
        return o;
    }
};

/// Local mode with a known node id for the whole test.
inline void useLocalAddresses() {
    resetAddressesForTest();
    setCurrentNodeId(QStringLiteral("me"));
    setBaseAddress(QStringLiteral("file:///tmp/brevane-test"));
    setLocalBaseAddress(QStringLiteral("file:///tmp/brevane-test"));
}

// Goes through Note and noteToJson so that records have the shape the program itself writes; the
// id is set afterwards to give tests a known one.
inline QJsonObject noteJson(const QString &id, const QString &title, const QString &content = QString()) {
    Note note(title);
    note.id = id;
    note.content = content;
    return noteToJson(note);
}

} // namespace brevane::test
