#pragma once

#include "platform/clock.h"

#include <QString>

// ISO-8601 in UTC with the designator Z: milliseconds always, microseconds
// only when there are any ("2024-05-01T10:00:00.000Z").
QString isoUtc(TimePoint time);

// The modification time of a file, in UTC, to the microsecond. Throws
// FileSystemError when the file's time cannot be read.
TimePoint fileModificationTime(const QString& path);
