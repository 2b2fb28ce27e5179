// Shared pieces of the kit tests: a manual clock, dialog-answer capture and a shown test window.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractAnimation>
#include <QCoreApplication>
#include <QDateTime>
#include <QPointer>
#include <QTest>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "ui/kit/overlay.h"
#include "ui/kit/theme.h"
#include "ui/kit/toast.h"

namespace brevane::kittest {

/// A clock that only moves when told to, firing due timers in order.
class ManualClock final : public KitClock {
public:
    explicit ManualClock(QDateTime start) : m_now(std::move(start)) {}
    QDateTime now() const override { return m_now; }
    void singleShot(int ms, QObject *context, std::function<void()> fn) override {
        m_timers.push_back({m_now.addMSecs(ms), m_seq++, QPointer<QObject>(context), context != nullptr, std::move(fn)});
    }
    /// Moves time forward by ms, firing due timers in order.
    void advance(qint64 ms) {
        const QDateTime target = m_now.addMSecs(ms);
        for (;;) {
            auto next = std::min_element(m_timers.begin(), m_timers.end(), [](const Timer &a, const Timer &b) {
                return a.due != b.due ? a.due < b.due : a.seq < b.seq;
            });
            if (next == m_timers.end() || next->due > target)
                break;
            Timer t = std::move(*next);
            m_timers.erase(next);
            m_now = t.due;
            if (!t.guarded || t.context)
                t.fn();
        }
        m_now = target;
    }

private:
    struct Timer {
        QDateTime due;
        quint64 seq;
        QPointer<QObject> context;
        bool guarded;
        std::function<void()> fn;
    };
    QDateTime m_now;
    quint64 m_seq = 0;
    std::vector<Timer> m_timers;
};

/// The answer of a dialog once it came.
struct Capture {
    bool done = false;
    DialogResult value;
};

/// Awaits a dialog's answer into a capture.
inline QCoro::Task<> collect(QCoro::Task<DialogResult> task, std::shared_ptr<Capture> out) {
    out->value = co_await task;
    out->done = true;
}

/// Whether no animation under root runs, endless ones (a busy spinner) aside.
inline bool motionless(const QObject *root) {
    const auto animations = root->findChildren<QAbstractAnimation *>();
    return std::none_of(animations.begin(), animations.end(), [](const QAbstractAnimation *a) {
        return a->state() == QAbstractAnimation::Running && a->loopCount() >= 0;
    });
}

/// Waits until the toasts under root are in and nothing under it moves.
inline bool waitForToastsIn(const QObject *root) {
    return QTest::qWaitFor([root] {
        const auto items = root->findChildren<ToastItem *>();
        return !items.isEmpty() &&
               std::all_of(items.begin(), items.end(), [](const ToastItem *t) { return t->presence() >= 1.0; }) &&
               motionless(root);
    }, 5000);
}

/// A shown 900×700 window; open dialogs are closed after each test.
class WindowFixture : public ::testing::Test {
protected:
    void SetUp() override {
        initUiScale();
        window = std::make_unique<QWidget>();
        prepareWindow();
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    void TearDown() override {
        closeAllDialogRoutes(window.get());
        window.reset();
        QCoreApplication::processEvents();
    }
    /// Sizes and fills the window before it is shown.
    virtual void prepareWindow() { window->resize(900, 700); }

    std::unique_ptr<QWidget> window;
};

} // namespace brevane::kittest
