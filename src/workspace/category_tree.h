#pragma once

// The category tree over a data state as the category views see it: the built-ins chosen by id,
// the top-level lists, the cycle-safe walks and the rules of the tree's drag and drop. No widget
// code.

#include "data/app_data_state.h"

#include <QList>
#include <QSet>
#include <QString>

#include <cstdint>
#include <memory>

namespace brevane {

/// The 11 chip colours of the category dialog, in order (the default colour is not among them).
const QList<std::int64_t> &categoryPalette();

/// Where a dragged category lands relative to the row it is dropped on.
enum class DropPosition { None, Before, In, After };

/// "before", "in", "after", or "" for none.
QString dropPositionName(DropPosition position);

/// True for "全部笔记" ("-1") and "默认分类" ("0").
bool isBuiltInCategory(const Category &category);

/// The stored categories without a parent, by order (ties keep cache order).
QList<std::shared_ptr<Category>> storedTopLevelCategories(const AppDataState &state);

/// "全部笔记" and "默认分类" first, picked by id whatever their order, then storedTopLevelCategories.
QList<std::shared_ptr<Category>> topLevelCategories(const AppDataState &state);

/// The categories a note can be filed under at the top of a picker: topLevelCategories without "全部笔记".
QList<std::shared_ptr<Category>> fileableTopLevelCategories(const AppDataState &state);

/// childCategoriesOf(id) without the categories on path (the ids from the top down to id), so a
/// parent cycle is cut where it closes.
QList<std::shared_ptr<Category>> childrenOffPath(const AppDataState &state, const QString &categoryId,
                                                 const QSet<QString> &path);

/// True when target is dragged or lies in dragged's subtree. A parent chain that names no category
/// or loops back on itself ends the walk (not a descendant).
bool isOwnDescendant(const AppDataState &state, const Category &dragged, const Category &target);

/// Half the band of "in" around a row's top edge: scaled(42) / 6.
double dropBand();

/// For d = (top of the dragged feedback) − (top of the row): "before" below −dropBand(), "after"
/// from dropBand() on, "in" between.
DropPosition categoryDropPosition(double d);

/// Moves dragged before or after target among target's siblings, or in as target's last child, and
/// gives every category of the list it joins its index as order. Returns that list, each record once,
/// for one save; empty (and nothing changed) for none, a built-in on either side, or a target in
/// dragged's own subtree. The siblings it leaves keep their orders.
QList<std::shared_ptr<Category>> applyCategoryDrop(DropPosition position, const std::shared_ptr<Category> &dragged,
                                                   const std::shared_ptr<Category> &target, const AppDataState &state);

/// applyCategoryDrop on the records cached under the two ids now, then one saveCategories of the
/// result. False when nothing moved: a refused drop, or a record that vanished meanwhile.
bool dropCategory(AppDataState &state, DropPosition position, const QString &draggedId, const QString &targetId);

/// A text that changes whenever the visible tree changes: every category reachable from the top
/// with its parent, order, name and colour, in tree order.
QString categoryTreeSignature(const AppDataState &state);

} // namespace brevane
