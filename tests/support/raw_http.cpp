/*
 * Sends hand-built HTTP/1.1 requests to a local port and reads back one response. The socket is
 * polled inside spinUntil, so the event loop, and a server on it, keeps running. On each poll the
 * anonymous parse helper re-reads all input buffered so far and decides whether a complete
 * response is there. It uses Content-Length when present and otherwise waits for the connection to
 * close. rawHttpRequest builds the request text that the two exchange functions send.
 */
#include "raw_http.h"

#include "test_support.h"

#include <QHostAddress>
#include <QTcpSocket>

QByteArray RawHttpResponse::header(const QByteArray& name) const {
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    // An empty result cannot tell a missing header from an empty value; hasHeader can.
    return QByteArray();
}

bool RawHttpResponse::hasHeader(const QByteArray& name) const {
    for (const auto& entry : headers) {
        if (entry.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

namespace {

// Parses what has arrived; true when a whole answer is there.
bool parse(const QByteArray& received, RawHttpResponse& response, bool closed, bool headOnly) {
    // Interim answers ("100 Continue") come before the answer.
    QByteArray data = received;
    // Only 1xx blocks whose blank line has arrived are stripped. A half-arrived one keeps the
    // search below failing, so parse waits for more input.
    while (data.startsWith("HTTP/1.1 1") && data.indexOf("\r\n\r\n") >= 0)
        data.remove(0, data.indexOf("\r\n\r\n") + 4);
    const qsizetype end = data.indexOf("\r\n\r\n");
    if (end < 0)
        return false;
    // Splitting on '\n' leaves a '\r' on each line, hence the trimming. The status is the second
    // word: "HTTP/1.1 404 Not Found" gives 404, and a garbled line gives 0.
    const QList<QByteArray> lines = data.left(end).split('\n');
    const QList<QByteArray> statusParts = lines.value(0).trimmed().split(' ');
    response.status = statusParts.value(1).toInt();
    // Cleared because parse runs again on every poll with the grown buffer.
    response.headers.clear();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        // colon > 0 skips lines with no colon and lines with an empty name such as ":x".
        if (colon > 0)
            response.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }
    const QByteArray body = data.mid(end + 4);
    // A HEAD answer is complete with its head alone, whatever Content-Length says.
    if (headOnly) {
        response.body = body;
        return true;
    }
    bool ok = false;
    const qsizetype length = response.header("Content-Length").toLongLong(&ok);
    if (ok) {
        // With Content-Length 10, 6 arrived bytes mean wait; 12 arrived bytes keep only the first
        // 10.
        if (body.size() < length)
            return false;
        response.body = body.left(length);
        return true;
    }
    // Without a usable length the body runs until the close, so the answer counts as complete only
    // once the connection has closed.
    response.body = body;
    return closed;
}

} // namespace

RawHttpResponse rawHttpExchange(quint16 port, const QByteArray& request, int timeoutMs) {
    RawHttpResponse response;
    QTcpSocket socket;
    bool failed = false;
    // The error flag ends the connect wait early, for example on a refused connection, instead of
    // waiting out the timeout.
    QObject::connect(&socket, &QTcpSocket::errorOccurred, &socket, [&failed](QAbstractSocket::SocketError) {
        failed = true;
    });
    socket.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
    spinUntil([&] { return socket.state() == QAbstractSocket::ConnectedState || failed; }, timeoutMs);
    // connected stays false here, which separates a refused connection from one that got no
    // answer.
    if (socket.state() != QAbstractSocket::ConnectedState)
        return response;
    response.connected = true;
    const bool headOnly = request.startsWith("HEAD ");
    socket.write(request);
    QByteArray data;
    spinUntil(
        [&] {
            data += socket.readAll();
            const bool closed = socket.state() != QAbstractSocket::ConnectedState;
            response.complete = parse(data, response, closed, headOnly);
            // A closed connection also ends the wait; complete then tells whether the answer was
            // whole.
            return response.complete || closed;
        },
        timeoutMs);
    // abort drops the connection at once, along with anything still queued.
    socket.abort();
    return response;
}

RawHttpResponse rawHttpExchangeWithBody(quint16 port, const QByteArray& head, qint64 bodyBytes, qint64* sent,
                                        int timeoutMs) {
    RawHttpResponse response;
    *sent = 0;
    QTcpSocket socket;
    bool failed = false;
    QObject::connect(&socket, &QTcpSocket::errorOccurred, &socket,
                     [&failed](QAbstractSocket::SocketError) { failed = true; });
    socket.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
    spinUntil([&] { return socket.state() == QAbstractSocket::ConnectedState || failed; }, timeoutMs);
    if (socket.state() != QAbstractSocket::ConnectedState)
        return response;
    response.connected = true;
    socket.write(head);
    // One 64 KiB buffer of 'x' is reused for every piece; only the body's length matters.
    const QByteArray piece(64 * 1024, 'x');
    QByteArray data;
    spinUntil(
        [&] {
            // Keep a little queued, never the whole body.
            while (*sent < bodyBytes && socket.bytesToWrite() < 4 * piece.size() &&
                   socket.state() == QAbstractSocket::ConnectedState) {
                // The last piece is shortened: for 150000 bytes the pieces are 65536, 65536 and
                // 18928. At most four pieces wait in the socket's queue.
                const qint64 n = std::min<qint64>(piece.size(), bodyBytes - *sent);
                socket.write(piece.constData(), n);
                *sent += n;
            }
            // Reading in the same poll as writing lets an early answer end the loop, and once it
            // is complete no further piece is written.
            data += socket.readAll();
            const bool closed = socket.state() != QAbstractSocket::ConnectedState;
            response.complete = parse(data, response, closed, false);
            return response.complete || closed;
        },
        timeoutMs);
    socket.abort();
    return response;
}

QByteArray rawHttpRequest(const QByteArray& method, const QByteArray& target, quint16 port,
                          const QList<QByteArray>& extraHeaders, const QByteArray& host) {
    QByteArray request = method + ' ' + target + " HTTP/1.1\r\nHost: " +
                         (host.isEmpty() ? "127.0.0.1:" + QByteArray::number(port) : host) +
                         "\r\nConnection: close\r\n";
    for (const QByteArray& header : extraHeaders)
        request += header + "\r\n";
    // The blank line ends the head; a caller that sends a body appends it afterwards.
    return request + "\r\n";
}
