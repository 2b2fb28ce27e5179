#pragma once

// The longest time the event loop of this thread went without turning: a 1 ms timer notes the gap
// between its ticks from construction on.

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <algorithm>

namespace brevane::bench {

class EventLoopStall {
public:
    EventLoopStall() {
        m_clock.start();
        m_ticker.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_ticker, &QTimer::timeout, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            m_longest = std::max(m_longest, now - m_last);
            m_last = now;
        });
        m_ticker.start(1);
    }

    /// The longest gap so far, the time since the last tick included, in milliseconds.
    double longestMs() const { return double(std::max(m_longest, m_clock.nsecsElapsed() - m_last)) / 1e6; }

private:
    QElapsedTimer m_clock;
    QTimer m_ticker;
    qint64 m_last = 0;
    qint64 m_longest = 0;
};

} // namespace brevane::bench
