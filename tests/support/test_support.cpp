#include "test_support.h"

#include "platform/app_exception.h"
#include "services/logging_service.h"
#include "utils/storage_utils.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>

TempDataDir::TempDataDir() {
    m_hadPrevious = qEnvironmentVariableIsSet("VANTREL_DATA_DIR");
    m_previous = qgetenv("VANTREL_DATA_DIR");
    qputenv("VANTREL_DATA_DIR", m_dir.path().toUtf8());
    setAppDataDirectoryProvider(nullptr);
    LoggingService::resetForTests();
}

bool TempDataDir::linkGameSystem(const QString& sourceDir, const QString& systemId) const {
    return QDir().mkpath(filePath(QStringLiteral("BSData"))) &&
           QFile::link(sourceDir, filePath(QStringLiteral("BSData/") + systemId));
}

TempDataDir::~TempDataDir() {
    LoggingService::resetForTests();
    if (m_hadPrevious)
        qputenv("VANTREL_DATA_DIR", m_previous);
    else
        qunsetenv("VANTREL_DATA_DIR");
}

RecordingLog::RecordingLog() {
    LoggingService::setObserver([this](LoggingService::Level level, const QString& message, const QString& error) {
        QString line = LoggingService::levelName(level) + QLatin1Char(' ') + message;
        if (!error.isEmpty())
            line += QStringLiteral(" | Error: ") + error;
        lines.append(line);
    });
}

RecordingLog::~RecordingLog() { LoggingService::setObserver(nullptr); }

QStringList RecordingLog::messages(LoggingService::Level level) const {
    const QString prefix = LoggingService::levelName(level) + QLatin1Char(' ');
    QStringList result;
    for (const QString& line : lines)
        if (line.startsWith(prefix))
            result.append(line.mid(prefix.size()));
    return result;
}

bool RecordingLog::mentions(const QString& text) const {
    for (const QString& line : lines)
        if (line.contains(text))
            return true;
    return false;
}

QString TaskOutcome<void>::errorMessage() const { return test_detail::describe(error); }

QString test_detail::describe(std::exception_ptr error) {
    if (!error)
        return QString();
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return errorText(e);
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

bool spinUntil(const std::function<bool()>& condition, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

QString sharedDataDir() {
    const QString dir = qEnvironmentVariable("VANTREL_SHARED_DATA");
    if (dir.isEmpty() || !QDir(dir).exists())
        return QString();
    return QDir(dir).absolutePath();
}

QString fixturesDir() { return qEnvironmentVariable("VANTREL_FIXTURES"); }

QString readTextFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

void writeTextFile(const QString& path, const QByteArray& content) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(content);
}
