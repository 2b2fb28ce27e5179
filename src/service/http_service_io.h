#pragma once

// The service's auth check, payload key, encrypted replies and request bodies over the local
// server's own request type (the QHttpServerRequest forms live in service_auth.h).

#include "service/http_message.h"

#include <QJsonValue>
#include <QString>

namespace brevane {

enum class JsonKind;

/// True when the two texts are equal, in time that depends only on their lengths.
bool constantTimeEquals(QByteArrayView a, QByteArrayView b);

/// checkAuthCode over an HttpRequest: an empty password passes everything; otherwise the code
/// (header `auth_code` on POST, query `auth_code` on GET, "" for other methods) must equal md5Hex of
/// the password, compared in constant time.
bool requestPassesAuth(const HttpRequest &request, const QString &password);

/// The origin the client addressed: "http://" + the Host header as sent (the local address when
/// the request has none).
QString requestOrigin(const HttpRequest &request, const QString &fallbackHost);

/// The encrypted envelope {success, message, data} under the key of origin, status 200.
HttpReply encryptedReply(const QString &origin, const QJsonValue &data, bool success = true,
                         const QString &message = QStringLiteral("success"));

/// Base64 body → decrypt under origin's key → JSON of the expected kind. Throws AppException on a
/// bad Base64, a wrong key, text that is not JSON or a value of another kind.
QJsonValue decodeEncryptedBody(const QByteArray &body, const QString &origin, JsonKind expected);

} // namespace brevane
