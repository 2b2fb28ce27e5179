#pragma once

// A strict, bounded reader of multipart/form-data bodies (RFC 7578 over RFC 2046): the parts are
// views into the body, nothing is copied.

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QPair>
#include <QString>

#include <optional>

namespace brevane {

struct MultipartPart {
    /// Header names lower-cased, values raw (trimmed).
    QList<QPair<QByteArray, QByteArrayView>> headers;
    QByteArrayView content;

    /// The first header of that name (compared without regard to case), if any.
    std::optional<QByteArrayView> header(QByteArrayView name) const;
};

struct MultipartLimits {
    int maxParts = 64;
    qsizetype maxPartHeaderBytes = 16 << 10;
};

/// The boundary of a "multipart/form-data; boundary=…" content type (quoted or not); none when the
/// type is another one or the boundary is missing or longer than 70 characters.
std::optional<QByteArray> multipartBoundary(QByteArrayView contentType);

/// The parts of body, in order. Throws AppException when the body is not a complete multipart
/// body with that boundary: no opening or closing delimiter, a part without its header block,
/// a header line without ':', or more parts or header bytes than the limits allow.
QList<MultipartPart> readMultipart(QByteArrayView body, QByteArrayView boundary,
                                   const MultipartLimits &limits = {});

} // namespace brevane
