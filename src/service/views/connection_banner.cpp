#include "service/views/connection_banner.h"

#include "data/app_data_state.h"
#include "data/run_detached.h"
#include "data/translations.h"
#include "service/restart.h"
#include "ui/kit/theme.h"
#include "ui/kit/view_helpers.h"
#include "ui/shell/app_shell.h"
#include "ui/shell/navigator.h"
#include "ui/shell/routes.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace brevane {

namespace {

// The dimmed layer with the white card in its centre.
class BannerCover : public QWidget {
public:
    explicit BannerCover(std::function<void()> onClose) {
        setObjectName(QStringLiteral("connectionBanner"));
        // While shown the cover holds the keyboard: typing never reaches the pages beneath.
        setFocusPolicy(Qt::StrongFocus);
        auto *outer = new QVBoxLayout(this);
        outer->setAlignment(Qt::AlignCenter);
        m_card = new QWidget;
        auto *card = new QVBoxLayout(m_card);
        card->setContentsMargins(px(24), px(20), px(24), px(12));
        card->setSpacing(px(8));
        auto *text = styledText(uiText(QStringLiteral("连接断开，尝试重连中...")), bodyStyle(17));
        text->setAlignment(Qt::AlignCenter);
        card->addWidget(text);
        m_close = new QPushButton(uiText(QStringLiteral("关闭连接")));
        m_close->setObjectName(QStringLiteral("closeConnection"));
        m_close->setCursor(Qt::PointingHandCursor);
        m_close->setFlat(true);
        m_close->setFont(bodyStyle(17).font());
        m_close->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; background: transparent;"
                                              " padding: %2px; }")
                                   .arg(brandColor().name(), QString::number(px(8))));
        QObject::connect(m_close, &QPushButton::clicked, m_close, [onClose = std::move(onClose)] { onClose(); });
        card->addWidget(m_close, 0, Qt::AlignCenter);
        outer->addWidget(m_card);
    }

    QPushButton *closeButton() const { return m_close; }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.fillRect(rect(), QColor::fromRgba(kBarrierColor));
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::white);
        painter.drawRoundedRect(QRectF(m_card->geometry()), scaled(8), scaled(8));
    }
    // The cover takes every press: the pages beneath stay out of reach while the connection is lost.
    void mousePressEvent(QMouseEvent *) override { setFocus(Qt::MouseFocusReason); }
    void mouseReleaseEvent(QMouseEvent *) override {}
    void keyPressEvent(QKeyEvent *event) override { event->accept(); }
    void keyReleaseEvent(QKeyEvent *event) override { event->accept(); }
    // Tab goes round the card only.
    bool focusNextPrevChild(bool) override {
        if (m_close->hasFocus())
            setFocus(Qt::TabFocusReason);
        else
            m_close->setFocus(Qt::TabFocusReason);
        return true;
    }

private:
    QWidget *m_card;
    QPushButton *m_close;
};

} // namespace

ConnectionBanner::ConnectionBanner(AppDataState &state, QWidget *parent) : QWidget(parent), m_state(&state) {
    QPointer<ConnectionBanner> self(this);
    m_cover = new BannerCover([self] {
        if (self && self->m_state)
            runDetached(self->m_state->disconnectRemote([self](const QString &address) {
                if (self)
                    restartFrom(self, address);
            }));
    });
    m_cover->setParent(this);
    connect(&state, &AppDataState::changed, this, &ConnectionBanner::refresh);
    connect(&state.cache(), &DataCache::connectedChanged, this, &ConnectionBanner::refresh);
    refresh();
}

bool ConnectionBanner::covers() const { return m_cover->isVisibleTo(this); }

QAbstractButton *ConnectionBanner::closeButton() const { return static_cast<BannerCover *>(m_cover)->closeButton(); }

void ConnectionBanner::refresh() {
    // The login page is no wrapped page: a refused auth code must leave it in reach.
    if (!m_navigator)
        if (AppShell *shell = AppShell::of(this); shell && shell->rootNavigator()) {
            m_navigator = shell->rootNavigator();
            connect(m_navigator, &Navigator::routesChanged, this, &ConnectionBanner::refresh);
        }
    QWidget *top = m_navigator ? m_navigator->topPage() : nullptr;
    const bool onLogin = top && top->objectName() == QLatin1String("loginPage");
    const bool show = m_state && !m_state->connected() && !onLogin;
    if (show == m_cover->isVisibleTo(this))
        return;
    // The window's own focus widget: it is kept while another window is active.
    QWidget *focus = window()->focusWidget();
    const bool coverHasFocus = focus && (focus == m_cover || m_cover->isAncestorOf(focus));
    if (show) {
        // The focus beneath is kept to be given back.
        if (focus && !coverHasFocus)
            m_focusBefore = focus;
        m_cover->setVisible(true);
        m_cover->raise();
        if (isVisible())
            m_cover->setFocus(Qt::OtherFocusReason);
        return;
    }
    m_cover->setVisible(false);
    const QPointer<QWidget> before = std::exchange(m_focusBefore, nullptr);
    // Given back unless it went elsewhere meanwhile (a dialog, another window).
    if (before && (coverHasFocus || !focus) && before->isVisible() && before->isEnabled())
        before->setFocus(Qt::OtherFocusReason);
}

void ConnectionBanner::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    m_cover->setGeometry(rect());
}

void ConnectionBanner::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    refresh();
    QWidget *focus = window()->focusWidget();
    if (m_cover->isVisibleTo(this) && focus != m_cover && !m_cover->isAncestorOf(focus))
        m_cover->setFocus(Qt::OtherFocusReason);
}

} // namespace brevane
