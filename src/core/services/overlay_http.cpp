/*
 * Parses HTTP/1.1 requests from a connection's raw bytes and formats replies, with no sockets
 * involved. `RequestReader` collects bytes in `m_buffer`; `next()` first parses and validates a
 * head into `m_pending` with its body length. On the same or later calls it waits until the body
 * is buffered, then returns the request and leaves any following bytes for the next call.
 * `takeContinue` and `hasPartialRequest` read the state that `next()` keeps. `responseBytes`
 * writes a reply whose status line uses `reasonPhrase`.
 */
#include "services/overlay_http.h"

namespace OverlayHttp {

namespace {

// Accepts letters, digits and the listed punctuation, the characters HTTP allows in methods and
// header names.
bool isTokenChar(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    return QByteArrayView("!#$%&'*+-.^_`|~").contains(c);
}

// An empty text is never a token, so an empty method or header name is refused.
bool isToken(QByteArrayView text) {
    if (text.isEmpty())
        return false;
    for (const char c : text) {
        if (!isTokenChar(c))
            return false;
    }
    return true;
}

// Control characters other than tab (and DEL) have no place in a request's
// head.
bool hasControl(QByteArrayView text, bool allowTab) {
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        // Bytes below 0x20 (tab excepted only when allowed) and DEL count as control characters;
        // bytes ≥ 0x80 pass.
        if ((u < 0x20 && !(allowTab && c == '\t')) || u == 0x7F)
            return true;
    }
    return false;
}

// The comma-separated tokens of a header value, in lower case.
QList<QByteArray> tokens(const QByteArray& value) {
    // Example: "keep-alive, Close" gives ["keep-alive", "close"].
    QList<QByteArray> out;
    for (const QByteArray& part : value.split(','))
        out.append(part.trimmed().toLower());
    return out;
}

// Only `kind` and `refusal` are set; `request` stays default.
RequestReader::Step refused(int status, const QString& reason) {
    RequestReader::Step step;
    step.kind = RequestReader::Step::Kind::Refused;
    step.refusal = Refusal{status, reason};
    return step;
}

} // namespace

// The first header of that name wins; the reader already refuses duplicate Host and Origin, so
// those two have one value.
std::optional<QByteArray> Request::header(const QByteArray& name) const {
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return std::nullopt;
}

// A buffer of only CR and LF counts as idle, because `next()` discards those bytes before a
// request line.
bool RequestReader::hasPartialRequest() const {
    if (m_pending)
        return true;
    for (const char c : m_buffer) {
        if (c != '\r' && c != '\n')
            return true;
    }
    return false;
}

// Reading clears the flag, so the caller sends "100 Continue" at most once per request.
bool RequestReader::takeContinue() {
    const bool due = m_continueDue;
    m_continueDue = false;
    return due;
}

