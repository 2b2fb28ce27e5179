#include "service/service_auth.h"

#include "data/api_response.h"
#include "data/app_exception.h"
#include "data/cipher.h"
#include "data/json_text.h"

#include <QCryptographicHash>
#include <QHttpServerRequest>
#include <QUrl>

namespace brevane {

QString md5Hex(const QByteArray &bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

bool checkAuthCode(const QHttpServerRequest &request, const QString &password) {
    if (password.isEmpty())
        return true;
    std::optional<QString> code;
    switch (request.method()) {
    case QHttpServerRequest::Method::Post:
        for (const auto &[name, value] : request.headers()) {
            if (name.compare("auth_code", Qt::CaseInsensitive) == 0) {
                code = QString::fromUtf8(value);
                break;
            }
        }
        break;
    case QHttpServerRequest::Method::Get:
        if (request.query().hasQueryItem(QStringLiteral("auth_code")))
            code = request.query().queryItemValue(QStringLiteral("auth_code"), QUrl::FullyDecoded);
        break;
    default:
        code = QString();
        break;
    }
    return code && *code == md5Hex(password.toUtf8());
}

QString requestKeyText(const QHttpServerRequest &request) { return requestKeyText(request.url()); }

QString requestKeyText(const QUrl &url) {
    const QString host = url.host(QUrl::FullyEncoded);
    // An IPv6 host keeps its brackets.
    QString text = url.scheme() + QStringLiteral("://") +
                   (host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host);
    if (url.port() >= 0)
        text += QLatin1Char(':') + QString::number(url.port());
    return text;
}

QHttpServerResponse buildReply(const QHttpServerRequest &request, const QJsonValue &data, bool success,
                               const QString &kind, const QString &message) {
    if (kind == kReplyCustom) {
        const ApiResponse envelope{success, message, data};
        const QString json = toJsonText(envelope.toJson());
        return QHttpServerResponse(encryptPayload(requestKeyText(request), json).toLatin1());
    }
    if (data.isString())
        return QHttpServerResponse(data.toString().toUtf8());
    return QHttpServerResponse(toJsonText(data).toUtf8());
}

QHttpServerResponse authErrorReply(const QHttpServerRequest &request) {
    return buildReply(request, false, false, kReplyCustom, AppException::kAuthError);
}

QJsonValue checkedJsonKind(QJsonValue value, JsonKind expected) {
    if (expected == JsonKind::Object && !value.isObject())
        throw AppException(QStringLiteral("request body must be a JSON object"));
    if (expected == JsonKind::Text && !value.isString())
        throw AppException(QStringLiteral("request body must be a JSON text"));
    return value;
}

QJsonValue readEncryptedJson(const QHttpServerRequest &request, JsonKind expected) {
    const QString plain = decryptPayload(requestKeyText(request), QString::fromLatin1(request.body()));
    return checkedJsonKind(parseJsonText(plain), expected);
}

} // namespace brevane
