#pragma once

// One HTTP/1.1 request as the local server reads it, the reply it writes, and the strict parser of
// a request's line and header block. No I/O here, so the fuzzer and the tests drive it directly.

#include <QByteArray>
#include <QByteArrayView>
#include <QHostAddress>
#include <QIODevice>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrlQuery>

#include <functional>
#include <memory>
#include <optional>

namespace brevane {

/// A complete request: line, headers (names lower-cased, values raw) and body.
struct HttpRequest {
    QByteArray method;
    /// The path as sent (percent-encoded), without the query.
    QByteArray path;
    QUrlQuery query;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    QHostAddress remoteAddress;
    /// The address and port the request reached (the origin when it carries no Host header).
    QHostAddress localAddress;
    quint16 localPort = 0;

    /// The first header of that name (compared without regard to case), if any.
    std::optional<QByteArray> header(QByteArrayView name) const;
    /// The decoded query parameter, if present.
    std::optional<QString> queryValue(const QString &name) const;
};

/// A reply: status, headers in order, and either the body bytes or a stream of streamLength bytes.
struct HttpReply {
    int status = 200;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    /// When set, the body is read from it instead (opened for reading, streamLength bytes).
    std::shared_ptr<QIODevice> stream;
    qint64 streamLength = 0;
    /// Runs once when the connection is done with the reply: sent, refused or dropped.
    std::function<void()> onDone;

    bool hasHeader(QByteArrayView name) const;
    void setHeader(const QByteArray &name, const QByteArray &value);

    /// Status and a plain text body ("text/plain; charset=utf-8").
    static HttpReply text(int status, const QByteArray &body);
};

/// The reason phrase of a status ("OK", "Not Found", …; "Unknown" for others).
QByteArray statusReason(int status);

/// The request line and header block, parsed.
struct HttpHead {
    QByteArray method;
    QByteArray target;
    QByteArray path;
    QByteArray query;
    QList<QPair<QByteArray, QByteArray>> headers;
    /// Bytes of the head including the blank line that ends it.
    qsizetype length = 0;
    qint64 contentLength = 0;
    bool keepAlive = true;
    bool expectContinue = false;
    bool websocketUpgrade = false;
};

/// Outcome of parseHttpHead.
enum class HeadParse {
    Complete,   ///< head holds the parsed request head
    Incomplete, ///< more bytes are needed
    TooLarge,   ///< no end of the head within the limit
    Malformed,  ///< not an HTTP/1.x request head
    Unsupported ///< a body without a length (chunked or another transfer coding)
};

/// Parses the head at the start of data: a request line "METHOD target HTTP/1.x", header lines
/// "name: value" (CRLF or LF), and a blank line. At most maxBytes are looked at.
HeadParse parseHttpHead(QByteArrayView data, qsizetype maxBytes, HttpHead &head);

/// The pieces of text between the separators (n separators give n + 1 pieces).
QList<QByteArrayView> splitView(QByteArrayView text, char separator);

/// The lower-case ASCII copy of bytes.
QByteArray asciiLower(QByteArrayView bytes);

} // namespace brevane
