/*
 * Lets the user pick another instance's address and restarts the application on it. A typed
 * address is completed, checked through the remote "/info" reply, reduced to its origin, stored in
 * the history and then used; a history row skips the completing and storing but is checked again.
 * The history lives in a preference and in the screen's own list, and the rows are rebuilt from
 * that list after a removal. The checks are coroutines that may outlast the screen, so guarded
 * pointers are tested after each wait and a busy flag admits one check at a time.
 */
#include "service/views/connect_screen.h"

#include "data/addresses.h"
#include "data/api_client.h"
#include "data/app_info.h"
#include "data/preferences.h"
#include "data/run_detached.h"
#include "data/service_locator.h"
#include "data/translations.h"
#include "service/restart.h"
#include "ui/kit/action_buttons.h"
#include "ui/kit/dialogs.h"
#include "ui/kit/icons.h"
#include "ui/kit/overlay.h"
#include "ui/kit/theme.h"
#include "ui/kit/toast.h"
#include "ui/kit/view_helpers.h"

#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

namespace brevane {

namespace {

constexpr Glyph kRemoveGlyph = icons::deleteOutline;
const QPointF kTopCentre(0, -1);

// One history entry: the address on a rounded grey box; a tap connects, the glyph removes it.
class HistoryRow : public QWidget {
public:
    HistoryRow(const QString &address, std::function<void()> onTap, std::function<void()> onRemove)
        : m_onTap(std::move(onTap)) {
        setCursor(Qt::PointingHandCursor);
        setFixedHeight(px(40));
        auto *layout = new QHBoxLayout(this);
        layout->setContentsMargins(px(12), 0, px(4), 0);
        auto *label = new ElidedLabel(address);
        applyTextStyle(label, bodyStyle(15));
        layout->addWidget(label, 1);
        auto *remove = new IconActionButton(kRemoveGlyph, greyShade(0.5), std::move(onRemove));
        remove->setCursor(Qt::PointingHandCursor);
        remove->setObjectName(QStringLiteral("removeHistory"));
        layout->addWidget(remove);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(greyShade(0.94));
        painter.drawRoundedRect(QRectF(rect()), scaled(8), scaled(8));
    }
    void mouseReleaseEvent(QMouseEvent *event) override {
        // The tap counts on release, and only inside the row, so dragging off before letting go
        // cancels it.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onTap)
            m_onTap();
    }

private:
    std::function<void()> m_onTap;
};

void saveHistory(const QStringList &history) {
    QJsonArray array;
    // The limit is applied on writing, so the stored list stays within kHistoryLimit whatever the
    // caller passes. mid() accepts a list shorter than the limit.
    for (const QString &address : history.mid(0, kHistoryLimit))
        array.append(address);
    savePreference(kHistoryPreference, QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact)));
}

QString checkMessage(RemoteCheck check) {
    switch (check) {
    case RemoteCheck::InvalidAddress:
        return QStringLiteral("不是有效的远程连接地址");
    case RemoteCheck::AppMismatch:
        return QStringLiteral("应用不匹配");
    case RemoteCheck::VersionMismatch:
        return QStringLiteral("版本不匹配");
    case RemoteCheck::Unreachable:
        return uiText(QStringLiteral("服务不可达，请确认服务已开启"));
    case RemoteCheck::Accepted:
        // Accepted has no message and falls through to the empty text.
        break;
    }
    return {};
}

} // namespace

// ---- Addresses, identity, history ----------------------------------------------------------------

QString completeRemoteAddress(const QString &typed) {
    QString address = typed;
    // A typed scheme stays (in lower case, as the mode test reads it); without one it is "http://".
    bool hasScheme = false;
    for (const QLatin1String scheme : {QLatin1String("http://"), QLatin1String("https://")})
        if (address.startsWith(scheme, Qt::CaseInsensitive)) {
            address.replace(0, scheme.size(), scheme);
            hasScheme = true;
        }
    if (!hasScheme)
        address.prepend(QLatin1String("http://"));
    if (address.endsWith(QLatin1Char('/')))
        address.chop(1);
    return address;
}

QString remoteOrigin(const QString &address) { return addressOrigin(address); }

std::optional<AppIdentity> parseAppInfo(const QString &text) {
    const qsizetype space = text.indexOf(QLatin1Char(' '));
    if (space < 0)
        return std::nullopt;
    // Extra words after the second are ignored, and the version is cut at its first dot: "demo
    // 2.14.1 x" gives "demo" and "2". A version without a dot is taken whole; a text ending at the
    // space gives an empty major version.
    const QStringList parts = text.split(QLatin1Char(' '));
    return AppIdentity{parts.value(0), parts.value(1).section(QLatin1Char('.'), 0, 0)};
}

