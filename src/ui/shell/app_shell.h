#pragma once

#include "ui/shell/navigator.h"

// One life of the view tree between restarts: the data state, the root navigator and the service
// panel and connection banner layers above it. It also answers the desktop's back action (the mouse
// Back button and the Back key) of its window.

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
/// A restart replaces the whole shell by a new one.
class AppShell : public QWidget {
    Q_OBJECT
public:
    AppShell(const AppDataStateFactory &factory, QWidget *parent = nullptr);
    ~AppShell() override;

    /// One back action: closes a dismissible dialog of the window (a dialog that cannot be dismissed
    /// keeps it), else goes back on the root navigator, else hands it to the home page's exit guard.
    /// Answers true when something took it.
    bool handleBack();

    AppDataState &state() const { return *m_state; }
    /// The root navigator, or nullptr before the shell's first non-empty layout.
    Navigator *rootNavigator() const { return m_root; }
    ShellLayer *servicePanelLayer() const { return m_servicePanel; }
    ShellLayer *connectionBannerLayer() const { return m_banner; }

    /// Stops the shell's navigators from being current (the shell is being replaced). Hiding the
    /// shell does the same.
    void retire();
    bool isRetired() const { return m_retired; }

    /// The shell holding widget; for widgets outside it (dialogs over the window) the live shell of the window.
    static AppShell *of(const QWidget *widget);

protected:
    bool event(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::unique_ptr<AppDataState> m_state;
    QWidget *m_scale = nullptr;
    QPointer<Navigator> m_root;
    ShellLayer *m_servicePanel = nullptr;
    ShellLayer *m_banner = nullptr;
    QObject *m_tapToUnfocus = nullptr;
    bool m_retired = false;
};

/// The data state of the shell holding widget (see AppShell::of), or nullptr.
AppDataState *findAppDataState(const QWidget *widget);

} // namespace brevane
