#pragma once

// A data state over the real SQLite store in a temporary folder, with the attachment folders of
// its notes under "uploads" there, and the helpers of the category tests.

#include "workspace_test_support.h"

#include "data/api_client.h"
#include "data/attachment_files.h"
#include "data/store_hub.h"
#include "workspace/category_row.h"
#include "workspace/category_sidebar.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace brevane::wstest {

struct DiskRig {
    QTemporaryDir dir;
    std::unique_ptr<StoreHub> hub;
    ApiClient client;
    std::unique_ptr<AppDataState> state;
    QList<StoreCommit> commits;

    DiskRig() {
        initUiScale();
        resetAddressesForTest();
        setCurrentNodeId(QStringLiteral("me"));
        const QString address = QStringLiteral("file://") + dir.path();
        setBaseAddress(address);
        setLocalBaseAddress(address);
        hub = std::make_unique<StoreHub>(dir.path());
        QObject::connect(hub.get(), &StoreHub::committed, hub.get(), [this](const StoreCommit &c) { commits.append(c); });
        Settings settings;
        settings.initialized = true;
        put(QStringLiteral("setting"), settingsToJson(settings));
    }

    /// Writes a record straight into the store (before start()).
    void put(const QString &store, const QJsonObject &record) {
        QCoro::waitFor(hub->executeStoreAction(DbAction::Put, store, QStringLiteral("seed"), record));
    }
    void category(const QString &id, const QString &name, std::optional<QString> pid = std::nullopt, int order = 0,
                  std::int64_t color = kDefaultCategoryColor) {
        Category c;
        c.id = id;
        c.name = name;
        c.pid = std::move(pid);
        c.order = order;
        c.color = color;
        put(QStringLiteral("category"), categoryToJson(c));
    }
    /// A note with one attachment file in its folder.
    void note(const QString &id, const QString &categoryId) {
        Note n(id);
        n.id = id;
        n.category = categoryId;
        n.attachments = {QStringLiteral("a.txt")};
        put(QStringLiteral("note"), noteToJson(n));
        QDir().mkpath(folderOf(id));
        QFile file(folderOf(id) + QStringLiteral("/a.txt"));
        file.open(QIODevice::WriteOnly);
        file.write("x");
    }
    QString folderOf(const QString &noteId) const {
        return *attachmentFolderIn(dir.path(), kUploadsFolder, noteId);
    }

    /// The data state over the store, loaded; its deleted notes lose their folders.
    void start() {
        DataCacheOptions options;
        options.callStore = hubStoreCaller(*hub, client);
        options.subscribeLocal = hubCommitSubscriber(*hub);
        options.saveDelayMs = 5;
        AppDataStateHooks hooks;
        const QString root = dir.path();
        hooks.removeAttachments = [root](QString noteId) -> QCoro::Task<void> {
            if (const auto folder = attachmentFolderIn(root, kUploadsFolder, noteId))
                co_await deleteLocalFile(QString(), *folder);
        };
        state = std::make_unique<AppDataState>(options, hooks);
        QCoro::waitFor(state->initAppData());
        commits.clear();
    }

    /// Commits of one store and action since start().
    int count(const QString &store, const QString &action) const {
        int n = 0;
        for (const auto &c : commits)
            n += c.name == store && c.action == action;
        return n;
    }
};

/// The sidebar's row of a category, searched through the whole tree.
inline CategoryTreeRow *rowOf(const QList<CategoryTreeRow *> &rows, const QString &id) {
    for (CategoryTreeRow *row : rows) {
        if (row->category()->id == id)
            return row;
        if (CategoryTreeRow *found = rowOf(row->childRows(), id))
            return found;
    }
    return nullptr;
}

inline CategoryTreeRow *rowOf(CategorySidebar *sidebar, const QString &id) {
    if (CategoryTreeRow *row = rowOf(sidebar->builtInRows(), id))
        return row;
    return rowOf(sidebar->storedRows(), id);
}

} // namespace brevane::wstest
