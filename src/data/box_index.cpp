/*
 * Rebuilds the live entries of a box by replaying its frames in file order, later frames
 * overriding earlier ones. The first pass records only where the last frame of each key lies; the
 * second decodes the surviving values. A replaced or removed value is thus never decoded and
 * cannot make the scan fail.
 */
#include "data/box_index.h"

#include "data/box_error.h"
#include "data/box_frame.h"
#include "data/box_value.h"

#include <algorithm>

namespace brevane {

BoxScan scanBox(QByteArrayView bytes) {
    BoxScan scan;
    qint64 offset = 0;
    while (offset < bytes.size()) {
        const std::optional<BoxFrame> frame = readBoxFrame(bytes.sliced(offset));
        if (!frame)
            break;
        const auto found = scan.index.find(frame->key);
        if (frame->deletion) {
            if (found != scan.index.end()) {
                scan.index.erase(found);
                ++scan.deletedCount;
            }
        } else {
            // Values are decoded once the live set is known; only the location is kept here.
            BoxEntry entry{QJsonValue(), offset, frame->length};
            if (found != scan.index.end()) {
                found->second = entry;
                // Setting a key twice and then deleting it counts 2 and leaves no entry; deleting
                // an absent key counts nothing.
                ++scan.deletedCount;
            } else {
                scan.index.emplace(frame->key, entry);
            }
        }
        offset += frame->length;
    }
    scan.validLength = offset;

    for (auto &[key, entry] : scan.index) {
        // These bytes passed the checksum in the first pass, so the frame is known to be present.
        const std::optional<BoxFrame> frame = readBoxFrame(bytes.sliced(entry.offset, entry.length));
        try {
            entry.value = readBoxValue(frame->value);
        } catch (const BoxError &error) {
            throw BoxError(QStringLiteral("Box entry %1 cannot be read: %2").arg(boxKeyText(key), error.message()));
        }
    }
    return scan;
}

// The pointers refer into `index` and hold only while it and the entries exist.
std::vector<const BoxIndex::value_type *> entriesByOffset(const BoxIndex &index) {
    std::vector<const BoxIndex::value_type *> entries;
    entries.reserve(index.size());
    for (const auto &item : index)
        entries.push_back(&item);
    std::sort(entries.begin(), entries.end(),
              [](const auto *a, const auto *b) { return a->second.offset < b->second.offset; });
    return entries;
}

} // namespace brevane
