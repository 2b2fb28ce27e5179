#pragma once

#include <QString>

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

} // namespace brevane
