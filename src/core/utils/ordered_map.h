#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

// A small map from text to a value that keeps insertion order: a new key goes
// to the end, replacing a value keeps its place. A value type: copies are
// independent (the entries are implicitly shared until one side changes).
// Look-ups are linear; the maps it serves (named notes, counters) are small.
template <typename V> class OrderedMap {
public:
    using Entry = std::pair<QString, V>;

    bool isEmpty() const { return m_entries.isEmpty(); }
    qsizetype size() const { return m_entries.size(); }
    bool contains(const QString& key) const { return indexOf(key) >= 0; }

    std::optional<V> value(const QString& key) const {
        const qsizetype index = indexOf(key);
        if (index < 0)
            return std::nullopt;
        return m_entries[index].second;
    }

    void insert(const QString& key, V value) {
        const qsizetype index = indexOf(key);
        if (index >= 0)
            m_entries[index].second = std::move(value);
        else
            m_entries.append(Entry(key, std::move(value)));
    }

    bool remove(const QString& key) {
        const qsizetype index = indexOf(key);
        if (index < 0)
            return false;
        m_entries.removeAt(index);
        return true;
    }

    QStringList keys() const {
        QStringList list;
        for (const Entry& entry : m_entries)
            list.append(entry.first);
        return list;
    }

    const QList<Entry>& entries() const { return m_entries; }
    auto begin() const { return m_entries.cbegin(); }
    auto end() const { return m_entries.cend(); }

    friend bool operator==(const OrderedMap& a, const OrderedMap& b) { return a.m_entries == b.m_entries; }

private:
    qsizetype indexOf(const QString& key) const {
        for (qsizetype i = 0; i < m_entries.size(); ++i) {
            if (m_entries[i].first == key)
                return i;
        }
        return -1;
    }

    QList<Entry> m_entries;
};
