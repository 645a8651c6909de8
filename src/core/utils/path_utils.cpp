/*
 * Checks names and paths that come from outside before they are used as file names, file paths or
 * address segments.
 */
#include "utils/path_utils.h"

#include <QDir>
#include <QUrl>

bool PathUtils::isSafeName(const QString& name) {
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    // Only ASCII letters and digits count, so an accented letter or a space is refused.
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        const bool plain = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') ||
                           u == u'.' || u == u'_' || u == u'-';
        if (!plain)
            return false;
    }
    return true;
}

bool PathUtils::isInsideDirectory(const QString& path, const QString& directory) {
    const QString base = QDir::cleanPath(QDir(directory).absolutePath());
    // A relative path is resolved against directory. For directory "/d", "../d2/x" cleans to
    // "/d2/x" and is refused, as is "." which cleans to "/d" itself.
    const QString cleaned = QDir::cleanPath(QDir(directory).absoluteFilePath(path));
    return cleaned.startsWith(base + QLatin1Char('/')) && cleaned.size() > base.size() + 1;
}

QString PathUtils::encodePathSegment(const QString& segment) {
    QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(segment));
    // "." and ".." are unreserved and would otherwise be read as path steps.
    if (encoded == QLatin1String(".") || encoded == QLatin1String(".."))
        encoded.replace(QLatin1Char('.'), QLatin1String("%2E"));
    return encoded;
}
