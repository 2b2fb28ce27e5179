/*
 * Derives what both ends of the connection must agree on: the auth code from the password, and the
 * payload key text from the address the client used. Incoming requests are compared against the
 * password's digest. Encrypted bodies and custom replies both take their key text from the request
 * itself, so nothing has to be remembered between calls. Refusals travel through the same envelope
 * and encryption as ordinary custom replies.
 */
#include "service/service_auth.h"

#include "data/api_response.h"
#include "data/app_exception.h"
#include "data/cipher.h"
#include "data/json_text.h"

#include <QCryptographicHash>
#include <QUrl>

namespace brevane {

QString md5Hex(const QByteArray &bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

// Differences are gathered in one byte instead of returning at the first mismatch, so the loop's
// length does not show where the texts diverge. Unequal lengths set a bit at the start that no
// later OR can clear; the loop then stops at the shorter length to stay in range. Two empty texts
// are equal.
bool constantTimeEquals(QByteArrayView a, QByteArrayView b) {
    unsigned char diff = a.size() == b.size() ? 0 : 1;
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

std::optional<QByteArray> requestAuthCode(const HttpRequest &request) {
    if (request.method == "POST")
        return request.header("auth_code");
    if (request.method == "GET") {
        if (const auto value = request.queryValue(QStringLiteral("auth_code")))
            return value->toUtf8();
        return std::nullopt;
    }
    // This empty code has length 0 against the 32 digits of a digest, so with a password set such
    // a method is refused.
    return QByteArray();
}

bool checkAuthCode(const HttpRequest &request, const QString &password) {
    if (password.isEmpty())
        return true;
    // A missing code and a wrong code both give false; the optional is tested before it is
    // dereferenced.
    const std::optional<QByteArray> code = requestAuthCode(request);
    return code && constantTimeEquals(*code, md5Hex(password.toUtf8()).toLatin1());
}

QString requestKeyText(const HttpRequest &request) {
    if (const auto host = request.header("host"); host && !host->isEmpty())
        return QStringLiteral("http://") + QString::fromLatin1(*host);
    const QString address = request.localAddress.toString();
    const QString host = request.localAddress.protocol() == QAbstractSocket::IPv6Protocol
                             ? QLatin1Char('[') + address + QLatin1Char(']')
                             : address;
    return QStringLiteral("http://") + host + QLatin1Char(':') + QString::number(request.localPort);
}

QString requestKeyText(const QUrl &url) {
    const QString host = url.host(QUrl::FullyEncoded);
    // An IPv6 host keeps its brackets.
    QString text = url.scheme() + QStringLiteral("://") +
                   (host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host);
    // port() is -1 when the URL names none; a port that is written out is kept, even a scheme's
    // default one.
    if (url.port() >= 0)
        text += QLatin1Char(':') + QString::number(url.port());
    return text;
}

QByteArray envelopeJsonText(const ApiResponse &envelope) {
    // QJsonObject iterates its keys in sorted order, so the wanted order is passed explicitly.
    return toOrderedJsonText(envelope.toJson(),
                             {QStringLiteral("success"), QStringLiteral("message"), QStringLiteral("data")});
}

HttpReply buildReply(const HttpRequest &request, const QJsonValue &data, bool success, const QString &kind,
                     const QString &message) {
    HttpReply reply;
    if (kind == kReplyCustom) {
        const QString json = QString::fromUtf8(envelopeJsonText(ApiResponse{success, message, data}));
        reply.body = encryptPayload(requestKeyText(request), json).toLatin1();
    } else {
        // A string is sent as its bare characters, without JSON quotes; other values become JSON
        // text. On this branch success and message are not sent.
        reply.body = data.isString() ? data.toString().toUtf8() : toJsonText(data).toUtf8();
    }
    return reply;
}

HttpReply authErrorReply(const HttpRequest &request) {
    const ApiResponse refused = ApiResponse::failure(AppException::kAuthError, QJsonValue(false));
    return buildReply(request, refused.data, refused.success, kReplyCustom, refused.message);
}

QJsonValue checkedJsonKind(QJsonValue value, JsonKind expected) {
    // An array does not count as an object. JsonKind::Any meets neither test and returns the value
    // unchanged, null included.
    if (expected == JsonKind::Object && !value.isObject())
        throw AppException(QStringLiteral("request body must be a JSON object"));
    if (expected == JsonKind::Text && !value.isString())
        throw AppException(QStringLiteral("request body must be a JSON text"));
    return value;
}

QJsonValue readEncryptedJson(const HttpRequest &request, JsonKind expected) {
    // The key text comes from this request's own Host header or local address, so the body must
    // have been encrypted under that same origin text. The kind is checked last, once decryption
    // and parsing have succeeded.
    const QString plain = decryptPayload(requestKeyText(request), QString::fromLatin1(request.body));
    return checkedJsonKind(parseJsonText(plain), expected);
}

} // namespace brevane
