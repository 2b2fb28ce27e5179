/*
 * Builds the text behind what() once, at construction.
 */
#include "data/app_exception.h"

namespace brevane {

// m_what must stay declared after m_type and m_message, since toString() reads both.
AppException::AppException(QString type, QString message)
    : m_type(std::move(type)), m_message(std::move(message)), m_what(toString().toUtf8()) {}

AppException::AppException(QString message) : AppException(kAppException, std::move(message)) {}

QString AppException::toString() const {
    return QStringLiteral("AppException: Type:") + m_type + QStringLiteral(", Message:") + m_message;
}

} // namespace brevane
