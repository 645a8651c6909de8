#pragma once

#include "platform/clock.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <optional>

// The overlay server's HTTP/1.1 wire, without sockets: the reader that takes
// one connection's bytes as they arrive and cuts whole requests out of them
// within the server's limits, and the bytes of an answer.
//
// A page in the player's browser can reach the loopback server, so nothing a
// client sends may grow without bound: the request line and headers are
// capped, a body is capped (and refused from its announced length, before it
// is read), a request must say its length (no chunked bodies), and a request
// that names its Host or Origin twice is refused rather than judged by one of
// them. The server closes a connection that has not sent a whole request
// within kRequestDeadline.
namespace OverlayHttp {

// The request line and headers together.
inline constexpr qsizetype kMaxHeadBytes = 32 * 1024;
// A request body; the overlay's settings are well under 2 KiB of JSON.
inline constexpr qsizetype kMaxBodyBytes = 8 * 1024;
// From a connection's start, or from the end of its previous request, to the
// end of its next request.
inline constexpr Milliseconds kRequestDeadline{5000};
// After a refusal the server keeps reading (and dropping) what the client
// still sends for this long before it closes, so the client reads the
// refusal instead of a reset connection.
inline constexpr Milliseconds kLingerAfterRefusal{2000};

struct Request {
    QByteArray method;                            // as sent ("GET", "POST", ...)
    QByteArray target;                            // as sent ("/api/state?side=x")
    QByteArray version;                           // "HTTP/1.1" or "HTTP/1.0"
    QList<QPair<QByteArray, QByteArray>> headers; // names as sent, values trimmed
    QByteArray body;
    // The connection stays open for the next request (HTTP/1.1 without
    // "Connection: close").
    bool keepAlive = true;

    // The value of the one header of that name (any case); nothing when absent.
    std::optional<QByteArray> header(const QByteArray& name) const;
};

// A request the reader refuses: the status to answer and why.
struct Refusal {
    int status = 400;
    QString reason;
};

class RequestReader {
public:
    // Adds the bytes that arrived.
    void append(const QByteArray& bytes) { m_buffer.append(bytes); }

    struct Step {
        enum class Kind { NeedMore, Request, Refused };
        Kind kind = Kind::NeedMore;
        Request request;
        Refusal refusal;
    };
    // The next whole request (taken out of what was read), a refusal (after
    // which the connection reads nothing more), or the need for more bytes.
    Step next();

    // True while part of a request has been read.
    bool hasPartialRequest() const;
    // True once, when a request that asked for "Expect: 100-continue" may
    // send its body.
    bool takeContinue();

private:
    QByteArray m_buffer;
    // The head of the request whose body is still arriving.
    std::optional<Request> m_pending;
    qsizetype m_bodyLength = 0;
    bool m_continueDue = false;
};

// The reason phrase of a status code ("OK", "Payload Too Large", ...).
QByteArray reasonPhrase(int status);

// The bytes of an answer: the status line, the headers as given, then
// Content-Type (when not empty), Content-Length and, when `close`,
// "Connection: close"; the body unless `headOnly`.
QByteArray responseBytes(int status, const QList<QPair<QByteArray, QByteArray>>& headers,
                         const QByteArray& contentType, const QByteArray& body, bool headOnly, bool close);

} // namespace OverlayHttp
