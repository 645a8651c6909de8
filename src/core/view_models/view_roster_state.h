#pragma once

#include "models/army_list.h"
#include "models/common_models.h"
#include "models/reference_models.h"
#include "view_models/overlay_feed_source.h"
#include "view_models/use_tracking.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QVariant>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class AppController;
class OverlayFeed;

// One row of a unit's counters box.
struct UnitCounterRow {
    QString key;                        // the key in the unit's counters
    QString label;                      // the key up to its last " ("
    std::optional<QString> sourceUnit;  // a merged unit's "From: " line
    QList<MergedCounterSource> sources; // a merged unit's real counters behind the key
};
class ListSyncService;
class OverlayService;
class ReferenceService;
class GameSystem;
class StratagemService;

// What the game-day view loads through: the game system (the controller's
// load) and a new rules-data service per query. Tests install another to
// count, hold or fail the steps.
class ViewRosterLoader {
public:
    virtual ~ViewRosterLoader() = default;
    // The roster's game system becomes the controller's current one; throws on failure.
    virtual QCoro::Task<> loadGameSystem(QString gameSystemName) = 0;
    // A new rules-data service of its own for one query.
    virtual std::shared_ptr<StratagemService> newStratagemService() = 0;
    // The names of the libraries of the roster's catalogue, for the
    // reference look-up; throws when they cannot be read.
    virtual QCoro::Task<QStringList> libraryNames(std::shared_ptr<const ArmyList> roster) = 0;

    // The loader new views use: the controller's unless a factory is
    // installed (nullptr restores the controller's).
    using Factory = std::function<std::shared_ptr<ViewRosterLoader>(AppController&)>;
    static void setFactory(Factory factory);
    static std::shared_ptr<ViewRosterLoader> create(AppController& controller);
};

// The loader over the controller and plain rules-data services.
class ControllerViewRosterLoader : public ViewRosterLoader {
public:
    explicit ControllerViewRosterLoader(AppController& controller) : m_controller(&controller) {}
    QCoro::Task<> loadGameSystem(QString gameSystemName) override;
    std::shared_ptr<StratagemService> newStratagemService() override;
    // The loaded libraries when the controller holds the roster's catalogue,
    // else the links of the catalogue's file.
    QCoro::Task<QStringList> libraryNames(std::shared_ptr<const ArmyList> roster) override;

private:
    AppController* m_controller;
};

// What a change of the game-day view touches. Page: anything (the page is
// built again); UnitUses and UnitCounters: the card of the top-level unit
// `unitId`; RosterCounters: the roster's counters; Killed: where the unit
// `unitId` is listed (its category or the killed units) and the points of both.
struct ViewRosterChange {
    enum class Kind { Page, UnitUses, UnitCounters, RosterCounters, Killed };
    Kind kind = Kind::Page;
    QString unitId{};
};

// The game-day view of one roster ("/view-roster") without widgets: the
// roster it shows, the rules data of its detachment, the screen lock, killed
// units, the open cards, the counters, the use counts and the overlay feed.
// The page (ViewRosterScreen) draws it and forwards taps; every change emits
// `changed`, after which the page shows what the state says now.
//
// Mended against stale loads: every load (the opening and _loadListData)
// takes a generation number. After each wait a load whose state is gone,
// closed, or overtaken by a newer load stops: it makes no roster current,
// writes no preference and asks for no rebuild.
//
// The fields keep the view's own names (`_isLoading`, `_killedUnits`, ...);
// they are public so the page and the overlay source read them directly. Change
// them only through the operations, which keep the overlay source in step.
class ViewRosterState : public QObject {
    Q_OBJECT
public:
    ViewRosterState(AppController& controller, QVariant routeArgument, QObject* parent = nullptr);
    ~ViewRosterState() override;

    AppController& controller() const { return *m_controller; }
    const QVariant& routeArgument() const { return m_routeArgument; }

    using Change = ViewRosterChange;
    // The change being told: valid while `changed` is emitted, and while a
    // counter change tells the controller's currentArmyListChanged (see
    // saveShownRoster); a Page change otherwise.
    const Change& lastChange() const { return m_lastChange; }

