/*
 * Counts back presses in pairs, with m_lastPress as the only state: empty means no press is
 * waiting.
 */
#include "ui/shell/exit_guard.h"

#include "data/translations.h"
#include "ui/kit/toast.h"

#include <QElapsedTimer>

namespace brevane {

namespace {

// The timer starts at the first call, so early readings are close to 0; that is why a waiting
// press is an optional and not a non-zero number.
qint64 monotonicNowUs() {
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return timer.nsecsElapsed() / 1000;
}

} // namespace

ExitGuard::ExitGuard(QWidget *child, QWidget *parent) : QWidget(parent), m_child(child) {
    if (child) {
        child->setParent(this);
        // setParent hides a widget, so it has to be shown again.
        child->show();
    }
}

void ExitGuard::setClock(std::function<qint64()> nowUs) { m_now = std::move(nowUs); }

void ExitGuard::setCloseApplication(std::function<void()> close) { m_close = std::move(close); }

bool ExitGuard::handleBack() {
    const qint64 now = m_now ? m_now() : monotonicNowUs();
    if (!m_lastPress) {
        m_lastPress = now;
        showToast(uiText(QStringLiteral("再按一次退出")), this);
        return false;
    }
    // With a first press at 500,000, one at 2,400,000 closes (1,900,000 apart); one at 2,500,000
    // is exactly at the limit and only clears the wait.
    if (now - *m_lastPress < kExitWindowUs) {
        m_lastPress.reset();
        if (m_close)
            m_close();
        else if (QWidget *w = window())
            w->close();
        return true;
    }
    m_lastPress.reset();
    return false;
}

void ExitGuard::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    if (m_child)
        m_child->setGeometry(rect());
}

} // namespace brevane
