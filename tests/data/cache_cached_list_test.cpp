/*
 * Checks that CachedList's lookups by id and by object agree with its items after each kind of
 * change. One test makes thousands of seeded random changes and compares the index with a plain
 * scan after every step; the others pin down object identity and ids that change in place. The
 * random test keeps at most one object per id, which the comparison relies on.
 */
#include "data/cached_list.h"
#include "data/records.h"

#include <gtest/gtest.h>

#include <random>

namespace brevane::test {
namespace {

// Makes a new object on each call, so comparing pointers tells a replaced note from the one before
// it.
std::shared_ptr<Note> noteWithId(const QString &id) {
    auto note = std::make_shared<Note>();
    note->id = id;
    return note;
}

// The index answers what a scan of the list answers.
void expectIndexMatchesScan(const CachedList<Note> &list, const QStringList &ids) {
    for (const QString &id : ids) {
        std::shared_ptr<Note> scanned;
        for (const auto &note : list.items())
            if (note->id == id) {
                scanned = note;
                break;
            }
        // Compares pointers, not content. ASSERT leaves only this helper, so the caller has to ask
        // for the failure itself.
        ASSERT_EQ(list.find(id), scanned) << id.toStdString();
        ASSERT_EQ(list.indexOfId(id), scanned ? list.items().indexOf(scanned) : -1) << id.toStdString();
    }
}

TEST(CachedListTest, IndexStaysInStepWithEveryChange) {
    QStringList ids;
    for (int i = 0; i < 12; ++i)
        ids << QStringLiteral("n%1").arg(i);
    // A fixed seed repeats the same steps on each run. The standard fixes the output of mt19937
    // but not that of its distributions, hence the plain remainder.
    std::mt19937 random(7);
    const auto pick = [&](int bound) { return static_cast<int>(random() % static_cast<unsigned>(bound)); };

    CachedList<Note> list;
    for (int step = 0; step < 2000; ++step) {
        const QString id = ids.at(pick(ids.size()));
        const qsizetype existing = list.indexOfId(id);
        switch (pick(5)) {
        case 0: // append or replace by a new object, as an upsert does
            if (existing >= 0)
                list.replace(existing, noteWithId(id));
            else
                list.append(noteWithId(id));
            break;
        case 1: // put back at a position, as a failed delete does
            if (existing < 0)
                list.insert(pick(static_cast<int>(list.size()) + 3), noteWithId(id));
            // The position runs from 0 to size + 2, so some inserts lie past the end and the list
            // has to accept them.
            break;
        case 2:
            if (existing >= 0)
                list.removeAt(existing);
            break;
        case 3:
            if (list.size() > 0)
                list.removeAt(pick(static_cast<int>(list.size())));
            break;
        case 4:
            // Only one in twenty of these draws replaces the whole list, which leaves time for
            // long runs of small changes. The new list holds the six even ids.
            if (pick(20) == 0) {
                QList<std::shared_ptr<Note>> fresh;
                for (int i = 0; i < ids.size(); i += 2)
                    fresh.append(noteWithId(ids.at(i)));
                list.assign(fresh);
            }
            break;
        }
        expectIndexMatchesScan(list, ids);
        // Stops at the first step that broke the index and names it.
        if (testing::Test::HasFatalFailure())
            FAIL() << "after step " << step;
    }
}

TEST(CachedListTest, IndexOfKnowsOnlyTheCachedObject) {
    CachedList<Note> list;
    const auto cached = noteWithId(QStringLiteral("a"));
    list.append(noteWithId(QStringLiteral("z")));
    list.append(cached);
    EXPECT_EQ(list.indexOf(cached), 1);
    EXPECT_EQ(list.indexOf(noteWithId(QStringLiteral("a"))), -1); // same id, other object
    EXPECT_EQ(list.indexOfId(QStringLiteral("a")), 1);
}

TEST(CachedListTest, ReindexFollowsAnIdChangedInPlace) {
    CachedList<Note> list;
    const auto note = noteWithId(QStringLiteral("old"));
    list.append(note);
    // The list cannot notice this change, so its index still knows the note as "old" until reindex
    // is called.
    note->id = QStringLiteral("new");
    list.reindex();
    EXPECT_EQ(list.find(QStringLiteral("new")), note);
    EXPECT_EQ(list.find(QStringLiteral("old")), nullptr);
}

} // namespace
} // namespace brevane::test