    // ---- Fields ------------------------------------------------------------
    std::shared_ptr<ReferenceService> _referenceService;
    bool _isLoading = true;
    std::optional<QString> _detachmentName;
    // The library names of the shown roster's catalogue (the reference
    // look-up guesses factions from them); empty until known.
    QStringList _libraryNames;
    std::optional<QList<Stratagem>> _stratagems;
    std::optional<QList<Stratagem>> _genericStratagems;
    std::optional<QList<DetachmentRule>> _detachmentRules;
    std::optional<QList<ArmyRule>> _armyRules;
    bool _isLocked = false;
    QSet<QString> _killedUnits;
    // _usedWeaponCounts and _usedAbilityCounts, with their stored form.
    UseTracking _useTracking;
    bool _isViewingOpponent = false;
    std::shared_ptr<ArmyList> _opponentList;
    std::shared_ptr<ArmyList> _playerList;
    std::shared_ptr<ArmyList> _displayedPlayerList;
    std::optional<QString> _opponentDetachment;
    std::optional<QString> _opponentFaction;
    QHash<QString, bool> _expandedUnits;
    QHash<QString, bool> _expandedStratagems;
    QHash<QString, bool> _expandedArmyRules;
    QHash<QString, bool> _expandedDetachmentRules;
    bool _armyRulesSectionExpanded = true;
    bool _detachmentRulesSectionExpanded = true;
    // _overlayService, _overlayTimer and the last overlay list ids live in the
    // feed (overlayFeed()), which holds the service and its timers.

    // ---- Rosters -----------------------------------------------------------

    // The roster the route argument gives: the argument, the "armyList"
    // member of a map, else the controller's current roster. A roster without
    // id counts as none. Throws AppException when there is none, or when the
    // map member is of another kind.
    std::shared_ptr<ArmyList> resolveRoster() const;
    // The roster a build shows: the opponent's list while it is viewed, else
    // the resolved roster (recorded as _displayedPlayerList when it has an id).
    // Null when there is none.
    std::shared_ptr<ArmyList> shownRoster();
    // The same without recording it (null when there is none).
    std::shared_ptr<ArmyList> rosterOnScreen() const;
    // The detachment of a roster: the first child's name of the first
    // selection of the first force named with "Detachment"; none without such
    // a selection, without children, or when the name is empty.
    static std::optional<QString> detachmentOf(const ArmyList& roster);

    // ---- Loading -----------------------------------------------------------

    // Starts the opening load (the page calls it once, after its first frame).
    void startOpeningLoad();
    // The opening load: the roster's rules data and game system side by side,
    // the roster made current, the opponent, the use counts restored or reset
    // by "last_loaded_list_id", then the page and the overlay feed. A failure
    // logs "ViewRosterScreen: Error initializing: <error>" and emits
    // leaveRequested. Never throws.
    QCoro::Task<> openingLoad();
    // Reloads the rules data for `list` and makes it the current roster;
    // touches neither the use counts nor "last_loaded_list_id". A failure is
    // logged ("Error loading list data: ..."). Never throws.
    QCoro::Task<> _loadListData(std::shared_ptr<ArmyList> list);
    // Loads done so far (each opening or _loadListData takes the next number).
    quint64 generation() const { return m_generation; }

    // The view closes: later loads and pushes change nothing; the overlay
    // feed stops and withdraws its supplier when it is still this view's.
    void close();
    bool isClosed() const { return m_closed; }

    // ---- Screen lock -------------------------------------------------------

    void toggleLock();
    // The route's veto: while locked, refuses and shows "Screen Locked" /
    // "Unlock to navigate back." for 1 s.
    bool mayLeave();

    // ---- Rules and stratagem sections ---------------------------------------

    static QString _cleanText(const QString& text);
    // Card toggles: the map, then the overlay (the card shows its new state
    // itself, so the page is not rebuilt).
    void setStratagemExpanded(const QString& id, bool expanded);
    void setArmyRuleExpanded(const QString& id, bool expanded);
    void setDetachmentRuleExpanded(const QString& id, bool expanded);
    // Section toggles: the flag; the overlay is not told.
    void setArmyRulesSectionExpanded(bool expanded);
    void setDetachmentRulesSectionExpanded(bool expanded);
    // A unit card's toggle: the map, then the overlay.
    void setUnitExpanded(const QString& id, bool expanded);
    bool isUnitExpanded(const QString& id) const { return _expandedUnits.value(id, false); }

    // ---- Killed units ------------------------------------------------------

