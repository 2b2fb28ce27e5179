/*
 * Turns a key and an optional typed value into the byte frame of a box file, and back. A frame is
 * a 4-byte little-endian length, a key type byte, the key, the value bytes and a 4-byte checksum.
 * Reading tests length and checksum before it looks at the key. Damage therefore gives an empty
 * result, while an intact frame with an unreadable key throws, and callers can tell the two apart.
 */
#include "data/box_frame.h"

#include "data/box_crc.h"
#include "data/box_error.h"
#include "data/box_value.h"

#include <QtEndian>
#include <limits>

namespace brevane {

namespace {

constexpr std::uint8_t kIntegerKey = 0;
constexpr std::uint8_t kTextKey = 1;

void appendU32(QByteArray &out, std::uint32_t v) {
    char buf[4];
    qToLittleEndian(v, buf);
    out.append(buf, 4);
}

[[noreturn]] void corruptKey() {
    throw BoxError(QStringLiteral("Unsupported key type. Frame might be corrupted."));
}

} // namespace

QByteArray encodeBoxFrame(const BoxKey &key, const std::optional<QJsonValue> &value) {
    QByteArray frame(4, '\0'); // length, filled in below
    if (const auto *number = std::get_if<std::uint32_t>(&key)) {
        frame.append(static_cast<char>(kIntegerKey));
        appendU32(frame, *number);
    } else {
        const QByteArray utf8 = std::get<QString>(key).toUtf8();
        if (utf8.size() > kBoxMaxTextKeyBytes)
            throw BoxError(QStringLiteral("Key is too long for a box (at most 255 bytes): %1")
                               .arg(std::get<QString>(key).left(40)));
        frame.append(static_cast<char>(kTextKey));
        frame.append(static_cast<char>(utf8.size()));
        frame.append(utf8);
    }
    if (value)
        writeBoxValue(frame, *value);
    // The 4 added here is the checksum, not yet appended. Removing integer key 7 gives 4 + 1 + 4 +
    // 4 = 13 bytes.
    const quint64 length = static_cast<quint64>(frame.size()) + 4;
    if (length > std::numeric_limits<std::uint32_t>::max())
        throw BoxError(QStringLiteral("Value is too large for a box frame."));
    qToLittleEndian(static_cast<std::uint32_t>(length), frame.data());
    // The checksum covers the length field, so the length must be filled in first.
    appendU32(frame, boxCrc32(frame));
    return frame;
}

std::optional<BoxFrame> readBoxFrame(QByteArrayView data) {
    if (data.size() < 4)
        return std::nullopt;
    const auto length = qFromLittleEndian<std::uint32_t>(data.data());
    // The lower bound also keeps `length - 4` below from wrapping around in unsigned arithmetic.
    if (length < kBoxFrameOverhead || static_cast<quint64>(length) > static_cast<quint64>(data.size()))
        return std::nullopt;
    const QByteArrayView body = data.first(length - 4);
    if (boxCrc32(body) != qFromLittleEndian<std::uint32_t>(data.data() + length - 4))
        return std::nullopt;

    BoxFrame frame;
    frame.length = length;
    qsizetype pos = 4;
    if (body.size() < pos + 1)
        corruptKey();
    const auto keyType = static_cast<std::uint8_t>(body[pos++]);
    if (keyType == kIntegerKey) {
        if (body.size() < pos + 4)
            corruptKey();
        frame.key = qFromLittleEndian<std::uint32_t>(body.data() + pos);
        pos += 4;
    } else if (keyType == kTextKey) {
        if (body.size() < pos + 1)
            corruptKey();
        // Read as unsigned, because a plain char could turn a length of 200 into a negative
        // number.
        const int n = static_cast<std::uint8_t>(body[pos++]);
        if (body.size() < pos + n)
            corruptKey();
        try {
            frame.key = decodeBoxUtf8(body.sliced(pos, n));
        } catch (const BoxError &) {
            corruptKey();
        }
        pos += n;
    } else {
        corruptKey();
    }
    frame.value = body.sliced(pos);
    // Every encoded value, even null, has at least its type byte, so empty value bytes can only
    // mean a deletion.
    frame.deletion = frame.value.isEmpty();
    return frame;
}

} // namespace brevane
