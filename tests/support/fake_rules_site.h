#pragma once

#include "models/common_models.h"

#include <QAbstractHttpServer>
#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <optional>

class QTcpSocket;

// An in-process stand-in for the outside rules site on 127.0.0.1 (a free
// port):
//   GET /                          the page, which loads the main script with
//                                  <script type="module" crossorigin src="/assets/index-<hash>.js">
//   GET /assets/index-<anything>.js the main script (so also the fallback
//                                  address /assets/index-25d2d753.js)
// and 404 for anything else. Every request is logged; rules inject statuses,
// stalls, trickles, oversize answers and chosen bodies ahead of the content.
class FakeRulesSite : public QAbstractHttpServer {
    Q_OBJECT
public:
    struct Reply {
        // Stall: headers never come. Trickle: a 200 announcing 100000 bytes,
        // then one byte every 50 ms for ever. Oversize: a 200 announcing
        // 300 MiB, then 64 KiB and nothing more.
        enum class Action { Answer, Stall, Trickle, Oversize };
        int status = 200;
        QByteArray body;
        QByteArray contentType = QByteArrayLiteral("text/html; charset=utf-8");
        Action action = Action::Answer;
    };

    explicit FakeRulesSite(QObject* parent = nullptr);
    ~FakeRulesSite() override;

    bool listen();
    QString baseUrl() const;

    // The script's own address on the site.
    static QString scriptPath() { return QStringLiteral("/assets/index-7f3c9e21.js"); }
    // A page like the site's, loading the script from `address` as written.
    static QByteArray pageReferencing(const QString& address);

    void setPage(QByteArray html) { m_page = std::move(html); }
    void setScript(QByteArray script) { m_script = std::move(script); }
    // The script written from a rules-data document (RulesScriptWriter).
    void setDocument(const OrderedJson& document);
    const QByteArray& script() const { return m_script; }

    // Answers requests for exactly `path` with `reply`, at most `times` times (-1: always).
    void failPath(const QString& path, Reply reply, int times = -1);
    static Reply statusReply(int status, QByteArray body = {});
    static Reply actionReply(Reply::Action action);
    static Reply bodyReply(QByteArray body);

    // Paths asked for, in order.
    QStringList requestPaths;

    // A document fixture of tests/fixtures/rules_data, read in key order.
    static OrderedJson fixtureDocument(const QString& name);

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

private:
    using Rule = std::function<std::optional<Reply>(const QString& path)>;
    void answer(const QHttpServerRequest& request, QTcpSocket* socket, const Reply& reply);

    quint16 m_port = 0;
    QByteArray m_page;
    QByteArray m_script;
    QList<Rule> m_rules;
    QList<QPointer<QTcpSocket>> m_stalled;
};
