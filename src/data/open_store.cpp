#include "data/open_store.h"

#include "data/app_exception.h"
#include "data/box_store.h"
#include "data/document_store.h"

#include <QDir>

namespace brevane {

bool isKnownStoreName(const QString &name) { return kStoreNames.contains(name); }

std::unique_ptr<RecordStore> openStore(const QString &name, const QString &dataFolder) {
    if (!isKnownStoreName(name))
        throw AppException(QStringLiteral("unknown store \"%1\"").arg(name));
    // A store that still has a legacy box keeps using it: the box of its own name in the data
    // folder, else "note_" + name in the sub-folder "note".
    if (LegacyBoxStore::boxExists(dataFolder, name))
        return std::make_unique<LegacyBoxStore>(name, dataFolder);
    const QString legacyFolder = QDir(dataFolder).filePath(QStringLiteral("note"));
    const QString legacyName = QStringLiteral("note_") + name;
    if (LegacyBoxStore::boxExists(legacyFolder, legacyName))
        return std::make_unique<LegacyBoxStore>(legacyName, legacyFolder);
    return std::make_unique<DocumentStore>(name, QDir(dataFolder).filePath(QStringLiteral("note")));
}

} // namespace brevane
