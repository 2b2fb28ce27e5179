// The tree rules of the categories: drop bands, drops with their orders and parents, the walks
// over a parent cycle, and the built-ins chosen by id.
#include "workspace_test_support.h"

#include "workspace/category_tree.h"

using namespace brevane;
using namespace brevane::wstest;

namespace {

// Positions are compared by name, so a failed case prints "before" or "in" rather than a number.
QString positionAt(double d) { return dropPositionName(categoryDropPosition(d)); }

QStringList ids(const QList<std::shared_ptr<Category>> &list) {
    QStringList out;
    for (const auto &c : list)
        out.append(c->id);
    return out;
}

} // namespace

// The band is 42 * 0.882 / 6 = 6.174 to either side of the row top, closed below and open above:
// -6.184 is "before", -6.174 and 6.164 are "in", 6.174 is "after". The edge cases are built from h
// itself, so they sit exactly on the limits.
TEST(CategoryTree, DropBandsAroundTheRowTop) {
    StateRig r;
    const double h = dropBand();
    EXPECT_NEAR(h, 42 * 0.882 / 6, 1e-9);
    const struct {
        double d;
        const char *position;
    } cases[] = {{-100, "before"}, {-h - 0.01, "before"}, {-h, "in"}, {0, "in"}, {h - 0.01, "in"}, {h, "after"}, {100, "after"}};
    for (const auto &c : cases)
        EXPECT_EQ(positionAt(c.d), QString::fromLatin1(c.position)) << c.d;
}

