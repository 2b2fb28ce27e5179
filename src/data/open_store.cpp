#include "data/open_store.h"

#include "data/app_exception.h"
#include "data/document_store.h"

#include <QDir>

namespace brevane {

bool isKnownStoreName(const QString &name) { return kStoreNames.contains(name); }

std::unique_ptr<RecordStore> openStore(const QString &name, const QString &dataFolder) {
    if (!isKnownStoreName(name))
        throw AppException(QStringLiteral("unknown store \"%1\"").arg(name));
    return std::make_unique<DocumentStore>(name, QDir(dataFolder).filePath(QStringLiteral("note")));
}

} // namespace brevane
