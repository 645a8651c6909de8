// The sections of the game-day view's page: notes, counters, the rules and
// stratagem sections, the forces with their category tiles and the killed
// units. What they list comes from ViewRosterState and ViewRosterLayout.

#include "screens/view_roster_screen.h"

#include "controllers/app_controller.h"
#include "platform/async.h"
#include "services/cost_service.h"
#include "theme/app_colors.h"
#include "theme/text_style_helpers.h"
#include "utils/ui_utils.h"
#include "view_models/reference_views.h"
#include "widgets/expansion_tile.h"
#include "widgets/reference_rules_widgets.h"
#include "widgets/unit_card.h"
#include "widgets/view_roster_counters.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using ViewRosterLayout::ViewUnit;

namespace {

QString pointsText(int64_t points) {
    return QString::number(points) + QStringLiteral(" pts");
}

// The light grey points chip of a tile's title row (black text, size 14).
QLabel* pointsChip(const QString& text, QWidget* parent) {
    QLabel* chip = UIUtils::plainLabel(text, parent);
    chip->setObjectName(QStringLiteral("pointsChip"));
    chip->setProperty("lightChip", true);
    chip->setTextInteractionFlags(Qt::NoTextInteraction);
    TextStyleHelpers::styleText(chip, AppColors::Role::darkText, 14, true);
    return chip;
}

// Puts a widget into the title row of a card's tile, before its arrow.
void addToTitleRow(QFrame* card, QWidget* widget) {
    ExpansionTile* tile = ReferenceCards::tileOf(card);
    if (!tile)
        return;
    if (auto* row = qobject_cast<QHBoxLayout*>(tile->header()->layout()))
        row->insertWidget(row->count() - 1, widget);
}

QVBoxLayout* pageColumn(QWidget* page) {
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(10);
    return column;
}

} // namespace

QWidget* ViewRosterScreen::buildPage() {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("viewRosterPage"));
    QVBoxLayout* column = pageColumn(page);
    ViewRosterState& state = *m_state;
    std::shared_ptr<ArmyList> roster = state.shownRoster();

    if (state._isViewingOpponent) {
        auto* clear = new QPushButton(QStringLiteral("Clear Opponent List"), page);
        clear->setObjectName(QStringLiteral("clearOpponentButton"));
        clear->setProperty("danger", true);
        clear->setEnabled(!state._isLocked);
        connect(clear, &QPushButton::clicked, this, [this] {
            startDetached(m_state->_clearOpponentList(), QStringLiteral("Error clearing opponent list"));
        });
        column->addWidget(clear);
    }
    if (roster && roster->notes && !roster->notes->isEmpty())
        column->addWidget(buildNotesSection(*roster->notes));
    if (roster && roster->counters && !roster->counters->isEmpty())
        column->addWidget(buildRosterCountersSection(*roster->counters));
    if (state._detachmentName && !state._detachmentName->isEmpty()) {
        if (state._armyRules && !state._armyRules->isEmpty())
            column->addWidget(buildArmyRulesSection(*state._armyRules));
        if (state._detachmentRules && !state._detachmentRules->isEmpty())
            column->addWidget(buildDetachmentRulesSection(*state._detachmentRules));
        if (state._stratagems && !state._stratagems->isEmpty())
            column->addWidget(buildStratagemsSection(*state._stratagems, false));
    }
    if (state._genericStratagems && !state._genericStratagems->isEmpty())
        column->addWidget(buildStratagemsSection(*state._genericStratagems, true));
    const bool opponentWithoutList = state._isViewingOpponent && !state._opponentList && state._opponentFaction;
    if (roster && !opponentWithoutList)
        column->addWidget(buildForcesPart(*roster));
    column->addStretch(1);
    return page;
}

// ----- Notes and counters ----------------------------------------------------------

