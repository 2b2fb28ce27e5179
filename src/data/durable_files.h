#pragma once

// Making writes survive a crash or a power cut: a file's data, and the names in a folder.

class QFile;
class QString;

namespace brevane {

/// Flushes the file and asks the system to put its data on the disk; true when both worked.
bool syncFile(QFile &file);

/// Makes the renames and removals inside `folder` durable (nothing to do on Windows).
void syncFolder(const QString &folder);

} // namespace brevane
