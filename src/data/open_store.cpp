#include "data/open_store.h"

#include "data/app_exception.h"
#include "data/box_file.h"
#include "data/box_store.h"
#include "data/document_store.h"
#include "data/store_check.h"

#include <QDir>

#include <optional>

namespace brevane {

namespace {

struct BoxLocation {
    QString name;
    QString folder;
};

// The legacy box a store name uses: the box of its own name in the data folder, else "note_" + name
// in the sub-folder "note". A box file in which nothing reads as a box never hides a database: while
// the database file is there, such a box is passed over (and listed in skipped), left as it is.
std::optional<BoxLocation> boxInUse(const QString &name, const QString &dataFolder, QStringList *skipped) {
    const BoxLocation candidates[] = {
        {name, dataFolder},
        {QStringLiteral("note_") + name, QDir(dataFolder).filePath(QStringLiteral("note"))},
    };
    std::optional<bool> database;
    for (const BoxLocation &candidate : candidates) {
        if (!LegacyBoxStore::boxExists(candidate.folder, candidate.name))
            continue;
        const QString file = BoxPaths::of(candidate.folder, candidate.name.toLower()).box;
        if (isUnreadableBox(file)) {
            if (!database)
                database = hasDatabaseHeader(DocumentStore::databaseFile(dataFolder));
            if (*database) {
                if (skipped)
                    skipped->append(file);
                continue;
            }
        }
        return candidate;
    }
    return std::nullopt;
}

} // namespace

bool isKnownStoreName(const QString &name) { return kStoreNames.contains(name); }

std::unique_ptr<RecordStore> openStore(const QString &name, const QString &dataFolder) {
    if (!isKnownStoreName(name))
        throw AppException(QStringLiteral("unknown store \"%1\"").arg(name));
    // A store that still has a legacy box keeps using it.
    if (const std::optional<BoxLocation> box = boxInUse(name, dataFolder, nullptr))
        return std::make_unique<LegacyBoxStore>(box->name, box->folder);
    return std::make_unique<DocumentStore>(name, QDir(dataFolder).filePath(QStringLiteral("note")));
}

QStringList unreadableBoxes(const QString &dataFolder) {
    QStringList skipped;
    for (const QString &name : kStoreNames)
        boxInUse(name, dataFolder, &skipped);
    return skipped;
}

} // namespace brevane
