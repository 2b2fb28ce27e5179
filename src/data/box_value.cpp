/*
 * Encodes JSON values as typed bytes and decodes them again. Each value starts with a type byte;
 * texts, lists and maps follow it with a 32-bit count, and numbers take 8 bytes, all
 * little-endian. writeValue() and readValue() mirror each other recursively with the same depth
 * limit, so a change to one layout needs the same change in the other. Decoding goes through
 * Reader, which checks the remaining bytes before every access and throws BoxError when they run
 * out.
 */
#include "data/box_value.h"

#include "data/box_error.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QStringDecoder>
#include <QVariant>
#include <QtEndian>

#include <cmath>
#include <cstring>
#include <limits>

namespace brevane {

namespace {

void appendU8(QByteArray &out, std::uint8_t v) { out.append(static_cast<char>(v)); }

void appendU32(QByteArray &out, std::uint32_t v) {
    char buf[4];
    qToLittleEndian(v, buf);
    out.append(buf, 4);
}

void appendF64(QByteArray &out, double v) {
    // The bits are copied into an integer so that the byte order can be changed without touching
    // the number itself.
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    char buf[8];
    qToLittleEndian(bits, buf);
    out.append(buf, 8);
}

// Integers travel as doubles; the few near the 64-bit limit would round to 2^63 and not read back.
void appendIntegerAsDouble(QByteArray &out, qint64 v) {
    const double d = static_cast<double>(v);
    // The test is on the rounded double: 9223372036854775807 becomes 2^63 and is refused. The
    // lower end needs no test, because -2^63 is exact as a double.
    if (d >= 9223372036854775808.0)
        throw BoxError(QStringLiteral("Cannot write, integer out of range: %1.").arg(v));
    appendF64(out, d);
}

void appendCount(QByteArray &out, qsizetype count) {
    if (count < 0 || static_cast<quint64>(count) > std::numeric_limits<std::uint32_t>::max())
        throw BoxError(QStringLiteral("Value is too large for a box frame."));
    appendU32(out, static_cast<std::uint32_t>(count));
}

void appendText(QByteArray &out, const QString &text) {
    // The count written is in UTF-8 bytes, not characters: "é" is stored with count 2.
    const QByteArray utf8 = text.toUtf8();
    appendCount(out, utf8.size());
    out.append(utf8);
}

void appendType(QByteArray &out, BoxValueType type) { appendU8(out, static_cast<std::uint8_t>(type)); }

QString kindName(QJsonValue::Type type) {
    switch (type) {
    case QJsonValue::Null: return QStringLiteral("Null");
    case QJsonValue::Bool: return QStringLiteral("Bool");
    case QJsonValue::Double: return QStringLiteral("Double");
    case QJsonValue::String: return QStringLiteral("String");
    case QJsonValue::Array: return QStringLiteral("Array");
    case QJsonValue::Object: return QStringLiteral("Object");
    case QJsonValue::Undefined: break;
    }
    return QStringLiteral("Undefined");
}

// The element type a homogeneous list is written with, or List.
BoxValueType listTypeOf(const QJsonArray &array) {
    if (array.isEmpty())
        return BoxValueType::List;
    // Null stands for "no element seen yet". It cannot clash with a real element type, because a
    // null element returns List at once.
    BoxValueType common = BoxValueType::Null;
    for (const QJsonValue &element : array) {
        BoxValueType t;
        switch (element.type()) {
        case QJsonValue::Double:
            t = isJsonInteger(element) ? BoxValueType::IntegerList : BoxValueType::RealList;
            break;
        case QJsonValue::Bool: t = BoxValueType::BoolList; break;
        case QJsonValue::String: t = BoxValueType::TextList; break;
        default: return BoxValueType::List;
        }
        if (common == BoxValueType::Null)
            common = t;
        else if (common != t)
            return BoxValueType::List;
    }
    return common;
}

void writeValue(QByteArray &out, const QJsonValue &value, int depth) {
    // The outermost value has depth 0, so a value inside 64 nested lists is still written and one
    // level more throws.
    if (depth > kBoxMaxDepth)
        throw BoxError(QStringLiteral("Cannot write, value nesting is too deep."));
    switch (value.type()) {
    case QJsonValue::Null:
        appendType(out, BoxValueType::Null);
        return;
    case QJsonValue::Bool:
        appendType(out, BoxValueType::Bool);
        appendU8(out, value.toBool() ? 1 : 0);
        return;
    case QJsonValue::Double:
        if (isJsonInteger(value)) {
            appendType(out, BoxValueType::Integer);
            appendIntegerAsDouble(out, value.toInteger());
        } else {
            appendType(out, BoxValueType::Real);
            appendF64(out, value.toDouble());
        }
        return;
    case QJsonValue::String:
        appendType(out, BoxValueType::Text);
        appendText(out, value.toString());
        return;
    case QJsonValue::Array: {
        const QJsonArray array = value.toArray();
        // The type byte precedes the elements, so the whole array is examined before anything is
        // written.
        const BoxValueType listType = listTypeOf(array);
        appendType(out, listType);
        appendCount(out, array.size());
        for (const QJsonValue &element : array) {
            // Elements of the typed lists have no type byte of their own: [1, 2] takes 1 + 4 + 16
            // = 21 bytes. Only a List recurses.
            switch (listType) {
            case BoxValueType::IntegerList: appendIntegerAsDouble(out, element.toInteger()); break;
            case BoxValueType::RealList: appendF64(out, element.toDouble()); break;
            case BoxValueType::BoolList: appendU8(out, element.toBool() ? 1 : 0); break;
            case BoxValueType::TextList: appendText(out, element.toString()); break;
            default: writeValue(out, element, depth + 1); break;
            }
        }
        return;
    }
    case QJsonValue::Object: {
        const QJsonObject object = value.toObject();
        appendType(out, BoxValueType::Map);
        appendCount(out, object.size());
        for (auto it = object.begin(); it != object.end(); ++it) {
            // The reader decodes map keys as ordinary typed values, so the key needs its type byte
            // as well.
            appendType(out, BoxValueType::Text);
            appendText(out, it.key());
            writeValue(out, it.value(), depth + 1);
        }
        return;
    }
    case QJsonValue::Undefined:
        break;
    }
    throw BoxError(QStringLiteral("Cannot write, unknown type: %1. Did you forget to register an adapter?")
                       .arg(kindName(value.type())));
}

// Bounds-checked little-endian reader over one value's bytes.
class Reader {
public:
    // Only a view is held, so the bytes must outlive the reader.
    explicit Reader(QByteArrayView data) : m_data(data) {}

