/*
 * A failed file sync is reported to the caller, while folder sync errors are dropped.
 */
#include "data/durable_files.h"

#include <QFile>
#include <QString>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace brevane {

bool syncFile(QFile &file) {
    // Qt's own buffer must be emptied first, since the system call covers only bytes already
    // handed over.
    if (!file.flush())
        return false;
#ifdef Q_OS_WIN
    return ::_commit(file.handle()) == 0;
#else
    return ::fsync(file.handle()) == 0;
#endif
}

void syncFolder(const QString &folder) {
#ifndef Q_OS_WIN
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
#else
    Q_UNUSED(folder);
#endif
}

} // namespace brevane
