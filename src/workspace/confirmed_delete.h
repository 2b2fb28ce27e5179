#pragma once

// "删除" of the swipe action, the batch bar and the category dialog: the question, then the deletion.

#include "data/app_data_state.h"

#include <QCoro/QCoroTask>

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

namespace brevane {

/// Deletes what the user confirmed; state is alive when it starts.
using ConfirmedDelete = std::function<QCoro::Task<void>(QPointer<AppDataState> state)>;

/// Asks message over context and, when the user confirms and state is still alive, awaits remove
/// (kept until its task completes). Nothing happens when context or state is gone.
QCoro::Task<void> askThenDelete(QPointer<QWidget> context, QPointer<AppDataState> state, QString message,
                                ConfirmedDelete remove);

} // namespace brevane
