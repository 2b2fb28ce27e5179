#pragma once

// The application's navigation: the current root and content navigators and navigateTo, which
// picks the stack a route is opened on.

#include "data/root_navigator.h"
#include "ui/shell/navigator.h"

#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <memory>

namespace brevane {

/// Knows the root navigator of the window and the content navigator of the home split while they
/// are on screen, and opens routes on them.
class NavigationService : public RootNavigator {
public:
    /// The service registered in the service locator; registers a new one (also as RootNavigator)
    /// when there is none yet.
    static NavigationService &instance();
    /// A new service registered in the locator as NavigationService and RootNavigator.
    static std::shared_ptr<NavigationService> registerNew();

    /// The root navigator, or nullptr while none is on screen.
    Navigator *rootNavigator() const { return m_root.data(); }
    /// The content navigator, or nullptr while the home split shows no right pane.
    Navigator *contentNavigator() const { return m_content.data(); }

    /// Opens a route. The target is the root navigator when useRoot is set or there is no content
    /// navigator, else the content navigator. Without useRoot and without a content navigator the
    /// route is pushed over the root stack (back returns); in every other case it becomes the only
    /// route of its stack. Replacing the root stack also closes every open dialog of the window.
    void navigateTo(const QString &route, const QVariantMap &arguments = {}, bool useRoot = false) override;

    /// Forgets both navigators, so the rebuilt view tree starts with fresh, empty ones.
    void resetNavigatorKeys() override;

    /// Makes navigator the current one of its role (called by Navigator).
    void attach(Navigator *navigator);
    /// Forgets navigator when it is still the current one of its role (called by Navigator).
    void detach(Navigator *navigator);

private:
    QPointer<Navigator> m_root;
    QPointer<Navigator> m_content;
};

/// NavigationService::instance().navigateTo(route, arguments, useRoot).
void navigateTo(const QString &route, const QVariantMap &arguments = {}, bool useRoot = false);

} // namespace brevane
