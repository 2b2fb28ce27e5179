/*
 * Links the code that opens routes with the navigators that show them. Navigators report
 * themselves through attach and withdraw through detach; navigateTo picks one of the two, or does
 * nothing when neither fits.
 */
#include "ui/shell/navigation_service.h"

#include "data/service_locator.h"
#include "ui/kit/overlay.h"
#include "ui/shell/navigator.h"

namespace brevane {

NavigationService &NavigationService::instance() {
    if (auto service = ServiceLocator::instance().findService<NavigationService>())
        return *service;
    return *registerNew();
}

std::shared_ptr<NavigationService> NavigationService::registerNew() {
    auto service = std::make_shared<NavigationService>();
    registerService<NavigationService>(service);
    registerService<RootNavigator>(service);
    return service;
}

void NavigationService::navigateTo(const QString &route, const QVariantMap &arguments, bool useRoot) {
    Navigator *content = m_content.data();
    Navigator *target = useRoot || !content ? m_root.data() : content;
    if (!target)
        return;
    if (!useRoot && !content) {
        target->pushNamed(route, arguments);
        return;
    }
    // Dialogs are closed only when the root stack is replaced; a new route in the content pane
    // leaves them open.
    if (target == m_root.data())
        closeAllDialogRoutes(target);
    target->pushNamedReplacingAll(route, arguments);
}

void NavigationService::resetNavigatorKeys() {
    m_root = nullptr;
    m_content = nullptr;
}

void NavigationService::attach(Navigator *navigator) {
    if (!navigator)
        return;
    (navigator->role() == Navigator::Role::Root ? m_root : m_content) = navigator;
}

void NavigationService::detach(Navigator *navigator) {
    // The comparison matters when a newer navigator has taken over the role: the older one,
    // retiring later, must not clear its successor.
    if (m_root == navigator)
        m_root = nullptr;
    if (m_content == navigator)
        m_content = nullptr;
}

void navigateTo(const QString &route, const QVariantMap &arguments, bool useRoot) {
    NavigationService::instance().navigateTo(route, arguments, useRoot);
}

} // namespace brevane