QString appInfoText() {
    const AppInfo &info = lookupService<AppInfo>();
    return info.shortName + QLatin1Char(' ') + info.version;
}

QStringList loadHistory() {
    // A preference that is not valid JSON, or is not an array, yields an empty array and so an
    // empty history instead of an error. Entries that are not strings are skipped.
    const QJsonDocument document =
        QJsonDocument::fromJson(readPreference(kHistoryPreference, QStringLiteral("[]")).toUtf8());
    QStringList history;
    for (const QJsonValue &entry : document.array())
        if (entry.isString())
            history.append(entry.toString());
    return history;
}

QStringList addToHistory(QStringList history, const QString &address) {
    // The new entry goes in before the cut, so a full list loses its oldest: adding F to A, B, C,
    // D, E gives F, A, B, C, D. The shortened list is both saved and returned, which keeps the
    // caller's copy equal to the stored one.
    history.prepend(address);
    history = history.mid(0, kHistoryLimit);
    saveHistory(history);
    return history;
}

QStringList removeFromHistory(QStringList history, const QString &address) {
    // Takes out a single match, so a second equal entry stays in the list. An address that is not
    // found leaves the list unchanged, and it is saved all the same.
    history.removeOne(address);
    saveHistory(history);
    return history;
}

// The address is taken by value because the coroutine suspends during the request and a reference
// could dangle by then.
QCoro::Task<RemoteCheck> checkRemoteAddressResult(QString address) {
    const QUrl url(address, QUrl::StrictMode);
    // These tests need no network, so a malformed address is refused before any request goes out.
    if (!url.isValid() || url.isRelative() || url.hasFragment() || remoteOrigin(address).isEmpty())
        co_return RemoteCheck::InvalidAddress;
    ApiRequestOptions options;
    options.base = address;
    options.kind = ReplyKind::Plain;
    QString text;
    try {
        const ApiReply reply = co_await lookupService<ApiClient>().apiRequest(QStringLiteral("/info"), options);
        text = reply.text();
    } catch (const std::exception &) {
        co_return RemoteCheck::Unreachable;
    }
    const std::optional<AppIdentity> remote = parseAppInfo(text);
    const std::optional<AppIdentity> local = parseAppInfo(appInfoText());
    // A host that answers with something other than an identity text, for example a reply without
    // a space, is reported like one that did not answer.
    if (!remote || !local)
        co_return RemoteCheck::Unreachable;
    // The name is compared first, so another application is reported as such whatever its version.
    // Only the major part counts after that: local 2.1 accepts remote 2.9 and refuses 3.0.
    if (remote->appName != local->appName)
        co_return RemoteCheck::AppMismatch;
    if (remote->majorVersion != local->majorVersion)
        co_return RemoteCheck::VersionMismatch;
    co_return RemoteCheck::Accepted;
}

QCoro::Task<bool> checkRemoteAddress(QWidget *context, QString address) {
    // The widget may be destroyed while the check is waiting. The result is still returned then,
    // only the toast is dropped.
    QPointer<QWidget> guard(context);
    const RemoteCheck check = co_await checkRemoteAddressResult(std::move(address));
    if (check == RemoteCheck::Accepted)
        co_return true;
    if (guard) {
        if (check == RemoteCheck::Unreachable)
            showToast(checkMessage(check), guard, kTopCentre);
        else
            showToast(checkMessage(check), guard);
    }
    co_return false;
}

// ---- ConnectScreen -------------------------------------------------------------------------------

ConnectScreen::ConnectScreen(QWidget *parent) : PopupPanel(parent) {
    auto *box = new QWidget;
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(px(16), px(8), px(16), px(8));
    layout->setSpacing(px(8));

    m_field = new QLineEdit;
    m_field->setObjectName(QStringLiteral("remoteAddress"));
    m_field->setPlaceholderText(uiText(QStringLiteral("请输入远程地址")));
    m_field->setFixedHeight(px(40));
    m_field->setFont(bodyStyle(17).font());
    m_field->setStyleSheet(QStringLiteral("QLineEdit { background: %1; border: none; border-radius: %2px;"
                                          " padding: 0px %3px; color: %4; }")
                               .arg(greyShade(0.94).name(), QString::number(px(8)), QString::number(px(12)),
                                    bodyStyle(17).color.name()));
    layout->addWidget(m_field);

    m_historyBox = new QWidget;
    m_historyLayout = new QVBoxLayout(m_historyBox);
    m_historyLayout->setContentsMargins(0, px(8), 0, 0);
    m_historyLayout->setSpacing(px(8));
    layout->addWidget(m_historyBox);

    PopupPanelConfig config;
    config.title = dialogTitle(uiText(QStringLiteral("Brevane互联")));
    config.content = box;
    // The field starts empty, so confirming starts disabled; the textChanged handler below keeps
    // the two in step.
    config.disabled = true;
    config.position = ModalPosition::Center;
    config.onConfirm = [this] { runDetached(connectTyped()); };
    setup(std::move(config));

    connect(m_field, &QLineEdit::textChanged, this, [this](const QString &text) { setConfirmDisabled(text.isEmpty()); });
    connect(m_field, &QLineEdit::returnPressed, this, [this] {
        // Return goes around the confirm button, so it has to respect the button's disabled state
        // itself.
        if (!isConfirmDisabled())
            runDetached(connectTyped());
    });
    m_history = loadHistory();
    rebuildHistory();
}

