#pragma once

#include <QString>

#include <QCoro/QCoroTask>

namespace brevane {

/// The application's identity.
struct AppInfo {
    QString applicationId = QStringLiteral("com.brevane.note");
    /// Also the base name of the database file.
    QString shortName = QStringLiteral("note");
    QString displayName = QStringLiteral("Brevane笔记");
    QString version = QStringLiteral("1.0");
};

/// Hooks of the host platform awaited around service start and stop; on this desktop they do nothing.
class PlatformHooks {
public:
    virtual ~PlatformHooks() = default;
    /// Completes at once without any effect.
    virtual QCoro::Task<void> serviceHook() { co_return; }
};

} // namespace brevane
