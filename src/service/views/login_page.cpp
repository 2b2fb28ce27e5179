#include "service/views/login_page.h"

#include "data/api_client.h"
#include "data/app_exception.h"
#include "data/app_info.h"
#include "data/preferences.h"
#include "data/root_navigator.h"
#include "data/run_detached.h"
#include "data/service_locator.h"
#include "data/translations.h"
#include "service/restart.h"
#include "service/service_auth.h"
#include "service/views/service_settings.h"
#include "ui/kit/icons.h"
#include "ui/kit/popup_panel.h"
#include "ui/kit/theme.h"
#include "ui/kit/toast.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

namespace brevane {

namespace {
constexpr Glyph kLockGlyph = icons::lock;
} // namespace

QCoro::Task<bool> loginWithPassword(std::shared_ptr<AuthCodeHolder> holder, QString password) {
    const QString code = md5Hex(password.toUtf8());
    ApiRequestOptions options;
    options.data = QJsonValue(code);
    const ApiReply reply = co_await lookupService<ApiClient>().apiRequest(QStringLiteral("/auth"), options);
    if (!reply.response.data.isBool())
        throw AppException(QStringLiteral("/auth: boolean expected"));
    const bool accepted = reply.response.data.toBool();
    if (accepted) {
        holder->setCode(code);
        savePreference(kAuthCodePreference, code);
    }
    co_return accepted;
}

QCoro::Task<void> submitLogin(QWidget *context, QString password) {
    QPointer<QWidget> guard(context);
    auto holder = ServiceLocator::instance().findService<AuthCodeHolder>();
    if (!holder)
        co_return;
    const bool ok = co_await loginWithPassword(std::move(holder), std::move(password));
    if (ok) {
        // The data state that was refused waits for its sync socket's next attempt before it loads;
        // a fresh one (the restart keeps the address) connects with the new code at once.
        AppRestarter *scope = guard ? findAppRestarter(guard) : nullptr;
        if (const auto navigator = ServiceLocator::instance().findService<RootNavigator>())
            navigator->navigateTo(QStringLiteral("/"), {}, true);
        if (scope)
            runDetached(restartApp(scope, std::nullopt));
        co_return;
    }
    if (guard)
        showToast(uiText(QStringLiteral("密码不正确")), guard, QPointF(0, -1));
}

LoginPage::LoginPage(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("loginPage"));
    auto *box = new QWidget;
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(px(16), px(8), px(16), px(8));
    m_field = new QLineEdit;
    m_field->setObjectName(QStringLiteral("password"));
    m_field->setEchoMode(QLineEdit::Password);
    m_field->setPlaceholderText(uiText(QStringLiteral("密码")));
    m_field->setFixedHeight(px(40));
    m_field->setFont(bodyStyle(17).font());
    m_field->addAction(glyphIcon(kLockGlyph, scaled(20), greyShade(0.5)), QLineEdit::LeadingPosition);
    m_field->setStyleSheet(QStringLiteral("QLineEdit { background: %1; border: none; border-radius: %2px;"
                                          " padding: 0px %3px 0px 0px; color: %4; }"
                                          "QLineEdit:hover { background: %5; }")
                                   .arg(greyShade(0.94).name(), QString::number(px(8)), QString::number(px(12)),
                                        bodyStyle(17).color.name(), greyShade(0.9).name()) +
                               QLatin1String(kStarPasswordSheet));
    layout->addWidget(m_field);

    m_login = panelButton(uiText(QStringLiteral("登录")), Qt::white, [this] { submit(); }, true, brandColor());
    auto *footer = new QWidget;
    auto *footerLayout = new QVBoxLayout(footer);
    footerLayout->setContentsMargins(px(16), px(8), px(16), px(16));
    footerLayout->addWidget(m_login);

    PopupPanelConfig config;
    const auto info = ServiceLocator::instance().findService<AppInfo>();
    config.title = dialogTitle(info ? info->displayName : uiText(QStringLiteral("Brevane笔记")));
    config.content = box;
    config.footer = footer;
    config.position = ModalPosition::Center;
    m_panel = new PopupPanel(std::move(config), this);

    connect(m_field, &QLineEdit::textChanged, this, [this](const QString &text) { m_login->setEnabled(!text.isEmpty()); });
    connect(m_field, &QLineEdit::returnPressed, this, [this] { submit(); });
}

void LoginPage::submit() {
    // An empty password is never sent.
    if (m_field->text().isEmpty())
        return;
    runDetached(submitLogin(this, m_field->text()));
}

void LoginPage::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    if (m_focused)
        return;
    m_focused = true;
    // Typing goes to the password at once.
    QTimer::singleShot(0, m_field, [field = QPointer<QLineEdit>(m_field)] {
        if (field)
            field->setFocus(Qt::OtherFocusReason);
    });
}

void LoginPage::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.fillRect(rect(), greyShade(0.96));
}

void LoginPage::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    m_panel->setGeometry(rect());
}

} // namespace brevane
