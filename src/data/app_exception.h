#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

namespace brevane {

/// The application's error: a type ("AuthError" or "AppException") and a message.
class AppException : public std::exception {
public:
    /// Type text of a refused auth code.
    static inline const QString kAuthError = QStringLiteral("AuthError");
    /// Type text of every other error.
    static inline const QString kAppException = QStringLiteral("AppException");

    /// An error of the given type.
    AppException(QString type, QString message);
    /// An error of type "AppException".
    explicit AppException(QString message);

    /// An "AuthError" with an empty message.
    static AppException authError() { return AppException(kAuthError, QString()); }

    const QString &type() const { return m_type; }
    const QString &message() const { return m_message; }
    bool isAuthError() const { return m_type == kAuthError; }

    /// "AppException: Type:" + type + ", Message:" + message.
    QString toString() const;
    const char *what() const noexcept override { return m_what.constData(); }

private:
    QString m_type;
    QString m_message;
    QByteArray m_what;
};

} // namespace brevane
