#pragma once

#include "data/record_store.h"

#include <QString>

#include <memory>

namespace brevane {

/// The three store names the application knows.
inline const QStringList kStoreNames = {QStringLiteral("category"), QStringLiteral("note"),
                                        QStringLiteral("setting")};

/// True for "category", "note" and "setting".
bool isKnownStoreName(const QString &name);

/// The store for a name in the data folder, made for one action. Refuses unknown names with an
/// AppException before touching any file.
std::unique_ptr<RecordStore> openStore(const QString &name, const QString &dataFolder);

/// The box files of the data folder that openStore() passes over because nothing in them reads as a
/// box while the database file is there. They are left as they are.
QStringList unreadableBoxes(const QString &dataFolder);

} // namespace brevane
