#pragma once

// Line diffs and the three-way merge of two texts that grew from one common version.

#include <QList>
#include <QString>
#include <QStringList>

namespace brevane {

/// Lines [fromStart, fromEnd) of one text became lines [toStart, toEnd) of the other.
struct LineHunk {
    int fromStart = 0;
    int fromEnd = 0;
    int toStart = 0;
    int toEnd = 0;
    bool operator==(const LineHunk &) const = default;
};

/// The lines of a text split at "\n" (a text ending in "\n" ends with an empty line; joining
/// with "\n" gives the text back).
QStringList textLines(const QString &text);

/// The changed ranges that turn `from` into `to`, in order, none empty on both sides, with at
/// least one equal line between two of them. Few changes in long texts are cheap; texts that
/// differ almost everywhere come out as one range.
QList<LineHunk> diffLines(const QStringList &from, const QStringList &to);

/// The outcome of a three-way merge.
struct LineMergeResult {
    /// Both sides' changes of the base; where both changed the same lines differently, the
    /// local lines.
    QString text;
    /// Number of ranges that both sides changed differently.
    int conflicts = 0;
    bool isClean() const { return conflicts == 0; }
};

/// Merges by lines what `local` and `other` changed of `base`. Changes of lines apart from each
/// other (also of neighbouring lines, and lines added next to a changed one) are both kept; equal
/// changes on both sides count once.
LineMergeResult mergeLines(const QString &base, const QString &local, const QString &other);

} // namespace brevane
