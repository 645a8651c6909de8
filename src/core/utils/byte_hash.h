#pragma once

#include <QtGlobal>

#include <cstdint>
#include <cstring>

// A fast, unseeded multiplicative hash of bytes, eight at a time, for tables
// the program builds and reads itself (interned texts, id tables).

// The last 1 to 7 bytes of a text as one number (fixed-size copies, which
// compile to plain loads).
inline uint64_t tailBytes(const char* data, size_t count) {
    uint64_t value = 0;
    if (count & 4) {
        uint32_t four;
        std::memcpy(&four, data, 4);
        value = four;
        data += 4;
    }
    if (count & 2) {
        uint16_t two;
        std::memcpy(&two, data, 2);
        value = (value << 16) | two;
        data += 2;
    }
    if (count & 1)
        value = (value << 8) | uchar(*data);
    return value;
}

inline uint64_t hashBytes(const char* data, size_t length) {
    uint64_t hash = 0x9E3779B97F4A7C15ULL ^ length;
    size_t i = 0;
    for (; i + 8 <= length; i += 8) {
        uint64_t chunk;
        std::memcpy(&chunk, data + i, 8);
        hash = (hash ^ chunk) * 0xBF58476D1CE4E5B9ULL;
        hash ^= hash >> 31;
    }
    if (i < length) {
        hash = (hash ^ tailBytes(data + i, length - i)) * 0x94D049BB133111EBULL;
        hash ^= hash >> 29;
    }
    return hash;
}
