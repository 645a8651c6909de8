#pragma once

#include "platform/route_stack.h"
#include "utils/route_listening.h"
#include "utils/scroll_anchor.h"
#include "view_models/view_roster_layout.h"
#include "view_models/view_roster_state.h"
#include "widgets/unit_card_host.h"

#include <QMultiHash>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include <memory>

class AppController;
class ExpansionState;
class ExpansionTile;
class QFrame;
class QLabel;
class QScrollArea;
class QStackedLayout;
class QToolButton;
class QVBoxLayout;
class RefreshScheduler;
class RepeatPressGuard;
class UnitCard;

// The game-day view of one roster, route "/view-roster". It draws its
// ViewRosterState (core) and forwards taps: the app bar (back arrow, the
// current roster's name and points, "VS" and the lock), then while loading a
// centred progress indicator only, else the page: notes, counters, the rules
// and stratagem sections, the forces with their category tiles and killed
// units.
//
// Every card keeps its open state in one ExpansionState under its storage
// key, which is also the card's object name ("forces_section",
// "force_<id>", "category_<id>", "killed_units_section", "stratagem_<id>",
// ...). The page is rebuilt when the state changes; the open states and the
// scroll position survive a rebuild.
//
// Every back request (the arrow, Escape, Alt+Left, the mouse's back button)
// goes through NavigationService::back; the route's veto refuses it while
// the screen is locked.
class ViewRosterScreen : public QWidget, public UnitCardHost {
    Q_OBJECT
public:
    ViewRosterScreen(AppController& controller, const RouteEntry& entry, RouteStack& stack,
                     QWidget* parent = nullptr);
    ~ViewRosterScreen() override;

    ViewRosterState& state() const { return *m_state; }
    ExpansionState* expansionState() const { return m_expansion; }
    bool isShowingLoading() const;
    // Rebuilds so far (tests and the bench).
    int rebuildCount() const { return m_rebuilds; }
    // Changes shown in place so far (tests).
    int inPlaceCount() const { return m_inPlace; }
    // Builds the page now (the bench; normally a rebuild waits for the next turn).
    void rebuildNow();

    // ---- UnitCardHost: what the unit cards read and change ----------------
    const ArmyList* currentRoster() const override;
    // The roster on screen (the controller's current roster when there is none).
    const ArmyList& shownRoster() const;
    QStringList libraryNames() const override;
    ReferenceService* referenceService() override;
    bool isUnitExpanded(const QString& selectionId) const override;
    void setUnitExpanded(const QString& selectionId, bool expanded) override;
    const UseTracking& useTracking() const override;
    void incrementUse(UseTracking::Kind kind, const QString& useId, int64_t maximum) override;
    void decrementUse(UseTracking::Kind kind, const QString& useId) override;
    // Remembers where the pressed control and its ancestors stand in the
    // window; the next change shown in place scrolls the page so that the
    // control (or, when it went, its nearest ancestor still shown) stands
    // there again, as far as the page can scroll.
    void keepInPlace(QWidget* pressed) override;
    bool isUnitKilled(const QString& selectionId) const override;
    void killUnit(const QString& selectionId) override;
    void reviveUnit(const QString& selectionId) override;
    void updateOverlay() override;
    // The unit's "Counters" box ("unitCounters"), one row per counter
    // ("unitCounter:<key>"); null without counters.
    QWidget* buildCountersBox(const SelectionNodeView& unit, QWidget* parent) override;
    bool isViewShown() const override;

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;

private:
    void buildAppBar(QVBoxLayout* column);
    void updateAppBar();
    void requestBack();
    void rebuildBody();
    // Remembers a change for the next refresh (once per event-loop turn).
    void noteChange(const ViewRosterState::Change& change);
    // The refresh: the changes in place when each can be, else a rebuild.
    void refreshBody();
    // False when the change cannot be shown in place.
    bool applyInPlace(const ViewRosterState::Change& change);
    // Scrolls the laid-out page so the kept control stands where it was.
    void restoreKeptPlace();
    void syncForces();
    void syncForceContent(QVBoxLayout* layout, const std::shared_ptr<Force>& force);

    // Sections (view_roster_sections.cpp).
    QWidget* buildPage();
    QWidget* buildNotesSection(const NoteMap& notes);
    QWidget* buildRosterCountersSection(const CounterMap& counters);
    // One rule card of the army or detachment rules sections.
    struct RuleCard {
        QString id;
        QString name;
        QString description;
    };
    struct RulesSectionState;
    QWidget* buildRulesSection(const QString& key, const QString& title, const QString& cardPrefix,
                               const QList<RuleCard>& rules, const RulesSectionState& part);
    QWidget* buildArmyRulesSection(const QList<ArmyRule>& rules);
    QWidget* buildDetachmentRulesSection(const QList<DetachmentRule>& rules);
    QWidget* buildStratagemsSection(const QList<Stratagem>& stratagems, bool isGeneric);
    QWidget* buildForcesPart(const ArmyList& roster);
    void addForceContent(QVBoxLayout* layout, const std::shared_ptr<Force>& force);
    QWidget* buildCategoryTile(const CategoryEntry& category, const std::shared_ptr<Force>& force,
                               bool crusade);
    QWidget* buildKilledUnitsSection(const std::shared_ptr<Force>& force, int64_t points);
    QWidget* buildUnitCard(const ViewRosterLayout::ViewUnit& unit);
    // The unit cards of the page named for `unitId` ("unitCard:<id>"), or
    // every unit card of the page; without a walk of the page.
    QList<UnitCard*> pageUnitCards(const QString& unitId) { return pageUnitCards(&unitId); }
    QList<UnitCard*> allPageUnitCards() { return pageUnitCards(nullptr); }
    QList<UnitCard*> pageUnitCards(const QString* unitId);
    // The id of the unit whose card of this page holds `pressed`, else empty.
    QString unitOfPress(QWidget* pressed) const;

    // A card key that is open at first: expanded the first time it is seen.
    void openAtFirst(const QString& key, bool open = true);

    AppController* m_controller;
    RouteStack* m_stack;
    RouteListening m_routeListening;
    quint64 m_routeId;
    ViewRosterState* m_state;
    ExpansionState* m_expansion;
    QSet<QString> m_seenKeys;
    RefreshScheduler* m_refresh = nullptr;

    QToolButton* m_backButton = nullptr;
    QLabel* m_titleLabel = nullptr;
    QLabel* m_pointsLabel = nullptr;
    QToolButton* m_vsButton = nullptr;
    QToolButton* m_lockButton = nullptr;
    QStackedLayout* m_pages = nullptr;
    QWidget* m_loadingPage = nullptr;
    QScrollArea* m_scroll = nullptr;
    QPointer<QWidget> m_body;
    // Every unit card built for the page, by unit id (gone or discarded ones
    // are dropped when met).
    QMultiHash<QString, QPointer<UnitCard>> m_unitCards;
    bool m_firstShowDone = false;
    int m_rebuilds = 0;
    int m_inPlace = 0;
    bool m_rebuildPending = false;
    QList<ViewRosterState::Change> m_pendingChanges;
    // The last pressed control (see keepInPlace); armed once the press
    // changed the state, dropped at the end of its turn otherwise.
    ScrollAnchor m_keptPlace;
    bool m_keptPlaceArmed = false;
    // Keeps the presses of a double click on one unit (last: it goes first).
    std::unique_ptr<RepeatPressGuard> m_pressGuard;
};
