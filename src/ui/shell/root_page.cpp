/*
 * Everything shown here is decided in refresh(), which runs from the constructor, on each changed
 * signal of the data state and on a Show event while there is no page. It puts up the error view
 * after a failed load, keeps the spinner while the data is not ready, and otherwise updates the
 * settings view and builds the page. The retry button only starts another load; its outcome comes
 * back through the same signal. The data state is held by a QPointer, so it has to be checked
 * before use.
 */
#include "ui/shell/root_page.h"

#include "data/app_data_state.h"
#include "data/run_detached.h"
#include "data/translations.h"
#include "ui/kit/busy.h"
#include "ui/kit/popup_panel.h"
#include "ui/kit/theme.h"

#include <QLabel>
#include <QPainter>
#include <QSet>
#include <QVBoxLayout>

#include <algorithm>

namespace brevane {

namespace {

// Data states whose loading has been started: each loads once, whichever root page saw it first.
QSet<quint64> &startedStates() {
    static QSet<quint64> keys;
    return keys;
}

} // namespace

bool SettingsView::sameFields(const SettingsView &o) const {
    return serverPort == o.serverPort && serverPassword == o.serverPassword && serverAutoClose == o.serverAutoClose &&
           ddnsProvider == o.ddnsProvider && ddnsDomain == o.ddnsDomain && ddnsAccessKey == o.ddnsAccessKey &&
           ddnsAccessSecret == o.ddnsAccessSecret;
}

RootPage::RootPage(AppDataState &state, std::function<QWidget *(QWidget *parent)> buildPage, QWidget *parent)
    : QWidget(parent), m_state(&state), m_buildPage(std::move(buildPage)) {
    m_spinner = new BusySpinner(this);
    // Connected before the load is started, so that no change reported by the load is missed.
    connect(&state, &AppDataState::changed, this, &RootPage::refresh);
    // With two root pages on one data state, the second finds the key already present and just
    // waits for the changed signal.
    if (!state.ready() && !startedStates().contains(state.instanceKey())) {
        startedStates().insert(state.instanceKey());
        runDetached(state.initAppData());
    }
    // A state that is already ready or has already failed may send no further signal, so it is
    // read once here. The page itself has to wait for the Show event, as the widget is not visible
    // yet.
    refresh();
}

bool RootPage::showsProgress() const { return !m_page && !errorView(); }

// The error view is hidden and reused, not deleted, so its existence alone says nothing.
// isHidden() looks at the widget's own flag, so the answer also holds while the root page is off
// screen.
QWidget *RootPage::errorView() const { return m_error && !m_error->isHidden() ? m_error : nullptr; }

QString RootPage::loadFailureText(DataCache::LoadFailure failure) {
    if (failure == DataCache::LoadFailure::StoreKey)
        return uiText(QStringLiteral("笔记数据无法解密，可能是存储密钥（BREVANE_STORE_KEY）不正确。"));
    return uiText(QStringLiteral("无法读取笔记数据库，请确认数据文件夹可以访问后重试。"));
}

// Builds the view at the first failure and afterwards only replaces the text, as the reason can
// differ between attempts. Needs a live m_state, which refresh() has checked.
void RootPage::showLoadFailure() {
    if (!m_error) {
        m_error = new QWidget(this);
        auto *layout = new QVBoxLayout(m_error);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(px(20));
        m_errorText = new QLabel(m_error);
        m_errorText->setWordWrap(true);
        m_errorText->setAlignment(Qt::AlignCenter);
        applyTextStyle(m_errorText, bodyStyle(17));
        layout->addWidget(m_errorText);
        // The button holds a guarded pointer, so a click after the data state is gone does
        // nothing.
        QPointer<AppDataState> state = m_state;
        auto *retry = panelButton(uiText(QStringLiteral("重试")), Qt::white, [state] {
            if (state)
                runDetached(state->retryLoad());
        }, false, brandColor(), m_error);
        retry->setRadius(scaled(6));
        retry->setMinimumWidth(px(120));
        layout->addWidget(retry, 0, Qt::AlignHCenter);
    }
    m_errorText->setText(loadFailureText(m_state->loadFailure()));
    m_spinner->hide();
    m_error->show();
    // A new text can wrap to another height, so the view is placed again.
    layOutCentre();
}

// The search starts at widget itself and gives nullptr for a null widget or one outside a root
// page.
RootPage *RootPage::of(const QWidget *widget) {
    for (QWidget *w = const_cast<QWidget *>(widget); w; w = w->parentWidget())
        if (auto *page = qobject_cast<RootPage *>(w))
            return page;
    return nullptr;
}

void RootPage::refresh() {
    if (m_state && m_state->loadFailed()) {
        showLoadFailure();
        return;
    }
    if (m_error && !m_error->isHidden()) { // a retry is running
        m_error->hide();
        m_spinner->show();
    }
    if (!m_state || !m_state->ready())
        return;
    // Comes before the page is built, so the page can read settingsView() from its first moment,
    // and before the early return, so an existing page gets later changes too.
    refreshSettingsView();
    // The page is built once the root page is on screen, so it sees the window it lives in.
    if (m_page || !m_buildPage || !isVisible())
        return;
    // A builder that returns nullptr leaves the spinner up and is asked again at the next change
    // or Show event.
    m_page = m_buildPage(this);
    if (!m_page)
        return;
    // Needed for builders that ignore the parent they are given. setParent() also hides the
    // widget, hence the show() at the end.
    m_page->setParent(this);
    m_page->setGeometry(rect());
    m_spinner->hide();
    m_page->show();
}

void RootPage::refreshSettingsView() {
    const auto settings = m_state->settings();
    SettingsView view;
    // Without a settings record the defaults of SettingsView stand, such as port 7760, and save
    // does nothing.
    if (settings) {
        view.serverPort = settings->serverPort;
        view.serverPassword = settings->serverPassword;
        view.serverAutoClose = settings->serverAutoClose;
        view.ddnsProvider = settings->ddnsProvider;
        view.ddnsDomain = settings->ddnsDomain;
        view.ddnsAccessKey = settings->ddnsAccessKey;
        view.ddnsAccessSecret = settings->ddnsAccessSecret;
    }
    QPointer<AppDataState> state = m_state;
    // Writes into the record read together with this view. Just these seven fields are assigned
    // before the record is saved.
    view.save = [state, settings](const SettingsView &edited) {
        if (!state || !settings)
            return;
        settings->serverPort = edited.serverPort;
        settings->serverPassword = edited.serverPassword;
        settings->serverAutoClose = edited.serverAutoClose;
        settings->ddnsProvider = edited.ddnsProvider;
        settings->ddnsDomain = edited.ddnsDomain;
        settings->ddnsAccessKey = edited.ddnsAccessKey;
        settings->ddnsAccessSecret = edited.ddnsAccessSecret;
        state->saveSettings(settings);
    };
    // The view is replaced even when its fields are equal, so that save refers to the record read
    // last; the signal is sent only for different fields.
    const bool changed = !view.sameFields(m_settingsView);
    m_settingsView = std::move(view);
    if (changed)
        emit settingsViewChanged();
}

bool RootPage::event(QEvent *event) {
    const bool handled = QWidget::event(event);
    // Catches data that became ready while the root page was hidden, when refresh() stopped short
    // of building the page.
    if (event->type() == QEvent::Show && !m_page)
        refresh();
    return handled;
}

void RootPage::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    layOutCentre();
    if (m_page)
        m_page->setGeometry(rect());
}

void RootPage::layOutCentre() {
    const QSize hint = m_spinner->sizeHint();
    m_spinner->setGeometry(QRect(QPoint((width() - hint.width()) / 2, (height() - hint.height()) / 2), hint));
    if (m_error) {
        // At a scale of 1, a width of 400 gives min(400 - 48, 420) = 352 and so a margin of 24 on
        // each side; from 468 on the view stays 420 wide.
        const int w = std::min(width() - 2 * px(24), px(420));
        // The wrapped message gets taller as the view gets narrower. heightForWidth() is -1 for a
        // layout without such a dependency, and then the size hint decides.
        const int h = m_error->heightForWidth(w) > 0 ? m_error->heightForWidth(w) : m_error->sizeHint().height();
        m_error->setGeometry((width() - w) / 2, (height() - h) / 2, w, h);
    }
}

// The white ground is needed just behind the spinner or the error view; a built page covers the
// whole rectangle.
void RootPage::paintEvent(QPaintEvent *) {
    if (m_page)
        return;
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
}

} // namespace brevane
