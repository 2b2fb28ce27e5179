#pragma once

// The service's auth contract over QHttpServer requests, for fake peers that play what the real
// LocalServer will not (garbage replies, a status of the test's choosing, recorded requests). Each
// form converts the request and calls the one implementation in service/service_auth.

#include "service/http_message.h"
#include "service/service_auth.h"

#include <QHttpServerRequest>
#include <QHttpServerResponse>

namespace brevane {

/// The request as the local server's own type.
inline HttpRequest toHttpRequest(const QHttpServerRequest &request) {
    HttpRequest out;
    switch (request.method()) {
    case QHttpServerRequest::Method::Get: out.method = "GET"; break;
    case QHttpServerRequest::Method::Post: out.method = "POST"; break;
    case QHttpServerRequest::Method::Put: out.method = "PUT"; break;
    case QHttpServerRequest::Method::Delete: out.method = "DELETE"; break;
    case QHttpServerRequest::Method::Head: out.method = "HEAD"; break;
    case QHttpServerRequest::Method::Options: out.method = "OPTIONS"; break;
    case QHttpServerRequest::Method::Patch: out.method = "PATCH"; break;
    default: out.method = "OTHER"; break;
    }
    out.path = request.url().path(QUrl::FullyEncoded).toUtf8();
    out.query = request.query();
    for (const auto &[name, value] : request.headers())
        out.headers.append({asciiLower(name), value});
    out.body = request.body();
    out.remoteAddress = request.remoteAddress();
    return out;
}

inline QHttpServerResponse toQtResponse(const HttpReply &reply) {
    QHttpServerResponse response(reply.body, static_cast<QHttpServerResponse::StatusCode>(reply.status));
    for (const auto &[name, value] : reply.headers)
        response.setHeader(name, value);
    return response;
}

inline bool checkAuthCode(const QHttpServerRequest &request, const QString &password) {
    return checkAuthCode(toHttpRequest(request), password);
}

inline QString requestKeyText(const QHttpServerRequest &request) { return requestKeyText(toHttpRequest(request)); }

inline QHttpServerResponse buildReply(const QHttpServerRequest &request, const QJsonValue &data, bool success = true,
                                      const QString &kind = kReplyCustom,
                                      const QString &message = QStringLiteral("success")) {
    return toQtResponse(buildReply(toHttpRequest(request), data, success, kind, message));
}

inline QHttpServerResponse authErrorReply(const QHttpServerRequest &request) {
    return toQtResponse(authErrorReply(toHttpRequest(request)));
}

inline QJsonValue readEncryptedJson(const QHttpServerRequest &request, JsonKind expected) {
    return readEncryptedJson(toHttpRequest(request), expected);
}

} // namespace brevane
