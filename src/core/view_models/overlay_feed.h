#pragma once

#include "models/overlay_models.h"
#include "platform/clock.h"
#include "view_models/overlay_feed_source.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>
#include <vector>

class OverlayService;

// The game-day view's feed of the stream overlay. It builds snapshots of the
// view's state (OverlayFeedSource), hands the overlay server a supplier that
// builds one per request, and pushes one 100 ms, 500 ms and 1 s after it
// starts, every 2 s and after every tracked change, so the server keeps the
// latest state after the view has closed.
//
// The feed never changes a roster: sub-selections are ordered on a copy of
// the host's child list.
class OverlayFeed : public QObject {
    Q_OBJECT
public:
    // `source` belongs to the view and must outlive the feed.
    explicit OverlayFeed(const OverlayFeedSource& source, QObject* parent = nullptr);
    ~OverlayFeed() override;

    // Starts feeding when "overlayEnabled" is true and the server runs (it is
    // not started later when the server starts while the view is open).
    // Failures are logged as warnings; never throws.
    QCoro::Task<> initializeOverlayService();
    // Pushes one snapshot when the service is present and running.
    void updateOverlay();
    // Cancels the pushes and withdraws the supplier: the server then serves
    // the last pushed snapshot. Runs on destruction too.
    void dispose();

    OverlayState buildOverlayState() const;
    OverlayListData buildOverlayListData(const ArmyList& roster, const std::optional<QString>& detachment,
                                         bool playerSide) const;
    // Appends at most one unit for the top-level selection `host`.
    void processSelectionForOverlay(const Selection& host, QList<OverlayUnit>& units, QList<OverlayUnit>& killedUnits,
                                    const ArmyList& roster) const;

    bool isFeeding() const { return m_providerToken != 0; }

    // Name helpers of the unit builder.
    static QString extractBaseAbilityName(const QString& name);
    static QString normalizeKeywordForMatching(const QString& keyword);

signals:
    // A snapshot was handed to the server.
    void overlayPushed();

private:
    void schedulePush(Milliseconds delay);
    bool serviceRunning() const;
    int categoryRank(const OverlayUnit& unit, const ArmyList& roster) const;

    const OverlayFeedSource& m_source;
    QPointer<OverlayService> m_service;
    quint64 m_providerToken = 0;
    bool m_disposed = false;
    std::unique_ptr<Timer> m_overlayUpdateTimer;
    std::vector<std::unique_ptr<Timer>> m_delayedPushes;
    std::optional<QString> m_lastOverlayPlayerListId;
    std::optional<QString> m_lastOverlayOpponentListId;
};
