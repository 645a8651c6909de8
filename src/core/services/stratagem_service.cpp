/*
 * Obtains the rules document holding stratagems and detachments in two ways. One downloads the
 * rules site's root page, finds its script and reads the object literal after a data_version
 * marker. The other parses a cached JSON file in the app data directory. Each instance keeps its
 * document in _data. A process-wide map keyed by the cache path remembers file size, modification
 * time and a weak pointer, so instances that load the same file version share one parsed document
 * while any of them holds it. Downloaded and cached bytes are checked for valid UTF-8, and the
 * cache file also for nesting depth, before parsing. _cleanText normalises rule texts.
 */
#include "services/stratagem_service.h"

#include "parsers/rules_literal_reader.h"
#include "platform/app_exception.h"
#include "platform/app_settings.h"
#include "platform/http_client.h"
#include "services/logging_service.h"
#include "utils/storage_utils.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QUrl>

#include <algorithm>
#include <cstring>
#include <string_view>

namespace {

// The first byte offset at which `bytes` is not well-formed UTF-8 (overlong
// forms, surrogates and values above U+10FFFF included), or none.
std::optional<qsizetype> invalidUtf8At(std::string_view bytes) {
    // Unsigned bytes make the comparisons above 0x7F work.
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    while (i < n) {
        // Plain ASCII, eight bytes at a time.
        while (i + 8 <= n) {
            std::uint64_t word;
            std::memcpy(&word, s + i, 8);
            if (word & 0x8080808080808080ULL)
                break;
            i += 8;
        }
        if (i >= n)
            break;
        const unsigned char c = s[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        // low and high bound the second byte. E0 needs A0..BF, rejecting overlong three-byte
        // forms; ED caps at 9F, excluding surrogates; F0 needs 90.., rejecting overlong four-byte
        // forms; F4 caps at 8F, the limit of U+10FFFF. C0, C1, F5..FF and lone continuation bytes
        // reach the final else.
        std::size_t length = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            if (c == 0xE0)
                low = 0xA0;
            else if (c == 0xED)
                high = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            if (c == 0xF0)
                low = 0x90;
            else if (c == 0xF4)
                high = 0x8F;
        } else {
            return qsizetype(i);
        }
        // A sequence cut off by the end of the input reports the offset of its lead byte.
        if (i + length > n)
            return qsizetype(i);
        if (s[i + 1] < low || s[i + 1] > high)
            return qsizetype(i);
        // The remaining bytes only need the continuation pattern 10xxxxxx, because the special
        // ranges apply only to the second byte.
        for (std::size_t k = 2; k < length; ++k)
            if ((s[i + k] & 0xC0) != 0x80)
                return qsizetype(i);
        i += length;
    }
    return std::nullopt;
}

// The message names the input and the byte offset, not the bytes themselves.
void requireUtf8(const QByteArray& bytes, const QString& what) {
    if (const auto at = invalidUtf8At(std::string_view(bytes.constData(), std::size_t(bytes.size()))))
        throw AppException(QStringLiteral("Invalid UTF-8 in %1 at byte %2").arg(what).arg(*at));
}

// Trailing slashes are stripped, so the later joins with "/" never produce a double slash; for
// example "base//" becomes "base".
QString siteOrigin() {
    QString origin = AppSettings::value(Setting::RulesSiteBase);
    while (origin.endsWith(QLatin1Char('/')))
        origin.chop(1);
    return origin;
}

// Used when the root page is not 200 or yields no usable script reference.
QString fallbackScriptAddress(const QString& origin) {
    return origin + QStringLiteral("/assets/index-25d2d753.js");
}

// The version marker `data_version:\s*(\d+)`: the byte offset just after its
// digits, or none.
std::optional<qsizetype> versionMarkerEnd(const QByteArray& script) {
    // Example: in "data_version: 12," it returns the offset just after "2". An occurrence with no
    // digits after it is skipped, and the search resumes one byte later. The whitespace set is the
    // ASCII set of \s.
    static const QByteArray marker = QByteArrayLiteral("data_version:");
    for (qsizetype at = script.indexOf(marker); at >= 0; at = script.indexOf(marker, at + 1)) {
        qsizetype p = at + marker.size();
        while (p < script.size() && (script[p] == ' ' || script[p] == '\t' || script[p] == '\n' ||
                                     script[p] == '\r' || script[p] == '\f' || script[p] == '\v'))
            ++p;
        const qsizetype digits = p;
        while (p < script.size() && script[p] >= '0' && script[p] <= '9')
            ++p;
        if (p > digits)
            return p;
    }
    return std::nullopt;
}

// True when the JSON text nests lists and objects deeper than `limit`. The
// JSON library copies values recursively as it builds ordered objects, so a
// deeply nested cache file would exhaust the stack.
bool nestsDeeperThan(const QByteArray& json, int limit) {
    // Brackets inside strings are ignored, and escapes are tracked so that \" does not end a
    // string. Example with limit 2: "[[[" returns true at the third bracket.
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : json) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit)
                return true;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}

