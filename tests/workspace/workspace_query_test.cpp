// The shared list result: which notes, in which order, refreshed once per turn.
#include "workspace_test_support.h"

#include "workspace/note_selection.h"
#include "workspace/workspace_query.h"

#include <QSignalSpy>

using namespace brevane;
using namespace brevane::wstest;

namespace {

/// Work (w1 > w2 > w3 nested), Life, default category, one note each plus extras.
struct Tree : StateRig {
    // The creation order from newest to oldest is e, d, b, c, a, f, with c and f pinned, so
    // pinning visibly overrides the dates. The titles mix upper and lower case to tell sort orders
    // and keyword matching apart. The subtree of w1 holds a, b and c, that of w2 holds b and c.
    Tree() {
        category("w1", "工作", std::nullopt, 1);
        category("life", "生活", std::nullopt, 2);
        category("w2", "项目", QStringLiteral("w1"), 1);
        category("w3", "子项目", QStringLiteral("w2"), 1);
        note("a", "Alpha report", "w1", "2024-03-01T10:00:00");
        note("b", "beta plan", "w2", "2024-03-03T10:00:00");
        note("c", "Gamma", "w3", "2024-03-02T10:00:00", true);
        note("d", "delta diary", "life", "2024-03-04T10:00:00");
        note("e", "Epsilon", kDefaultCategoryId, "2024-03-05T10:00:00");
        note("f", "alpha again", kDefaultCategoryId, "2024-02-01T10:00:00", true);
    }
};

} // namespace

TEST(WorkspaceQuery, NotesByCategoryAndKeyword) {
    Tree t;
    struct Case {
        QString category;
        QString keyword;
        QStringList expected; // default order: newest first, pinned first
    } cases[] = {
        {kAllNotesCategoryId, "", {"Gamma", "alpha again", "Epsilon", "delta diary", "beta plan", "Alpha report"}},
        {"w1", "", {"Gamma", "beta plan", "Alpha report"}},       // the category and its whole subtree
        {"w2", "", {"Gamma", "beta plan"}},
        {"w3", "", {"Gamma"}},
        {"life", "", {"delta diary"}},
        {kDefaultCategoryId, "", {"alpha again", "Epsilon"}},
        {kAllNotesCategoryId, "ALPHA", {"alpha again", "Alpha report"}}, // titles, case-insensitive
        {kAllNotesCategoryId, "  plan ", {"beta plan"}},                 // the keyword is trimmed
        {kAllNotesCategoryId, "report", {"Alpha report"}},
        {"w1", "alpha", {"Alpha report"}},
        {"life", "alpha", {}},
        {"nosuch", "", {}},
    };
    // One query serves all the cases, so each case also checks that nothing is left over from the
    // filter before it.
    auto &query = WorkspaceQuery::of(*t.state);
    for (const auto &c : cases) {
        t.state->setSelectedCategory(c.category);
        t.state->setSearchKeyword(c.keyword);
        // The result is read without running the event loop, so notes() has to bring itself up to
        // date on demand. For "ALPHA" the February note comes before the March one because it is
        // pinned.
        EXPECT_EQ(t.titles(query.notes()), c.expected) << c.category.toStdString() << " / " << c.keyword.toStdString();
    }
}

// Pinned notes form the first block under each order and are sorted within it. By title, capitals
// come before small letters: "Epsilon" precedes "beta plan". By update time, f (May 3) leads c
// (March 2) in the pinned block, then follow a (May 9), e (May 1), d and b.
TEST(WorkspaceQuery, SortOrdersKeepPinnedFirst) {
    Tree t;
    // Different update times than creation times.
    t.state->findNote("a")->updatedAt = *Timestamp::parse("2024-05-09T00:00:00");
    t.state->findNote("e")->updatedAt = *Timestamp::parse("2024-05-01T00:00:00");
    t.state->findNote("f")->updatedAt = *Timestamp::parse("2024-05-03T00:00:00");
    struct Case {
        QString orderType;
        QStringList expected;
    } cases[] = {
        {"title", {"Gamma", "alpha again", "Alpha report", "Epsilon", "beta plan", "delta diary"}},
        {"createdAt", {"Gamma", "alpha again", "Epsilon", "delta diary", "beta plan", "Alpha report"}},
        {"updatedAt", {"alpha again", "Gamma", "Alpha report", "Epsilon", "delta diary", "beta plan"}},
        // An unknown order keeps the cache order (pinned still first).
        {"size", {"Gamma", "alpha again", "Alpha report", "beta plan", "delta diary", "Epsilon"}},
    };
    auto &query = WorkspaceQuery::of(*t.state);
    for (const auto &c : cases) {
        t.settings->orderType = c.orderType;
        // Setting orderType on the record signals nothing by itself. Setting the keyword, even to
        // the same value, marks the result stale, so it has to come after the order is changed.
        t.state->setSearchKeyword(QString());
        EXPECT_EQ(t.titles(query.notes()), c.expected) << c.orderType.toStdString();
    }
}

