/*
 * Splits a form body into parts whose header values and content are views, so the body must
 * outlive them. multipartBoundary gets the boundary from the content type; readMultipart then
 * walks the body with one position that only moves forward, from delimiter to line end, header
 * lines and content, up to the next delimiter. Malformed input ends in fail(), which throws, so a
 * partial list is never returned.
 */
#include "service/multipart_reader.h"

#include "data/app_exception.h"
#include "service/http_message.h"

namespace brevane {

namespace {

[[noreturn]] void fail(const char *what) {
    throw AppException(QStringLiteral("multipart body refused: ") + QString::fromLatin1(what));
}

bool isBoundaryChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           QByteArrayView("'()+_,-./:=? ").contains(c);
}

// Skips transport padding (blanks and tabs) and one line break; false when no line break follows.
bool skipLineEnd(QByteArrayView body, qsizetype &pos) {
    while (pos < body.size() && (body[pos] == ' ' || body[pos] == '\t'))
        ++pos;
    if (pos + 1 < body.size() && body[pos] == '\r' && body[pos + 1] == '\n') {
        pos += 2;
        return true;
    }
    if (pos < body.size() && body[pos] == '\n') {
        ++pos;
        return true;
    }
    return false;
}

} // namespace

std::optional<QByteArrayView> MultipartPart::header(QByteArrayView name) const {
    // Only the asked name needs lowering, as readMultipart stores its keys lower-cased.
    const QByteArray lower = asciiLower(name);
    for (const auto &[key, value] : headers)
        if (key == lower)
            return value;
    return std::nullopt;
}

std::optional<QByteArray> multipartBoundary(QByteArrayView contentType) {
    const QList<QByteArrayView> params = splitView(contentType, ';');
    if (params.isEmpty() || asciiLower(params.first().trimmed()) != "multipart/form-data")
        return std::nullopt;
    for (qsizetype i = 1; i < params.size(); ++i) {
        const QByteArrayView param = params[i].trimmed();
        const qsizetype eq = param.indexOf('=');
        if (eq < 0 || asciiLower(param.first(eq).trimmed()) != "boundary")
            continue;
        QByteArrayView value = param.sliced(eq + 1).trimmed();
        // The size test keeps a lone quote, which is both front and back, from giving a negative
        // length.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.sliced(1, value.size() - 2);
        // Tested after unquoting, since a quoted value such as "ab " can still end in a blank.
        if (value.isEmpty() || value.size() > 70 || value.back() == ' ')
            return std::nullopt;
        for (const char c : value)
            if (!isBoundaryChar(c))
                return std::nullopt;
        return value.toByteArray();
    }
    return std::nullopt;
}

QList<MultipartPart> readMultipart(QByteArrayView body, QByteArrayView boundary, const MultipartLimits &limits) {
    if (boundary.isEmpty())
        fail("no boundary");
    const QByteArray dash = "--" + boundary.toByteArray();
    // The line break before the dashes belongs to the delimiter, so it never counts as part
    // content.
    const QByteArray delimiter = "\r\n" + dash;

    // The preamble ends at the first delimiter, which may open the body.
    qsizetype pos = 0;
    if (!body.startsWith(dash)) {
        const qsizetype at = body.indexOf(delimiter);
        if (at < 0)
            fail("no opening delimiter");
        // Skips only the line break, so that both cases stand on the dashes: with boundary X and
        // body "hi\r\n--X", at is 2, pos becomes 4 and then 7.
        pos = at + 2;
    }
    pos += dash.size();

    QList<MultipartPart> parts;
    while (true) {
        // pos is at most the body size here, so the slice is valid but may be empty; a body that
        // stops right after a delimiter then fails in skipLineEnd.
        if (body.sliced(pos).startsWith("--"))
            return parts; // the closing delimiter; the epilogue is ignored
        if (!skipLineEnd(body, pos))
            fail("delimiter not followed by a line break");
        // Checked once another part is certain: with a limit of 64, the closing delimiter after
        // part 64 is still accepted.
        if (parts.size() >= limits.maxParts)
            fail("too many parts");

        MultipartPart part;
        qsizetype headerBytes = 0;
        while (true) {
            const qsizetype lineEnd = body.indexOf('\n', pos);
            if (lineEnd < 0)
                fail("part headers not ended");
            QByteArrayView line = body.sliced(pos, lineEnd - pos);
            // The sum runs over all header lines of the part, line breaks included: "A: b\r\n"
            // counts 5 + 1 = 6.
            headerBytes += line.size() + 1;
            if (headerBytes > limits.maxPartHeaderBytes)
                fail("part headers too large");
            pos = lineEnd + 1;
            if (line.endsWith('\r'))
                line.chop(1);
            if (line.isEmpty())
                break;
            const qsizetype colon = line.indexOf(':');
            // Covers both a missing colon (-1) and a line that starts with one (0).
            if (colon <= 0)
                fail("part header without a name");
            part.headers.append({asciiLower(line.first(colon).trimmed()), line.sliced(colon + 1).trimmed()});
        }

        const qsizetype next = body.indexOf(delimiter, pos);
        if (next < 0)
            fail("no closing delimiter");
        part.content = body.sliced(pos, next - pos);
        parts.append(part);
        // Lands just behind the boundary, where the loop expects either two dashes or a line end.
        // Content holding the delimiter followed by other text therefore fails there.
        pos = next + delimiter.size();
    }
}

} // namespace brevane
