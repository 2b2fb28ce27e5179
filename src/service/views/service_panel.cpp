#include "service/views/service_panel.h"

#include "data/api_client.h"
#include "data/app_info.h"
#include "data/records.h"
#include "data/run_detached.h"
#include "data/service_locator.h"
#include "data/translations.h"
#include "service/addresses.h"
#include "service/ddns.h"
#include "service/local_server.h"
#include "ui/kit/icons.h"
#include "ui/kit/popup_panel.h"
#include "ui/kit/theme.h"
#include "ui/kit/toast.h"
#include "ui/kit/view_helpers.h"
#include "ui/shell/root_page.h"
#include "ui/shell/shell_layers.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

namespace brevane {

namespace {

ServicePanelOptions &options() {
    static ServicePanelOptions o;
    return o;
}

const QPointF kTopCentre(0, -1);

// The layer's dimming behind the panel; it takes the taps that miss the panel.
class PanelBarrier : public QWidget {
public:
    explicit PanelBarrier(QWidget *parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), QColor::fromRgba(kBarrierColor)); }
    void mousePressEvent(QMouseEvent *) override {}
};

// A pill-shaped action of the panel: primary (white on the brand colour) or secondary (grey).
PanelButton *panelActionButton(const QString &label, std::function<void()> action, bool secondary) {
    PanelButton *button = panelButton(label, secondary ? greyShade(0.5) : QColor(Qt::white), std::move(action), false,
                                      secondary ? greyShade(0.96) : brandColor());
    button->setRadius(px(20));
    button->setFixedHeight(px(40));
    button->setMinimumWidth(QFontMetrics(button->font()).horizontalAdvance(label) + 2 * px(20));
    withMouseCursor(button, QStringLiteral("click"));
    return button;
}

} // namespace

qint64 minutesSinceActivity(const QDateTime &lastActivity, const QDateTime &now) {
    const qint64 micros = lastActivity.msecsTo(now) * 1000;
    return micros <= 0 ? 0 : micros / 60'000'000;
}

bool idleCloseDue(bool bound, int autoCloseMinutes, qint64 idleMinutes) {
    return bound && autoCloseMinutes != 0 && idleMinutes > autoCloseMinutes;
}

void setServicePanelOptions(ServicePanelOptions o) { options() = std::move(o); }

const ServicePanelOptions &servicePanelOptions() { return options(); }

// ---- ServicePanelScope ---------------------------------------------------------------------------

ServicePanelScope::ServicePanelScope(QObject *parent) : QObject(parent) {}

ServicePanelScope *ServicePanelScope::of(const QWidget *widget) {
    if (!widget)
        return nullptr;
    QWidget *window = widget->window();
    if (auto *scope = window->findChild<ServicePanelScope *>(QString(), Qt::FindDirectChildrenOnly))
        return scope;
    return new ServicePanelScope(window);
}

LocalServer *ServicePanelScope::server() const {
    if (options().server)
        return options().server;
    return ServiceLocator::instance().findService<LocalServer>().get();
}

QDateTime ServicePanelScope::now() const { return options().now ? options().now() : QDateTime::currentDateTime(); }

void ServicePanelScope::toast(const QString &text) const {
    QWidget *context = m_context ? m_context.data() : qobject_cast<QWidget *>(parent());
    if (context)
        showToast(text, context, kTopCentre);
}

