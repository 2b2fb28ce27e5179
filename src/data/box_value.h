#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QJsonValue>
#include <QString>
#include <cstdint>

namespace brevane {

/// Type bytes of the typed values in a box frame.
enum class BoxValueType : std::uint8_t {
    Null = 0,
    Integer = 1,
    Real = 2,
    Bool = 3,
    Text = 4,
    Bytes = 5,
    IntegerList = 6,
    RealList = 7,
    BoolList = 8,
    TextList = 9,
    List = 10,
    Map = 11,
};

/// Deepest nesting of lists and maps that the reader accepts.
inline constexpr int kBoxMaxDepth = 64;

/// Appends the typed encoding of `value` to `out`. Integers are written as type 1, other numbers
/// as type 2, lists as 6-9 when all elements are integers, reals, booleans or texts (10 otherwise,
/// also when empty), objects as maps with text keys. Throws BoxError for a value it cannot write.
void writeBoxValue(QByteArray &out, const QJsonValue &value);

/// Decodes exactly one typed value spanning all of `data`. Byte lists and integer lists become
/// arrays of integers; integer map keys become their decimal texts. Throws BoxError on malformed
/// input: truncated data, counts beyond the remaining bytes, non-finite or out-of-range numbers,
/// invalid UTF-8, unknown types, nesting deeper than kBoxMaxDepth or trailing bytes.
QJsonValue readBoxValue(QByteArrayView data);

/// Strict UTF-8 decoding (malformed bytes are an error; a leading BOM is kept). Throws BoxError.
QString decodeBoxUtf8(QByteArrayView bytes);

/// True when the JSON number is held as an integer (not as a double).
bool isJsonInteger(const QJsonValue &value);

} // namespace brevane