    qsizetype remaining() const { return m_data.size() - m_pos; }

    std::uint8_t u8() {
        need(1);
        return static_cast<std::uint8_t>(m_data[m_pos++]);
    }

    std::uint32_t u32() {
        need(4);
        const auto v = qFromLittleEndian<std::uint32_t>(m_data.data() + m_pos);
        m_pos += 4;
        return v;
    }

    double f64() {
        need(8);
        const auto bits = qFromLittleEndian<std::uint64_t>(m_data.data() + m_pos);
        m_pos += 8;
        double v;
        std::memcpy(&v, &bits, sizeof v);
        // JSON has no NaN or infinity, so such bit patterns are refused here for reals and
        // integers alike.
        if (!std::isfinite(v))
            throw BoxError(QStringLiteral("Invalid box value: number is not finite."));
        return v;
    }

    qint64 integer() {
        const double d = f64();
        // Doubles in [-2^63, 2^63) truncate to a valid 64-bit integer.
        constexpr double kLimit = 9223372036854775808.0;
        // NaN was already refused by f64(), so these two comparisons cover every value that the
        // cast below could not represent.
        if (d >= kLimit || d < -kLimit)
            throw BoxError(QStringLiteral("Invalid box value: integer out of range."));
        return static_cast<qint64>(d);
    }

    QByteArrayView bytes(quint64 count) {
        // The check must come before the casts: once `count` fits in what remains, it also fits in
        // qsizetype.
        need(count);
        const QByteArrayView v = m_data.sliced(m_pos, static_cast<qsizetype>(count));
        m_pos += static_cast<qsizetype>(count);
        return v;
    }

    QString text() { return decodeBoxUtf8(bytes(u32())); }

    // A count of elements each taking at least `minSize` bytes, checked against what remains.
    std::uint32_t count(quint64 minSize) {
        const std::uint32_t n = u32();
        // Refuses an impossible count before any element is read. With 10 bytes left, 2 elements
        // of 8 bytes need 16 and throw. The product is computed in 64 bits, so a large count
        // cannot wrap.
        if (static_cast<quint64>(n) * minSize > static_cast<quint64>(remaining()))
            throw BoxError(QStringLiteral("Invalid box value: count exceeds the frame."));
        return n;
    }

private:
    void need(quint64 n) const {
        if (n > static_cast<quint64>(remaining()))
            throw BoxError(QStringLiteral("Invalid box value: unexpected end of frame."));
    }

