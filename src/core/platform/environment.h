#pragma once

#include <QCoroTask>
#include <QHash>
#include <QString>

#include <memory>

// The .env settings (KEY=VALUE lines) shipped beside the application:
// FIREBASE_API_KEY, FIREBASE_PROJECT_ID, GITHUB_TOKEN. Until they are loaded
// every key reads as absent. Values are secrets: they are registered with the
// logging service so they never reach a log file.
class EnvironmentSource {
public:
    virtual ~EnvironmentSource() = default;
    // Reads the raw file content; throws AppException when it is missing,
    // empty or unreadable.
    virtual QCoro::Task<QByteArray> read() = 0;
};

// Reads the .env file: VANTREL_ENV_FILE when set, else ".env" beside the
// executable, else ".env" in the working directory.
class FileEnvironmentSource final : public EnvironmentSource {
public:
    explicit FileEnvironmentSource(QString path = {});
    QCoro::Task<QByteArray> read() override;
    static QString defaultPath();

private:
    QString m_path;
};

namespace Environment {
// True once a load has finished successfully.
bool isLoaded();
// A key's value, or the empty text when absent or not loaded.
QString value(const QString& key);
bool contains(const QString& key);
// Parses KEY=VALUE lines: blank lines and "#" comments are skipped, an
// optional "export " prefix is dropped, values may be quoted.
QHash<QString, QString> parse(const QByteArray& content);
// Loads from the source and installs the values; throws on failure.
QCoro::Task<> load(std::shared_ptr<EnvironmentSource> source);
// Installs values directly (tests). The values that are secrets
// (`isSecret`) are registered with the log, which writes them "[redacted]".
void setValues(const QHash<QString, QString>& values);
// Whether a value is a secret by its key (one naming a key, token, password
// or secret, such as "FIREBASE_API_KEY" or "GITHUB_TOKEN") or by its form (an
// e-mail address). Identifiers such as a project id are not: logs keep them,
// so paths and file names that hold them stay readable.
bool isSecret(const QString& key, const QString& value);
void reset();
} // namespace Environment