QList<QWidget *> ConnectScreen::historyRows() const {
    QList<QWidget *> rows;
    // The layout also holds the caption above the rows; the cast leaves it out. Rows already taken
    // out by a rebuild are no longer in the layout, so they do not appear here even if their
    // deletion is still pending.
    for (int i = 0; i < m_historyLayout->count(); ++i)
        if (auto *row = dynamic_cast<HistoryRow *>(m_historyLayout->itemAt(i)->widget()))
            rows.append(row);
    return rows;
}

void ConnectScreen::rebuildHistory() {
    while (QLayoutItem *item = m_historyLayout->takeAt(0)) {
        // Deletion is deferred because the rebuild can be started by the remove glyph of one of
        // these rows, whose click handler is still running. The layout item is separate from its
        // widget and must be deleted by whoever took it.
        if (QWidget *widget = item->widget())
            widget->deleteLater();
        delete item;
    }
    m_historyBox->setVisible(!m_history.isEmpty());
    if (m_history.isEmpty())
        return;
    auto *caption = styledText(uiText(QStringLiteral("最近打开")), bodyStyle(15).withColor(greyShade(0.5)));
    m_historyLayout->addWidget(caption);
    QPointer<ConnectScreen> self(this);
    for (const QString &address : m_history) {
        // Each closure holds its own copy of the address, so it stays valid when removeEntry
        // replaces m_history. The guard covers a tap handled after the screen is gone.
        m_historyLayout->addWidget(new HistoryRow(
            address,
            [self, address] {
                if (self)
                    runDetached(self->connectHistory(address));
            },
            [self, address] {
                if (self)
                    self->removeEntry(address);
            }));
    }
}

void ConnectScreen::removeEntry(const QString &address) {
    m_history = removeFromHistory(m_history, address);
    rebuildHistory();
}

QCoro::Task<void> ConnectScreen::connectTyped() {
    QPointer<ConnectScreen> self(this);
    // Besides a second tap during a check, this stops a call on an empty field, which would
    // otherwise be completed to a bare scheme.
    if (m_busy || m_field->text().isEmpty())
        co_return;
    m_busy = true;
    QString address = completeRemoteAddress(m_field->text());
    // Shows the completed address, so the user sees exactly what is being checked.
    m_field->setText(address);
    const bool accepted = co_await checkRemoteAddress(this, address);
    // The screen can be closed while the check runs, and members may be touched only after this
    // test. The busy flag is cleared before the result is looked at, so a refused address can be
    // corrected and tried again.
    if (!self)
        co_return;
    m_busy = false;
    if (!accepted)
        co_return;
    // Both sides derive the payload key from scheme://host[:port].
    address = remoteOrigin(address);
    m_history = addToHistory(m_history, address);
    finishConnect(address);
}

// The address is a copy, so it outlives the row that was tapped even if that row is removed during
// the wait. A successful connection leaves the history and its order as they were.
QCoro::Task<void> ConnectScreen::connectHistory(QString address) {
    QPointer<ConnectScreen> self(this);
    if (m_busy)
        co_return;
    m_busy = true;
    const bool accepted = co_await checkRemoteAddress(this, address);
    if (!self)
        co_return;
    m_busy = false;
    // The origin is taken again because entries come from a stored preference and may hold more
    // than scheme, host and port.
    if (accepted)
        finishConnect(remoteOrigin(address));
}

void ConnectScreen::finishConnect(const QString &address) {
    restartFrom(this, address);
    closeRoute(this, true);
}

void ConnectScreen::showEvent(QShowEvent *event) {
    PopupPanel::showEvent(event);
    // Focus is set on the first show only, so showing the screen again does not pull it back to
    // the field. The zero timer puts the request off to the next turn of the event loop, after
    // this show event has been handled.
    if (m_focused)
        return;
    m_focused = true;
    QTimer::singleShot(0, m_field, [field = QPointer<QLineEdit>(m_field)] {
        if (field)
            field->setFocus(Qt::PopupFocusReason);
    });
}

void showConnectScreen(QWidget *context) {
    openAppDialog([](AppDialogRoute *) -> QWidget * { return new ConnectScreen; }, context);
}

} // namespace brevane
