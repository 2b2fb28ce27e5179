#pragma once

#include "data/box_key.h"

#include <QByteArrayView>
#include <QJsonValue>
#include <cstdint>
#include <map>
#include <vector>

namespace brevane {

/// A live entry of a box: its decoded value and where its frame lies in the box file.
struct BoxEntry {
    QJsonValue value;
    qint64 offset = 0;
    std::uint32_t length = 0;
};

/// The in-memory index of a box in key order (integer keys first, then text keys).
using BoxIndex = std::map<BoxKey, BoxEntry>;

/// What reading a box file's bytes found.
struct BoxScan {
    BoxIndex index;
    qint64 validLength = 0;  ///< bytes up to the end of the last good frame
    qint64 deletedCount = 0; ///< entries replaced or removed by later frames
};

/// Reads frames from the start of `bytes` until the end or the first damaged frame (short length
/// field, length below 8 or beyond the end, checksum mismatch); a deletion frame removes its key,
/// any other frame sets it. Live values are decoded. Throws BoxError for a frame with a valid
/// checksum that cannot be read (bad key, malformed value).
BoxScan scanBox(QByteArrayView bytes);

/// The live entries ordered by their offset in the file.
std::vector<const BoxIndex::value_type *> entriesByOffset(const BoxIndex &index);

} // namespace brevane
