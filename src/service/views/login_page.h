#pragma once

// The page of "/login": asks for the serving instance's service password, proves it with "/auth"
// and keeps the resulting auth code.

#include <QCoro/QCoroTask>

#include <QWidget>

#include <memory>

class QLineEdit;

namespace brevane {

class AuthCodeHolder;
class PanelButton;
class PopupPanel;

/// Sends md5Hex(password) to "/auth"; when the service accepts it, the holder and the "authCode"
/// preference take the code. Answers whether it was accepted; throws AppException when the request
/// fails or the reply's data is not a boolean.
QCoro::Task<bool> loginWithPassword(std::shared_ptr<AuthCodeHolder> holder, QString password);

/// The login button: on success the root navigator shows the home page alone, else the toast
/// "密码不正确". A failed request goes to the uncaught-error handler.
QCoro::Task<void> submitLogin(QWidget *context, QString password);

class LoginPage : public QWidget {
    Q_OBJECT
public:
    explicit LoginPage(QWidget *parent = nullptr);

    QLineEdit *field() const { return m_field; }
    PanelButton *loginButton() const { return m_login; }
    PopupPanel *panel() const { return m_panel; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void submit();

    QLineEdit *m_field = nullptr;
    PanelButton *m_login = nullptr;
    PopupPanel *m_panel = nullptr;
    bool m_focused = false;
};

} // namespace brevane
