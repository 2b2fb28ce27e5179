#pragma once

#include <QByteArray>
#include <QJsonObject>

#include <optional>

namespace brevane {

/// Length in UTF-16 units that list loads keep of each lazy field.
inline constexpr int kLazyCutLength = 50;

/// Cuts each lazy field of a record to kLazyCutLength UTF-16 units and sets `loaded` false when
/// `lazyFields` is a non-empty text; other records are returned unchanged.
QJsonObject cutLazyFields(QJsonObject record);

/// The same cut done on the compact or spaced JSON text of a record, before it is parsed, so that the
/// long texts are never decoded. Answers the shortened JSON text, in which `loaded` is already false
/// when the record has lazy fields (`cut`), or nothing when the text is not a plain JSON object this
/// scanner handles (escaped keys, duplicate keys, malformed input): the caller then parses the whole
/// text and uses cutLazyFields().
struct LazyCutText {
    QByteArray json;
    bool cut = false;
};
std::optional<LazyCutText> cutLazyFieldsInText(const QByteArray &json);

/// A list copy of a stored record's JSON text: cutLazyFieldsInText() when it applies, else the whole
/// text parsed and cut. Throws AppException when the text is not a JSON object.
QJsonObject decodeListRecord(const QByteArray &json);

} // namespace brevane
