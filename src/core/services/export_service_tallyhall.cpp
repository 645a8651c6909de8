// The partner web tool link: the roster's "detailed" text as a gzip member in
// Base64 at the end of the tool's address, confirmed and opened in the browser.

#include "services/export_service.h"

#include "platform/app_exception.h"
#include "platform/app_settings.h"
#include "platform/clipboard.h"
#include "platform/dialog_presenter.h"
#include "platform/notifier.h"
#include "platform/url_opener.h"
#include "services/logging_service.h"

#include <QUrl>

#include <zlib.h>

namespace {

// Fixed header written in place of the encoder's own; kHeaderSize and kTrailerSize are the byte
// counts stripped from the encoder's member around its deflate data.
const QByteArray kGzipHeader = QByteArray::fromHex("1f8b0800000000000003");
constexpr qsizetype kHeaderSize = 10;
constexpr qsizetype kTrailerSize = 8;
// Longer addresses only log a warning; they are still offered.
constexpr qsizetype kLongAddress = 8000;
// Separates the tool's base address from the payload, and marks where the fallback in
// openTallyhallAddress cuts the address.
const QString kVantrelPath = QStringLiteral("/vantrel/");

// Four bytes, least significant first: 5000 (0x00001388) becomes 88 13 00 00.
void appendLittleEndian(QByteArray& bytes, quint32 value) {
    for (int shift = 0; shift < 32; shift += 8)
        bytes.append(char((value >> shift) & 0xFF));
}

// A whole gzip member of the bytes from zlib at its default level.
QByteArray gzipEncode(const QByteArray& bytes) {
    z_stream stream{};
    // A window of 15 + 16 asks zlib for a gzip wrapper around the deflate data. The buffer is
    // sized from deflateBound with slack, so one Z_FINISH call can finish the stream; any other
    // result gives an empty array.
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    QByteArray out(qsizetype(deflateBound(&stream, uLong(bytes.size()))) + 32, Qt::Uninitialized);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.constData()));
    stream.avail_in = uInt(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    const int result = deflate(&stream, Z_FINISH);
    // Read before deflateEnd releases the stream.
    const qsizetype written = qsizetype(stream.total_out);
    deflateEnd(&stream);
    if (result != Z_STREAM_END)
        return {};
    out.truncate(written);
    return out;
}

// The deflate data of the encoder's member (without its header and trailer).
QByteArray deflateData(const QByteArray& member) {
    // An empty or cut-short member, such as the empty result of a failed encode, throws instead of
    // being sliced.
    if (member.size() < kHeaderSize + kTrailerSize)
        throw AppException(QStringLiteral("Failed to compress data"));
    // zlib writes no file name or extra field here, so its header has the fixed size and the
    // deflate data is everything up to the trailer.
    return member.mid(kHeaderSize, member.size() - kHeaderSize - kTrailerSize);
}

void showSnackbar(const QString& title, const QString& message, bool isError, const QString& background,
                  const QString& textColor, Milliseconds duration = Milliseconds(3000)) {
    Snackbar snackbar;
    snackbar.title = title;
    snackbar.message = message;
    snackbar.isError = isError;
    snackbar.backgroundColor = background;
    snackbar.textColor = textColor;
    snackbar.duration = duration;
    Notifier::instance().showSnackbar(snackbar);
}

