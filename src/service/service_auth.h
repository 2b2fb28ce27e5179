#pragma once

// The service's side of the wire contract, shared by every route and the WebSocket upgrade: the
// auth code and its check, the payload key text of a request, the encrypted reply and the
// encrypted JSON request body.

#include "service/http_message.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QJsonValue>
#include <QString>

class QUrl;

namespace brevane {

struct ApiResponse;

/// The 32 lower-case hexadecimal digits of the MD5 digest of the bytes.
QString md5Hex(const QByteArray &bytes);

/// True when the two texts are equal, in time that depends only on their lengths.
bool constantTimeEquals(QByteArrayView a, QByteArrayView b);

/// The code a request carries: header `auth_code` on POST, query parameter `auth_code` on GET
/// (none when absent), "" for any other method.
std::optional<QByteArray> requestAuthCode(const HttpRequest &request);

/// True when the request may pass: an empty password passes everything; otherwise its code must
/// equal md5Hex of the password exactly (compared in constant time; upper case does not pass).
bool checkAuthCode(const HttpRequest &request, const QString &password);

/// The origin of the request as the client addressed it: "http://" + its Host header as sent, or
/// the address and port it reached when it sent none.
QString requestKeyText(const HttpRequest &request);
/// The same origin text of an address (for example the request URL of an upgraded WebSocket).
QString requestKeyText(const QUrl &url);

/// Reply kinds of buildReply.
inline const QString kReplyCustom = QStringLiteral("custom");

/// The JSON text of the envelope, keys in the order success, message, data.
QByteArray envelopeJsonText(const ApiResponse &envelope);

/// Status 200 with, for kind "custom", the encrypted envelope {success, message, data} under the
/// request's payload key; any other kind answers the data itself unencrypted. No headers.
HttpReply buildReply(const HttpRequest &request, const QJsonValue &data, bool success = true,
                     const QString &kind = kReplyCustom, const QString &message = QStringLiteral("success"));

/// The reply to a refused auth code: {false, "AuthError", false}, encrypted, status 200.
HttpReply authErrorReply(const HttpRequest &request);

/// What readEncryptedJson requires of the decoded body.
enum class JsonKind { Any, Object, Text };

/// The value when it has the expected kind; throws AppException otherwise.
QJsonValue checkedJsonKind(QJsonValue value, JsonKind expected);

/// Decrypts the body under the request's payload key and parses it as JSON of the expected kind.
/// Throws AppException when the body is not Base64, does not decrypt, is not JSON or has the wrong kind.
QJsonValue readEncryptedJson(const HttpRequest &request, JsonKind expected);

} // namespace brevane
