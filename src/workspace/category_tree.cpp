/*
 * Holds the rules of the category tree apart from its widgets: which categories are top level, how
 * siblings are ordered, where a drop lands and what it changes. A drop runs from dropCategory,
 * which finds both records by id, to applyCategoryDrop, which edits parents and orders in the
 * shared records and returns the ones to save. categoryTreeSignature flattens the tree into a
 * string that callers compare to notice a change. The walks along parent links remember the ids
 * they have met, so a loop in the data can't trap them.
 */
#include "workspace/category_tree.h"

#include "data/run_detached.h"
#include "ui/kit/theme.h"

#include <QPointer>
#include <QSet>

#include <algorithm>

namespace brevane {

namespace {

// Stable, so siblings with equal order values keep their sequence from the state and don't swap
// places between rebuilds.
void sortByOrder(QList<std::shared_ptr<Category>> &list) {
    std::stable_sort(list.begin(), list.end(), [](const auto &a, const auto &b) { return a->order < b->order; });
}

/// The stored categories whose parent is the given one (none: the top-level ones), by order.
QList<std::shared_ptr<Category>> storedChildren(const AppDataState &state, const std::optional<QString> &parentId) {
    QList<std::shared_ptr<Category>> children;
    // An empty parentId equals just an empty pid, so the same test serves both the top level and
    // the children of one category.
    for (const auto &category : state.categories())
        if (category->pid == parentId && !isBuiltInCategory(*category))
            children.append(category);
    sortByOrder(children);
    return children;
}

void appendSignature(const AppDataState &state, const std::shared_ptr<Category> &category, QSet<QString> &seen,
                     QString &out) {
    // A category met before is skipped, which ends the recursion when parents form a loop.
    if (seen.contains(category->id))
        return;
    seen.insert(category->id);
    // Separators keep neighbouring fields apart: without them, id "a" with parent "bc" would read
    // the same as "ab" with "c". Selection and note counts are left out, so a change in those
    // doesn't rebuild the rows.
    out += category->id + QLatin1Char('\x1f') + category->pid.value_or(QString()) + QLatin1Char('\x1f') +
           QString::number(category->order) + QLatin1Char('\x1f') + category->name + QLatin1Char('\x1f') +
           QString::number(category->color) + QLatin1Char('\x1e');
    for (const auto &child : state.childCategoriesOf(category->id))
        appendSignature(state, child, seen, out);
}

} // namespace

const QList<std::int64_t> &categoryPalette() {
    static const QList<std::int64_t> palette{0xFFF44336, 0xFFE91E63, 0xFF9C27B0, 0xFF3F51B5, 0xFF2196F3, 0xFF00BCD4,
                                             0xFF009688, 0xFF4CAF50, 0xFFFF9800, 0xFF795548, 0xFF607D8B};
    return palette;
}

QString dropPositionName(DropPosition position) {
    switch (position) {
    case DropPosition::Before: return QStringLiteral("before");
    case DropPosition::In: return QStringLiteral("in");
    case DropPosition::After: return QStringLiteral("after");
    case DropPosition::None: break;
    }
    return QString();
}

bool isBuiltInCategory(const Category &category) {
    return category.id == kAllNotesCategoryId || category.id == kDefaultCategoryId;
}

QList<std::shared_ptr<Category>> storedTopLevelCategories(const AppDataState &state) {
    return storedChildren(state, std::nullopt);
}

QList<std::shared_ptr<Category>> topLevelCategories(const AppDataState &state) {
    QList<std::shared_ptr<Category>> top;
    // Built-ins come first in this fixed order, whatever their order value; one the state doesn't
    // hold is skipped.
    for (const QString &id : {kAllNotesCategoryId, kDefaultCategoryId})
        if (auto builtIn = state.findCategoryById(id))
            top.append(builtIn);
    top.append(storedTopLevelCategories(state));
    return top;
}

QList<std::shared_ptr<Category>> fileableTopLevelCategories(const AppDataState &state) {
    QList<std::shared_ptr<Category>> top = topLevelCategories(state);
    top.removeIf([](const auto &category) { return category->id == kAllNotesCategoryId; });
    return top;
}

// The path holds the ids already open above this level. Dropping children found on it cuts a
// parent loop before a row could nest inside itself.
QList<std::shared_ptr<Category>> childrenOffPath(const AppDataState &state, const QString &categoryId,
                                                 const QSet<QString> &path) {
    QList<std::shared_ptr<Category>> children = state.childCategoriesOf(categoryId);
    children.removeIf([&path](const auto &child) { return path.contains(child->id); });
    return children;
}

// Climbs from target through its parents looking for dragged. The target itself is tested first,
// so dropping a category on itself counts as well. A missing parent or an id seen twice ends the
// climb with false.
bool isOwnDescendant(const AppDataState &state, const Category &dragged, const Category &target) {
    QSet<QString> visited;
    const Category *t = &target;
    std::shared_ptr<Category> holder;
    while (true) {
        if (t->id == dragged.id)
            return true;
        if (!t->pid || visited.contains(t->id))
            return false;
        visited.insert(t->id);
        holder = state.findCategoryById(*t->pid);
        if (!holder)
            return false;
        t = holder.get();
    }
}

double dropBand() { return scaled(42) / 6; }

// With scaled at 1:1 the band is 42 / 6 = 7: -8 gives Before, -7 up to just under 7 gives In, and
// 7 gives After.
DropPosition categoryDropPosition(double d) {
    const double h = dropBand();
    if (d < -h)
        return DropPosition::Before;
    if (d >= h)
        return DropPosition::After;
    return DropPosition::In;
}

QList<std::shared_ptr<Category>> applyCategoryDrop(DropPosition position, const std::shared_ptr<Category> &dragged,
                                                   const std::shared_ptr<Category> &target, const AppDataState &state) {
    // Null records, which dropCategory passes on for ids it can't find, end here before anything
    // is modified.
    if (position == DropPosition::None || !dragged || !target || isBuiltInCategory(*dragged) ||
        isBuiltInCategory(*target) || isOwnDescendant(state, *dragged, *target))
        return {};
    QList<std::shared_ptr<Category>> list;
    if (position == DropPosition::In) {
        list = storedChildren(state, target->id);
        dragged->pid = target->id;
        // Already a child of the target, it moves to the end: its last index wins.
        list.append(dragged);
    } else {
        list = storedChildren(state, target->pid);
        // Taken out before the target's index is read, or the index would be one too high when
        // dragged stands above it. Dropping A after B in A, B, C leaves B, C; B is at 0, A goes in
        // at 1, and the result is B, A, C.
        if (dragged->pid == target->pid)
            list.removeAll(dragged);
        const qsizetype i = list.indexOf(target);
        if (i < 0)
            return {};
        // Set after the index check, so a target missing from the list leaves dragged unchanged.
        dragged->pid = target->pid;
        list.insert(position == DropPosition::Before ? i : i + 1, dragged);
    }
    // Dropping A into the parent of A, B, C gives the list A, B, C, A: A gets 0 and then 3, B 1, C
    // 2, so the order becomes B, C, A. The gap at 0 does no harm, as sorting just compares values.
    for (qsizetype i = 0; i < list.size(); ++i)
        list[i]->order = int(i);
    // Keeps each record once, so that the batch doesn't save the dragged one twice.
    QList<std::shared_ptr<Category>> once;
    for (const auto &category : list)
        if (!once.contains(category))
            once.append(category);
    return once;
}

bool dropCategory(AppDataState &state, DropPosition position, const QString &draggedId, const QString &targetId) {
    // The rows' records may have been replaced by a reload or deleted by another device meanwhile.
    const auto dragged = state.findCategoryById(draggedId);
    const auto target = state.findCategoryById(targetId);
    const QList<std::shared_ptr<Category>> changed = applyCategoryDrop(position, dragged, target, state);
    if (changed.isEmpty())
        return false;
    // The state and the list are parameters, not captures: a coroutine copies its parameters into
    // its frame, while captures would die with the temporary lambda.
    runDetached([](QPointer<AppDataState> guard, QList<std::shared_ptr<Category>> list) -> QCoro::Task<void> {
        if (guard)
            co_await guard->saveCategories(std::move(list));
    }(&state, changed));
    // Reports that the records in memory have moved; the save may still be running.
    return true;
}

QString categoryTreeSignature(const AppDataState &state) {
    QString out;
    QSet<QString> seen;
    for (const auto &category : topLevelCategories(state))
        appendSignature(state, category, seen, out);
    return out;
}

} // namespace brevane
