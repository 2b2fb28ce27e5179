#pragma once

#include <QHash>
#include <QList>
#include <QString>

#include <algorithm>
#include <memory>

namespace brevane {

/// A list of records with an id index kept in step with every change of the list. A record's id
/// must not change while it is in the list (call reindex() after it did).
template <typename T> class CachedList {
public:
    using Ptr = std::shared_ptr<T>;

    /// The records in list order.
    const QList<Ptr> &items() const { return m_items; }
    qsizetype size() const { return m_items.size(); }

    /// The record with that id, or null.
    Ptr find(const QString &id) const { return m_byId.value(id); }
    /// Position of that very object, or -1.
    qsizetype indexOf(const Ptr &record) const {
        // Only an indexed object can be in the list; the scan then compares pointers only.
        return m_byId.value(record->id) == record ? m_items.indexOf(record) : -1;
    }
    /// Position of the record with that id, or -1.
    qsizetype indexOfId(const QString &id) const {
        const Ptr record = find(id);
        return record ? m_items.indexOf(record) : -1;
    }

    void append(Ptr record) {
        m_byId.insert(record->id, record);
        m_items.append(std::move(record));
    }
    /// Puts record at position (clamped to the end).
    void insert(qsizetype position, Ptr record) {
        m_byId.insert(record->id, record);
        m_items.insert(std::min(position, m_items.size()), std::move(record));
    }
    /// Replaces the record at position.
    void replace(qsizetype position, Ptr record) {
        unindex(m_items.at(position));
        m_byId.insert(record->id, record);
        m_items[position] = std::move(record);
    }
    void removeAt(qsizetype position) {
        unindex(m_items.at(position));
        m_items.removeAt(position);
    }
    /// Takes a whole new list.
    void assign(QList<Ptr> items) {
        m_items = std::move(items);
        reindex();
    }
    /// Rebuilds the index from the list; the first record with an id wins.
    void reindex() {
        m_byId.clear();
        m_byId.reserve(m_items.size());
        for (const Ptr &record : m_items)
            if (!m_byId.contains(record->id))
                m_byId.insert(record->id, record);
    }

private:
    void unindex(const Ptr &record) {
        const auto it = m_byId.constFind(record->id);
        if (it != m_byId.cend() && *it == record)
            m_byId.erase(it);
    }

    QList<Ptr> m_items;
    QHash<QString, Ptr> m_byId;
};

} // namespace brevane
