#pragma once

// The remote-connect screen: the address of another instance's service (typed, or one of the five
// most recent), checked against this application's name and major version, remembered, and then
// the application restarts on it.

#include "ui/kit/popup_panel.h"

#include <QStringList>

#include <QCoro/QCoroTask>

#include <optional>

class QLineEdit;
class QVBoxLayout;

namespace brevane {

/// How many addresses the history keeps.
inline constexpr int kHistoryLimit = 5;

/// A typed address completed: "http://" in front unless it begins with "http://" or "https://" (in
/// any case; the scheme is written in lower case), one trailing "/" removed.
QString completeRemoteAddress(const QString &typed);
/// scheme://host[:port] of an address (host in its encoded lower-case form), so that this client and
/// the service derive the same payload key from it; empty when it has no host.
QString remoteOrigin(const QString &address);

/// "appName" and "majorVersion" of an identity text "<name> <version>"; nothing without a space.
struct AppIdentity {
    QString appName;
    QString majorVersion;
};
std::optional<AppIdentity> parseAppInfo(const QString &text);
/// This application's identity text: the short name, one space, the version.
QString appInfoText();

/// The recent addresses, newest first, from the "history" preference.
QStringList loadHistory();
/// Puts address in front (an older equal entry stays) and saves the first five.
QStringList addToHistory(QStringList history, const QString &address);
/// Removes the first entry equal to address and saves the first five.
QStringList removeFromHistory(QStringList history, const QString &address);

/// The outcome of checking an address.
enum class RemoteCheck { Accepted, InvalidAddress, AppMismatch, VersionMismatch, Unreachable };
/// Whether an address may be used: an absolute address without fragment whose "/info" answers this
/// application's name and major version.
QCoro::Task<RemoteCheck> checkRemoteAddressResult(QString address);
/// checkRemoteAddressResult, showing its refusal as a toast in the window of context.
QCoro::Task<bool> checkRemoteAddress(QWidget *context, QString address);

/// The screen: the address field, the history and the panel's "取消" / "确定".
class ConnectScreen : public PopupPanel {
    Q_OBJECT
public:
    explicit ConnectScreen(QWidget *parent = nullptr);

    QLineEdit *field() const { return m_field; }
    const QStringList &history() const { return m_history; }
    /// The history rows, in history order.
    QList<QWidget *> historyRows() const;

    /// "确定": completes the address, checks it, adds it to the history and restarts on it.
    QCoro::Task<void> connectTyped();
    /// A history row: checks its address and restarts on it.
    QCoro::Task<void> connectHistory(QString address);
    /// The remove glyph of a row.
    void removeEntry(const QString &address);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void rebuildHistory();
    void finishConnect(const QString &address);

    QLineEdit *m_field = nullptr;
    QWidget *m_historyBox = nullptr;
    QVBoxLayout *m_historyLayout = nullptr;
    QStringList m_history;
    bool m_focused = false;
    bool m_busy = false;
};

/// Opens the connect screen as a modal dialog over the window of context.
void showConnectScreen(QWidget *context);

} // namespace brevane
