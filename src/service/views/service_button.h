#pragma once

// The first action of the note list header. Local mode: starts the service panel and shows the
// service state by its colour. Remote mode: offers to leave remote mode.

#include "ui/kit/action_buttons.h"

#include <QPointer>

namespace brevane {

class AppDataState;
class ServicePanelView;

class ServiceButton : public IconActionButton {
    Q_OBJECT
public:
    explicit ServiceButton(AppDataState &state, QWidget *parent = nullptr);

    /// The colour for the service state: default when not running, brand colour when running,
    /// danger colour when running and failed.
    static QColor stateColor(bool running, bool failed);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void onTap();
    void followPanel();
    void refresh();

    QPointer<AppDataState> m_state;
    QPointer<ServicePanelView> m_panel;
    bool m_remote = false;
};

} // namespace brevane