// The document shared by the instances that loaded one version of the cache file.
struct SharedDocument {
    // The map holds a weak pointer, so it never keeps a document alive by itself; a size of -1
    // never equals a real file size.
    qint64 size = -1;
    QDateTime modified;
    std::weak_ptr<const OrderedJson> document;
};

// Process-wide; forgetLoadedDocuments empties it.
QHash<QString, SharedDocument>& sharedDocuments() {
    static QHash<QString, SharedDocument> documents;
    return documents;
}

// A missing table counts as 0, while a present table that is not a list throws.
qsizetype count(const OrderedJson& document, const char* table) {
    const auto it = document.find(table);
    if (it == document.end())
        return 0;
    if (!it->is_array())
        throw AppException(QStringLiteral("\"%1\" is not a list").arg(QLatin1String(table)));
    return qsizetype(it->size());
}

// Steps of the conversion that read the literal and check it; errors carry
// the reader's line and column.
RulesDocument readDocument(const QByteArray& script, qsizetype start) {
    OrderedJson value;
    try {
        // Reading starts at the "{" found after the marker; only the value of the result is kept.
        value = RulesLiteralReader::readObject(std::string_view(script.constData(), std::size_t(script.size())),
                                               std::size_t(start))
                    .value;
    } catch (const RulesLiteralError& error) {
        const QString text = QString::fromUtf8(script);
        // The reader's offset counts bytes, so the prefix is decoded to get a character position.
        // The logged context is up to 100 characters on each side, and the original error is then
        // rethrown.
        const qsizetype p = QString::fromUtf8(script.constData(), qsizetype(error.offset())).size();
        const qsizetype from = std::max<qsizetype>(0, p - 100);
        const qsizetype to = std::min<qsizetype>(text.size(), p + 100);
        LoggingService::error(QStringLiteral("[StratagemService] JSON parse error at position %1").arg(p));
        LoggingService::error(QStringLiteral("[StratagemService] Context: ...") + text.mid(from, to - from) +
                              QStringLiteral("..."));
        throw;
    }
    const auto stratagem = value.find("stratagem");
    // Requires an object with a "stratagem" array and a "detachment" member of any type.
    if (!value.is_object() || stratagem == value.end() || !value.contains("detachment") || !stratagem->is_array())
        throw AppException(QStringLiteral("Data does not contain expected structure"));
    LoggingService::debug(QStringLiteral("Found valid data with %1 stratagems").arg(stratagem->size()));
    return std::make_shared<const OrderedJson>(std::move(value));
}

} // namespace

QCoro::Task<QString> StratagemService::cacheFilePath() {
    const QString appData = co_await getAppDataDirectory();
    co_return appData + QStringLiteral("/ordovexdata/processed_data.json");
}

QByteArray StratagemService::encodeDocument(const OrderedJson& document) {
    return QByteArray::fromStdString(document.dump());
}

void StratagemService::forgetLoadedDocuments() {
    sharedDocuments().clear();
}

// A loaded document is reused per instance, and _data is set only on success. Any std::exception
// is logged and rewrapped with the prefix "Failed to process data: ".
QCoro::Task<RulesDocument> StratagemService::fetchAndProcessData() {
    if (_data)
        co_return RulesDocument(_data);
    try {
        RulesDocument document = co_await fetchDocument();
        _data = document;
        co_return document;
    } catch (const std::exception& e) {
        const QString text = errorText(e);
        LoggingService::error(QStringLiteral("Error processing data: ") + text);
        throw AppException(QStringLiteral("Failed to process data: ") + text);
    }
}