QWidget* ViewRosterScreen::buildNotesSection(const NoteMap& notes) {
    const QString key = QStringLiteral("list_notes_section");
    openAtFirst(key);
    auto fill = [notes](QVBoxLayout* body) {
        for (const auto& [name, text] : notes) {
            auto* box = new QFrame;
            box->setObjectName(QStringLiteral("noteBox"));
            box->setProperty("backgroundColor", AppColors::roleName(AppColors::Role::secondaryBackground));
            box->setProperty("referenceBox", true);
            auto* layout = new QVBoxLayout(box);
            layout->setContentsMargins(12, 8, 12, 8);
            QLabel* title = UIUtils::plainLabel(name, box);
            title->setObjectName(QStringLiteral("noteName"));
            TextStyleHelpers::styleText(title, AppColors::Role::primaryText, 14, true);
            QLabel* content = UIUtils::plainLabel(text, box);
            content->setObjectName(QStringLiteral("noteText"));
            content->setWordWrap(true);
            content->setAlignment(Qt::AlignLeft);
            TextStyleHelpers::styleText(content, AppColors::Role::primaryText, 14);
            layout->addWidget(title);
            layout->addWidget(content);
            body->addWidget(box);
        }
    };
    return ReferenceCards::outerCard(key, QStringLiteral("Notes"), m_expansion, fill, nullptr);
}

QWidget* ViewRosterScreen::buildRosterCountersSection(const CounterMap& counters) {
    const QString key = QStringLiteral("list_counters_section");
    openAtFirst(key);
    QPointer<ViewRosterState> state(m_state);
    const QStringList names = counters.keys();
    auto fill = [state, names](QVBoxLayout* body) {
        for (const QString& name : names) {
            if (!state)
                return;
            auto* row = new CounterRow(name, std::nullopt, state->rosterCounterValue(name));
            row->setObjectName(QStringLiteral("rosterCounter:") + name);
            QObject::connect(row, &CounterRow::decrementRequested, row, [state, name] {
                if (state)
                    state->decrementRosterCounter(name);
            });
            QObject::connect(row, &CounterRow::incrementRequested, row, [state, name] {
                if (state)
                    state->incrementRosterCounter(name);
            });
            body->addWidget(row);
        }
    };
    return ReferenceCards::outerCard(key, QStringLiteral("Counters"), m_expansion, fill, nullptr);
}

// ----- Rules and stratagems ----------------------------------------------------------

// Which part of the view state a rules section reads and writes.
struct ViewRosterScreen::RulesSectionState {
    QHash<QString, bool> ViewRosterState::*expandedRules;
    void (ViewRosterState::*setRuleExpanded)(const QString&, bool);
    bool ViewRosterState::*sectionExpanded;
    void (ViewRosterState::*setSectionExpanded)(bool);
};

QWidget* ViewRosterScreen::buildRulesSection(const QString& key, const QString& title, const QString& cardPrefix,
                                             const QList<RuleCard>& rules, const RulesSectionState& part) {
    m_seenKeys.insert(key);
    m_expansion->setExpanded(key, m_state->*part.sectionExpanded);
    QPointer<ViewRosterState> state(m_state);
    ExpansionState* expansion = m_expansion;
    auto fill = [rules, state, expansion, cardPrefix, part](QVBoxLayout* body) {
        for (const RuleCard& rule : rules) {
            const QString cardKey = cardPrefix + rule.id;
            if (state)
                expansion->setExpanded(cardKey, ((*state).*part.expandedRules).value(rule.id, false));
            const QString text = rule.description;
            QFrame* card = ReferenceCards::innerCard(
                cardKey, ViewRosterState::_cleanText(rule.name), AppColors::Role::listItemBackground, expansion,
                text.isEmpty() ? std::function<void(QVBoxLayout*)>()
                               : [text](QVBoxLayout* box) { box->addWidget(ReferenceCards::ruleText(text, nullptr)); },
                nullptr, false);
            const QString id = rule.id;
            QObject::connect(ReferenceCards::tileOf(card), &ExpansionTile::expandedChanged, card,
                             [state, id, part](bool expanded) {
                                 if (state && ((*state).*part.expandedRules).value(id, false) != expanded)
                                     ((*state).*part.setRuleExpanded)(id, expanded);
                             });
            body->addWidget(card);
        }
    };
    QFrame* section = ReferenceCards::outerCard(key, title, m_expansion, fill, nullptr);
    connect(ReferenceCards::tileOf(section), &ExpansionTile::expandedChanged, section, [state, part](bool expanded) {
        if (state && (*state).*part.sectionExpanded != expanded)
            ((*state).*part.setSectionExpanded)(expanded);
    });
    return section;
}