// The counts take their category as an argument and follow the keyword, independent of the
// category selected in the list. The keyword "a" still gives 3 for w1, as "Alpha report", "beta
// plan" and "Gamma" all contain it.
TEST(WorkspaceQuery, CountsFollowSubtreesAndKeyword) {
    Tree t;
    auto &query = WorkspaceQuery::of(*t.state);
    struct Case {
        QString keyword;
        QString category;
        int expected;
    } cases[] = {
        {"", kAllNotesCategoryId, 6}, {"", "w1", 3}, {"", "w2", 2}, {"", "w3", 1}, {"", "life", 1},
        {"", kDefaultCategoryId, 2},  {"a", "w1", 3}, {"alpha", kAllNotesCategoryId, 2}, {"alpha", "w1", 1},
        {"alpha", "life", 0},         {"", "nosuch", 0},
    };
    for (const auto &c : cases) {
        t.state->setSearchKeyword(c.keyword);
        EXPECT_EQ(query.noteCountOf(c.category), c.expected) << c.keyword.toStdString() << " " << c.category.toStdString();
        // The one-pass counts agree with the query of the data state.
        EXPECT_EQ(query.noteCountOf(c.category), t.state->notesOfCategory(c.category).size());
    }
}

TEST(WorkspaceQuery, CountsSurviveAParentCycle) {
    Tree t;
    // The parent is changed in place, so the cycle reaches the query only with the keyword signal
    // below.
    t.state->categories().at(0)->pid = QStringLiteral("w3"); // w1 -> w3 -> w2 -> w1
    auto &query = WorkspaceQuery::of(*t.state);
    t.state->setSearchKeyword(QString());
    // The notes a, b and c are each counted once; a walk that did not remember visited categories
    // would never end here.
    EXPECT_EQ(query.noteCountOf("w1"), 3);
}

TEST(WorkspaceQuery, ManyChangesInOneTurnGiveOneRefresh) {
    Tree t;
    auto &query = WorkspaceQuery::of(*t.state);
    // Building the tree has queued a refresh of its own. It must run before the spy is attached,
    // or it would be counted with the changes below.
    settle();
    QSignalSpy spy(&query, &WorkspaceQuery::refreshed);
    for (const QString id : {"a", "b", "c", "d"}) {
        auto note = t.state->findNote(id);
        note->title += QStringLiteral("!");
        t.state->saveNote(note);
    }
    // This is the fifth change in the turn, after four saves, and it narrows the list to the four
    // titles that now end in "!".
    t.state->setSearchKeyword(QStringLiteral("!"));
    EXPECT_TRUE(query.isStale());
    // The changes only mark the result stale and queue the refresh; the signal waits for the event
    // loop.
    EXPECT_EQ(spy.count(), 0);
    settle();
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(query.notes().size(), 4);
    // A reader between the change and the refresh gets the new result at once.
    t.state->setSearchKeyword(QStringLiteral("gamma"));
    EXPECT_EQ(t.titles(query.notes()), QStringList{"Gamma!"});
    settle();
    // Reading early does not use up the queued refresh, so listeners still get their signal for
    // this change.
    EXPECT_EQ(spy.count(), 2);
}

