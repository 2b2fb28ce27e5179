/*
 * Assembles the two-pane home page and keeps its divider position. Widgets nest from the inside
 * out, list pane to split to exit guard, and only the guard is laid out here; it passes its size
 * on to the split.
 */
#include "ui/shell/home_screen.h"

#include "data/app_data_state.h"
#include "ui/shell/exit_guard.h"
#include "ui/shell/list_pane.h"
#include "ui/shell/navigator.h"
#include "ui/shell/resizable_split.h"
#include "ui/shell/routes.h"

namespace brevane {

double HomeScreen::initialSplitValue(std::optional<double> saved, int windowWidth) {
    if (saved)
        return *saved;
    // Without a saved value, a window 960 wide gives 500 and one 959 wide gives 300.
    return windowWidth >= kWideWindowWidth ? 500 : 300;
}

HomeScreen::HomeScreen(AppDataState &state, QWidget *parent) : QWidget(parent), m_state(&state) {
    m_value = initialSplitValue(state.viewRatio(), window()->width());

    m_listPane = new ListPane(state);
    QPointer<AppDataState> statePtr(&state);
    // The builder holds a guarded pointer by value, so a call after the data state is gone yields
    // no pane instead of a dangling reference.
    auto buildRight = [statePtr]() -> QWidget * {
        if (!statePtr)
            return nullptr;
        auto *navigator = new Navigator(Navigator::Role::Content, *statePtr);
        navigator->pushNamed(kHomeRoute);
        return new PaneHost(navigator);
    };
    m_split = new ResizableSplit(new PaneHost(m_listPane), buildRight, m_value, ResizableSplit::Limits{},
                                 [this](double value) {
                                     m_value = value;
                                     if (m_state)
                                         m_state->saveViewRatio(value);
                                 });
    m_guard = new ExitGuard(m_split, this);
}

Navigator *HomeScreen::contentNavigator() const {
    QWidget *right = m_split->rightView();
    // The navigator sits inside a PaneHost, hence the search among descendants.
    return right ? right->findChild<Navigator *>() : nullptr;
}

void HomeScreen::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    m_guard->setGeometry(rect());
}

} // namespace brevane
