/*
 * Builds the reply envelope of store actions and converts it to and from JSON, checking the field
 * types on the way in.
 */
#include "data/api_response.h"

#include "data/app_exception.h"

namespace brevane {

ApiResponse ApiResponse::ok(const QJsonValue &data) { return ApiResponse{true, QStringLiteral("success"), data}; }

ApiResponse ApiResponse::failure(const QString &message, const QJsonValue &data) {
    return ApiResponse{false, message, data};
}

QJsonObject ApiResponse::toJson() const {
    // An undefined value would drop the "data" key from the object, so it is sent as null.
    return QJsonObject{{QStringLiteral("success"), success},
                       {QStringLiteral("message"), message},
                       {QStringLiteral("data"), data.isUndefined() ? QJsonValue() : data}};
}

ApiResponse ApiResponse::fromJson(const QJsonObject &json) {
    const QJsonValue success = json.value(QStringLiteral("success"));
    const QJsonValue message = json.value(QStringLiteral("message"));
    // No conversion is attempted: a success of 1 or "true" is refused.
    if (!success.isBool() || !message.isString())
        throw AppException(QStringLiteral("malformed reply: success must be a boolean and message a text"));
    const QJsonValue data = json.value(QStringLiteral("data"));
    // The two fields known only to local callers keep their defaults here.
    return ApiResponse{success.toBool(), message.toString(), data.isUndefined() ? QJsonValue() : data};
}

} // namespace brevane
