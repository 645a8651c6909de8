#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>

// One HTTP/1.1 exchange over a plain socket, driven by the event loop (the
// server under test runs on the same loop): the request bytes as given, so a
// test controls every header (Host, Origin) and may send malformed or
// oversized requests.
struct RawHttpResponse {
    bool connected = false; // false: the connection was refused
    bool complete = false;  // a whole answer arrived
    int status = 0;
    QList<QPair<QByteArray, QByteArray>> headers; // as sent
    QByteArray body;

    // The first header of that name (any case), or empty.
    QByteArray header(const QByteArray& name) const;
    bool hasHeader(const QByteArray& name) const;
};

// Sends `request` to 127.0.0.1:`port` and reads one answer (up to `timeoutMs`).
RawHttpResponse rawHttpExchange(quint16 port, const QByteArray& request, int timeoutMs = 5000);

// Sends `head`, then a body of `bodyBytes` bytes in pieces, reading all the
// while, and stops sending as soon as a whole answer has arrived (a server
// that refuses a large body answers before it is sent). `sent` receives the
// number of body bytes that went out.
RawHttpResponse rawHttpExchangeWithBody(quint16 port, const QByteArray& head, qint64 bodyBytes, qint64* sent,
                                        int timeoutMs = 20000);

// "GET <target> HTTP/1.1" with "Host: 127.0.0.1:<port>" and "Connection: close",
// then `extraHeaders` (each "Name: value").
QByteArray rawHttpRequest(const QByteArray& method, const QByteArray& target, quint16 port,
                          const QList<QByteArray>& extraHeaders = {}, const QByteArray& host = QByteArray());
