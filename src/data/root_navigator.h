#pragma once

#include <QString>
#include <QVariantMap>

#include <optional>

namespace brevane {

/// What the lower layers need from the application's navigation. The shell provides the real one;
/// it is registered in the service locator under this type.
class RootNavigator {
public:
    virtual ~RootNavigator() = default;

    /// Opens route. With useRoot the root navigator replaces every route by it (history cleared),
    /// otherwise the route is pushed on the content navigator.
    virtual void navigateTo(const QString &route, const QVariantMap &arguments = {}, bool useRoot = false) = 0;

    /// Makes fresh root and content navigators, so a rebuilt view tree starts with empty histories.
    virtual void resetNavigatorKeys() = 0;
};

/// Rebuilds the whole view tree, so the data state and its cache start again. Registered by the
/// application under this type.
class AppRestartService {
public:
    virtual ~AppRestartService() = default;

    /// With an address: pending saves are sent, the navigators reset, a running local server stopped
    /// and the base address changed first. Without one the tree is only rebuilt on the same address.
    virtual void restartApp(const std::optional<QString> &address) = 0;
};

} // namespace brevane
