#pragma once

#include <QCoroTask>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// The per-user application-data directory (VANTREL_DATA_DIR when set, else
// the platform's application-data location), retried once after 500 ms.
// Throws AppException after the retry fails.
QCoro::Task<QString> getAppDataDirectory();

// The same look-up without the retry; throws on failure.
QString appDataDirectoryNow();

// Replaces the platform look-up (tests). The provider returns the directory or
// throws; nullptr restores the platform look-up.
void setAppDataDirectoryProvider(std::function<QString()> provider);

// Theme preference in the plain preferences store.
QCoro::Task<> saveSelectedTheme(QString themeId);
QCoro::Task<QString> getSelectedTheme();

// The plain (unencrypted) preferences store: an INI file in the data
// directory ("preferences.ini", utils/ini_text.h), replaced whole through
// FileWriter on every change, so a failed write (a full disk) leaves the
// previous file byte for byte.
//
// Reading: a missing file holds nothing; a file that cannot be read (a folder
// in its place, no permission) throws AppException; a damaged or empty file
// reads as the defaults (nothing stored), with one warning in the log, and is
// left as it is until a write succeeds (the write first keeps a copy of a
// damaged file as "preferences.ini.bad-<UTC time>").
//
// Writing: a failure is logged ("Failed to save preferences: <error>"),
// shown as the snackbar "Error" with that text (once, until a write succeeds
// again) and thrown as the error.
namespace PlainPreferences {
QString getString(const QString& key, const QString& fallback = {});
// False also when the store cannot be read.
bool contains(const QString& key);
// Every stored key (none when the store cannot be read).
QStringList keys();
void setString(const QString& key, const QString& value);
void remove(const QString& key);
// Sets (a value) and removes (none) several keys in one write: all or none.
void apply(const QMap<QString, std::optional<QString>>& changes);
QString filePath();
} // namespace PlainPreferences
