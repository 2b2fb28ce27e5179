#pragma once

#include "data/app_data_state.h"

// The home page: the list pane and, when the window is wide enough, the content navigator, with a
// draggable divider whose position is kept as the "viewRatio" preference.

#include <QPointer>
#include <QWidget>

#include <optional>

namespace brevane {

class ExitGuard;
class ListPane;
class Navigator;
class ResizableSplit;

/// ExitGuard(ResizableSplit(PaneHost(ListPane), PaneHost(content navigator))).
class HomeScreen : public QWidget {
    Q_OBJECT
public:
    /// Window width from which a first start gives the list pane 500 pixels instead of 300.
    static constexpr int kWideWindowWidth = 960;

    explicit HomeScreen(AppDataState &state, QWidget *parent = nullptr);

    /// The split value the screen holds.
    double splitValue() const { return m_value; }
    /// The initial value for a saved value and a window width.
    static double initialSplitValue(std::optional<double> saved, int windowWidth);

    ResizableSplit *split() const { return m_split; }
    ExitGuard *exitGuard() const { return m_guard; }
    ListPane *listPane() const { return m_listPane; }
    /// The content navigator, or nullptr while the split shows no right pane.
    Navigator *contentNavigator() const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QPointer<AppDataState> m_state;
    double m_value = 0;
    ExitGuard *m_guard = nullptr;
    ResizableSplit *m_split = nullptr;
    ListPane *m_listPane = nullptr;
};

} // namespace brevane
