#pragma once

// A data state over an in-memory store whose list loads can be held back, and helpers that drive
// the shell's widgets under the offscreen platform.

#include "data/app_data_state.h"
#include "data/preferences.h"
#include "data/records.h"
#include "data/service_locator.h"
#include "data/store_hub.h"
#include "ui/kit/theme.h"
#include "ui/kit/toast.h"
#include "ui/shell/navigation_service.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTask>
#include <QCoro/QCoroTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>

namespace brevane::test {

/// Opens held list loads when told.
class LoadGate : public QObject {
    Q_OBJECT
public:
    bool held = false;
    void open() {
        held = false;
        emit opened();
    }
signals:
    void opened();
};

/// One store call as the store saw it.
struct ShellCall {
    QString name;
    QString action;
    QJsonValue params;
    qint64 atMs = 0;
};

/// Records by store name; answers stat, load, get, put and putMany.
struct ShellStore {
    QHash<QString, QList<QJsonObject>> records;
    QList<ShellCall> calls;
    LoadGate gate;
    QElapsedTimer clock;
    int putDelayMs = 0;

    ShellStore() {
        clock.start();
        Settings settings;
        settings.initialized = true;
        settings.serverPassword = QStringLiteral("123456");
        records[QStringLiteral("setting")].append(settingsToJson(settings));
        Note note(QStringLiteral("第一篇"));
        records[QStringLiteral("note")].append(noteToJson(note));
    }

    QList<ShellCall> callsOf(const QString &action) const {
        QList<ShellCall> out;
        for (const auto &call : calls)
            if (call.action == action)
                out.append(call);
        return out;
    }

    void upsert(const QString &name, const QJsonObject &record) {
        auto &list = records[name];
        for (auto &r : list)
            if (r.value(QStringLiteral("id")) == record.value(QStringLiteral("id"))) {
                r = record;
                return;
            }
        list.append(record);
    }
};

inline QCoro::Task<StoreCallResult> shellCall(std::shared_ptr<ShellStore> store, QString name, QString action,
                                              QJsonValue params) {
    store->calls.append({name, action, params, store->clock.elapsed()});
    if (action == QLatin1String("load") && store->gate.held)
        co_await qCoro(&store->gate, &LoadGate::opened);
    if ((action == QLatin1String("put") || action == QLatin1String("putMany")) && store->putDelayMs > 0)
        co_await QCoro::sleepFor(std::chrono::milliseconds(store->putDelayMs));
    StoreCallResult ok{true, QJsonValue(), QString()};
    if (action == QLatin1String("stat")) {
        ok.data = StoreStat{QString()}.toJson();
    } else if (action == QLatin1String("load")) {
        QJsonArray array;
        for (const auto &r : store->records.value(name))
            array.append(r);
        ok.data = array;
    } else if (action == QLatin1String("get")) {
        for (const auto &r : store->records.value(name))
            if (r.value(QStringLiteral("id")) == params)
                ok.data = r;
    } else if (action == QLatin1String("put")) {
        store->upsert(name, params.toObject());
    } else if (action == QLatin1String("putMany")) {
        for (const auto &r : params.toArray())
            store->upsert(name, r.toObject());
    }
    co_return ok;
}

/// A state factory over the store; counts the states it made.
struct StateRig {
    std::shared_ptr<ShellStore> store = std::make_shared<ShellStore>();
    int made = 0;

    std::function<std::unique_ptr<AppDataState>(AppDataStateHooks)> factory() {
        return [this](AppDataStateHooks hooks) {
            ++made;
            DataCacheOptions options;
            auto s = store;
            options.callStore = [s](QString name, QString action, QJsonValue params) {
                return shellCall(s, std::move(name), std::move(action), std::move(params));
            };
            return std::make_unique<AppDataState>(options, std::move(hooks));
        };
    }
};

/// Runs the event loop for ms milliseconds.
inline void pump(int ms) { QCoro::waitFor(QCoro::sleepFor(std::chrono::milliseconds(ms))); }

/// Runs the event loop until done() holds or ms milliseconds passed; answers done().
inline bool pumpUntil(const std::function<bool()> &done, int ms = 3000) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms)
        pump(5);
    return done();
}

/// The texts of every toast shown in window.
inline QStringList toastTexts(QWidget *window) {
    QStringList texts;
    for (ToastLayer *layer : toastLayers(window))
        texts += layer->texts();
    return texts;
}

/// A fresh navigation service, a private preferences file and the scale factor for each test.
class ShellTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_prefs.isValid());
        setPreferencesFile(m_prefs.filePath(QStringLiteral("prefs.ini")));
        initUiScale();
        NavigationService::registerNew();
        QGuiApplication::setQuitOnLastWindowClosed(false);
    }
    void TearDown() override {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // replaced pages
        setPreferencesFile(QString());
    }
    NavigationService &nav() { return NavigationService::instance(); }

    QTemporaryDir m_prefs;
    StateRig m_rig;
};

} // namespace brevane::test
