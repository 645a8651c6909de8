#include "utils/storage_utils.h"

#include "platform/app_exception.h"
#include "platform/async.h"
#include "platform/console.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace {

std::function<QString()>& provider() {
    static std::function<QString()> p;
    return p;
}

QString platformAppDataDirectory() {
    QString path = qEnvironmentVariable("VANTREL_DATA_DIR");
    if (path.isEmpty())
        path = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (path.isEmpty())
        throw AppException(QStringLiteral("No application-data location is available on this platform"));
    QDir dir(path);
    if (!dir.exists() && !dir.mkpath(QStringLiteral(".")))
        throw AppException(QStringLiteral("Cannot create directory ") + path);
    return dir.absolutePath();
}

} // namespace

QString appDataDirectoryNow() { return provider() ? provider()() : platformAppDataDirectory(); }

void setAppDataDirectoryProvider(std::function<QString()> p) { provider() = std::move(p); }

QCoro::Task<QString> getAppDataDirectory() {
    QString firstError;
    try {
        co_return appDataDirectoryNow();
    } catch (const std::exception& e) {
        firstError = errorText(e);
    }
    Console::write(QStringLiteral("Error getting app data directory: ") + firstError);
    Console::write(QStringLiteral("Retrying in 500ms..."));
    co_await sleepFor(Milliseconds(500));
    QString secondError;
    try {
        co_return appDataDirectoryNow();
    } catch (const std::exception& e) {
        secondError = errorText(e);
    }
    Console::write(QStringLiteral("Retry failed: ") + secondError);
    throw AppException(
        QStringLiteral("Failed to get application directory after retry. This may be a platform channel issue. Error: ") +
        secondError);
}

namespace PlainPreferences {

QString filePath() { return appDataDirectoryNow() + QStringLiteral("/preferences.ini"); }

namespace {
void checkStatus(const QSettings& settings) {
    if (settings.status() == QSettings::AccessError)
        throw AppException(QStringLiteral("Cannot access the preferences file ") + settings.fileName());
    if (settings.status() == QSettings::FormatError)
        throw AppException(QStringLiteral("The preferences file is damaged: ") + settings.fileName());
}
} // namespace

QString getString(const QString& key, const QString& fallback) {
    const QString path = filePath();
    const QFileInfo info(path);
    if (info.exists() && (!info.isFile() || !info.isReadable()))
        throw AppException(QStringLiteral("Cannot read the preferences file ") + path);
    QSettings settings(path, QSettings::IniFormat);
    checkStatus(settings);
    return settings.value(key, fallback).toString();
}

bool contains(const QString& key) {
    QSettings settings(filePath(), QSettings::IniFormat);
    return settings.contains(key);
}

void setString(const QString& key, const QString& value) {
    const QString path = filePath();
    const QFileInfo info(path);
    if (info.exists() && !info.isFile())
        throw AppException(QStringLiteral("Cannot write the preferences file ") + path);
    QSettings settings(path, QSettings::IniFormat);
    settings.setValue(key, value);
    settings.sync();
    checkStatus(settings);
}

void remove(const QString& key) {
    QSettings settings(filePath(), QSettings::IniFormat);
    settings.remove(key);
    settings.sync();
}

} // namespace PlainPreferences

QCoro::Task<> saveSelectedTheme(QString themeId) {
    try {
        PlainPreferences::setString(QStringLiteral("selected_theme"), themeId);
        Console::write(QStringLiteral("Theme saved: ") + themeId);
    } catch (const std::exception& e) {
        Console::write(QStringLiteral("Error saving selected theme: ") + errorText(e));
    }
    co_return;
}

QCoro::Task<QString> getSelectedTheme() {
    try {
        co_return PlainPreferences::getString(QStringLiteral("selected_theme"), QStringLiteral("standard_dark"));
    } catch (const std::exception& e) {
        Console::write(QStringLiteral("Error getting selected theme: ") + errorText(e));
    }
    co_return QStringLiteral("standard_dark");
}
