/*
 * Swaps the whole view tree in place. The constructor and restartApp both end in rebuild, which
 * retires the shell in use and puts a new one, made with the stored factory, over the same area.
 * Other widgets reach this scope through findAppRestarter.
 */
#include "ui/shell/app_restarter.h"

namespace brevane {

namespace {
quint64 nextSubtreeKey() {
    static quint64 counter = 0;
    return ++counter;
}
} // namespace

AppRestarter::AppRestarter(RestartCallback onRestart, AppDataStateFactory factory, QWidget *parent)
    : QWidget(parent), m_onRestart(std::move(onRestart)), m_factory(std::move(factory)) {
    rebuild();
}

QCoro::Task<void> AppRestarter::restartApp(std::optional<QString> address) {
    QPointer<AppRestarter> self(this);
    if (m_onRestart) {
        // The coroutine runs its own copy, since the member dies with the widget if that is
        // destroyed during the wait; self detects the same case afterwards.
        auto callback = m_onRestart;
        co_await callback(address);
    }
    if (!self)
        co_return;
    rebuild();
}

void AppRestarter::rebuild() {
    // Read before m_shell is reassigned, so the first build from the constructor emits no
    // restarted signal.
    const bool replacing = !m_shell.isNull();
    if (m_shell) {
        // The old tree may be running the handler that asked for the restart: it goes once that returned.
        m_shell->retire();
        m_shell->hide();
        m_shell->deleteLater();
    }
    m_key = nextSubtreeKey();
    m_shell = new AppShell(m_factory, this);
    m_shell->setGeometry(rect());
    m_shell->show();
    if (replacing)
        emit restarted();
}

void AppRestarter::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    if (m_shell)
        m_shell->setGeometry(rect());
}

AppRestarter *findAppRestarter(const QWidget *widget) {
    for (QWidget *w = const_cast<QWidget *>(widget); w; w = w->parentWidget())
        if (auto *restarter = qobject_cast<AppRestarter *>(w))
            return restarter;
    return widget ? widget->window()->findChild<AppRestarter *>() : nullptr;
}

} // namespace brevane
