#pragma once

// "移动" of the swipe action and the batch bar: the move dialog of the seam, then the move.

#include "data/app_data_state.h"

#include <QCoro/QCoroTask>

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

namespace brevane {

/// Files notes under the picked category; state is alive when it starts.
using CategoryMove = std::function<QCoro::Task<void>(QPointer<AppDataState> state, QString categoryId)>;

/// Shows the move dialog over context and, when a category was picked and state is still alive,
/// awaits move (kept until its task completes). Runs on by itself; nothing happens when context
/// or state is gone.
void pickCategoryThenMove(QPointer<QWidget> context, QPointer<AppDataState> state, CategoryMove move);

} // namespace brevane
