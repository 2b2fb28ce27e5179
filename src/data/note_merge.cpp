/*
 * Takes the newer version of a note as the base, writes the local id, the earlier createdAt and
 * the line-merged content over it, and only then compares the result with the other version to
 * choose updatedAt.
 */
#include "data/note_merge.h"

#include "data/line_merge.h"

namespace brevane {

QString conflictCopyTitle(const QString &title) { return title + QStringLiteral("（冲突副本）"); }

NoteMerge mergeNoteVersions(const QString &agreed, const Note &local, const Note &other) {
    const LineMergeResult lines = mergeLines(agreed, local.content, other.content);
    NoteMerge result;
    result.merged = other.updatedAt > local.updatedAt ? other : local;
    result.merged.id = local.id;
    result.merged.loaded = true;
    result.merged.lazyFields = local.lazyFields;
    result.merged.createdAt = std::min(local.createdAt, other.createdAt);
    result.merged.content = lines.text;
    const bool sameAsOther = result.merged.content == other.content && result.merged.title == other.title &&
                             result.merged.category == other.category && result.merged.onTop == other.onTop &&
                             result.merged.attachments == other.attachments;
    // With a differing merge, a clock at 12:00 and other.updatedAt at 12:05, the result is 12:05,
    // so it never looks older than the other side.
    result.merged.updatedAt = sameAsOther ? other.updatedAt : std::max(Timestamp::now(), other.updatedAt);
    if (!lines.isClean()) {
        Note copy(conflictCopyTitle(other.title));
        copy.content = other.content;
        copy.category = other.category;
        result.conflictCopy = std::move(copy);
    }
    return result;
}

} // namespace brevane
