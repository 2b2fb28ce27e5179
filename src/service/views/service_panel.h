#pragma once

// The service panel "Brevane互联": starts the local server with the settings' port and password,
// lists the addresses to open on other devices, points the configured domain at them, and closes
// the service on request or after the configured idle time.
//
// The state lives in one ServicePanelScope per window, so it outlives a rebuild of the view tree
// and always follows the server that really runs; each shell shows it with a ServicePanel in its
// service-panel layer.

#include <QDateTime>
#include <QHostAddress>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <QCoro/QCoroTask>

#include "ui/kit/popup_panel.h"
#include "ui/shell/shell_layers.h"

#include <functional>
#include <optional>

class QLabel;
class QTimer;

namespace brevane {

class DdnsService;
class LocalServer;

/// Whole minutes from lastActivity to now, truncated (negative spans count as 0).
qint64 minutesSinceActivity(const QDateTime &lastActivity, const QDateTime &now);

/// True when the idle check closes the service: the server is bound, autoCloseMinutes is not 0
/// and more than autoCloseMinutes whole minutes have passed.
bool idleCloseDue(bool bound, int autoCloseMinutes, qint64 idleMinutes);

/// What the panel scopes use; empty members take the registered services and the real clock.
struct ServicePanelOptions {
    LocalServer *server = nullptr;
    DdnsService *ddns = nullptr;
    std::function<QDateTime()> now;
    /// Period of the idle check.
    int idleCheckMs = 60'000;
    /// Bind on this address only (tests); none: every interface.
    std::optional<QHostAddress> bindAddress;
};

/// Sets the options of every scope from now on (tests).
void setServicePanelOptions(ServicePanelOptions options);
const ServicePanelOptions &servicePanelOptions();

/// The service state of one window, read by the service button and shown by the panel.
class ServicePanelScope : public QObject {
    Q_OBJECT
public:
    /// The scope of the window of widget (made on first use).
    static ServicePanelScope *of(const QWidget *widget);

    bool hidden() const { return m_hidden; }
    bool starting() const { return m_starting; }
    bool failed() const { return m_failed; }
    /// The port another program held when the server failed to bind; 0 otherwise.
    int busyPort() const { return m_busyPort; }
    bool running() const { return m_running; }
    /// The access URLs shown (the domain's first when it was bound).
    const QStringList &addresses() const { return m_addresses; }
    /// True while the idle timer runs.
    bool watchesIdle() const { return m_idleTimer != nullptr; }

    /// Starts the service (settings read from the root page of context) and shows the panel; when it
    /// runs already, shows the panel again. Completes when the start sequence has ended.
    QCoro::Task<void> startServicePanel(QWidget *context);
    /// Stops the server, the idle timer and the state subscription, and hides the panel.
    QCoro::Task<void> stopServicePanel();
    /// Sends the panel to the background; the service keeps running.
    void hidePanel();
    /// The idle rule (the timer's callback).
    void checkIdle();
    /// Cancels the idle timer and the state subscription.
    void cancelServiceWatchers();

    /// Takes over the server's real state: a running server is adopted in the background, a panel
    /// that says running while the server was stopped elsewhere is reset.
    void syncWithServer();

signals:
    void changed();

private:
    explicit ServicePanelScope(QObject *parent);
    LocalServer *server() const;
    QDateTime now() const;
    void startIdleTimer();
    void subscribe(LocalServer *local);
    QCoro::Task<void> relistAddresses(int port);
    void toast(const QString &text) const;

    bool m_hidden = true;
    bool m_starting = false;
    bool m_failed = false;
    int m_busyPort = 0;
    bool m_running = false;
    bool m_stopping = false;
    QStringList m_addresses;
    int m_autoClose = 15;
    QTimer *m_idleTimer = nullptr;
    QMetaObject::Connection m_stateSubscription;
    QPointer<QWidget> m_context;
};

/// One access address with its copy icon.
class AddressRow : public QWidget {
    Q_OBJECT
public:
    explicit AddressRow(const QString &address, QWidget *parent = nullptr);
    const QString &address() const { return m_address; }
    QWidget *copyIcon() const { return m_copy; }
    /// Puts the address on the clipboard and says so (what a tap on the icon does).
    void copy();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_address;
    QWidget *m_copy;
};

/// The view of the service-panel layer: nothing while hidden, else a barrier over the page with the
/// starting note, the addresses or the unavailable text.
class ServicePanel : public ServicePanelView {
    Q_OBJECT
public:
    enum class Shows { Nothing, Starting, Serving, Unavailable };

    explicit ServicePanel(QWidget *parent = nullptr);

    bool running() const override { return m_scope && m_scope->running(); }
    bool failed() const override { return m_scope && m_scope->failed(); }
    /// Starts the service through the window's scope (what the service button does).
    void startServicePanel(QWidget *context) override;

    ServicePanelScope *scope() const { return m_scope; }
    Shows shows() const { return m_shows; }
    /// The popup of the serving and unavailable views, or nullptr.
    PopupPanel *popup() const { return m_popup; }
    QList<AddressRow *> addressRows() const;
    /// The button labelled label in the popup, or nullptr.
    PanelButton *button(const QString &label) const;
    /// The starting note, or nullptr.
    QWidget *startingNote() const { return m_startingNote; }

protected:
    bool event(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void attach();
    void refresh();
    QWidget *buildStartingNote();
    PopupPanel *buildPopup(bool serving);

    QPointer<ServicePanelScope> m_scope;
    QWidget *m_barrier;
    QPointer<QWidget> m_startingNote;
    QPointer<PopupPanel> m_popup;
    Shows m_shows = Shows::Nothing;
    QStringList m_shownAddresses;
};

/// Makes ServicePanel the view of every shell's service-panel layer.
void registerServicePanel();

} // namespace brevane
