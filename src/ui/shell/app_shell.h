#pragma once

#include "ui/shell/navigator.h"

// One life of the view tree between restarts: the data state, the root navigator and the service
// panel and connection banner layers above it.

#include "data/app_data_state.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

namespace brevane {

class ShellLayer;

/// Makes the data state of a new view tree; hooks carry the shell's navigation (a factory may add
/// its own hooks to them).
using AppDataStateFactory = std::function<std::unique_ptr<AppDataState>(AppDataStateHooks hooks)>;

/// The restartable subtree: owns its AppDataState; the root navigator starts at the home route.
class AppShell : public QWidget {
    Q_OBJECT
public:
    AppShell(const AppDataStateFactory &factory, QWidget *parent = nullptr);
    ~AppShell() override;

    AppDataState &state() const { return *m_state; }
    /// The root navigator, or nullptr before the shell's first non-empty layout.
    Navigator *rootNavigator() const { return m_root; }
    ShellLayer *servicePanelLayer() const { return m_servicePanel; }
    ShellLayer *connectionBannerLayer() const { return m_banner; }

    /// Stops the shell's navigators from being current (the shell is being replaced).
    void retire();

    /// The shell holding widget; for widgets outside it (dialogs over the window) the shell of the window.
    static AppShell *of(const QWidget *widget);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    std::unique_ptr<AppDataState> m_state;
    QWidget *m_scale = nullptr;
    QPointer<Navigator> m_root;
    ShellLayer *m_servicePanel = nullptr;
    ShellLayer *m_banner = nullptr;
    QObject *m_tapToUnfocus = nullptr;
};

/// The data state of the shell holding widget (see AppShell::of), or nullptr.
AppDataState *findAppDataState(const QWidget *widget);

} // namespace brevane
