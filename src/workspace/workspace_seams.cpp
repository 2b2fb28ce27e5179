#include "workspace/workspace_seams.h"

namespace brevane {

namespace {

WorkspaceSeams &seams() {
    static WorkspaceSeams s;
    return s;
}

} // namespace

void setWorkspaceSeams(WorkspaceSeams s) { seams() = std::move(s); }

const WorkspaceSeams &workspaceSeams() { return seams(); }

QCoro::Task<std::optional<QString>> pickCategory(QWidget *context, AppDataState &state) {
    if (!seams().pickCategory)
        co_return std::nullopt;
    auto pick = seams().pickCategory;
    co_return co_await pick(context, state);
}

QCoro::Task<void> showCategoryPopup(QWidget *context, AppDataState &state, int width) {
    if (!seams().showCategoryPopup)
        co_return;
    auto show = seams().showCategoryPopup;
    co_await show(context, state, width);
}

} // namespace brevane
