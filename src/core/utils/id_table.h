#pragma once

#include <QString>
#include <QStringView>

#include "utils/byte_hash.h"

#include <cstdint>
#include <cstring>
#include <vector>

// Tables over record ids for code that builds them often and throws them
// away (the shared-entry index is rebuilt on every roster change): open
// addressing over one array of eight-byte slots, and a cheap hash of the
// UTF-16 text instead of Qt's seeded hash. A slot holds a hash and a
// position; what the position refers to (a list element, a key kept
// elsewhere) is the owner's business, so the table holds no text.
class IdPositions {
public:
    // The hash of a text (never 0: 0 marks a free slot).
    static uint32_t hash(QStringView text) {
        uint64_t value =
            hashBytes(reinterpret_cast<const char*>(text.data()), size_t(text.size()) * sizeof(QChar));
        value ^= value >> 32;
        value *= 0xD6E8FEB86659FD93ULL;
        value ^= value >> 32;
        return uint32_t(value) | 1u;
    }

    // Two texts with the same characters. Two empty texts are the same
    // whatever their data (a null text has none, so it is never compared).
    static bool same(QStringView a, QStringView b) {
        return a.size() == b.size() && (a.isEmpty() || a.data() == b.data() ||
                                        std::memcmp(a.data(), b.data(), size_t(a.size()) * sizeof(QChar)) == 0);
    }

    // Empties the table, sized for `expected` keys without growing.
    void reset(qsizetype expected) {
        size_t capacity = 16;
        while (capacity < size_t(expected) * 2)
            capacity *= 2;
        m_slots.assign(capacity, Slot());
        m_count = 0;
    }

    qsizetype size() const { return qsizetype(m_count); }

    // The position stored under `hash` that `isKey(position)` accepts, or -1.
    template <typename IsKey> qsizetype find(uint32_t hash, IsKey&& isKey) const {
        if (m_slots.empty())
            return -1;
        const size_t mask = m_slots.size() - 1;
        for (size_t index = hash & mask;; index = (index + 1) & mask) {
            const Slot& slot = m_slots[index];
            if (!slot.hash)
                return -1;
            if (slot.hash == hash && isKey(qsizetype(slot.position)))
                return qsizetype(slot.position);
        }
    }

    // Stores a position under `hash` (the caller knows its key is not stored yet).
    void add(uint32_t hash, qsizetype position) {
        if ((m_count + 1) * 2 > m_slots.size())
            grow();
        const size_t mask = m_slots.size() - 1;
        size_t index = hash & mask;
        while (m_slots[index].hash)
            index = (index + 1) & mask;
        m_slots[index] = Slot{hash, uint32_t(position)};
        ++m_count;
    }

private:
    struct Slot {
        uint32_t hash = 0;
        uint32_t position = 0;
    };

    void grow() {
        std::vector<Slot> old = std::move(m_slots);
        m_slots.assign(old.empty() ? 16 : old.size() * 2, Slot());
        const size_t mask = m_slots.size() - 1;
        for (const Slot& slot : old) {
            if (!slot.hash)
                continue;
            size_t index = slot.hash & mask;
            while (m_slots[index].hash)
                index = (index + 1) & mask;
            m_slots[index] = slot;
        }
    }

    std::vector<Slot> m_slots;
    size_t m_count = 0;
};

// A set of ids that refers to the texts it is given: they must stay alive,
// unchanged, while the set is used (the ids of records held elsewhere).
class IdViewSet {
public:
    IdViewSet() = default;
    explicit IdViewSet(qsizetype expected) { reserve(expected); }

    void reserve(qsizetype expected) {
        m_keys.reserve(size_t(expected));
        if (m_table.size() == 0)
            m_table.reset(expected);
    }

    bool contains(QStringView id) const { return find(IdPositions::hash(id), id) >= 0; }

    // Adds the id; false when it was there already.
    bool insert(QStringView id) {
        const uint32_t hash = IdPositions::hash(id);
        if (find(hash, id) >= 0)
            return false;
        m_table.add(hash, qsizetype(m_keys.size()));
        m_keys.push_back(id);
        return true;
    }

    qsizetype size() const { return qsizetype(m_keys.size()); }
    // The ids in the order they were added.
    const std::vector<QStringView>& ids() const { return m_keys; }

private:
    qsizetype find(uint32_t hash, QStringView id) const {
        return m_table.find(hash, [&](qsizetype position) { return IdPositions::same(m_keys[size_t(position)], id); });
    }

    IdPositions m_table;
    std::vector<QStringView> m_keys;
};
