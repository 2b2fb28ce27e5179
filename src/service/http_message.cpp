#include "service/http_message.h"

#include <QUrl>

namespace brevane {

namespace {

bool isTokenChar(char c) {
    if (c >= 'a' && c <= 'z')
        return true;
    if (c >= 'A' && c <= 'Z')
        return true;
    if (c >= '0' && c <= '9')
        return true;
    return QByteArrayView("!#$%&'*+-.^_`|~").contains(c);
}

bool isToken(QByteArrayView text) {
    if (text.isEmpty())
        return false;
    for (const char c : text)
        if (!isTokenChar(c))
            return false;
    return true;
}

bool hasControl(QByteArrayView text) {
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if ((u < 0x20 && c != '\t') || u == 0x7f)
            return true;
    }
    return false;
}

bool containsToken(QByteArrayView list, QByteArrayView token) {
    for (const QByteArrayView item : splitView(list, ','))
        if (asciiLower(item.trimmed()) == token)
            return true;
    return false;
}

} // namespace

QList<QByteArrayView> splitView(QByteArrayView text, char separator) {
    QList<QByteArrayView> parts;
    qsizetype from = 0;
    while (true) {
        const qsizetype at = text.indexOf(separator, from);
        if (at < 0) {
            parts.append(text.sliced(from));
            return parts;
        }
        parts.append(text.sliced(from, at - from));
        from = at + 1;
    }
}

QByteArray asciiLower(QByteArrayView bytes) {
    QByteArray out(bytes.data(), bytes.size());
    for (char &c : out)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return out;
}

std::optional<QByteArray> HttpRequest::header(QByteArrayView name) const {
    const QByteArray lower = asciiLower(name);
    for (const auto &[key, value] : headers)
        if (key == lower)
            return value;
    return std::nullopt;
}

std::optional<QString> HttpRequest::queryValue(const QString &name) const {
    if (!query.hasQueryItem(name))
        return std::nullopt;
    return query.queryItemValue(name, QUrl::FullyDecoded);
}

bool HttpReply::hasHeader(QByteArrayView name) const {
    const QByteArray lower = asciiLower(name);
    for (const auto &header : headers)
        if (asciiLower(header.first) == lower)
            return true;
    return false;
}

void HttpReply::setHeader(const QByteArray &name, const QByteArray &value) {
    const QByteArray lower = asciiLower(name);
    for (auto &header : headers)
        if (asciiLower(header.first) == lower) {
            header.second = value;
            return;
        }
    headers.append({name, value});
}

HttpReply HttpReply::text(int status, const QByteArray &body) {
    HttpReply reply;
    reply.status = status;
    reply.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("text/plain; charset=utf-8")));
    reply.body = body;
    return reply;
}

QByteArray statusReason(int status) {
    switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 411: return "Length Required";
    case 413: return "Payload Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 505: return "HTTP Version Not Supported";
    default: return "Unknown";
    }
}

HeadParse parseHttpHead(QByteArrayView data, qsizetype maxBytes, HttpHead &head) {
    const QByteArrayView window = data.first(std::min(data.size(), maxBytes));
    // Blank lines before the request line are allowed (RFC 9112 §2.2).
    qsizetype pos = 0;
    while (pos < window.size() && (window[pos] == '\r' || window[pos] == '\n'))
        ++pos;
    qsizetype end = -1;
    qsizetype endLength = 0;
    for (qsizetype i = pos; i < window.size(); ++i) {
        if (window[i] != '\n')
            continue;
        if (i + 1 < window.size() && window[i + 1] == '\n') {
            end = i;
            endLength = 2;
            break;
        }
        if (i + 2 < window.size() && window[i + 1] == '\r' && window[i + 2] == '\n') {
            end = i;
            endLength = 3;
            break;
        }
    }
    if (end < 0)
        return data.size() >= maxBytes ? HeadParse::TooLarge : HeadParse::Incomplete;

    head = HttpHead();
    head.length = end + endLength;
    const QByteArrayView block = window.sliced(pos, end - pos);
    QList<QByteArrayView> lines;
    for (QByteArrayView line : splitView(block, '\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        lines.append(line);
    }
    if (lines.isEmpty())
        return HeadParse::Malformed;

    // Request line.
    const QList<QByteArrayView> parts = splitView(lines.first(), ' ');
    if (parts.size() != 3 || !isToken(parts[0]) || parts[1].isEmpty() || hasControl(parts[1]))
        return HeadParse::Malformed;
    const QByteArrayView version = parts[2];
    if (version != "HTTP/1.1" && version != "HTTP/1.0")
        return HeadParse::Malformed;
    head.method = parts[0].toByteArray();
    head.target = parts[1].toByteArray();
    head.keepAlive = version == "HTTP/1.1";
    if (!head.target.startsWith('/')) {
        // The absolute form "http://host/path" is accepted; its path is used.
        const QUrl url(QString::fromLatin1(head.target));
        if (!url.isValid() || url.scheme().isEmpty())
            return HeadParse::Malformed;
        const QByteArray rest = url.path(QUrl::FullyEncoded).toLatin1();
        head.target = (rest.isEmpty() ? QByteArray("/") : rest) +
                      (url.hasQuery() ? "?" + url.query(QUrl::FullyEncoded).toLatin1() : QByteArray());
    }
    const qsizetype mark = head.target.indexOf('?');
    head.path = mark < 0 ? head.target : head.target.first(mark);
    head.query = mark < 0 ? QByteArray() : head.target.sliced(mark + 1);

    // Header lines; obsolete line folding is refused.
    std::optional<qint64> length;
    bool chunked = false;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArrayView line = lines[i];
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0 || !isToken(line.first(colon)))
            return HeadParse::Malformed;
        const QByteArrayView value = line.sliced(colon + 1).trimmed();
        if (hasControl(value))
            return HeadParse::Malformed;
        const QByteArray name = asciiLower(line.first(colon));
        head.headers.append({name, value.toByteArray()});
        if (name == "content-length") {
            bool ok = false;
            const qint64 n = value.toLongLong(&ok);
            if (!ok || n < 0 || value.isEmpty() || value.front() < '0' || value.front() > '9' ||
                (length && *length != n))
                return HeadParse::Malformed;
            length = n;
        } else if (name == "transfer-encoding") {
            chunked = true;
        } else if (name == "connection") {
            if (containsToken(value, "close"))
                head.keepAlive = false;
            else if (containsToken(value, "keep-alive"))
                head.keepAlive = true;
        } else if (name == "expect") {
            if (asciiLower(value) != "100-continue")
                return HeadParse::Unsupported;
            head.expectContinue = true;
        } else if (name == "upgrade") {
            head.websocketUpgrade = containsToken(value, "websocket");
        }
    }
    if (chunked)
        return HeadParse::Unsupported;
    head.contentLength = length.value_or(0);
    return HeadParse::Complete;
}

} // namespace brevane
