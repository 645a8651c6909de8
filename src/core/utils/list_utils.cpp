/*
 * Finds the roster share id in pasted text: for a share link, its last path segment,
 * percent-decoded; otherwise the part after the last "/", or the whole text. Only a plain id or
 * the empty text comes out.
 */
#include "utils/list_utils.h"

#include "platform/app_settings.h"
#include "services/logging_service.h"

#include <QRegularExpression>
#include <QUrl>

bool isPlainListId(const QString& id) {
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_-]+$"));
    return pattern.match(id).hasMatch();
}

namespace {
QString extractRaw(const QString& input) {
    const QString text = input.trimmed();
    const QString shareHost = AppSettings::host(Setting::ShareLinkBase);
    // Only text holding the share host followed by "/" is parsed as a link; a link that fails
    // strict parsing falls back to splitting on "/".
    if (!shareHost.isEmpty() && text.contains(shareHost + QLatin1Char('/'))) {
        const QUrl url(text, QUrl::StrictMode);
        if (url.isValid()) {
            const QString path = url.path(QUrl::FullyEncoded);
            const QStringList segments = path.split(QLatin1Char('/'));
            // A path of "/" has no segments; "/abc/" has a last, empty one.
            if (path.size() > 1 || (path.size() == 1 && path != QLatin1String("/")))
                return QUrl::fromPercentEncoding(segments.last().toUtf8());
        }
    }
    if (text.contains(QLatin1Char('/')))
        return text.split(QLatin1Char('/')).last();
    return text;
}
} // namespace

QString extractListIdFromUrl(const QString& text) {
    const QString id = extractRaw(text);
    // Empty text passes through without a warning.
    if (id.isEmpty() || isPlainListId(id))
        return id;
    LoggingService::warning(QStringLiteral("Refusing a shared list id that is not a plain id"));
    return QString();
}
