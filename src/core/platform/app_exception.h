#pragma once

#include <QString>

#include <stdexcept>

// An error raised with a message. Wherever it is logged or shown it reads
// "Exception: " followed by the message.
class AppException : public std::runtime_error {
public:
    explicit AppException(const QString& message)
        : std::runtime_error(message.toStdString()), m_message(message) {}
    const QString& message() const { return m_message; }
    // Errors with a text form of their own override it.
    virtual QString toString() const { return QStringLiteral("Exception: ") + m_message; }

private:
    QString m_message;
};

// Looking up a type that is not registered in the service registry.
class ServiceNotFoundError : public AppException {
public:
    using AppException::AppException;
};

// A failure of the file system: a message and the path it concerns; its text
// holds both.
class FileSystemError : public AppException {
public:
    FileSystemError(const QString& message, const QString& path)
        : AppException(message + QStringLiteral(", path = '") + path + QLatin1Char('\'')), m_path(path) {}
    const QString& path() const { return m_path; }

private:
    QString m_path;
};

// The text of any caught error as logs and messages show it.
inline QString errorText(const std::exception& error) {
    if (const auto* app = dynamic_cast<const AppException*>(&error))
        return app->toString();
    return QString::fromStdString(error.what());
}