QString boolText(bool value) {
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// Opens the address, else the re-encoded address, else copies the address.
void openTallyhallAddress(const QString& address) {
    UrlOpener& opener = UrlOpener::instance();
    LoggingService::info(QStringLiteral("[ExportService] Attempting to launch URL: ") + address);
    const QUrl url(address);
    LoggingService::info(QStringLiteral("[ExportService] Parsed URI: ") + url.toString(QUrl::FullyEncoded));
    // External opening is tried first, then the platform default; if both fail the exception
    // reaches the caller's snackbar.
    const bool canLaunch = opener.canOpen(url);
    LoggingService::info(QStringLiteral("[ExportService] Can launch URL: ") + boolText(canLaunch));
    if (canLaunch) {
        const bool external = opener.openExternal(url);
        LoggingService::info(QStringLiteral("[ExportService] Launch result (external): ") + boolText(external));
        if (external)
            return;
        LoggingService::info(QStringLiteral("[ExportService] External launch failed, trying platform default"));
        const bool platform = opener.openPlatformDefault(url);
        LoggingService::info(QStringLiteral("[ExportService] Launch result (platform): ") + boolText(platform));
        if (!platform)
            throw AppException(QStringLiteral("Failed to launch URL with both external and platform modes"));
        return;
    }
    LoggingService::info(QStringLiteral("[ExportService] canLaunchUrl returned false, trying alternative approach"));
    // Fallback: everything after the last kVantrelPath is percent-encoded, so Base64's '+', '/'
    // and '=' become %2B, %2F and %3D. Without that segment the payload is empty and the segment
    // is appended to the whole address.
    const qsizetype cut = address.lastIndexOf(kVantrelPath);
    const QString base = cut >= 0 ? address.left(cut) : address;
    const QString payload = cut >= 0 ? address.mid(cut + kVantrelPath.size()) : QString();
    const QString alternative =
        base + kVantrelPath + QString::fromLatin1(QUrl::toPercentEncoding(payload));
    LoggingService::info(QStringLiteral("[ExportService] Alternative URL: ") + alternative);
    const QUrl alternativeUrl(alternative);
    if (opener.canOpen(alternativeUrl)) {
        if (!opener.openExternal(alternativeUrl) && !opener.openPlatformDefault(alternativeUrl))
            throw AppException(QStringLiteral("Could not launch Tallyhall URL with alternative encoding"));
        return;
    }
    // When neither form can be opened, the original address, not the re-encoded one, goes to the
    // clipboard.
    LoggingService::warning(QStringLiteral("[ExportService] All URL launch attempts failed, copying to clipboard"));
    Clipboard::instance().setText(address);
    showSnackbar(QStringLiteral("URL Copied"),
                 QStringLiteral("Tallyhall URL copied to clipboard. Please paste it in your browser manually."), false,
                 QStringLiteral("cardBackground"), QStringLiteral("primaryText"), Milliseconds(5000));
}

} // namespace

// Bitwise reflected CRC-32, the checksum a gzip trailer carries: start from all ones, fold in each
// byte low bit first, invert at the end. Empty input gives 0.
quint32 ExportService::_calculateCRC32(const QByteArray& bytes) {
    quint32 crc = ~quint32(0); // every bit set
    for (const char byte : bytes) {
        crc ^= quint32(quint8(byte));
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1u) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return crc ^ 0xFFFFFFFFu;
}

QByteArray ExportService::_createTallyhallCompatibleGzipWithDeflate(const QByteArray& bytes,
                                                                    const QByteArray& deflate) {
    // Fixed header, deflate data, CRC of the uncompressed bytes, then their length modulo 2^32,
    // both numbers little-endian.
    QByteArray member = kGzipHeader;
    member.append(deflate);
    appendLittleEndian(member, _calculateCRC32(bytes));
    appendLittleEndian(member, quint32(quint64(bytes.size()) & 0xFFFFFFFFu));
    return member;
}

// Throws when the encoder fails; otherwise keeps only its deflate data and rewraps it.
QByteArray ExportService::_createTallyhallCompatibleGzip(const QByteArray& bytes) {
    const QByteArray member = gzipEncode(bytes);
    if (member.isEmpty())
        throw AppException(QStringLiteral("Failed to compress data"));
    return _createTallyhallCompatibleGzipWithDeflate(bytes, deflateData(member));
}

