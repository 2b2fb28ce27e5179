/*
 * Turns local paths and address strings into URLs and passes them to one launcher: the function
 * installed with setUrlLauncher(), or QDesktopServices when none is set.
 */
#include "ui/kit/desktop_open.h"

#include <QDesktopServices>
#include <QFileInfo>

namespace brevane {

namespace {
std::function<bool(const QUrl &)> &launcher() {
    static std::function<bool(const QUrl &)> fn;
    return fn;
}

bool launch(const QUrl &url) {
    if (launcher())
        return launcher()(url);
    return QDesktopServices::openUrl(url);
}
} // namespace

void setUrlLauncher(std::function<bool(const QUrl &)> fn) { launcher() = std::move(fn); }

int openWithShell(const QString &path) {
    constexpr int fileNotFound = 2;
    constexpr int noAssociation = 31;
    constexpr int launched = 42;
    if (path.isEmpty() || !QFileInfo::exists(path))
        return fileNotFound;
    // The path is made absolute first, because a relative one would give a URL that does not say
    // where the file is.
    return launch(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath())) ? launched : noAssociation;
}

bool isSafeExternalUrl(const QUrl &url) {
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QStringLiteral("http") || scheme == QStringLiteral("https"))
        return !url.host().isEmpty();
    // A mailto URL has no host; the recipient sits in its path.
    if (scheme == QStringLiteral("mailto"))
        return !url.path().isEmpty();
    return false;
}

bool openUrl(const QString &address) {
    const QUrl url(address.trimmed(), QUrl::StrictMode);
    if (!isSafeExternalUrl(url))
        return false;
    return launch(url);
}

} // namespace brevane