    QByteArrayView m_data;
    qsizetype m_pos = 0;
};

QJsonValue readValue(Reader &r, int depth) {
    if (depth > kBoxMaxDepth)
        throw BoxError(QStringLiteral("Invalid box value: nesting is too deep."));
    const std::uint8_t type = r.u8();
    // The enum has a fixed underlying type, so casting an unknown byte such as 12 is well defined;
    // it matches no case and reaches the throw at the end.
    switch (static_cast<BoxValueType>(type)) {
    case BoxValueType::Null: return QJsonValue(QJsonValue::Null);
    case BoxValueType::Integer: return QJsonValue(r.integer());
    case BoxValueType::Real: return QJsonValue(r.f64());
    case BoxValueType::Bool: return QJsonValue(r.u8() != 0);
    case BoxValueType::Text: return QJsonValue(r.text());
    case BoxValueType::Bytes: {
        const QByteArrayView raw = r.bytes(r.u32());
        QJsonArray array;
        // Going through unsigned char makes the byte 0xFF come out as 255 and not -1.
        for (char ch : raw)
            array.append(static_cast<int>(static_cast<unsigned char>(ch)));
        return array;
    }
    case BoxValueType::IntegerList: {
        QJsonArray array;
        for (std::uint32_t i = 0, n = r.count(8); i < n; ++i)
            array.append(r.integer());
        return array;
    }
    case BoxValueType::RealList: {
        QJsonArray array;
        for (std::uint32_t i = 0, n = r.count(8); i < n; ++i)
            array.append(r.f64());
        return array;
    }
    case BoxValueType::BoolList: {
        QJsonArray array;
        for (std::uint32_t i = 0, n = r.count(1); i < n; ++i)
            array.append(r.u8() != 0);
        return array;
    }
    case BoxValueType::TextList: {
        QJsonArray array;
        // The minimum of 4 is the length field, which is all that an empty text takes.
        for (std::uint32_t i = 0, n = r.count(4); i < n; ++i)
            array.append(r.text());
        return array;
    }
    case BoxValueType::List: {
        QJsonArray array;
        // A null element is a single type byte, hence the minimum of 1.
        for (std::uint32_t i = 0, n = r.count(1); i < n; ++i)
            array.append(readValue(r, depth + 1));
        return array;
    }
    case BoxValueType::Map: {
        QJsonObject object;
        // The minimum of 2 stands for one type byte each for key and value.
        for (std::uint32_t i = 0, n = r.count(2); i < n; ++i) {
            const QJsonValue key = readValue(r, depth + 1);
            QString name;
            if (key.isString())
                name = key.toString();
            else if (key.isDouble() && isJsonInteger(key))
                name = QString::number(key.toInteger());
            else
                throw BoxError(QStringLiteral("Invalid box value: unsupported map key."));
            // Inserting replaces an existing name, so with integer key 5 and text key "5" in one
            // map the later entry wins.
            object.insert(name, readValue(r, depth + 1));
        }
        return object;
    }
    }
    throw BoxError(QStringLiteral("Invalid box value: unsupported type %1.").arg(type));
}

} // namespace

bool isJsonInteger(const QJsonValue &value) {
    // isDouble() is true for both kinds of number; the variant's type tells whether a 64-bit
    // integer is held.
    return value.isDouble() && value.toVariant().typeId() == QMetaType::LongLong;
}

QString decodeBoxUtf8(QByteArrayView bytes) {
    // Stateless makes a sequence cut off at the end an error instead of being kept for a later
    // call.
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    // decode() returns a lazy object, and the conversion to QString does the work. With `auto`
    // here, hasError() would be asked before anything had been decoded.
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        throw BoxError(QStringLiteral("Invalid box value: malformed UTF-8 text."));
    return text;
}

// When this throws, `out` keeps the bytes appended so far. encodeBoxFrame() passes a local buffer,
// which is then discarded.
void writeBoxValue(QByteArray &out, const QJsonValue &value) { writeValue(out, value, 0); }

QJsonValue readBoxValue(QByteArrayView data) {
    Reader reader(data);
    QJsonValue value = readValue(reader, 0);
    // The value itself determines how many bytes it takes, so leftovers mean that it and the frame
    // length disagree.
    if (reader.remaining() != 0)
        throw BoxError(QStringLiteral("Invalid box value: trailing bytes after the value."));
    return value;
}

} // namespace brevane
