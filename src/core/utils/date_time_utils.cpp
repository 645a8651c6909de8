/*
 * Converts between TimePoint, taken here as microseconds since the Unix epoch, and local QDateTime
 * or ISO-8601 text. Splitting microseconds into milliseconds uses floor division, so the
 * sub-millisecond remainder is 0 to 999 even before 1970. Parsing builds the date-time in the zone
 * the text names and then adds the fraction's microseconds back, because the QDateTime step
 * carries only milliseconds.
 */
#include "utils/date_time_utils.h"

#include <QRegularExpression>
#include <QTimeZone>

namespace {
qint64 microsSinceEpoch(TimePoint time) {
    return time.time_since_epoch().count();
}

// Floor division, so times before 1970 split into milliseconds correctly.
qint64 floorDiv(qint64 a, qint64 b) {
    // E.g. floorDiv(-1500, 1000): -1500 / 1000 is -1, the remainder is nonzero and the signs
    // differ, so the answer is -2.
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
}
} // namespace

QDateTime DateTimeUtils::toLocalDateTime(TimePoint time) {
    return QDateTime::fromMSecsSinceEpoch(floorDiv(microsSinceEpoch(time), 1000), Qt::LocalTime);
}

QString DateTimeUtils::toIso8601Local(TimePoint time) {
    const qint64 micros = microsSinceEpoch(time);
    // E.g. -1500 µs: the floored milliseconds are -2, shown as .998, and the remainder 500 is
    // appended as "500".
    const qint64 microsOfMilli = micros - floorDiv(micros, 1000) * 1000;
    QString text = toLocalDateTime(time).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    if (microsOfMilli != 0)
        text += QStringLiteral("%1").arg(microsOfMilli, 3, 10, QLatin1Char('0'));
    return text;
}

std::optional<TimePoint> DateTimeUtils::parseIso8601(const QString& text) {
    static const QRegularExpression pattern(QStringLiteral(
        R"(^(\d{4})-(\d{2})-(\d{2})(?:[T ](\d{2}):(\d{2})(?::(\d{2})(?:[.,](\d{1,9}))?)?)?(Z|[+-]\d{2}:?\d{2})?$)"));
    const auto match = pattern.match(text.trimmed());
    if (!match.hasMatch())
        return std::nullopt;
    const QDate date(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
    // Absent hours, minutes or seconds capture empty text, which toInt reads as 0, so "2025-03-01"
    // becomes local midnight.
    const QTime clock(match.captured(4).toInt(), match.captured(5).toInt(), match.captured(6).toInt());
    if (!date.isValid() || !clock.isValid())
        return std::nullopt;
    // The fraction is padded or cut to six digits: "5" becomes "500000" µs, "1234567" becomes
    // "123456", and no fraction gives 0.
    const QString fraction = (match.captured(7) + QStringLiteral("000000")).left(6);
    const qint64 fractionMicros = fraction.toLongLong();
    const QString zone = match.captured(8);
    QDateTime dateTime;
    if (zone.isEmpty()) {
        dateTime = QDateTime(date, clock, Qt::LocalTime);
    } else if (zone == QLatin1String("Z")) {
        dateTime = QDateTime(date, clock, Qt::UTC);
    } else {
        QString digits = zone.mid(1);
        digits.remove(QLatin1Char(':'));
        // "+05:30" or "+0530" gives digits "0530", so (5 * 60 + 30) * 60 = 19800 s; a leading "-"
        // negates it.
        const int seconds = (digits.left(2).toInt() * 60 + digits.mid(2).toInt()) * 60;
        dateTime =
            QDateTime(date, clock, Qt::OffsetFromUTC, zone.startsWith(QLatin1Char('-')) ? -seconds : seconds);
    }
    if (!dateTime.isValid())
        return std::nullopt;
    return TimePoint(Microseconds(dateTime.toMSecsSinceEpoch() * 1000 + fractionMicros));
}
