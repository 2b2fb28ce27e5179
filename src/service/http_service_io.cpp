/*
 * Checks a request's auth code and carries JSON in encrypted bodies and replies. The origin is the
 * key both ways, so decodeEncryptedBody() and encryptedReply() need the exact string the client
 * used.
 */
#include "service/http_service_io.h"

#include "data/api_response.h"
#include "data/app_exception.h"
#include "data/cipher.h"
#include "data/json_text.h"
#include "service/service_auth.h"

namespace brevane {

bool constantTimeEquals(QByteArrayView a, QByteArrayView b) {
    // Starts at 1 for unequal lengths, since the loop sees only the shared prefix: "ab" and "abc"
    // would otherwise match.
    unsigned char diff = a.size() == b.size() ? 0 : 1;
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

bool requestPassesAuth(const HttpRequest &request, const QString &password) {
    if (password.isEmpty())
        return true;
    std::optional<QByteArray> code;
    if (request.method == "POST")
        code = request.header("auth_code");
    else if (request.method == "GET") {
        if (const auto value = request.queryValue(QStringLiteral("auth_code")))
            code = value->toUtf8();
    } else
        code = QByteArray();
    // A missing code fails before the comparison; the empty code of other methods fails on length
    // against the hash.
    return code && constantTimeEquals(*code, md5Hex(password.toUtf8()).toLatin1());
}

QString requestOrigin(const HttpRequest &request, const QString &fallbackHost) {
    const auto host = request.header("host");
    return QStringLiteral("http://") + (host && !host->isEmpty() ? QString::fromLatin1(*host) : fallbackHost);
}

HttpReply encryptedReply(const QString &origin, const QJsonValue &data, bool success, const QString &message) {
    const ApiResponse envelope{success, message, data};
    HttpReply reply;
    // The status stays 200 even when success is false: only the envelope tells of the failure.
    reply.body = encryptPayload(origin, toJsonText(envelope.toJson())).toLatin1();
    return reply;
}

QJsonValue decodeEncryptedBody(const QByteArray &body, const QString &origin, JsonKind expected) {
    return checkedJsonKind(parseJsonText(decryptPayload(origin, QString::fromLatin1(body))), expected);
}

} // namespace brevane