QCoro::Task<void> ServicePanelScope::startServicePanel(QWidget *context) {
    QPointer<ServicePanelScope> self(this);
    m_context = context;
    if (m_running) {
        if (m_hidden) {
            m_hidden = false;
            emit changed();
        }
        co_return;
    }
    m_hidden = false;
    m_running = true;
    m_starting = true;
    m_failed = false;
    m_addresses.clear();
    emit changed();

    // Kept across the awaits below: the service may be dropped meanwhile.
    const QPointer<LocalServer> local = server();
    if (local)
        subscribe(local);
    const RootPage *root = context ? RootPage::of(context) : nullptr;
    const SettingsView settings = root ? root->settingsView() : SettingsView{};
    m_autoClose = settings.serverAutoClose;

    // A machine whose interfaces cannot be listed shows the unavailable view with its way out.
    std::optional<QStringList> raw;
    try {
        raw = co_await listAccessAddresses();
    } catch (...) {
    }
    if (!self)
        co_return;
    if (!raw || !local) {
        m_failed = true;
        m_starting = false;
        emit changed();
        co_return;
    }
    m_addresses = accessUrls(*raw, settings.serverPort);

    if (options().bindAddress)
        co_await local->startServer(*options().bindAddress, settings.serverPort, settings.serverPassword);
    else
        co_await local->startServer(settings.serverPort, settings.serverPassword);
    if (!self || !m_running)
        co_return;

    if (!settings.ddnsProvider.isEmpty() && !settings.ddnsAccessKey.isEmpty() && !settings.ddnsAccessSecret.isEmpty() &&
        !settings.ddnsDomain.isEmpty()) {
        DdnsService *ddns = options().ddns ? options().ddns : ServiceLocator::instance().findService<DdnsService>().get();
        bool bound = false;
        if (ddns) {
            try {
                co_await ddns->bindDomain(settings.ddnsAccessKey, settings.ddnsAccessSecret, settings.ddnsDomain,
                                          settings.ddnsProvider, *raw);
                bound = true;
            } catch (...) {
            }
        }
        if (!self || !m_running)
            co_return;
        if (bound)
            m_addresses.prepend(QStringLiteral("http://%1:%2").arg(settings.ddnsDomain).arg(settings.serverPort));
        else
            toast(uiText(QStringLiteral("域名绑定失败")));
    }

    startIdleTimer();
    m_hidden = false;
    m_starting = false;
    emit changed();
}

QCoro::Task<void> ServicePanelScope::stopServicePanel() {
    if (m_stopping)
        co_return;
    QPointer<ServicePanelScope> self(this);
    m_stopping = true;
    if (LocalServer *local = server())
        co_await local->stopServer();
    if (!self)
        co_return;
    m_stopping = false;
    cancelServiceWatchers();
    m_hidden = true;
    m_starting = false;
    m_running = false;
    m_addresses = QStringList();
    m_failed = false;
    m_busyPort = 0;
    emit changed();
}

void ServicePanelScope::hidePanel() {
    if (m_hidden)
        return;
    m_hidden = true;
    emit changed();
}

void ServicePanelScope::startIdleTimer() {
    if (m_idleTimer)
        return;
    m_idleTimer = new QTimer(this);
    connect(m_idleTimer, &QTimer::timeout, this, &ServicePanelScope::checkIdle);
    m_idleTimer->start(options().idleCheckMs);
}

void ServicePanelScope::checkIdle() {
    LocalServer *local = server();
    if (!local || m_stopping)
        return;
    if (idleCloseDue(!local->servers().isEmpty(), m_autoClose, minutesSinceActivity(local->lastActivity(), now())))
        runDetached(stopServicePanel());
}

void ServicePanelScope::cancelServiceWatchers() {
    if (m_idleTimer) {
        m_idleTimer->stop();
        m_idleTimer->deleteLater();
        m_idleTimer = nullptr;
    }
    disconnect(m_stateSubscription);
    m_stateSubscription = {};
}

void ServicePanelScope::syncWithServer() {
    LocalServer *local = server();
    if (!local || m_starting || m_stopping)
        return;
    if (m_running && !local->isRunning() && !m_failed) {
        // Stopped outside the panel (a restart on another address): the panel follows.
        cancelServiceWatchers();
        m_hidden = true;
        m_running = false;
        m_addresses = QStringList();
        emit changed();
    } else if (!m_running && local->isRunning()) {
        // Running without this window's panel knowing: kept in the background with its idle close.
        m_running = true;
        m_hidden = true;
        m_failed = false;
        m_autoClose = Settings{}.serverAutoClose;
        subscribe(local);
        startIdleTimer();
        emit changed();
        runDetached(relistAddresses(local->port()));
    }
}