TEST(WorkspaceQuery, SelectionToggleAndSelectAllCompareCounts) {
    Tree t;
    auto &query = WorkspaceQuery::of(*t.state);
    t.state->setSelectionMode(true);
    // The second toggle of "a" takes it out again, leaving "b" alone.
    toggleNoteSelection(*t.state, "a");
    toggleNoteSelection(*t.state, "b");
    toggleNoteSelection(*t.state, "a");
    EXPECT_EQ(t.state->selectedNoteIds(), QStringList{"b"});
    EXPECT_TRUE(query.isSelected("b"));
    EXPECT_FALSE(query.isSelected("a"));

    // Three selected in one category, then a category with exactly three notes: all count as selected.
    t.state->setSelectedNoteIds({"d", "e", "f"});
    t.state->setSelectedCategory("w1");
    // The category lists a, b and c, none of which is selected. Only the numbers are compared, and
    // 3 equals 3; for "life" below it is 1 against 3.
    EXPECT_TRUE(query.allSelected());
    t.state->setSelectedCategory("life");
    EXPECT_FALSE(query.allSelected());

    // An empty list with nothing selected counts as all selected; select-all leaves it empty.
    t.state->setSelectionMode(true);
    t.state->setSelectedCategory("nosuch");
    // Zero listed equals zero selected. This depends on the selection mode call above having
    // emptied the three ids chosen before.
    EXPECT_TRUE(query.allSelected());
    t.state->toggleSelectAll();
    EXPECT_TRUE(t.state->selectedNoteIds().isEmpty());
}

TEST(WorkspaceQuery, SameOrderAsTheDataStateWithTiesAndChangedDates) {
    StateRig r;
    r.category("w1", "工作", std::nullopt, 1);
    r.category("w2", "项目", QStringLiteral("w1"), 1);
    // Equal times are there on purpose: tied notes must come out in the same order from both
    // implementations. The trailing Z adds a time given in UTC among local ones.
    const char *times[] = {"2024-03-01T10:00:00", "2024-03-01T10:00:00", "2024-03-02T10:00:00", "2024-03-01T10:00:00Z"};
    // Titles repeat every five notes, so they tie as well. The notes 0, 7, 14 and 21 are pinned,
    // and every third note goes to the nested category.
    for (int i = 0; i < 24; ++i)
        r.note(QStringLiteral("n%1").arg(i), QStringLiteral("t%1").arg(i % 5), i % 3 ? "w1" : "w2", times[i % 4], i % 7 == 0);
    auto &query = WorkspaceQuery::of(*r.state);
    for (const QString order : {"title", "createdAt", "updatedAt", "other"}) {
        r.settings->orderType = order;
        for (const QString &category : {QString(kAllNotesCategoryId), QStringLiteral("w1"), QStringLiteral("w2")}) {
            r.state->setSelectedCategory(category);
            // The lists hold pointers, so this compares the very notes and their positions; equal
            // titles cannot hide a swap.
            EXPECT_EQ(query.notes(), r.state->notesOfCategory(category, true)) << order.toStdString();
        }
    }
    // A date changed in place is sorted by its new value.
    r.settings->orderType = QStringLiteral("updatedAt");
    r.state->setSelectedCategory(kAllNotesCategoryId);
    auto last = query.notes().last();
    last->updatedAt = *Timestamp::parse("2030-01-01T00:00:00");
    last->onTop = false;
    // The new date and pin state were written in place, so the query needs this signal to sort
    // again.
    r.state->setSearchKeyword(QString());
    EXPECT_EQ(query.notes(), r.state->notesOfCategory(kAllNotesCategoryId, true));
    EXPECT_EQ(query.notes().at(4), last); // after the four pinned notes
}

TEST(WorkspaceQuery, SelectAllMatchesTheDataStateOperation) {
    Tree t;
    struct Case {
        QString category;
        QString keyword;
        // The ids selected before the toggle. With "alpha" two notes are listed and one other is
        // selected, so the counts differ.
        QStringList selected;
    } cases[] = {
        {kAllNotesCategoryId, "", {}},
        {kAllNotesCategoryId, "", {"a", "b", "c", "d", "e", "f"}},
        {"w1", "", {"a"}},
        {"w1", "", {"d", "e", "f"}}, // as many as listed: cleared
        {kAllNotesCategoryId, "alpha", {"b"}},
        {"nosuch", "", {}},
    };
    for (const auto &c : cases) {
        t.state->setSelectedCategory(c.category);
        t.state->setSearchKeyword(c.keyword);
        t.state->setSelectedNoteIds(c.selected);
        t.state->toggleSelectAll();
        const QStringList expected = t.state->selectedNoteIds();
        // Both operations must start from the same selection, so the first one's effect is undone
        // before the second runs.
        t.state->setSelectedNoteIds(c.selected);
        toggleSelectAll(*t.state);
        EXPECT_EQ(t.state->selectedNoteIds(), expected) << c.category.toStdString() << " " << c.keyword.toStdString();
    }
}