QWidget* ViewRosterScreen::buildArmyRulesSection(const QList<ArmyRule>& rules) {
    QList<RuleCard> cards;
    for (const ArmyRule& rule : rules)
        cards.append({rule.id, rule.name, rule.description});
    return buildRulesSection(QStringLiteral("army_rules_section"), QStringLiteral("Army Rules"),
                             QStringLiteral("army_rule_"), cards,
                             {&ViewRosterState::_expandedArmyRules, &ViewRosterState::setArmyRuleExpanded,
                              &ViewRosterState::_armyRulesSectionExpanded,
                              &ViewRosterState::setArmyRulesSectionExpanded});
}

QWidget* ViewRosterScreen::buildDetachmentRulesSection(const QList<DetachmentRule>& rules) {
    QList<RuleCard> cards;
    for (const DetachmentRule& rule : rules)
        cards.append({rule.id, rule.name, rule.description});
    return buildRulesSection(QStringLiteral("detachment_rules_section"), QStringLiteral("Detachment Rules"),
                             QStringLiteral("detachment_rule_"), cards,
                             {&ViewRosterState::_expandedDetachmentRules,
                              &ViewRosterState::setDetachmentRuleExpanded,
                              &ViewRosterState::_detachmentRulesSectionExpanded,
                              &ViewRosterState::setDetachmentRulesSectionExpanded});
}

QWidget* ViewRosterScreen::buildStratagemsSection(const QList<Stratagem>& stratagems, bool isGeneric) {
    const QString key = isGeneric ? QStringLiteral("generic_stratagems_section") : QStringLiteral("stratagems_section");
    // The detachment's section is open at first, the generic one closed.
    openAtFirst(key, !isGeneric);
    QPointer<ViewRosterState> state(m_state);
    ExpansionState* expansion = m_expansion;
    auto fill = [stratagems, state, expansion](QVBoxLayout* body) {
        for (const Stratagem& stratagem : ReferenceViews::sortedStratagems(stratagems)) {
            const QString cardKey = QStringLiteral("stratagem_") + stratagem.id;
            if (state)
                expansion->setExpanded(cardKey, state->_expandedStratagems.value(stratagem.id, false));
            const QList<ReferenceViews::StratagemLine> lines =
                ReferenceViews::stratagemLines(stratagem, &ViewRosterState::_cleanText);
            QFrame* card = ReferenceCards::innerCard(
                cardKey, ViewRosterState::_cleanText(stratagem.name), StratagemsWidget::turnColour(stratagem.key),
                expansion,
                [lines](QVBoxLayout* box) {
                    for (const ReferenceViews::StratagemLine& line : lines) {
                        QLabel* label = UIUtils::runsLabel(
                            {StyledRun{line.label, RunStyle{true, false}}, StyledRun{line.text, std::nullopt}});
                        label->setObjectName(QStringLiteral("stratagemLine"));
                        label->setWordWrap(true);
                        TextStyleHelpers::styleText(label, AppColors::Role::primaryText);
                        box->addWidget(label);
                        if (line.gapAfter)
                            box->addSpacing(6);
                    }
                },
                nullptr);
            card->setProperty("turn", stratagem.key.toLower());
            addToTitleRow(card, ReferenceCards::badge(ReferenceViews::commandPointsText(stratagem), nullptr));
            const QString id = stratagem.id;
            QObject::connect(ReferenceCards::tileOf(card), &ExpansionTile::expandedChanged, card,
                             [state, id](bool expanded) {
                                 if (state && state->_expandedStratagems.value(id, false) != expanded)
                                     state->setStratagemExpanded(id, expanded);
                             });
            body->addWidget(card);
        }
    };
    return ReferenceCards::outerCard(key, isGeneric ? QStringLiteral("Generic Stratagems") : QStringLiteral("Stratagems"),
                                     m_expansion, fill, nullptr);
}

