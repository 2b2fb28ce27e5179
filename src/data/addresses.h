#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace brevane {

/// The data address of the running mode ("http…" in remote mode, else a local file address).
QString baseAddress();
void setBaseAddress(const QString &address);

/// The local "file:///" address of the data folder.
QString localBaseAddress();
void setLocalBaseAddress(const QString &address);

/// This instance's node id (base 24), made once per process.
QString currentNodeId();
void setCurrentNodeId(const QString &nodeId);

/// True once the first initAddresses() has finished.
bool addressesReady();

/// The application-support folder (created when missing). Throws AppException when the platform
/// has no such folder or it cannot be created.
QString dataFolder();

/// "file:///" address of dataFolder(); throws like dataFolder().
QString supportFolderAddress();

/// The local folder of a "file:" address (empty for any other address).
QString localPathOfAddress(const QString &address);

/// The address the host hands the application at start-up: the option "--base-uri <address>"
/// (or "--base-uri=<address>") of the given arguments, else the environment variable BREVANE_BASE_URI;
/// nothing when neither is set or the value is empty.
std::optional<QString> hostBaseUri(const QStringList &arguments);

/// Replaces where queryBaseAddress() asks the host (tests); an empty function restores the default,
/// which reads QCoreApplication::arguments() and the environment.
void setHostChannel(std::function<std::optional<QString>()> channel);

/// scheme://host[:port] of an address (scheme and host in their encoded lower-case form, user,
/// path, query and fragment dropped), the form from which a client and the service derive the same
/// payload key; empty when it has no host.
QString addressOrigin(const QString &address);

/// The host's address, else supportFolderAddress(). An "http://" or "https://" address is reduced to
/// its addressOrigin(), as the connect screen does with a typed address.
QString queryBaseAddress();

/// First call: makes the node id, sets baseAddress (address, else queryBaseAddress()) and
/// localBaseAddress. Later calls only replace baseAddress.
void initAddresses(const std::optional<QString> &address = std::nullopt);

/// Forgets every address and the node id (tests).
void resetAddressesForTest();

} // namespace brevane