    bool _isUnitKilled(const QString& id) const { return _killedUnits.contains(id); }
    void _killUnit(const QString& id);
    void _reviveUnit(const QString& id);
    // Kills a living unit, revives a killed one.
    void toggleKilled(const QString& id);

    // ---- Counters ----------------------------------------------------------

    // The shown roster's counter (0 when absent).
    int64_t rosterCounterValue(const QString& name) const;
    void incrementRosterCounter(const QString& name);
    void decrementRosterCounter(const QString& name);
    // A counter of a top-level selection (or one below it) of the current
    // roster, found by id; 0 when absent or not found.
    int64_t unitCounterValue(const QString& selectionId, const QString& key) const;
    // +1 or -1 on that counter; nothing when the selection is not found.
    void changeUnitCounter(const QString& selectionId, const QString& key, int delta);
    // The rows of a unit's counters box, in the counters' order; none without counters.
    static QList<UnitCounterRow> unitCounterRows(const SelectionNodeView& unit);
    // A row's value: a merged unit's sums its sources, found by the selection
    // ids the merge recorded (0 when none is found); a plain unit's reads the
    // card's selection by id under the full key.
    int64_t unitCounterValue(const QString& unitId, const UnitCounterRow& row) const;
    // +1 or -1: on a merged unit the first recorded source that still holds
    // the counter (nothing when none does), else the card's selection.
    void changeUnitCounter(const QString& unitId, const UnitCounterRow& row, int delta);
    // After every counter change: the current roster's watchers are told,
    // its save starts without waiting, and the synchronisation is asked for
    // a debounced pass when the controller has a service. The opponent's side
    // routes this for its roster. `change` is what the watchers read from
    // lastChange() meanwhile.
    void saveShownRoster(const Change& change = {});

    // ---- Opponent (view_roster_state_opponent.cpp) ---------------------------
    //
    // One opponent for the whole application, in the plain preferences store:
    // a roster ("opponent_list_xml") or a faction and detachment
    // ("opponent_faction", "opponent_detachment"). The opponent's roster is
    // never one of the player's rosters: it is not saved to the roster
    // library nor synchronised; its counter changes are kept by storing it
    // as the opponent again. "last_loaded_list_id" only ever names the
    // player's roster; switching sides moves the use counts to the side and
    // roster shown. A switch is a load: overtaken (or closed), it changes
    // nothing more.

    static inline const QString kOpponentListXmlKey = QStringLiteral("opponent_list_xml");
    static inline const QString kOpponentFactionKey = QStringLiteral("opponent_faction");
    static inline const QString kOpponentDetachmentKey = QStringLiteral("opponent_detachment");

    // Reads the stored opponent into the fields. An unreadable roster is
    // logged ("Error loading opponent list: ...") and leaves no opponent in
    // memory; the stored text stays. A faction without a detachment is none.
    QCoro::Task<> _loadOpponentList();
    // "VS": with no opponent set, asks for the "Set Opponent" dialog
    // (opponentDialogRequested); else switches sides. Ignored before the
    // opening finished and while a switch runs.
    QCoro::Task<> _toggleOpponentView();
    // Stores a roster as the opponent (its regenerated XML) and drops the
    // faction and detachment; false (logged, nothing changed) on failure.
    bool _saveOpponentList(std::shared_ptr<ArmyList> list);
    // Stores a faction and detachment as the opponent and drops the roster.
    bool _saveOpponentFactionDetachment(const QString& faction, const QString& detachment);
    // The detachment's four rules-data queries side by side into the rules
    // fields; the current roster stays the player's.
    QCoro::Task<> _loadOpponentFactionDetachmentData(QString detachment);
    // Drops the opponent from the store and memory, and returns to the
    // player's side when the opponent was shown. Its use counts and the
    // killed marks stay.
    QCoro::Task<> _clearOpponentList();
    // After the dialog set an opponent: shows the opponent's side. False
    // when there is no opponent, or the view closed or was overtaken.
    QCoro::Task<bool> showOpponentSide();
    bool hasOpponent() const;
    bool isSwitchingSides() const { return m_switching; }
    // A rules-data service from the view's loader (the dialog's lists).
    std::shared_ptr<StratagemService> newStratagemService() const;

    // ---- Use counts --------------------------------------------------------