void ServicePanelScope::subscribe(LocalServer *local) {
    disconnect(m_stateSubscription);
    m_stateSubscription = connect(local, &LocalServer::stateEvents, this, [this, local] {
        m_failed = true;
        if (local->portInUse())
            m_busyPort = local->port();
        emit changed();
    });
}

QCoro::Task<void> ServicePanelScope::relistAddresses(int port) {
    QPointer<ServicePanelScope> self(this);
    std::optional<QStringList> raw;
    try {
        raw = co_await listAccessAddresses();
    } catch (...) {
    }
    if (!self || !m_running || !raw)
        co_return;
    m_addresses = accessUrls(*raw, port);
    emit changed();
}

// ---- AddressRow ----------------------------------------------------------------------------------

AddressRow::AddressRow(const QString &address, QWidget *parent) : QWidget(parent), m_address(address) {
    setFixedHeight(px(40));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(px(12), 0, px(8), 0);
    layout->setSpacing(px(8));
    auto *text = new ElidedLabel(address);
    restyleText(text, bodyStyle(15).withColor(greyShade(0.3)));
    layout->addWidget(text, 1);
    m_copy = new IconGlyph(icons::contentCopy, scaled(24), greyShade(0.3));
    withMouseCursor(m_copy, QStringLiteral("click"));
    onTapGesture(m_copy, [this] { copy(); });
    layout->addWidget(m_copy);
}

void AddressRow::copy() {
    QGuiApplication::clipboard()->setText(m_address);
    showToast(uiText(QStringLiteral("已复制到剪贴板")), this, kTopCentre);
}

void AddressRow::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(greyShade(0.92));
    painter.drawRoundedRect(QRectF(rect()), scaled(8), scaled(8));
}

// ---- ServicePanel --------------------------------------------------------------------------------

ServicePanel::ServicePanel(QWidget *parent) : ServicePanelView(parent) {
    setObjectName(QStringLiteral("servicePanel"));
    setAttribute(Qt::WA_NoSystemBackground);
    m_barrier = new PanelBarrier(this);
    m_barrier->hide();
    // In remote mode the platform's service hook runs once (it does nothing on the desktop).
    QTimer::singleShot(0, this, [] {
        if (!isRemoteMode())
            return;
        if (const auto hooks = ServiceLocator::instance().findService<PlatformHooks>())
            runDetached(hooks->serviceHook());
    });
}

bool ServicePanel::event(QEvent *event) {
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show)
        attach();
    return ServicePanelView::event(event);
}

void ServicePanel::startServicePanel(QWidget *context) {
    attach();
    if (m_scope)
        runDetached(m_scope->startServicePanel(context));
}

void ServicePanel::attach() {
    ServicePanelScope *scope = ServicePanelScope::of(this);
    if (scope == m_scope || window() == this)
        return;
    if (m_scope)
        disconnect(m_scope, nullptr, this, nullptr);
    m_scope = scope;
    connect(scope, &ServicePanelScope::changed, this, &ServicePanel::refresh);
    connect(scope, &ServicePanelScope::changed, this, &ServicePanelView::serviceStateChanged);
    scope->syncWithServer();
    refresh();
    emit serviceStateChanged();
}

void ServicePanel::resizeEvent(QResizeEvent *event) {
    if (event)
        ServicePanelView::resizeEvent(event);
    m_barrier->setGeometry(rect());
    if (m_popup)
        m_popup->setGeometry(m_barrier->rect());
    if (m_startingNote) {
        const QSize hint = m_startingNote->sizeHint();
        m_startingNote->setGeometry(QRect(QPoint((width() - hint.width()) / 2, (height() - hint.height()) / 2), hint));
    }
}

