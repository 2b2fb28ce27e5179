#include "data/line_merge.h"

#include <QHash>

#include <algorithm>
#include <vector>

namespace brevane {

namespace {

// Beyond this many differing lines the middle of two texts counts as one change.
constexpr int kMaxEditDistance = 1000;

// The shortest edit script between a and b (Myers), as changed ranges. Both are line ids.
QList<LineHunk> myersHunks(const std::vector<int> &a, const std::vector<int> &b, int offsetA, int offsetB) {
    const int n = int(a.size());
    const int m = int(b.size());
    QList<LineHunk> hunks;
    if (n == 0 && m == 0)
        return hunks;
    if (n == 0 || m == 0) {
        hunks.append({offsetA, offsetA + n, offsetB, offsetB + m});
        return hunks;
    }
    const int maxD = std::min(n + m, kMaxEditDistance);
    const int width = 2 * maxD + 1;
    std::vector<int> v(std::size_t(width) + 2, 0);
    std::vector<std::vector<int>> trace;
    int found = -1;
    for (int d = 0; d <= maxD && found < 0; ++d) {
        trace.push_back(v);
        for (int k = -d; k <= d; k += 2) {
            const std::size_t at = std::size_t(k + maxD + 1);
            int x = (k == -d || (k != d && v[at - 1] < v[at + 1])) ? v[at + 1] : v[at - 1] + 1;
            int y = x - k;
            while (x < n && y < m && a[std::size_t(x)] == b[std::size_t(y)]) {
                ++x;
                ++y;
            }
            v[at] = x;
            if (x >= n && y >= m) {
                found = d;
                break;
            }
        }
    }
    if (found < 0) {
        hunks.append({offsetA, offsetA + n, offsetB, offsetB + m});
        return hunks;
    }
    // Walk back: each step is one deletion or insertion after a run of equal lines.
    std::vector<std::pair<int, int>> edits; // where each step starts
    std::vector<bool> deletions;
    int x = n;
    int y = m;
    for (int d = found; d > 0; --d) {
        const std::vector<int> &prev = trace[std::size_t(d)];
        const int k = x - y;
        const std::size_t at = std::size_t(k + maxD + 1);
        const bool down = k == -d || (k != d && prev[at - 1] < prev[at + 1]);
        const int prevK = down ? k + 1 : k - 1;
        const int prevX = prev[std::size_t(prevK + maxD + 1)];
        const int prevY = prevX - prevK;
        // One line inserted (down) or deleted at (prevX, prevY), then equal lines up to (x, y).
        edits.emplace_back(prevX, prevY);
        deletions.push_back(!down);
        x = prevX;
        y = prevY;
    }
    // In forward order, joined into ranges.
    for (std::size_t i = edits.size(); i-- > 0;) {
        const auto [ex, ey] = edits[i];
        const bool deletion = deletions[i];
        const int fromEnd = ex + (deletion ? 1 : 0);
        const int toEnd = ey + (deletion ? 0 : 1);
        if (!hunks.isEmpty() && hunks.last().fromEnd == ex + offsetA && hunks.last().toEnd == ey + offsetB) {
            hunks.last().fromEnd = fromEnd + offsetA;
            hunks.last().toEnd = toEnd + offsetB;
        } else {
            hunks.append({ex + offsetA, fromEnd + offsetA, ey + offsetB, toEnd + offsetB});
        }
    }
    return hunks;
}

// The lines of `lines` in [start, end).
QStringList linesIn(const QStringList &lines, int start, int end) { return lines.mid(start, end - start); }

struct SidedHunk {
    LineHunk hunk;
    int side; // 0 local, 1 other
};

} // namespace

QStringList textLines(const QString &text) { return text.split(QLatin1Char('\n')); }

QList<LineHunk> diffLines(const QStringList &from, const QStringList &to) {
    const int n = int(from.size());
    const int m = int(to.size());
    int prefix = 0;
    while (prefix < n && prefix < m && from.at(prefix) == to.at(prefix))
        ++prefix;
    int suffix = 0;
    while (suffix < n - prefix && suffix < m - prefix && from.at(n - 1 - suffix) == to.at(m - 1 - suffix))
        ++suffix;
    // Lines compared as ids: one hash per line instead of one string compare per step.
    QHash<QString, int> ids;
    const auto idsOf = [&](const QStringList &lines, int start, int end) {
        std::vector<int> out;
        out.reserve(std::size_t(std::max(end - start, 0)));
        for (int i = start; i < end; ++i) {
            auto it = ids.find(lines.at(i));
            if (it == ids.end())
                it = ids.insert(lines.at(i), int(ids.size()));
            out.push_back(it.value());
        }
        return out;
    };
    const std::vector<int> a = idsOf(from, prefix, n - suffix);
    const std::vector<int> b = idsOf(to, prefix, m - suffix);
    return myersHunks(a, b, prefix, prefix);
}

LineMergeResult mergeLines(const QString &base, const QString &local, const QString &other) {
    LineMergeResult result;
    if (local == other || other == base) {
        result.text = local;
        return result;
    }
    if (local == base) {
        result.text = other;
        return result;
    }
    const QStringList baseLines = textLines(base);
    const QStringList sides[2] = {textLines(local), textLines(other)};
    QList<SidedHunk> all;
    for (int side = 0; side < 2; ++side)
        for (const LineHunk &hunk : diffLines(baseLines, sides[side]))
            all.append({hunk, side});
    std::stable_sort(all.begin(), all.end(), [](const SidedHunk &x, const SidedHunk &y) {
        return x.hunk.fromStart != y.hunk.fromStart ? x.hunk.fromStart < y.hunk.fromStart
                                                    : x.hunk.fromEnd < y.hunk.fromEnd;
    });
    // Whether a hunk of base lines [start, end) touches a group of base lines [groupStart, groupEnd):
    // ranges that share a line, an insertion strictly inside the other range, or two insertions at
    // one place. Changes of neighbouring lines stay apart.
    const auto touches = [](int start, int end, int groupStart, int groupEnd) {
        if (start == end && groupStart == groupEnd)
            return start == groupStart;
        if (start == end)
            return groupStart < start && start < groupEnd;
        if (groupStart == groupEnd)
            return start < groupStart && groupStart < end;
        return start < groupEnd && groupStart < end;
    };

    QStringList out;
    int at = 0; // next base line to copy
    for (qsizetype i = 0; i < all.size();) {
        int groupStart = all[i].hunk.fromStart;
        int groupEnd = all[i].hunk.fromEnd;
        qsizetype j = i + 1;
        while (j < all.size() && touches(all[j].hunk.fromStart, all[j].hunk.fromEnd, groupStart, groupEnd)) {
            groupStart = std::min(groupStart, all[j].hunk.fromStart);
            groupEnd = std::max(groupEnd, all[j].hunk.fromEnd);
            ++j;
        }
        out += linesIn(baseLines, at, groupStart);
        // Each side's lines for the group's base range; a side without a hunk here kept the base.
        QStringList replacement[2];
        bool changed[2] = {false, false};
        for (int side = 0; side < 2; ++side) {
            const SidedHunk *first = nullptr;
            const SidedHunk *last = nullptr;
            for (qsizetype h = i; h < j; ++h)
                if (all[h].side == side) {
                    if (!first)
                        first = &all[h];
                    last = &all[h];
                }
            if (!first) {
                replacement[side] = linesIn(baseLines, groupStart, groupEnd);
                continue;
            }
            changed[side] = true;
            const int sideStart = first->hunk.toStart - (first->hunk.fromStart - groupStart);
            const int sideEnd = last->hunk.toEnd + (groupEnd - last->hunk.fromEnd);
            replacement[side] = linesIn(sides[side], sideStart, sideEnd);
        }
        if (changed[0] && changed[1] && replacement[0] != replacement[1])
            ++result.conflicts;
        out += changed[0] ? replacement[0] : replacement[1];
        at = groupEnd;
        i = j;
    }
    out += linesIn(baseLines, at, int(baseLines.size()));
    result.text = out.join(QLatin1Char('\n'));
    return result;
}

} // namespace brevane
