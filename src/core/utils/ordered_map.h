#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

// A map from text to a value that keeps insertion order: a new key goes to
// the end, replacing a value keeps its place. A value type: copies are
// independent (the entries are implicitly shared until one side changes).
// A hash index beside the ordered list makes look-ups and inserts constant
// time, so reading a roster with many thousands of notes stays linear.
template <typename V> class OrderedMap {
public:
    using Entry = std::pair<QString, V>;

    bool isEmpty() const { return m_entries.isEmpty(); }
    qsizetype size() const { return m_entries.size(); }
    bool contains(const QString& key) const { return m_index.contains(key); }

    std::optional<V> value(const QString& key) const {
        const qsizetype index = indexOf(key);
        if (index < 0)
            return std::nullopt;
        return m_entries[index].second;
    }

    void insert(const QString& key, V value) {
        const auto it = m_index.constFind(key);
        if (it != m_index.constEnd()) {
            m_entries[*it].second = std::move(value);
            return;
        }
        m_index.insert(key, m_entries.size());
        m_entries.append(Entry(key, std::move(value)));
    }

    bool remove(const QString& key) {
        const qsizetype index = indexOf(key);
        if (index < 0)
            return false;
        m_entries.removeAt(index);
        m_index.remove(key);
        for (auto it = m_index.begin(); it != m_index.end(); ++it) {
            if (*it > index)
                --*it;
        }
        return true;
    }

    QStringList keys() const {
        QStringList list;
        list.reserve(m_entries.size());
        for (const Entry& entry : m_entries)
            list.append(entry.first);
        return list;
    }

    const QList<Entry>& entries() const { return m_entries; }
    auto begin() const { return m_entries.cbegin(); }
    auto end() const { return m_entries.cend(); }

    friend bool operator==(const OrderedMap& a, const OrderedMap& b) { return a.m_entries == b.m_entries; }

private:
    qsizetype indexOf(const QString& key) const { return m_index.value(key, -1); }

    QList<Entry> m_entries;
    // Key -> position in m_entries.
    QHash<QString, qsizetype> m_index;
};