QCoro::Task<RulesDocument> StratagemService::fetchDocument() {
    const QString origin = siteOrigin();
    // The setting is clamped, so zero or a negative value becomes 1 ms.
    const Milliseconds timeout(std::max(1, AppSettings::intValue(Setting::RulesSiteRequestTimeoutMs)));
    // Every request must end within four transfer time-outs, however the bytes trickle.
    HttpClient client(std::nullopt, timeout, timeout * 4);

    LoggingService::debug(QStringLiteral("Fetching stratagem data"));
    const QUrl pageUrl(origin + QStringLiteral("/"));
    // kMaxResponseBytes caps the body of both requests.
    const HttpResponse page = co_await client.get(pageUrl, {}, kMaxResponseBytes);
    LoggingService::debug(QStringLiteral("Response Status Code: %1").arg(page.status));

    // A root page other than 200 is not an error; the fallback script address is used.
    QString scriptAddress = fallbackScriptAddress(origin);
    if (page.status == 200) {
        LoggingService::debug(QStringLiteral("Looking for index.js file in HTML"));
        requireUtf8(page.body, QStringLiteral("the root page"));
        // Takes the first src attribute, in either quote style, whose value contains "index" and
        // ends in ".js".
        static const QRegularExpression reference(QStringLiteral(R"re(src=["']([^"']*?index[^"']*?\.js)["'])re"));
        const QRegularExpressionMatch match = reference.match(QString::fromUtf8(page.body));
        if (match.hasMatch()) {
            const QString address = match.captured(1);
            QString chosen;
            // An absolute address (the prefix also matches https) is taken only if AppSettings
            // accepts it; otherwise the fallback stays. A relative address is joined to the
            // origin, with a slash added when missing, so "assets/index.js" becomes origin +
            // "/assets/index.js".
            if (address.startsWith(QLatin1String("http"))) {
                if (AppSettings::isAcceptableAddress(address))
                    chosen = address;
                else
                    LoggingService::warning(
                        QStringLiteral("Ignoring the script address %1: not an acceptable address; using %2")
                            .arg(address, scriptAddress));
            } else {
                chosen = origin + (address.startsWith(QLatin1Char('/')) ? QString() : QStringLiteral("/")) + address;
            }
            if (!chosen.isEmpty()) {
                scriptAddress = chosen;
                LoggingService::debug(QStringLiteral("Found stratagem data file: ") + scriptAddress);
            }
        }
    }

    LoggingService::debug(QStringLiteral("Fetching stratagem data"));
    const HttpResponse script = co_await client.get(QUrl(scriptAddress), {}, kMaxResponseBytes);
    // Unlike the root page, a script answer other than 200 ends the fetch with its status.
    if (script.status != 200)
        throw AppException(QStringLiteral("Error fetching data: %1").arg(script.status));
    requireUtf8(script.body, QStringLiteral("the rules script"));
    LoggingService::debug(QStringLiteral("Stratagem data fetched successfully"));

    const std::optional<qsizetype> markerEnd = versionMarkerEnd(script.body);
    if (!markerEnd)
        throw AppException(QStringLiteral("Could not find data_version marker"));
    // A "{" directly behind the digits is not taken.
    const qsizetype start = script.body.indexOf('{', *markerEnd + 1);
    if (start < 0)
        throw AppException(QStringLiteral("Could not find data object after data_version"));

    try {
        // Parse and structure errors are logged and rewrapped as "Failed to parse data: ".
        co_return readDocument(script.body, start);
    } catch (const std::exception& e) {
        const QString text = errorText(e);
        LoggingService::error(QStringLiteral("Error parsing data: ") + text);
        throw AppException(QStringLiteral("Failed to parse data: ") + text);
    }
}

QCoro::Task<> StratagemService::_loadCachedData() {
    const QString path = co_await cacheFilePath();
    const QFileInfo info(path);
    // A missing cache file throws at once, before any reuse is tried.
    if (!info.exists()) {
        LoggingService::error(QStringLiteral("[StratagemService] ERROR: Stratagems data file not found at: ") + path);
        throw AppException(QStringLiteral("Stratagems data file not found"));
    }
    try {
        const qint64 size = info.size();
        const QDateTime modified = info.lastModified();
        RulesDocument document;
        const auto shared = sharedDocuments().constFind(path);
        // A shared document is reused only when both size and modification time match. lock()
        // gives null once every holder has released it, and then the file is read again.
        if (shared != sharedDocuments().constEnd() && shared->size == size && shared->modified == modified)
            document = shared->document.lock();
        if (!document) {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly))
                throw FileSystemError(QStringLiteral("Cannot read the file: ") + file.errorString(), path);
            const QByteArray bytes = file.readAll();
            // Checking the error after readAll catches a read that stops partway.
            if (file.error() != QFileDevice::NoError)
                throw FileSystemError(QStringLiteral("Cannot read the file: ") + file.errorString(), path);
            requireUtf8(bytes, QStringLiteral("the cache file"));
            // The depth check comes before parsing, because building the ordered value recurses
            // once per nesting level.
            if (nestsDeeperThan(bytes, RulesLiteralReader::kMaxDepth))
                throw AppException(QStringLiteral("The rules data is nested deeper than %1 levels")
                                       .arg(RulesLiteralReader::kMaxDepth));
            // Invalid JSON throws here; the catch below logs it and rethrows it unchanged.
            OrderedJson value = OrderedJson::parse(bytes.constData(), bytes.constData() + bytes.size());
            if (value.is_null())
                throw AppException(QStringLiteral("The rules data is null"));
            if (!value.is_object())
                throw AppException(QStringLiteral("The rules data is not a JSON object"));
            document = std::make_shared<const OrderedJson>(std::move(value));
        }
        const qsizetype stratagems = count(*document, "stratagem");
        const qsizetype detachments = count(*document, "detachment");
        LoggingService::info(QStringLiteral("[StratagemService] Loaded data: %1 stratagems, %2 detachments")
                                 .arg(stratagems)
                                 .arg(detachments));
        // Kept only once every check has passed.
        _data = document;
        // Replaces any earlier entry for this path, so the recorded size and time always describe
        // the document last accepted.
        sharedDocuments().insert(path, SharedDocument{size, modified, document});
    } catch (const std::exception& e) {
        LoggingService::error(QStringLiteral("[StratagemService] ERROR parsing JSON: ") + errorText(e));
        throw;
    }
}

