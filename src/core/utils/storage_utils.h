#pragma once

#include <QCoroTask>
#include <QString>

#include <functional>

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

// The plain (unencrypted) preferences store: an INI file in the data directory.
namespace PlainPreferences {
// Throws AppException when the store cannot be read.
QString getString(const QString& key, const QString& fallback = {});
bool contains(const QString& key);
// Throws AppException when the store cannot be written.
void setString(const QString& key, const QString& value);
void remove(const QString& key);
QString filePath();
} // namespace PlainPreferences
