#pragma once

#include "platform/clock.h"

#include <QDateTime>
#include <QString>

#include <optional>

// Local date-times written with microsecond precision.
namespace DateTimeUtils {

// ISO-8601 local time without a zone: "2025-03-01T14:05:09.123", with three
// more digits of microseconds when those are not zero ("...09.123456").
QString toIso8601Local(TimePoint time);

// Reads "yyyy-MM-dd", optionally followed by "T" or a blank and
// "HH:mm[:ss[.fraction]]" and a zone ("Z" or "+hh:mm"). Without a zone the time
// is local. Fraction digits beyond microseconds are dropped. Nothing when the
// text is not such a time.
std::optional<TimePoint> parseIso8601(const QString& text);

// The local date-time of a time point (milliseconds precision).
QDateTime toLocalDateTime(TimePoint time);

} // namespace DateTimeUtils
