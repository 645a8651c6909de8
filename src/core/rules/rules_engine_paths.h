#pragma once

#include <QStringView>

#include <optional>

// Segments of entry paths and entry-group paths ("::"-joined ids), read
// without allocating: the counts of the rules engine test them for every
// selection of a roster on every recalculation.
namespace RulesPaths {

inline constexpr QStringView kSeparator = u"::";

// The last segment (the whole text when there is no separator).
inline QStringView lastSegment(QStringView path) {
    const qsizetype separator = path.lastIndexOf(kSeparator);
    return separator < 0 ? path : path.mid(separator + 2);
}

// The path without its last segment; none for a path of one segment.
inline std::optional<QStringView> withoutLastSegment(QStringView path) {
    const qsizetype separator = path.lastIndexOf(kSeparator);
    if (separator < 0)
        return std::nullopt;
    return path.left(separator);
}

// The second-to-last segment; none for a path of one segment.
inline std::optional<QStringView> secondToLastSegment(QStringView path) {
    const auto parent = withoutLastSegment(path);
    if (!parent)
        return std::nullopt;
    return lastSegment(*parent);
}

// Whether some segment equals the id (segments split at every "::", left to right).
inline bool hasSegment(QStringView path, QStringView id) {
    qsizetype start = 0;
    for (;;) {
        const qsizetype separator = path.indexOf(kSeparator, start);
        const QStringView segment = separator < 0 ? path.mid(start) : path.mid(start, separator - start);
        if (segment == id)
            return true;
        if (separator < 0)
            return false;
        start = separator + 2;
    }
}

} // namespace RulesPaths
