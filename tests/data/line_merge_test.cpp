// Line diffs and the three-way merge of note texts.
#include "data/line_merge.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>

using namespace brevane;

namespace {

// Joins without a trailing line break, so lines({"a", "b"}) is the text "a\nb", which splits back
// into exactly two lines.
QString lines(std::initializer_list<const char *> list) {
    QStringList out;
    for (const char *line : list)
        out << QString::fromUtf8(line);
    return out.join(QLatin1Char('\n'));
}

// Applies the hunks of from -> to to `from`, taking the changed lines from `to`.
QStringList applyHunks(const QStringList &from, const QStringList &to, const QList<LineHunk> &hunks) {
    QStringList out;
    int at = 0;
    for (const LineHunk &h : hunks) {
        out += from.mid(at, h.fromStart - at);
        out += to.mid(h.toStart, h.toEnd - h.toStart);
        at = h.fromEnd;
    }
    // Copies the unchanged tail after the last hunk. With an empty hunk list this is the whole of
    // `from`.
    out += from.mid(at);
    return out;
}

} // namespace

TEST(LineDiff, HunksTurnOneTextIntoTheOther) {
    const struct {
        const char *name;
        QString from, to;
        QList<LineHunk> expected;
    } cases[] = {
        {"equal", lines({"a", "b"}), lines({"a", "b"}), {}},
        {"one line changed", lines({"a", "b", "c"}), lines({"a", "B", "c"}), {{1, 2, 1, 2}}},
        {"a line added", lines({"a", "c"}), lines({"a", "b", "c"}), {{1, 1, 1, 2}}},
        {"a line removed", lines({"a", "b", "c"}), lines({"a", "c"}), {{1, 2, 1, 1}}},
        {"two places", lines({"a", "b", "c", "d", "e"}), lines({"A", "b", "c", "d", "E"}), {{0, 1, 0, 1}, {4, 5, 4, 5}}},
        {"from nothing", QString(), lines({"a", "b"}), {{0, 1, 0, 2}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // An empty text still counts as one empty line, which is why "from nothing" expects {0, 1,
        // 0, 2}: that one line is replaced by two.
        const QStringList from = textLines(c.from);
        const QStringList to = textLines(c.to);
        const QList<LineHunk> hunks = diffLines(from, to);
        EXPECT_EQ(hunks, c.expected);
        EXPECT_EQ(applyHunks(from, to, hunks), to);
    }
}

TEST(LineDiff, RandomEditsAreReproducedWithFewHunks) {
    // The fixed seed gives the same sequence on each run, so a failing round number can be
    // reproduced.
    QRandomGenerator random(33);
    for (int round = 0; round < 200; ++round) {
        QStringList from;
        // Between 0 and 59 lines drawn from eight values, so the list may be empty and repeated
        // lines are common. Repeats give the diff several possible ways to pair equal lines.
        const int count = int(random.bounded(60));
        for (int i = 0; i < count; ++i)
            from << QString::number(random.bounded(8));
        QStringList to = from;
        const int edits = int(random.bounded(6));
        for (int e = 0; e < edits; ++e) {
            // The position may equal the size. An insertion there appends, while removing or
            // changing does nothing, so a round can hold fewer real edits than `edits`.
            const int at = int(random.bounded(int(to.size()) + 1));
            switch (random.bounded(3)) {
            case 0: to.insert(at, QStringLiteral("new")); break;
            case 1: if (at < to.size()) to.removeAt(at); break;
            default: if (at < to.size()) to[at] = QStringLiteral("changed"); break;
            }
        }
        const QList<LineHunk> hunks = diffLines(from, to);
        ASSERT_EQ(applyHunks(from, to, hunks), to) << round;
        // The diff need not be minimal, but its hunks must stay in proportion to the edits: 3
        // edits allow at most 6 hunks, and 0 edits allow none.
        EXPECT_LE(hunks.size(), 2 * edits) << round;
        // Hunks that merely touch would still rebuild `to` correctly, so the previous check cannot
        // notice them. The strict comparison requires them to be joined into one.
        for (qsizetype i = 1; i < hunks.size(); ++i)
            EXPECT_LT(hunks[i - 1].fromEnd, hunks[i].fromStart) << "an equal line between two hunks";
    }
}

// With no line in common, the edit distance is 10000 line operations, the most that two texts of
// this length can have.
TEST(LineDiff, TextsThatDifferEverywhereAreOneHunk) {
    QStringList from;
    QStringList to;
    for (int i = 0; i < 5000; ++i) {
        from << QStringLiteral("a%1").arg(i);
        to << QStringLiteral("b%1").arg(i);
    }
    EXPECT_EQ(diffLines(from, to), (QList<LineHunk>{{0, 5000, 0, 5000}}));
}

TEST(LineMerge, BothSidesChangesAreKeptUnlessTheyMeet) {
    const QString base = lines({"# 标题", "第一行", "第二行", "第三行", "第四行"});
    const struct {
        const char *name;
        QString local, other, merged;
        int conflicts;
    } cases[] = {
        {"apart", lines({"# 标题", "第一行 本地", "第二行", "第三行", "第四行"}),
         lines({"# 标题", "第一行", "第二行", "第三行", "第四行 远端"}),
         lines({"# 标题", "第一行 本地", "第二行", "第三行", "第四行 远端"}), 0},
        {"neighbouring lines", lines({"# 标题", "第一行 本地", "第二行", "第三行", "第四行"}),
         lines({"# 标题", "第一行", "第二行 远端", "第三行", "第四行"}),
         lines({"# 标题", "第一行 本地", "第二行 远端", "第三行", "第四行"}), 0},
        {"a line added after a changed one", lines({"# 标题", "第一行 本地", "第二行", "第三行", "第四行"}),
         lines({"# 标题", "第一行", "新的一行", "第二行", "第三行", "第四行"}),
         lines({"# 标题", "第一行 本地", "新的一行", "第二行", "第三行", "第四行"}), 0},
        {"the same change", lines({"# 标题", "第一行 改", "第二行", "第三行", "第四行"}),
         lines({"# 标题", "第一行 改", "第二行", "第三行", "第四行"}),
         lines({"# 标题", "第一行 改", "第二行", "第三行", "第四行"}), 0},
        {"one side only", base, lines({"# 标题", "第一行", "第二行", "第四行"}),
         lines({"# 标题", "第一行", "第二行", "第四行"}), 0},
        {"the same line", lines({"# 标题", "第一行", "第二行 本地", "第三行", "第四行 本地"}),
         lines({"# 标题", "第一行 远端", "第二行 远端", "第三行", "第四行"}),
         lines({"# 标题", "第一行", "第二行 本地", "第三行", "第四行 本地"}), 1},
        {"removed here, changed there", lines({"# 标题", "第一行", "第三行", "第四行"}),
         lines({"# 标题", "第一行", "第二行 远端", "第三行", "第四行"}),
         lines({"# 标题", "第一行", "第三行", "第四行"}), 1},
        {"added at one place on both", lines({"# 标题", "第一行", "本地", "第二行", "第三行", "第四行"}),
         lines({"# 标题", "第一行", "远端", "第二行", "第三行", "第四行"}),
         lines({"# 标题", "第一行", "本地", "第二行", "第三行", "第四行"}), 1},
        {"a line added at the end", lines({"# 标题 本地", "第一行", "第二行", "第三行", "第四行"}), base + "\n第五行",
         lines({"# 标题 本地", "第一行", "第二行", "第三行", "第四行", "第五行"}), 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const LineMergeResult result = mergeLines(base, c.local, c.other);
        EXPECT_EQ(result.text, c.merged);
        EXPECT_EQ(result.conflicts, c.conflicts);
        // The merge does not depend on which side asks, apart from who keeps a conflict.
        if (c.conflicts == 0) {
            EXPECT_EQ(mergeLines(base, c.other, c.local).text, c.merged);
        }
    }
}
