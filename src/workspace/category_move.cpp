/*
 * Asks for a category and hands it to the given move as a detached task; a cancelled pick moves
 * nothing.
 */
#include "workspace/category_move.h"

#include "data/run_detached.h"
#include "workspace/workspace_seams.h"

#include <optional>

namespace brevane {

void pickCategoryThenMove(QPointer<QWidget> context, QPointer<AppDataState> state, CategoryMove move) {
    // The lambda captures nothing: its arguments live in the coroutine frame, which outlasts the
    // temporary closure.
    runDetached([](QPointer<QWidget> context, QPointer<AppDataState> state, CategoryMove move) -> QCoro::Task<void> {
        if (!context || !state)
            co_return;
        auto pick = pickCategory(context, *state);
        const std::optional<QString> picked = co_await std::move(pick);
        // The data state may be destroyed while the picker is open, so it is tested again.
        if (!picked || !state)
            co_return;
        co_await move(state, *picked);
    }(std::move(context), std::move(state), std::move(move)));
}

} // namespace brevane