// Each case starts from a:0, b:1, c:2 at the top and a1:0, a2:1 under a. An empty saved list
// stands for a refused drop. The group a category joins is renumbered, the one it leaves is not:
// with a1 dropped after b the top becomes a:0, b:1, a1:2, c:3, while a2 keeps order 1 under a.
TEST(CategoryTree, DropsMoveAndRenumberTheSiblingsTheyJoin) {
    struct Case {
        const char *name;
        DropPosition position;
        const char *dragged;
        const char *target;
        // After the drop: "id:pid:order" of every category (pid "-" for none), and the saved ids.
        QStringList after;
        QStringList saved;
    };
    const QList<Case> cases = {
        {"before a sibling", DropPosition::Before, "b", "a", {"a:-:1", "b:-:0", "c:-:2", "a1:a:0", "a2:a:1"}, {"b", "a", "c"}},
        {"after the last sibling", DropPosition::After, "a", "c", {"a:-:2", "b:-:0", "c:-:1", "a1:a:0", "a2:a:1"}, {"b", "c", "a"}},
        {"out of its parent", DropPosition::After, "a1", "b", {"a:-:0", "b:-:1", "c:-:3", "a1:-:2", "a2:a:1"}, {"a", "b", "a1", "c"}},
        {"into another", DropPosition::In, "c", "a", {"a:-:0", "b:-:1", "c:a:2", "a1:a:0", "a2:a:1"}, {"a1", "a2", "c"}},
        {"into its own parent", DropPosition::In, "a1", "a", {"a:-:0", "b:-:1", "c:-:2", "a1:a:2", "a2:a:1"}, {"a1", "a2"}},
        {"into its own child", DropPosition::In, "a", "a1", {"a:-:0", "b:-:1", "c:-:2", "a1:a:0", "a2:a:1"}, {}},
        {"onto itself", DropPosition::Before, "a", "a", {"a:-:0", "b:-:1", "c:-:2", "a1:a:0", "a2:a:1"}, {}},
        {"into a built-in", DropPosition::In, "a", "0", {"a:-:0", "b:-:1", "c:-:2", "a1:a:0", "a2:a:1"}, {}},
        {"no position", DropPosition::None, "a", "b", {"a:-:0", "b:-:1", "c:-:2", "a1:a:0", "a2:a:1"}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new rig for each case keeps one drop's orders and saves out of the next.
        StateRig r;
        r.category("a", "A", std::nullopt, 0);
        r.category("b", "B", std::nullopt, 1);
        r.category("c", "C", std::nullopt, 2);
        r.category("a1", "A1", QStringLiteral("a"), 0);
        r.category("a2", "A2", QStringLiteral("a"), 1);
        const bool moved = dropCategory(*r.state, c.position, QString::fromLatin1(c.dragged), QString::fromLatin1(c.target));
        // The return value has to agree with the saving: true exactly when the case expects saved
        // categories.
        EXPECT_EQ(moved, !c.saved.isEmpty());
        QStringList after;
        for (const QString id : {"a", "b", "c", "a1", "a2"}) {
            const auto cat = r.state->findCategoryById(id);
            after.append(id + ":" + cat->pid.value_or("-") + ":" + QString::number(cat->order));
        }
        EXPECT_EQ(after, c.after);
        // One batch holding each changed category once, and nothing else.
        ASSERT_TRUE(QTest::qWaitFor([&] { return r.store->count("category/putMany") == (c.saved.isEmpty() ? 0 : 1); }, 2000));
        QTest::qWait(20); // four save delays: a single put would have followed by now
        EXPECT_EQ(r.store->count("category/put"), 0);
        if (!c.saved.isEmpty()) {
            EXPECT_EQ(r.store->count("category/putMany"), 1);
            // The categories seeded above are not in these records, so the number of keys is the
            // number of categories the batch wrote. For "before a sibling" that is three, c
            // included although its order stays 2.
            EXPECT_EQ(QStringList(r.store->records["category"].keys()).size(), c.saved.size());
            for (const QString &id : c.saved)
                EXPECT_EQ(r.store->records["category"][id].value("order").toInt(), r.state->findCategoryById(id)->order);
        }
    }
}

TEST(CategoryTree, ARecordThatVanishedDropsTheDrop) {
    StateRig r;
    r.category("a", "A", std::nullopt, 0);
    auto b = r.category("b", "B", std::nullopt, 1);
    // b is gone from the state before the drops, which still name its id, once as the target and
    // once as the dragged category. Both have to be refused without touching a.
    QCoro::waitFor(r.state->cache().deleteItem(b));
    EXPECT_FALSE(dropCategory(*r.state, DropPosition::Before, "a", "b"));
    EXPECT_FALSE(dropCategory(*r.state, DropPosition::Before, "b", "a"));
    EXPECT_EQ(r.state->categories().size(), 1);
    EXPECT_EQ(r.store->count("category/putMany"), 0);
}

TEST(CategoryTree, CyclesEndEveryWalkAndTheBuiltInsComeFirstById) {
    // x and y are each other's parent, s is its own, and the parent of orphan does not exist. Only
    // neg and t have no parent, so they are the only stored categories at the top.
    StateRig r;
    r.category("x", "X", QStringLiteral("y"), 0);
    r.category("y", "Y", QStringLiteral("x"), 0);
    r.category("s", "S", QStringLiteral("s"), 0);
    r.category("orphan", "O", QStringLiteral("gone"), 0);
    r.category("t", "T", std::nullopt, 2);
    r.category("neg", "N", std::nullopt, -5); // sorts before the built-ins by order
    r.note("n1", "in x", "x");
    r.note("n2", "in t", "t");
    EXPECT_EQ(ids(topLevelCategories(*r.state)), (QStringList{"-1", "0", "neg", "t"}));
    // The list for filing notes leaves out "-1", the entry for all notes, and keeps "0".
    EXPECT_EQ(ids(fileableTopLevelCategories(*r.state)), (QStringList{"0", "neg", "t"}));
    const auto x = r.state->findCategoryById("x");
    const auto t = r.state->findCategoryById("t");
    const auto s = r.state->findCategoryById("s");
    EXPECT_TRUE(isOwnDescendant(*r.state, *x, *r.state->findCategoryById("y")));
    // Following the parents of x gives y, x, y and so on without ever meeting t, s leads back to
    // itself, and orphan leads to a missing record. Each call must still return false rather than
    // loop or fail.
    EXPECT_FALSE(isOwnDescendant(*r.state, *t, *x));
    EXPECT_FALSE(isOwnDescendant(*r.state, *t, *s));
    EXPECT_FALSE(isOwnDescendant(*r.state, *t, *r.state->findCategoryById("orphan")));
    // Only what hangs from the top shows; the cycle's notes are still among all notes.
    const QString signature = categoryTreeSignature(*r.state);
    // Each id in the signature is followed by the separator 0x1f. Searching for the id together
    // with it keeps a letter inside a name from counting as a match.
    EXPECT_TRUE(signature.contains("t\x1f"));
    EXPECT_FALSE(signature.contains("x\x1f"));
    EXPECT_EQ(r.state->notesOfCategory(kAllNotesCategoryId).size(), 2);
    // A drop that would close a cycle is refused.
    EXPECT_FALSE(dropCategory(*r.state, DropPosition::In, "x", "y"));
}
