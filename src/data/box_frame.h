#pragma once

#include "data/box_key.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QJsonValue>
#include <cstdint>
#include <optional>

namespace brevane {

/// Bytes of the length field plus the checksum: the smallest possible frame.
inline constexpr std::uint32_t kBoxFrameOverhead = 8;

/// Longest text key in UTF-8 bytes.
inline constexpr int kBoxMaxTextKeyBytes = 255;

/// One frame as found in box bytes; `value` views the typed value bytes inside the input.
struct BoxFrame {
    BoxKey key;
    bool deletion = false;   ///< the frame ends right after its key
    QByteArrayView value;    ///< typed value bytes, empty for a deletion frame
    std::uint32_t length = 0; ///< size of the whole frame
};

/// Builds a frame for `key`: a value frame when `value` is given, a deletion frame otherwise.
/// Throws BoxError for a text key over 255 UTF-8 bytes, a value the format cannot hold, or a frame
/// over 4 GiB.
QByteArray encodeBoxFrame(const BoxKey &key, const std::optional<QJsonValue> &value);

/// Reads the frame at the start of `data`. Returns nothing when the frame is damaged: fewer than 4
/// bytes, a length below 8 or beyond `data`, or a checksum mismatch. Throws BoxError for a frame
/// with a valid checksum whose key cannot be read. The value bytes are not decoded here.
std::optional<BoxFrame> readBoxFrame(QByteArrayView data);

} // namespace brevane
