#pragma once

#include <QByteArrayView>
#include <cstdint>

namespace brevane {

/// CRC-32 with the IEEE polynomial (reflected, initial value 0xFFFFFFFF, result complemented),
/// as every box frame carries it. Pass a previous result as `crc` to continue over more bytes.
std::uint32_t boxCrc32(QByteArrayView data, std::uint32_t crc = 0);

} // namespace brevane
