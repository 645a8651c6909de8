#pragma once

#include <QString>

#include <optional>

// File operations that say why they failed in the system's own words: the
// text of the error the failing system call reported ("Read-only file
// system", "Permission denied", "Operation not permitted", "No space left on
// device", ...), never a reason guessed here. Each returns nothing when it
// succeeded, else that text.
namespace FileOperations {

// The system's text for an error number (as strerror gives it).
QString systemReason(int code);

// Why a file cannot be made or removed in `folder`, as the system answers
// when asked for write access to it; nothing when it can.
std::optional<QString> folderWriteBlocker(const QString& folder);

// Why the entries of `folder` cannot be listed, as the system answers when
// the folder is opened for listing; nothing when they can.
std::optional<QString> folderReadBlocker(const QString& folder);

// Why removing the file at `path` would fail, as the system says, without
// removing it: the folder holding it cannot be written, or a folder stands
// in its place (asked by removing it as a file, which never removes a
// folder). Nothing when nothing is there or the removal can go ahead.
std::optional<QString> fileRemovalBlocker(const QString& path);

// Why the existing file at `path` cannot be replaced, as the system says:
// asked for write access to it, and for a folder in its place, asked to open
// it for writing (a folder never opens so). Nothing when nothing is there or
// it can be written.
std::optional<QString> fileWriteBlocker(const QString& path);

// Creates the folder `path` and every missing folder above it.
std::optional<QString> makeFolder(const QString& path);

// Removes the folder `path` and everything in it, as much as can be removed
// (links are removed, never followed); the reason of the first removal that
// failed. Nothing to remove is no failure.
std::optional<QString> removeFolder(const QString& path);

// Removes the file or link at `path` (never a folder). Nothing to remove is
// no failure.
std::optional<QString> removeFile(const QString& path);

// Renames `from` to `to` (a file or a folder, within one file system).
std::optional<QString> rename(const QString& from, const QString& to);

} // namespace FileOperations
