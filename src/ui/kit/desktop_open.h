#pragma once

// Handing local files and outside addresses to the desktop's default applications.

#include <QString>
#include <QUrl>

#include <functional>

namespace brevane {

/// Opens a local file with its default application. Returns a value above 32 on success and 32 or less
/// on failure: 2 when the file does not exist, 31 when no application took it.
int openWithShell(const QString &path);

/// True when an address may be handed to the desktop: http, https or mailto with a valid form.
bool isSafeExternalUrl(const QUrl &url);

/// Opens an http, https or mailto address with the desktop's default handler; other schemes
/// (file, custom handlers) are refused. Returns whether it was launched.
bool openUrl(const QString &address);

/// Replaces the desktop launcher used by openUrl and openWithShell (tests); nullptr restores QDesktopServices.
void setUrlLauncher(std::function<bool(const QUrl &)> launcher);

} // namespace brevane
