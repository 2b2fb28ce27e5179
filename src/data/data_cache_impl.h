#pragma once

// Inside DataCache: what its two source files share. data_cache.cpp holds the lists and the saves,
// data_cache_sync.cpp the commits, the loads and the synchronisation with the data source.

#include "data/app_exception.h"
#include "data/data_cache.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace brevane {

template <> CachedList<Category> &DataCache::listOf<Category>();
template <> CachedList<Settings> &DataCache::listOf<Settings>();
template <> CachedList<Note> &DataCache::listOf<Note>();

// Instantiated in data_cache.cpp; the merge of an incoming note registers its save.
extern template void DataCache::registerPending<Note>(const std::shared_ptr<Note> &, bool);

namespace detail {

inline const QString kNoteStore = QStringLiteral("note");

template <typename T> std::optional<T> decodeOne(const QJsonObject &json) {
    try {
        return RecordTraits<T>::fromJson(json);
    } catch (const AppException &) {
        return std::nullopt;
    }
}

} // namespace detail
} // namespace brevane
