/*
 * Asks the question and awaits the deletion only on an explicit yes; state is checked again after
 * the dialog because it can be destroyed while that is open.
 */
#include "workspace/confirmed_delete.h"

#include "ui/kit/dialogs.h"

#include <optional>

namespace brevane {

QCoro::Task<void> askThenDelete(QPointer<QWidget> context, QPointer<AppDataState> state, QString message,
                                ConfirmedDelete remove) {
    if (!context || !state)
        co_return;
    auto ask = showMessageDialog(message, context);
    const DialogResult answer = co_await std::move(ask);
    if (answer != std::optional<bool>(true) || !state)
        co_return;
    co_await remove(state);
}

} // namespace brevane