// ----- Forces ------------------------------------------------------------------------

QWidget* ViewRosterScreen::buildForcesPart(const ArmyList& roster) {
    if (roster.forces().size() == 1) {
        auto* part = new QWidget;
        part->setObjectName(QStringLiteral("forcesPart"));
        auto* layout = new QVBoxLayout(part);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(10);
        addForceContent(layout, *roster.forces().first());
        return part;
    }
    const QString key = QStringLiteral("forces_section");
    openAtFirst(key);
    QList<std::shared_ptr<Force>> forces = roster.forces();
    QPointer<ViewRosterScreen> self(this);
    auto fill = [self, forces](QVBoxLayout* body) {
        for (const auto& force : forces) {
            if (!self)
                return;
            const QString forceKey = QStringLiteral("force_") + force->id;
            self->openAtFirst(forceKey);
            std::shared_ptr<Force> held = force;
            QFrame* card = ReferenceCards::outerCard(
                forceKey, force->name, self->m_expansion,
                [self, held](QVBoxLayout* forceBody) {
                    if (self)
                        self->addForceContent(forceBody, *held);
                },
                nullptr);
            body->addWidget(card);
        }
    };
    return ReferenceCards::outerCard(key, QStringLiteral("Forces"), m_expansion, fill, nullptr);
}

void ViewRosterScreen::addForceContent(QVBoxLayout* layout, const Force& force) {
    const bool crusade = CostService::instance().isCrusadeForce(m_controller->currentArmyListView());
    for (const CategoryEntry& category : ViewRosterLayout::categoryTiles(force, crusade))
        layout->addWidget(buildCategoryTile(category, force, crusade));
    const QList<ViewUnit> killed = ViewRosterLayout::killedUnits(force, m_state->_killedUnits);
    if (!killed.isEmpty())
        layout->addWidget(buildKilledUnitsSection(force, killed));
}

QWidget* ViewRosterScreen::buildCategoryTile(const CategoryEntry& category, const Force& force, bool crusade) {
    const QString key = QStringLiteral("category_") + category.id;
    openAtFirst(key);
    AppController* controller = m_controller;
    const auto cost = [controller](const Selection& selection) { return controller->calculateSelectionCost(selection); };
    const int64_t points = ViewRosterLayout::categoryPoints(category, force, m_state->_killedUnits, crusade, cost);
    const QList<ViewUnit> units = ViewRosterLayout::selectionsForCategory(category, force, m_state->_killedUnits, crusade);
    QPointer<ViewRosterScreen> self(this);
    QFrame* card = ReferenceCards::outerCard(
        key, category.name, m_expansion,
        [self, units](QVBoxLayout* body) {
            for (const ViewUnit& unit : units)
                if (QWidget* card = self ? self->buildUnitCard(unit) : nullptr)
                    body->addWidget(card);
        },
        nullptr);
    if (points > 0)
        addToTitleRow(card, pointsChip(pointsText(points), nullptr));
    return card;
}

QWidget* ViewRosterScreen::buildKilledUnitsSection(const Force& force, const QList<ViewUnit>& killed) {
    Q_UNUSED(force);
    const QString key = QStringLiteral("killed_units_section");
    openAtFirst(key, false);
    AppController* controller = m_controller;
    const auto cost = [controller](const Selection& selection) { return controller->calculateSelectionCost(selection); };
    const int64_t points = ViewRosterLayout::killedUnitsPoints(killed, cost);
    QPointer<ViewRosterScreen> self(this);
    QFrame* card = ReferenceCards::outerCard(
        key, QStringLiteral("⊘  Killed Units"), m_expansion,
        [self, killed](QVBoxLayout* body) {
            for (const ViewUnit& unit : killed)
                if (QWidget* card = self ? self->buildUnitCard(unit) : nullptr)
                    body->addWidget(card);
        },
        nullptr);
    addToTitleRow(card, pointsChip(pointsText(points), nullptr));
    return card;
}

