#pragma once

// A temporary data folder in local mode with the attachment service registered, a scripted file
// picker, a recording launcher, and a way to run a task that waits for dialogs.

#include "data/addresses.h"
#include "data/app_exception.h"
#include "data/local_files.h"
#include "data/service_locator.h"
#include "ui/kit/desktop_open.h"
#include "ui/kit/file_picker.h"
#include "ui/kit/theme.h"
#include "workspace/attachment_service.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <QCoro/QCoroTask>

#include <gtest/gtest.h>

#include <deque>
#include <exception>
#include <memory>

namespace brevane::wstest {

/// The outcome of a task started with startTask().
struct TaskRun {
    bool done = false;
    std::exception_ptr error;

    /// Waits for the end of the task.
    bool wait(int ms = 5000) const { return QTest::qWaitFor([this] { return done; }, ms); }
    /// True when the task ended with an AppException (of type "AuthError" when authError).
    bool failed() const { return done && error; }
};

template <typename T> QCoro::Task<void> runInto(QCoro::Task<T> task, std::shared_ptr<TaskRun> run) {
    try {
        co_await std::move(task);
    } catch (...) {
        run->error = std::current_exception();
    }
    run->done = true;
}

/// Starts task; it runs on while the test answers dialogs.
template <typename T> std::shared_ptr<TaskRun> startTask(QCoro::Task<T> task) {
    auto run = std::make_shared<TaskRun>();
    auto started = runInto(std::move(task), run);
    Q_UNUSED(started);
    return run;
}

/// Runs task to its end; true when it failed with an AppException (of type "AuthError" when asked).
template <typename T> bool failsWithAppException(QCoro::Task<T> task, bool authError = false) {
    const auto run = startTask(std::move(task));
    if (!run->wait() || !run->error)
        return false;
    try {
        std::rethrow_exception(run->error);
    } catch (const AppException &error) {
        return error.isAuthError() == authError;
    } catch (...) {
    }
    return false;
}

struct AttachmentRig {
    QTemporaryDir dir;
    QString root;
    std::shared_ptr<AttachmentService> service = std::make_shared<AttachmentService>();
    std::deque<std::optional<FileEntry>> picks;
    QStringList launched;

    AttachmentRig() {
        initUiScale();
        root = dir.path() + QStringLiteral("/data");
        QDir().mkpath(root);
        resetAddressesForTest();
        setCurrentNodeId(QStringLiteral("me"));
        setBaseAddress(fileAddressFromPath(root));
        setLocalBaseAddress(fileAddressFromPath(root));
        registerService<AttachmentService>(service);
        service->setDownloadsFolder(dir.path() + QStringLiteral("/Downloads"));
        setFilePicker([this](QWidget *, FilePickOptions) -> QCoro::Task<std::optional<FileEntry>> {
            std::optional<FileEntry> next;
            if (!picks.empty()) {
                next = std::move(picks.front());
                picks.pop_front();
            }
            co_return next;
        });
        setUrlLauncher([this](const QUrl &url) {
            launched.append(url.isLocalFile() ? url.toLocalFile() : url.toString());
            return true;
        });
    }
    ~AttachmentRig() {
        setFilePicker({});
        setUrlLauncher(nullptr);
        registerService<AttachmentService>(nullptr);
    }

    /// Writes a source file and queues it as the next pick (read stream, size from the disk).
    void pick(const QString &name, const QByteArray &bytes) {
        const QString folder = dir.path() + QStringLiteral("/picked");
        QDir().mkpath(folder);
        const QString path = folder + u'/' + name;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        FileEntry entry = fileEntryFromPath(path);
        entry.size = bytes.size();
        picks.push_back(std::move(entry));
    }
    /// Queues a cancelled pick.
    void cancelPick() { picks.push_back(std::nullopt); }

    QString noteFolder(const QString &noteId) const { return root + QStringLiteral("/uploads/") + noteId; }
    /// The files of a note's folder with their contents.
    QMap<QString, QByteArray> files(const QString &noteId) const {
        QMap<QString, QByteArray> out;
        const QDir folder(noteFolder(noteId));
        for (const QString &name : folder.entryList(QDir::Files)) {
            QFile file(folder.filePath(name));
            if (file.open(QIODevice::ReadOnly))
                out.insert(name, file.readAll());
        }
        return out;
    }
};

} // namespace brevane::wstest