void ServicePanel::refresh() {
    Shows next = Shows::Nothing;
    if (m_scope && !m_scope->hidden()) {
        if (m_scope->starting())
            next = Shows::Starting;
        else if (!m_scope->failed() && !m_scope->addresses().isEmpty())
            next = Shows::Serving;
        else
            next = Shows::Unavailable;
    }
    const QStringList addresses = m_scope ? m_scope->addresses() : QStringList();
    if (next == m_shows && (next != Shows::Serving || addresses == m_shownAddresses))
        return;
    m_shows = next;
    m_shownAddresses = addresses;
    for (QWidget *old : {static_cast<QWidget *>(m_startingNote.data()), static_cast<QWidget *>(m_popup.data())}) {
        if (old) {
            old->hide();
            old->deleteLater();
        }
    }
    m_startingNote = nullptr;
    m_popup = nullptr;
    if (next == Shows::Starting)
        m_startingNote = buildStartingNote();
    else if (next == Shows::Serving || next == Shows::Unavailable)
        m_popup = buildPopup(next == Shows::Serving);
    m_barrier->setVisible(next != Shows::Nothing);
    m_barrier->raise();
    resizeEvent(nullptr);
    if (m_startingNote)
        m_startingNote->show();
    if (m_popup)
        m_popup->show();
}

QWidget *ServicePanel::buildStartingNote() {
    QLabel *text = normalText(uiText(QStringLiteral("Brevane互联开启中...")));
    auto *box = withDecoration(withPadding(text, Padding{.all = scaled(16)}), Decoration{Qt::white, QColor(), 0, scaled(8), {}});
    box->setParent(m_barrier);
    box->adjustSize();
    return box;
}

PopupPanel *ServicePanel::buildPopup(bool serving) {
    QPointer<ServicePanelScope> scope = m_scope;
    auto stop = [scope] {
        if (scope)
            runDetached(scope->stopServicePanel());
    };
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(px(16), px(8), px(16), px(16));
    column->setSpacing(px(8));
    auto *buttons = new QWidget;
    auto *row = new QHBoxLayout(buttons);
    row->setContentsMargins(px(16), 0, px(16), px(16));
    row->setSpacing(px(16));
    row->addStretch(1);
    if (serving) {
        QLabel *intro = normalText(uiText(QStringLiteral("在目标设备客户端或浏览器中打开以下地址开启跨设备访问")));
        intro->setWordWrap(true);
        column->addWidget(intro);
        for (const QString &address : m_shownAddresses)
            column->addWidget(new AddressRow(address));
        QLabel *note = smallText(uiText(QStringLiteral("注：Brevane互联用于局域网内或者基于IP V6公网内应用的跨设备访问。")));
        restyleText(note, bodyStyle(15).withColor(greyShade(0.5)));
        note->setWordWrap(true);
        column->addSpacing(px(4));
        column->addWidget(note);
        row->addWidget(panelActionButton(uiText(QStringLiteral("后台运行")), [scope] {
            if (scope)
                scope->hidePanel();
        }, true));
    } else {
        const int busyPort = scope ? scope->busyPort() : 0;
        QLabel *text = normalText(busyPort > 0
                                      ? uiText(QStringLiteral("端口%1已被占用，请在服务设置中更换端口")).arg(busyPort)
                                      : uiText(QStringLiteral("服务暂时不可用，请检查网络或者权限是否开启")));
        text->setWordWrap(true);
        column->addWidget(text);
    }
    row->addWidget(panelActionButton(uiText(QStringLiteral("关闭服务")), stop, false));
    row->addStretch(1);

    PopupPanelConfig config;
    config.title = dialogTitle(uiText(QStringLiteral("Brevane互联")));
    config.content = content;
    config.footer = buttons;
    config.position = ModalPosition::Center;
    auto *popup = new PopupPanel(std::move(config), m_barrier);
    return popup;
}

QList<AddressRow *> ServicePanel::addressRows() const {
    return m_popup ? m_popup->findChildren<AddressRow *>() : QList<AddressRow *>();
}

PanelButton *ServicePanel::button(const QString &label) const {
    if (!m_popup)
        return nullptr;
    for (PanelButton *b : m_popup->findChildren<PanelButton *>())
        if (b->text() == label)
            return b;
    return nullptr;
}

void registerServicePanel() {
    ShellLayerFactories factories = shellLayerFactories();
    factories.servicePanel = [](AppDataState &) -> QWidget * { return new ServicePanel; };
    setShellLayerFactories(std::move(factories));
}

} // namespace brevane
