/*
 * Computes checksums one byte at a time from a table built at compile time, one entry per byte
 * value.
 */
#include "data/box_crc.h"

#include <array>

namespace brevane {

namespace {

constexpr std::array<std::uint32_t, 256> makeCrcTable() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int bit = 0; bit < 8; ++bit)
            c = (c & 1U) ? (0xEDB88320U ^ (c >> 1)) : (c >> 1);
        table[i] = c;
    }
    return table;
}

constexpr auto kCrcTable = makeCrcTable();

} // namespace

std::uint32_t boxCrc32(QByteArrayView data, std::uint32_t crc) {
    // Undoes the complement of an earlier result; the default 0 becomes the initial 0xFFFFFFFF.
    crc = ~crc;
    for (char ch : data)
        crc = kCrcTable[(crc ^ static_cast<unsigned char>(ch)) & 0xFFU] ^ (crc >> 8);
    return ~crc;
}

} // namespace brevane
