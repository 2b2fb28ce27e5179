/*
 * Offers a box file through the record store interface. Each operation obtains the file from
 * box(), which opens it on first use and keeps it, and passes keys through normaliseKey(). Box
 * errors are rethrown as AppException, so callers deal with one error type.
 */
#include "data/box_store.h"

#include "data/app_exception.h"
#include "data/box_error.h"
#include "data/box_file.h"
#include "data/box_key.h"

#include <QJsonValue>
#include <vector>

namespace brevane {

namespace {

// Runs a box operation, turning box errors into the store's error type.
template <typename F> auto guarded(F &&body) {
    try {
        return body();
    } catch (const BoxError &error) {
        throw AppException(error.message());
    }
}

} // namespace

// Lower-casing makes names that differ only in case refer to the same box.
LegacyBoxStore::LegacyBoxStore(const QString &boxName, QString folder)
    : m_name(boxName.toLower()), m_folder(std::move(folder)) {}

LegacyBoxStore::~LegacyBoxStore() = default;

// The name becomes part of a file path, so "a/b" is refused because it would point into another
// folder.
bool LegacyBoxStore::isValidBoxName(const QString &boxName) {
    return !boxName.isEmpty() && boxName != QLatin1String(".") && boxName != QLatin1String("..")
        && !boxName.contains(QLatin1Char('/')) && !boxName.contains(QLatin1Char('\\'))
        && !boxName.contains(QChar(u'\0'));
}

bool LegacyBoxStore::boxExists(const QString &folder, const QString &boxName) {
    const QString name = boxName.toLower();
    return isValidBoxName(name) && BoxPaths::of(folder, name).exist();
}

BoxFile &LegacyBoxStore::box() {
    if (!m_box) {
        if (!isValidBoxName(m_name))
            throw AppException(QStringLiteral("Invalid box name: %1").arg(m_name));
        // If opening throws, `m_box` stays null and the next operation tries again.
        m_box = guarded([&] { return BoxFile::open(m_folder, m_name); });
    }
    return *m_box;
}

QList<QJsonObject> LegacyBoxStore::loadAll() {
    QList<QJsonObject> records;
    for (const auto &item : box().index()) {
        // Entries that are not objects are skipped here, whereas get() throws for them.
        if (item.second.value.isObject())
            records.append(item.second.value.toObject());
    }
    return records;
}

std::optional<QJsonObject> LegacyBoxStore::get(const QString &key) {
    // The key is always looked up as text, so an entry under an integer key appears in loadAll()
    // but is not found here.
    const std::optional<QJsonValue> value = box().value(BoxKey(normaliseKey(key)));
    if (!value)
        return std::nullopt;
    if (!value->isObject())
        throw AppException(QStringLiteral("Box entry is not a record: %1").arg(key));
    return value->toObject();
}

void LegacyBoxStore::put(const QString &key, const QJsonObject &record) {
    BoxFile &file = box();
    guarded([&] { file.put(BoxKey(normaliseKey(key)), record); });
}

void LegacyBoxStore::putMany(const QList<std::pair<QString, QJsonObject>> &records) {
    // The whole batch goes into a single write() instead of one put() per record.
    std::vector<BoxFile::Change> changes;
    changes.reserve(records.size());
    for (const auto &[key, record] : records)
        changes.emplace_back(BoxKey(normaliseKey(key)), QJsonValue(record));
    BoxFile &file = box();
    guarded([&] { file.write(changes); });
}

void LegacyBoxStore::remove(const QString &key) {
    BoxFile &file = box();
    guarded([&] { file.remove(BoxKey(normaliseKey(key))); });
}

void LegacyBoxStore::removeMany(const QStringList &keys) {
    std::vector<BoxFile::Change> changes;
    changes.reserve(keys.size());
    // An empty optional marks the key for removal.
    for (const QString &key : keys)
        changes.emplace_back(BoxKey(normaliseKey(key)), std::nullopt);
    // box() needs no guard here, since it translates its own opening errors.
    BoxFile &file = box();
    guarded([&] { file.write(changes); });
}

void LegacyBoxStore::clear() {
    BoxFile &file = box();
    guarded([&] { file.clear(); });
}

} // namespace brevane
