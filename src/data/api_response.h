#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

namespace brevane {

/// The reply envelope of a store action and of the service's routes.
struct ApiResponse {
    bool success = false;
    QString message;
    QJsonValue data;
    // Known only to local callers, never sent:
    /// Rows a load skipped because they could not be read.
    int skippedRows = 0;
    /// The action failed because the stored rows cannot be read with the store key.
    bool storeKeyError = false;

    /// A successful reply: message "success".
    static ApiResponse ok(const QJsonValue &data = QJsonValue());
    /// An unsuccessful reply with the error text and null data.
    static ApiResponse failure(const QString &message, const QJsonValue &data = QJsonValue());

    /// {success, message, data}.
    QJsonObject toJson() const;
    /// Requires `success` to be a boolean and `message` a text; throws AppException otherwise.
    static ApiResponse fromJson(const QJsonObject &json);
};

} // namespace brevane