// Load failures are logged and turned into an empty RulesDocument rather than thrown, so callers
// must check for null. Because _data stays empty after a failure, the next call tries the file
// again.
QCoro::Task<RulesDocument> StratagemService::loadedData() {
    if (_data)
        co_return RulesDocument(_data);
    try {
        co_await _loadCachedData();
    } catch (const std::exception& e) {
        LoggingService::error(QStringLiteral("[StratagemService] Error loading rules data: ") + errorText(e));
        co_return RulesDocument();
    }
    co_return RulesDocument(_data);
}

// A missing input gives an empty string. The two-character sequence backslash-r backslash-n is
// replaced before backslash-n, so it yields one line feed. Every asterisk is dropped, and \xNN is
// removed unless a word character precedes it. Runs of three or more line feeds collapse to two,
// then trailing line feeds and surrounding whitespace go. Example: "A\\nB**C**\\n" becomes
// "A\nBC".
QString StratagemService::_cleanText(const std::optional<QString>& input) {
    if (!input)
        return QString();
    QString text = *input;
    text.replace(QStringLiteral("\\r\\n"), QStringLiteral("\n"));
    text.replace(QStringLiteral("\\n"), QStringLiteral("\n"));
    text.replace(QStringLiteral("\\t"), QStringLiteral(" "));
    text.replace(QStringLiteral("/n"), QStringLiteral("\n"));
    text.replace(QStringLiteral("&#x20;"), QStringLiteral(" "));
    text.remove(QStringLiteral("**"));
    text.remove(QLatin1Char('*'));
    static const QRegularExpression hexEscape(QStringLiteral(R"re((?<![a-zA-Z0-9_])\\x[0-9A-Fa-f]{2})re"));
    static const QRegularExpression manyLineFeeds(QStringLiteral("\n{3,}"));
    if (text.contains(QLatin1String("\\x")))
        text.remove(hexEscape);
    if (text.contains(QLatin1String("\n\n\n")))
        text.replace(manyLineFeeds, QStringLiteral("\n\n"));
    while (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    return text.trimmed();
}
