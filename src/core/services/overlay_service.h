#pragma once

#include "models/overlay_models.h"
#include "platform/service_registry.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class OverlayHttpServer;

// The local HTTP server that streaming software polls for the live overlay:
// the overlay pages, the JSON snapshot of the game-day view, the overlay
// settings and the logo. One instance per process, registered permanently in
// the service registry by whoever needs it first; it runs only after
// startServer.
//
// Reachable from this computer only: it listens on 127.0.0.1, refuses with
// 403 a Host other than localhost:<port> or 127.0.0.1:<port> and an Origin
// that is present and is not http:// with one of those, answers only GET,
// HEAD, OPTIONS and POST (405 otherwise), and every text it inserts into a
// page is escaped (overlay_pages.h). A page in the player's browser can reach
// it, so the wire has limits (overlay_http.h): headers and bodies are capped
// (431, 413; a body without a stated length 411), a request naming its Host
// or Origin twice is refused (400), and a connection that has not sent a
// whole request within a few seconds is closed.
class OverlayService : public QObject, public RegistryLifecycle {
    Q_OBJECT
public:
    using StateProvider = std::function<OverlayState()>;

    static constexpr int kDefaultPort = 8080;
    static constexpr QLatin1String kSettingsKey{"overlaySettings"};
    static constexpr QLatin1String kEnabledKey{"overlayEnabled"};
    static constexpr QLatin1String kLogoResource{":/assets/vantrel_logo_overlay.png"};

    explicit OverlayService(QObject* parent = nullptr);
    ~OverlayService() override;

    // Registry hooks: onInit logs and loads the stored settings (in the
    // background); onClose stops the server.
    void onInit() override;
    void onClose() override;

    // Reads "overlaySettings" from the device settings: a map becomes the
    // settings; absent or another kind keeps them; a failure logs and gives
    // the defaults.
    QCoro::Task<> loadSettings();
    // Replaces the settings and stores them (one read-modify-write of the
    // device settings); a failed store is logged, the settings stay.
    QCoro::Task<> updateSettings(OverlaySettings settings);

    // Binds 127.0.0.1:<port> (0 picks a free port, which `port` then holds).
    // True when the server runs afterwards; a start while running changes
    // nothing and answers true.
    bool startServer(int port);
    void stopServer();

    bool isRunning() const { return m_running; }
    // Client connections open now.
    int connectionCount() const;
    int port() const { return m_port; }
    QString startStamp() const { return m_startStamp; }
    QString serverUrl() const { return QStringLiteral("http://localhost:") + QString::number(m_port); }
    const OverlaySettings& settings() const { return m_settings; }
    void setSettingsInMemory(const OverlaySettings& settings) { m_settings = settings; }

    // The last pushed snapshot; stays after the view closes.
    const std::optional<OverlayState>& currentState() const { return m_currentState; }
    void setCurrentState(OverlayState state) { m_currentState = std::move(state); }

    // The open game-day view's supplier. setStateProvider returns a token;
    // clearStateProvider(token) withdraws the supplier only when it is still
    // the one installed with that token.
    quint64 setStateProvider(StateProvider provider);
    void clearStateProvider(quint64 token);
    bool hasStateProvider() const { return bool(m_stateProvider); }

    // The snapshot "/api/state" answers with: the supplier's, or (when it is
    // absent or throws) the last pushed one, or an empty state.
    OverlayState stateForRequest();

    // Page texts (overlay_pages.h does the building).
    QString generateCssVariables() const;
    QString overlayHtml() const;
    QString sectionOverlayHtml(const QString& section, const QString& side) const;

    // One answer of the server, before it is written to the socket.
    struct Reply {
        int status = 200;
        QByteArray contentType; // none when empty
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;
    };
    struct RequestView {
        QByteArray method; // "GET", "POST", ...
        QString path;      // without the query, as sent
        QString side;      // the "side" query value, or empty when absent
        bool hasSide = false;
        QByteArray host;
        std::optional<QByteArray> origin;
    };
    // Answers one request (every route, the Host/Origin checks and the
    // access-control headers); never throws.
    Reply handleRequest(const RequestView& request);

private:
    Reply route(const RequestView& request);
    Reply serveLogo();
    bool hostAllowed(const QByteArray& host) const;
    bool originAllowed(const QByteArray& origin) const;
    QCoro::Task<> saveSettings();

    std::unique_ptr<OverlayHttpServer> m_server;
    bool m_running = false;
    int m_port = kDefaultPort;
    QString m_startStamp;
    std::optional<OverlayState> m_currentState;
    StateProvider m_stateProvider;
    quint64 m_providerToken = 0;
    OverlaySettings m_settings;
};
