#pragma once

#include <QByteArray>
#include <QHttpServerResponse>
#include <QJsonValue>
#include <QString>

class QHttpServerRequest;
class QUrl;

namespace brevane {

/// The 32 lower-case hexadecimal digits of the MD5 digest of the bytes.
QString md5Hex(const QByteArray &bytes);

/// True when the request may pass: an empty password passes everything; otherwise the code (header
/// `auth_code` on POST, query parameter `auth_code` on GET, "" for other methods) must equal
/// md5Hex of the password exactly.
bool checkAuthCode(const QHttpServerRequest &request, const QString &password);

/// The origin of the request as the client addressed it: scheme "://" host [":" port].
QString requestKeyText(const QHttpServerRequest &request);
/// The same origin text of an address (for example the request URL of an upgraded WebSocket).
QString requestKeyText(const QUrl &url);

/// Reply kinds of buildReply.
inline const QString kReplyCustom = QStringLiteral("custom");

/// Status 200 with, for kind "custom", the encrypted envelope {success, message, data} under the
/// request's payload key; any other kind answers the data itself unencrypted.
QHttpServerResponse buildReply(const QHttpServerRequest &request, const QJsonValue &data, bool success = true,
                               const QString &kind = kReplyCustom,
                               const QString &message = QStringLiteral("success"));

/// The reply to a refused auth code: {false, "AuthError", false}, encrypted, status 200.
QHttpServerResponse authErrorReply(const QHttpServerRequest &request);

/// What readEncryptedJson requires of the decoded body.
enum class JsonKind { Any, Object, Text };

/// The value when it has the expected kind; throws AppException otherwise.
QJsonValue checkedJsonKind(QJsonValue value, JsonKind expected);

/// Decrypts the body under the request's payload key and parses it as JSON of the expected kind.
/// Throws AppException when the body is not Base64, does not decrypt, is not JSON or has the wrong kind.
QJsonValue readEncryptedJson(const QHttpServerRequest &request, JsonKind expected);

} // namespace brevane
