#pragma once

// Merging two versions of one note that both grew from the version both sides last agreed on.

#include "data/records.h"

#include <optional>

namespace brevane {

/// The title of the copy that keeps the other side's version: "<title>（冲突副本）".
QString conflictCopyTitle(const QString &title);

/// The outcome of mergeNoteVersions.
struct NoteMerge {
    /// The note as it is kept: content merged by lines, the other fields of the newer version.
    Note merged;
    /// When both sides changed the same lines: a new note in the other version's category with
    /// its title and text (and no attachments, whose files belong to the original note).
    std::optional<Note> conflictCopy;
};

/// Merges the local and the other version of one note whose agreed content was `agreed`. The
/// content is merged by lines (conflicting lines keep the local text); title, category, pin and
/// attachments come from the version with the newer updatedAt (the local one on a tie). The
/// merged note keeps the local id and gets the current time as updatedAt when it differs from
/// the other version.
NoteMerge mergeNoteVersions(const QString &agreed, const Note &local, const Note &other);

} // namespace brevane
