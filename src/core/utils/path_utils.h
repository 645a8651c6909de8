#pragma once

#include <QString>

// Guards for names and paths that come from outside (links, downloaded data,
// stored records): such a name never chooses a path or a request on its own.
namespace PathUtils {

// True for a plain name: letters, digits, ".", "_" and "-" only, not empty,
// and neither "." nor "..".
bool isSafeName(const QString& name);

// True for a game-data folder name that stands for a download under way
// ("<repository>_<branch>" ending in "_temp"): never listed, removed by the
// clean-up.
inline bool isTemporaryFolderName(const QString& name) {
    return name.endsWith(QLatin1String("_temp"));
}

// The name a game system's folder takes while an update swaps the new one
// in ("<name>~previous_temp"): temporary, but the only copy when the swap did
// not finish, so the clean-up puts it back when "<name>" is missing.
inline const QLatin1String kSetAsideSuffix("~previous_temp");
inline QString setAsideFolderName(const QString& name) {
    return name + kSetAsideSuffix;
}

// True when `path`, once cleaned, lies strictly inside `directory`.
bool isInsideDirectory(const QString& path, const QString& directory);

// One path segment of a request address, percent-encoded so that it stays
// one segment ("/" and "?" are encoded, "." and ".." cannot walk upwards).
QString encodePathSegment(const QString& segment);

} // namespace PathUtils
