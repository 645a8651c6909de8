/*
 * Keeps one process-wide table of .env settings. A source reads the raw file, parse turns its
 * KEY=VALUE lines into a hash, and setValues installs that hash whole and registers the values
 * isSecret picks with the logging service. Until setValues or a successful load runs, isLoaded is
 * false and every key reads as absent; reset returns to that state.
 */
#include "platform/environment.h"

#include "platform/app_exception.h"
#include "services/logging_service.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>

namespace {
// A function-local static, built on first use, so no lookup ever meets an uninitialised map.
QHash<QString, QString>& values() {
    static QHash<QString, QString> map;
    return map;
}
bool g_loaded = false;
} // namespace

FileEnvironmentSource::FileEnvironmentSource(QString path) : m_path(path.isEmpty() ? defaultPath() : path) {}

QString FileEnvironmentSource::defaultPath() {
    // The explicit variable wins even when its file is missing; read then reports that path. The
    // candidate beside the application needs a QCoreApplication to know its folder and is taken
    // only when the file exists. The working-directory path is returned unchecked.
    const QString explicitPath = qEnvironmentVariable("VANTREL_ENV_FILE");
    if (!explicitPath.isEmpty())
        return explicitPath;
    if (QCoreApplication::instance()) {
        const QString besideApp = QCoreApplication::applicationDirPath() + QStringLiteral("/.env");
        if (QFile::exists(besideApp))
            return besideApp;
    }
    return QDir::current().filePath(QStringLiteral(".env"));
}

QCoro::Task<QByteArray> FileEnvironmentSource::read() {
    QFile file(m_path);
    if (!file.exists())
        throw AppException(QStringLiteral("File not found: ") + m_path);
    if (!file.open(QIODevice::ReadOnly))
        throw AppException(QStringLiteral("Cannot read ") + m_path + QStringLiteral(": ") + file.errorString());
    const QByteArray content = file.readAll();
    // A file holding only whitespace counts as empty as well.
    if (content.trimmed().isEmpty())
        throw AppException(QStringLiteral("File is empty: ") + m_path);
    co_return content;
}

namespace Environment {

bool isLoaded() { return g_loaded; }

QString value(const QString& key) { return values().value(key); }

bool contains(const QString& key) { return values().contains(key); }

QHash<QString, QString> parse(const QByteArray& content) {
    QHash<QString, QString> result;
    // Lines are split on '\n' alone; the trim below also drops a trailing '\r'.
    const QStringList lines = QString::fromUtf8(content).split(QLatin1Char('\n'));
    for (QString line : lines) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1String("export ")))
            line = line.mid(7).trimmed();
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // eq is -1 when there is no '=', and 0 for "=x", whose key would be empty; both lines are
        // skipped.
        if (eq <= 0)
            continue;
        const QString key = line.left(eq).trimmed();
        QString val = line.mid(eq + 1).trimmed();
        // Only a matching pair of quotes is stripped: `export A = "x y"` gives A = x y, while a
        // lone `"` (size 1) or `"x'` stays as written.
        if (val.size() >= 2 && ((val.startsWith(QLatin1Char('"')) && val.endsWith(QLatin1Char('"'))) ||
                                (val.startsWith(QLatin1Char('\'')) && val.endsWith(QLatin1Char('\''))))) {
            val = val.mid(1, val.size() - 2);
        }
        // A repeated key takes the value from its last line.
        result.insert(key, val);
    }
    return result;
}

bool isSecret(const QString& key, const QString& value) {
    const QString upper = key.toUpper();
    for (const QLatin1String word : {QLatin1String("KEY"), QLatin1String("TOKEN"), QLatin1String("PASSWORD"),
                                     QLatin1String("PASSWD"), QLatin1String("SECRET")}) {
        if (upper.contains(word))
            return true;
    }
    static const QRegularExpression email(QStringLiteral("^[^@\\s]+@[^@\\s]+\\.[^@\\s]+$"));
    return email.match(value.trimmed()).hasMatch();
}

void setValues(const QHash<QString, QString>& newValues) {
    // The map is replaced, not merged, so keys from an earlier load disappear; an empty hash still
    // counts as loaded.
    values() = newValues;
    g_loaded = true;
    for (auto it = newValues.cbegin(); it != newValues.cend(); ++it) {
        if (isSecret(it.key(), it.value()))
            LoggingService::addSecret(it.value());
    }
}

QCoro::Task<> load(std::shared_ptr<EnvironmentSource> source) {
    // When read throws, setValues is never reached, so the earlier values and the loaded flag stay
    // as they were.
    const QByteArray content = co_await source->read();
    setValues(parse(content));
}

void reset() {
    values().clear();
    g_loaded = false;
}

} // namespace Environment
