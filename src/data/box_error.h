#pragma once

#include <QString>
#include <stdexcept>

namespace brevane {

/// Error of the box store: a malformed or damaged box file, a value the format cannot hold,
/// or a failed file operation. The message is the error's text form.
class BoxError : public std::runtime_error {
public:
    /// Creates the error with its message.
    explicit BoxError(const QString &message) : std::runtime_error(message.toStdString()) {}
    /// The message as a QString.
    QString message() const { return QString::fromUtf8(what()); }
};

} // namespace brevane
