#pragma once

// A data state over an in-memory store, records made in a line, a shown window and dialog helpers
// for the workspace tests.

#include "data/addresses.h"
#include "data/app_data_state.h"
#include "data/records.h"
#include "ui/kit/overlay.h"
#include "ui/kit/popup_panel.h"
#include "ui/kit/theme.h"

#include <QAbstractAnimation>
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QSet>
#include <QTest>
#include <QWidget>

#include <QCoro/QCoroTask>
#include <QCoro/QCoroTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>

namespace brevane::wstest {

/// Records by store name; answers load, get, put, putMany, delete and deleteMany.
struct MemoryStore {
    QHash<QString, QHash<QString, QJsonObject>> records;
    QStringList calls;        // "name/action"
    QSet<QString> failing;    // actions answered with ok false
    int getDelayMs = 0;

    int count(const QString &call) const { return int(calls.count(call)); }
};

inline QCoro::Task<StoreCallResult> memoryCall(std::shared_ptr<MemoryStore> store, QString name, QString action,
                                               QJsonValue params) {
    store->calls.append(name + QLatin1Char('/') + action);
    if (action == QLatin1String("get") && store->getDelayMs > 0)
        co_await QCoro::sleepFor(std::chrono::milliseconds(store->getDelayMs));
    if (store->failing.contains(action))
        co_return StoreCallResult{false, QJsonValue(), QStringLiteral("failed")};
    StoreCallResult ok{true, QJsonValue(), QString()};
    auto &table = store->records[name];
    if (action == QLatin1String("get")) {
        const auto it = table.constFind(params.toString());
        if (it != table.constEnd())
            ok.data = *it;
    } else if (action == QLatin1String("load")) {
        QJsonArray array;
        for (const auto &r : std::as_const(table))
            array.append(r);
        ok.data = array;
    } else if (action == QLatin1String("put")) {
        table.insert(params.toObject().value(QStringLiteral("id")).toString(), params.toObject());
    } else if (action == QLatin1String("putMany")) {
        for (const auto &r : params.toArray())
            table.insert(r.toObject().value(QStringLiteral("id")).toString(), r.toObject());
    } else if (action == QLatin1String("delete")) {
        table.remove(params.toString());
    }
    co_return ok;
}

/// Runs the event loop until every queued refresh has run.
inline void settle() {
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

/// Runs the event loop until no animation under root runs (rows unfolding, popups sliding in).
inline bool settleMotion(const QObject *root) {
    settle();
    return QTest::qWaitFor([root] {
        const auto animations = root->findChildren<QAbstractAnimation *>();
        return std::none_of(animations.begin(), animations.end(), [](const QAbstractAnimation *a) {
            return a->state() == QAbstractAnimation::Running && a->loopCount() >= 0;
        });
    }, 5000);
}

/// A data state over a MemoryStore with a settings record, in local mode.
struct StateRig {
    std::shared_ptr<MemoryStore> store = std::make_shared<MemoryStore>();
    std::unique_ptr<AppDataState> state;
    std::shared_ptr<Settings> settings;

    StateRig() {
        initUiScale();
        resetAddressesForTest();
        setCurrentNodeId(QStringLiteral("me"));
        setBaseAddress(QStringLiteral("file:///tmp/brevane-workspace-test"));
        setLocalBaseAddress(QStringLiteral("file:///tmp/brevane-workspace-test"));
        DataCacheOptions options;
        options.saveDelayMs = 5;
        auto s = store;
        options.callStore = [s](QString name, QString action, QJsonValue params) {
            return memoryCall(s, std::move(name), std::move(action), std::move(params));
        };
        state = std::make_unique<AppDataState>(options);
        settings = std::make_shared<Settings>();
        settings->initialized = true;
        state->cache().upsertCached(settings);
    }

    /// A cached category.
    std::shared_ptr<Category> category(const QString &id, const QString &name, std::optional<QString> pid = std::nullopt,
                                       int order = 0, std::int64_t color = kDefaultCategoryColor) {
        auto c = std::make_shared<Category>();
        c->id = id;
        c->name = name;
        c->pid = std::move(pid);
        c->order = order;
        c->color = color;
        state->cache().upsertCached(c);
        return c;
    }

    /// A cached note created at the given ISO time (also its update time).
    std::shared_ptr<Note> note(const QString &id, const QString &title, const QString &category = kDefaultCategoryId,
                               const QString &createdAt = QStringLiteral("2024-03-05T10:00:00"), bool onTop = false,
                               const QString &content = QString()) {
        auto n = std::make_shared<Note>(title);
        n->id = id;
        n->category = category;
        n->createdAt = *Timestamp::parse(createdAt);
        n->updatedAt = n->createdAt;
        n->onTop = onTop;
        n->content = content;
        state->cache().upsertCached(n);
        // upsertCached touches nothing of a new record; keep the given times.
        n->updatedAt = n->createdAt;
        store->records[QStringLiteral("note")].insert(id, noteToJson(*n));
        return n;
    }

    QStringList titles(const QList<std::shared_ptr<Note>> &notes) const {
        QStringList out;
        for (const auto &n : notes)
            out.append(n->title);
        return out;
    }
};

/// A shown top-level window for widgets under test; open dialogs are closed at the end.
struct ShownWindow {
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();

    explicit ShownWindow(QSize size = QSize(420, 700)) {
        window->resize(size);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    ~ShownWindow() {
        closeAllDialogRoutes(window.get());
        window.reset();
        QCoreApplication::processEvents();
    }
    /// Places a widget filling the window.
    template <typename W> W *place(W *widget) {
        widget->setParent(window.get());
        widget->setGeometry(window->rect());
        widget->show();
        settle();
        return widget;
    }
};

/// The panel of the topmost dialog over the window, or nullptr.
inline PopupPanel *topPanel(QWidget *window) {
    AppDialogRoute *route = topDialogRoute(window);
    return route ? qobject_cast<PopupPanel *>(route->child()) : nullptr;
}

/// Waits for a dialog over window and presses its confirm (true) or cancel (false) button.
inline bool answerDialog(QWidget *window, bool confirm) {
    if (!QTest::qWaitFor([&] { return topPanel(window) != nullptr; }, 2000))
        return false;
    PopupPanel *panel = topPanel(window);
    panel->finishEntry();
    PanelButton *button = confirm ? panel->confirmButton() : panel->cancelButton();
    if (!button)
        return false;
    button->click();
    settle();
    return true;
}

/// A left click in the middle of a widget.
inline void tapWidget(QWidget *widget, QPoint at = QPoint(-1, -1)) {
    const QPoint pos = at.x() < 0 ? widget->rect().center() : at;
    QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, pos);
    settle();
}

// Saves a grabbed picture into $BREVANE_GRAB_DIR when it is set, for looking at by hand.
inline void keepGrab(const QImage &image, const QString &name) {
    const QString dir = qEnvironmentVariable("BREVANE_GRAB_DIR");
    if (!dir.isEmpty())
        image.save(QDir(dir).filePath(name));
}

} // namespace brevane::wstest
