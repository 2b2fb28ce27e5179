#pragma once

// Small pieces shared by the archive writer and reader: the libzip handle and error texts, file
// names as libzip wants them, and running a throwing job on a worker.

#include "data/app_exception.h"

#include <QCoro/QCoroFuture>

#include <QFuture>

#include <QFile>
#include <QString>
#include <QtConcurrent/QtConcurrentRun>

#include <zip.h>

#include <memory>

namespace brevane::backupzip {

/// Discards (never writes) an archive that is still open when its owner goes away.
struct ZipDiscard {
    void operator()(zip_t *archive) const {
        if (archive)
            zip_discard(archive);
    }
};
using ZipHandle = std::unique_ptr<zip_t, ZipDiscard>;

/// The text of a libzip error code.
inline QString zipErrorText(int code) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    const QString text = QString::fromUtf8(zip_error_strerror(&error));
    zip_error_fini(&error);
    return text;
}

/// The text of the last error of an open archive.
inline QString zipErrorText(zip_t *archive) { return QString::fromUtf8(zip_strerror(archive)); }

/// A local path in the file system's encoding, as libzip opens it.
inline QByteArray nativePath(const QString &path) { return QFile::encodeName(path); }

/// Starts job on a worker; the future answers its AppException's message, or "" when it succeeded.
/// Await it from a named variable (a temporary inside co_await is destroyed twice by this compiler).
template <typename Job> QFuture<QString> startOnWorker(Job job) {
    return QtConcurrent::run([job = std::move(job)]() mutable -> QString {
        try {
            job();
            return {};
        } catch (const AppException &e) {
            return e.message().isEmpty() ? QStringLiteral("failed") : e.message();
        } catch (const std::exception &e) {
            return QString::fromLocal8Bit(e.what());
        }
    });
}

/// Throws the error text of a finished worker job.
inline void throwIfFailed(const QString &error) {
    if (!error.isEmpty())
        throw AppException(error);
}

} // namespace brevane::backupzip