// Two phases: with no `m_pending`, the head is parsed and removed; then, on this or a later call,
// the body is cut once `m_bodyLength` bytes are buffered.
RequestReader::Step RequestReader::next() {
    if (!m_pending) {
        // Empty lines before a request line are skipped.
        qsizetype start = 0;
        // Stray line ends between requests are dropped so they are not parsed as a request line.
        while (start < m_buffer.size() && (m_buffer[start] == '\r' || m_buffer[start] == '\n'))
            ++start;
        if (start > 0)
            m_buffer.remove(0, start);

        // The head ends at the first empty line.
        const qsizetype crlf = m_buffer.indexOf("\n\r\n");
        // Both terminators are searched and the earlier wins. "GET / HTTP/1.1\r\n\r\n" gives
        // crlf=15, headEnd=15, bodyStart=18.
        const qsizetype lf = m_buffer.indexOf("\n\n");
        qsizetype headEnd = -1;
        qsizetype bodyStart = -1;
        if (crlf >= 0 && (lf < 0 || crlf < lf)) {
            headEnd = crlf;
            bodyStart = crlf + 3;
        } else if (lf >= 0) {
            headEnd = lf;
            bodyStart = lf + 2;
        }
        // With no terminator yet, more bytes are awaited until the buffer passes the cap, so a
        // head that never ends cannot grow the buffer without limit.
        if (headEnd < 0) {
            if (m_buffer.size() > kMaxHeadBytes)
                return refused(
                    431, QStringLiteral("The request's headers are larger than %1 bytes").arg(kMaxHeadBytes));
            return {};
        }
        // A head found only after more than the cap is refused too, even though it arrived
        // complete.
        if (bodyStart > kMaxHeadBytes)
            return refused(
                431, QStringLiteral("The request's headers are larger than %1 bytes").arg(kMaxHeadBytes));

        QList<QByteArray> lines = m_buffer.left(headEnd).split('\n');
        for (QByteArray& line : lines) {
            if (line.endsWith('\r'))
                line.chop(1);
        }

        Request request;
        const QList<QByteArray> parts = lines.first().split(' ');
        // Exactly three single-space-separated parts are needed; a double space yields an empty
        // part and four parts, so it is refused.
        if (parts.size() != 3 || !isToken(parts[0]) || parts[1].isEmpty() || hasControl(parts[1], false))
            return refused(400, QStringLiteral("The request line is malformed"));
        request.method = parts[0];
        request.target = parts[1];
        request.version = parts[2];
        // Another "HTTP/" version gets 505; anything else in that place is a malformed line.
        if (request.version != "HTTP/1.1" && request.version != "HTTP/1.0") {
            if (request.version.startsWith("HTTP/"))
                return refused(505, QStringLiteral("Only HTTP/1.1 and HTTP/1.0 are answered"));
            return refused(400, QStringLiteral("The request line is malformed"));
        }

        int hosts = 0;
        int origins = 0;
        bool hasTransferEncoding = false;
        std::optional<QByteArray> contentLength;
        bool expectsContinue = false;
        bool closeAsked = false;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray& line = lines[i];
            // Folded continuation lines are refused rather than joined to the previous header.
            if (line.startsWith(' ') || line.startsWith('\t'))
                return refused(400, QStringLiteral("A header line is folded"));
            const qsizetype colon = line.indexOf(':');
            // The colon must follow a non-empty token, so "Name : value" with a space before the
            // colon is refused.
            if (colon <= 0 || !isToken(QByteArrayView(line).first(colon)))
                return refused(400, QStringLiteral("A header line is malformed"));
            const QByteArray name = line.left(colon);
            const QByteArray value = line.mid(colon + 1).trimmed();
            if (hasControl(value, true))
                return refused(400, QStringLiteral("A header value holds control characters"));
            const QByteArray lower = name.toLower();
            if (lower == "host") {
                ++hosts;
            } else if (lower == "origin") {
                ++origins;
            } else if (lower == "transfer-encoding") {
                hasTransferEncoding = true;
            } else if (lower == "content-length") {
                // Repeated Content-Length headers pass only when their text is identical.
                if (contentLength && *contentLength != value)
                    return refused(400, QStringLiteral("The request states two different lengths"));
                contentLength = value;
            } else if (lower == "expect") {
                // The last Expect header decides; its value is compared case-insensitively and in
                // full.
                expectsContinue = value.compare("100-continue", Qt::CaseInsensitive) == 0;
            } else if (lower == "connection") {
                // Any Connection header listing "close" sets the flag, and later headers cannot
                // clear it.
                closeAsked = closeAsked || tokens(value).contains("close");
            }
            request.headers.append({name, value});
        }
        // Judged by one of two would let "evil, then good" pass.
        if (hosts > 1)
            return refused(400, QStringLiteral("The request names its Host more than once"));
        if (origins > 1)
            return refused(400, QStringLiteral("The request names its Origin more than once"));
        // Any Transfer-Encoding is refused, whatever its value, so every body length comes from
        // Content-Length.
        if (hasTransferEncoding)
            return refused(411, QStringLiteral("A request body must state its length"));
        qsizetype length = 0;
        if (contentLength) {
            const QByteArray& text = *contentLength;
            // At most 18 digits keeps the value below 10^18, which `toLongLong` holds without
            // overflow; a sign or spaces fail the digit test.
            bool digits = !text.isEmpty() && text.size() <= 18;
            for (const char c : text)
                digits = digits && c >= '0' && c <= '9';
            if (!digits)
                return refused(400, QStringLiteral("The request's length is not a number"));
            length = text.toLongLong();
            // The body is refused from its announced length, before any of it is read.
            if (length > kMaxBodyBytes)
                return refused(413,
                               QStringLiteral("The request body is larger than %1 bytes").arg(kMaxBodyBytes));
        }
        // HTTP/1.0 requests never keep the connection open.
        request.keepAlive = request.version == "HTTP/1.1" && !closeAsked;

        // Only the head is removed; body bytes that arrived with it stay in the buffer.
        m_buffer.remove(0, bodyStart);
        m_pending = std::move(request);
        m_bodyLength = length;
        // Continue is due only when part of the body is still missing; a zero length or a fully
        // buffered body never triggers it.
        m_continueDue = expectsContinue && m_buffer.size() < length;
    }
    // Reached directly on later calls while `m_pending` is set, skipping the head parsing.
    if (m_buffer.size() < m_bodyLength)
        return {};
    Step step;
    step.kind = Step::Kind::Request;
    // Bytes past the body stay in `m_buffer` for the next request on the connection.
    step.request = std::move(*m_pending);
    step.request.body = m_buffer.left(m_bodyLength);
    m_buffer.remove(0, m_bodyLength);
    m_pending.reset();
    m_bodyLength = 0;
    m_continueDue = false;
    return step;
}

// Statuses outside the list get "Unknown".
QByteArray reasonPhrase(int status) {
    switch (status) {
    case 100:
        return "Continue";
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 408:
        return "Request Timeout";
    case 411:
        return "Length Required";
    case 413:
        return "Payload Too Large";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    case 505:
        return "HTTP Version Not Supported";
    default:
        return "Unknown";
    }
}

// Content-Length is always the body's size, even when `headOnly` omits the body, so a HEAD reply
// states the length a full reply would have.
QByteArray responseBytes(int status, const QList<QPair<QByteArray, QByteArray>>& headers,
                         const QByteArray& contentType, const QByteArray& body, bool headOnly, bool close) {
    // The status line always says HTTP/1.1, whatever version the request used.
    QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
    for (const auto& [name, value] : headers)
        out += name + ": " + value + "\r\n";
    if (!contentType.isEmpty())
        out += "Content-Type: " + contentType + "\r\n";
    out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    if (close)
        out += "Connection: close\r\n";
    out += "\r\n";
    if (!headOnly)
        out += body;
    return out;
}

} // namespace OverlayHttp
