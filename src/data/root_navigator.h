#pragma once

#include <QString>
#include <QVariantMap>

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

} // namespace brevane