// Empty text gives an empty string, which exportToTallyhall treats as failure. The payload is
// standard Base64, not the URL-safe alphabet; '+', '/' and '=' stay in and are only logged.
QString ExportService::_compressToEncodedURIComponent(const QString& text) {
    if (text.isEmpty())
        return {};
    const QByteArray bytes = text.toUtf8();
    LoggingService::info(QStringLiteral("[ExportService] Input bytes length: ") + QString::number(bytes.size()));
    QByteArray member;
    // A failed first encode makes deflateData throw; the whole encode is then retried, and a
    // second failure throws out to the caller.
    try {
        member = _createTallyhallCompatibleGzipWithDeflate(bytes, deflateData(gzipEncode(bytes)));
    } catch (const std::exception&) {
        member = _createTallyhallCompatibleGzip(bytes);
    }
    const QString payload = QString::fromLatin1(member.toBase64());
    LoggingService::info(QStringLiteral("[ExportService] Final base64 string length: ") +
                         QString::number(payload.size()));
    const bool special = payload.contains(QLatin1Char('+')) || payload.contains(QLatin1Char('/')) ||
                         payload.contains(QLatin1Char('='));
    LoggingService::info(QStringLiteral("[ExportService] Final base64 string contains special chars: ") +
                         boolText(special));
    return payload;
}

// The detailed format of the general text export.
QCoro::Task<QString> ExportService::tallyhallText(std::shared_ptr<ArmyList> armyList) {
    co_return co_await generateTextExport(std::move(armyList), QString(kDetailed));
}

QCoro::Task<> ExportService::exportToTallyhall(std::shared_ptr<ArmyList> armyList, QPointer<QObject> context) {
    try {
        const QString text = co_await tallyhallText(armyList);
        LoggingService::info(QStringLiteral("[ExportService] Input text length: ") + QString::number(text.size()));
        LoggingService::info(QStringLiteral("[ExportService] Input text preview: ") + text.left(200) +
                             QStringLiteral("..."));
        const QString payload = _compressToEncodedURIComponent(text);
        if (payload.isEmpty())
            throw AppException(QStringLiteral("Failed to compress text data"));
        LoggingService::info(QStringLiteral("[ExportService] Compressed string length: ") +
                             QString::number(payload.size()));
        LoggingService::info(QStringLiteral("[ExportService] Compressed string preview: ") + payload.left(100) +
                             QStringLiteral("..."));
        // The payload goes into the address as is, with no further encoding.
        const QString address = AppSettings::value(Setting::TallyhallBase) + kVantrelPath + payload;
        LoggingService::info(QStringLiteral("[ExportService] Tallyhall URL: ") + address);
        LoggingService::info(QStringLiteral("[ExportService] Tallyhall URL length: ") + QString::number(address.size()));
        if (address.size() > kLongAddress)
            LoggingService::warning(QStringLiteral("[ExportService] Tallyhall URL is very long (") +
                                    QString::number(address.size()) + QStringLiteral(" chars), may cause issues"));
        co_await showTallyhallConfirmationDialog(context, address);
    } catch (const std::exception& error) {
        LoggingService::error(QStringLiteral("[ExportService] Tallyhall export failed: ") + errorText(error));
        showSnackbar(QStringLiteral("Export Failed"), QStringLiteral("Failed to export to Tallyhall: ") + errorText(error),
                     true, QStringLiteral("errorBackground"), QStringLiteral("errorText"));
    }
}

QCoro::Task<> ExportService::showTallyhallConfirmationDialog(QPointer<QObject>, QString address) {
    DialogRequest request;
    request.title = QStringLiteral("Open Tallyhall");
    request.message = QStringLiteral(
        "This will open your army list in Tallyhall in your default browser. Do you want to continue?");
    request.actions = {DialogAction{QStringLiteral("Cancel"), {}}, DialogAction{QStringLiteral("Open"), {}}};
    request.dismissible = true;
    const std::optional<QString> answer = co_await DialogPresenter::instance().show(std::move(request));
    // Only the "Open" action proceeds; any other answer, or none, ends here.
    if (answer != QStringLiteral("Open"))
        co_return;
    try {
        openTallyhallAddress(address);
    } catch (const std::exception& error) {
        LoggingService::error(QStringLiteral("[ExportService] Failed to open Tallyhall URL: ") + errorText(error));
        showSnackbar(QStringLiteral("Error"), QStringLiteral("Failed to open Tallyhall: ") + errorText(error), true,
                     QStringLiteral("errorBackground"), QStringLiteral("errorText"));
    }
}