    const UseCountMap& usedWeaponCounts() const { return _useTracking.weaponCounts(); }
    const UseCountMap& usedAbilityCounts() const { return _useTracking.abilityCounts(); }
    // The use counts of a roster are restored (same roster as last time, or
    // none before) or reset (another roster, its player and legacy keys
    // removed): the opening's steps 8 and 9, on the player's side.
    void restoreUseCounts(const QString& rosterId);
    void resetUseCounts(const QString& rosterId);
    // One use more below `maximum`, or one back: saved at once, then the
    // page and the overlay are told.
    void incrementUse(UseTracking::Kind kind, const QString& useId, int64_t maximum);
    void decrementUse(UseTracking::Kind kind, const QString& useId);

    // ---- Overlay -----------------------------------------------------------

    // What the overlay feed reads; kept in step with the fields.
    const OverlayFeedSource& overlaySource() const { return m_source; }
    OverlayFeed* overlayFeed() const { return m_feed.get(); }
    QCoro::Task<> _initializeOverlayService();
    void _updateOverlay();

    // The top-level unit id a use id starts with ("<top-level id>::...").
    static QString unitIdOfUse(const QString& useId);

    // Asks for a rebuild (emits changed) and brings the overlay source up to date.
    void notifyChanged(const Change& change = {});
    // An open state changed: the card already shows it, so no rebuild
    // (emits expansionChanged); the overlay source is brought up to date.
    void notifyExpansion();

signals:
    // The page shows what the state says now.
    void changed();
    // A card or section was opened or closed.
    void expansionChanged();
    void lockChanged(bool locked);
    // The opening failed: the view goes back.
    void leaveRequested();
    // The opening load finished and the page is shown.
    void opened();
    // "VS" with no opponent set: the page opens the "Set Opponent" dialog.
    void opponentDialogRequested();

private:
    enum class LoadOutcome { Loaded, Failed, Stale };
    // _loadListData with its outcome: Stale when the view closed or a newer
    // load began meanwhile (then nothing was made current).
    QCoro::Task<LoadOutcome> loadListDataChecked(std::shared_ptr<ArmyList> list);
    // The four queries of `detachment` (only the generic ones without one),
    // started now; each writes its field when it completes and the load is current.
    // The rules queries of a detachment; the army rules for `catalogueName`
    // (the application's current catalogue when none is given).
    std::vector<QCoro::Task<>> startRulesQueries(std::optional<QString> detachment, quint64 generation,
                                                 std::optional<QString> catalogueName);
    // The faction-and-detachment opponent's rules: Stale when overtaken.
    QCoro::Task<LoadOutcome> loadOpponentRules(QString detachment);
    // Shows a side: saves both use-count maps, loads the side's rules data
    // and roster, then takes the side. False when overtaken or closed.
    QCoro::Task<bool> showSide(bool opponent);
    // Keeps the opponent's roster (after a counter change) by storing it again.
    void storeOpponentRoster();
    struct LoadedRulesData;
    // The four queries and the game system side by side; the fields are
    // written as each query completes (when the load is still current).
    QCoro::Task<> loadRulesAndGameSystem(std::shared_ptr<ArmyList> list, quint64 generation);
    bool isCurrent(quint64 generation) const { return !m_closed && generation == m_generation; }
    // Another screen (the roster editor below, reloading what a
    // synchronisation pass brought) made a new copy of the player's roster
    // current: the view takes that copy as the player's roster, so that it
    // never makes the older one current again, nor saves it.
    void takeReloadedPlayerRoster();
    // `list`, or the controller's current roster when that is another copy
    // of it (the same id).
    std::shared_ptr<ArmyList> currentCopyOf(const std::shared_ptr<ArmyList>& list) const;
    void syncSource();

    AppController* m_controller;
    QVariant m_routeArgument;
    std::shared_ptr<ViewRosterLoader> m_loader;
    quint64 m_generation = 0;
    bool m_closed = false;
    // The game system the controller held once the own roster loaded; the
    // view gives it back when it closes on the opponent's side.
    Shared<GameSystem> m_playerGameSystem;
    // The synchronisation service told that the view holds the player's
    // roster (a pass leaves an open roster alone, so a copy it brings is
    // never overwritten by the view's next save), and the roster's id.
    QPointer<ListSyncService> m_markedSync;
    QString m_markedId;
    bool m_openingStarted = false;
    bool m_opened = false;
    bool m_switching = false;
    quint64 m_sideSwitches = 0;
    OverlayFeedSource m_source;
    std::unique_ptr<OverlayFeed> m_feed;
    Change m_lastChange;
};
