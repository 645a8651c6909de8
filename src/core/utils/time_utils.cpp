/*
 * Formats the app's microsecond TimePoint as UTC text, and reads a file's modification time into a
 * TimePoint.
 */
#include "utils/time_utils.h"

#include "platform/app_exception.h"

#include <QDateTime>

#include <filesystem>
#include <system_error>

QString isoUtc(TimePoint time) {
    const int64_t micros = time.time_since_epoch().count();
    int64_t seconds = micros / 1'000'000;
    int64_t fraction = micros % 1'000'000;
    // Integer division truncates toward zero, so before the epoch the remainder is negative.
    // Borrowing one second keeps the fraction in 0..999999: -1 µs gives seconds -1 and fraction
    // 999999, printed as "1969-12-31T23:59:59.999999Z".
    if (fraction < 0) {
        fraction += 1'000'000;
        --seconds;
    }
    const QDateTime utc = QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
    QString text = utc.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + QLatin1Char('.') +
                   QStringLiteral("%1").arg(fraction / 1000, 3, 10, QLatin1Char('0'));
    // The microsecond digits are added only when nonzero: 1500 µs prints ".001500" but 2000 µs
    // prints ".002".
    if (fraction % 1000)
        text += QStringLiteral("%1").arg(fraction % 1000, 3, 10, QLatin1Char('0'));
    return text + QLatin1Char('Z');
}

TimePoint fileModificationTime(const QString& path) {
    std::error_code error;
    const auto fileTime =
        std::filesystem::last_write_time(std::filesystem::path(path.toStdU16String()), error);
    if (error)
        throw FileSystemError(QStringLiteral("Cannot read the modification time: ") +
                                  QString::fromStdString(error.message()),
                              path);
    // Converts from the file clock to the system clock before truncating to microseconds.
    const auto systemTime = std::chrono::file_clock::to_sys(fileTime);
    return std::chrono::time_point_cast<Microseconds>(systemTime);
}