// ----- The unit cards' host ------------------------------------------------------------

const ArmyList* ViewRosterScreen::currentRoster() const {
    return &m_controller->currentArmyListView();
}

std::optional<SharedList<Catalogue>> ViewRosterScreen::libraryCatalogues() const {
    return m_controller->libraryCatalogues();
}

ReferenceService* ViewRosterScreen::referenceService() {
    return m_state->_referenceService.get();
}

bool ViewRosterScreen::isUnitExpanded(const QString& selectionId) const {
    return m_state->isUnitExpanded(selectionId);
}

void ViewRosterScreen::setUnitExpanded(const QString& selectionId, bool expanded) {
    m_state->setUnitExpanded(selectionId, expanded);
}

const UseTracking& ViewRosterScreen::useTracking() const {
    return m_state->_useTracking;
}

void ViewRosterScreen::incrementUse(UseTracking::Kind kind, const QString& useId, int64_t maximum) {
    m_state->incrementUse(kind, useId, maximum);
}

void ViewRosterScreen::decrementUse(UseTracking::Kind kind, const QString& useId) {
    m_state->decrementUse(kind, useId);
}

bool ViewRosterScreen::isUnitKilled(const QString& selectionId) const {
    return m_state->_isUnitKilled(selectionId);
}

void ViewRosterScreen::killUnit(const QString& selectionId) {
    m_state->_killUnit(selectionId);
}

void ViewRosterScreen::reviveUnit(const QString& selectionId) {
    m_state->_reviveUnit(selectionId);
}

void ViewRosterScreen::updateOverlay() {
    m_state->_updateOverlay();
}

bool ViewRosterScreen::isViewShown() const {
    return isVisible() && !m_state->isClosed();
}

QWidget* ViewRosterScreen::buildCountersBox(const SelectionNodeView& unit, QWidget* parent) {
    const QList<UnitCounterRow> rows = ViewRosterState::unitCounterRows(unit);
    if (rows.isEmpty())
        return nullptr;
    auto* box = new QFrame(parent);
    box->setObjectName(QStringLiteral("unitCounters"));
    box->setProperty("backgroundColor", AppColors::roleName(AppColors::Role::secondaryBackground));
    box->setProperty("referenceBox", true);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(12, 8, 12, 8);
    layout->setSpacing(2);
    QLabel* title = UIUtils::plainLabel(QStringLiteral("Counters"), box);
    title->setObjectName(QStringLiteral("unitCountersTitle"));
    TextStyleHelpers::styleText(title, AppColors::Role::primaryText, 14, true);
    layout->addWidget(title);
    QPointer<ViewRosterState> state(m_state);
    const QString unitId = unit.id();
    for (const UnitCounterRow& row : rows) {
        auto* counter = new CounterRow(row.label, row.sourceUnit, m_state->unitCounterValue(unitId, row), box);
        counter->setObjectName(QStringLiteral("unitCounter:") + row.key);
        connect(counter, &CounterRow::decrementRequested, counter, [state, unitId, row] {
            if (state)
                state->changeUnitCounter(unitId, row, -1);
        });
        connect(counter, &CounterRow::incrementRequested, counter, [state, unitId, row] {
            if (state)
                state->changeUnitCounter(unitId, row, +1);
        });
        layout->addWidget(counter);
    }
    return box;
}

QWidget* ViewRosterScreen::buildUnitCard(const ViewUnit& unit) {
    // Null for a detachment selection without rules.
    return UnitCard::build(unit.node(), *this);
}
