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
#include "widgets/column_layout.h"
#include "widgets/expansion_tile.h"
#include "widgets/reference_rules_widgets.h"
#include "widgets/unit_card.h"
#include "widgets/view_roster_counters.h"

#include <utility>

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QVBoxLayout>

using ViewRosterLayout::ViewUnit;

namespace {

// Formats a points total for the title chips: 250 becomes "250 pts" and 0 becomes "0 pts".
QString pointsText(int64_t points) {
    return QString::number(points) + QStringLiteral(" pts");
}

// The light grey points chip of a tile's title row (dark text, size 14; the
// theme's lightChip rule colours both).
QLabel* pointsChip(const QString& text, QWidget* parent) {
    // The object name "pointsChip" is what setPointsChip looks for among the tile header's direct
    // children, so the chip must keep it for in-place updates to find it and not add a second
    // chip.
    QLabel* chip = UIUtils::plainLabel(text, parent);
    chip->setObjectName(QStringLiteral("pointsChip"));
    chip->setProperty("lightChip", true);
    chip->setTextInteractionFlags(Qt::NoTextInteraction);
    TextStyleHelpers::styleText(chip, std::nullopt, 14, true);
    return chip;
}

// Puts a widget into the title row of a card's tile, before its arrow.
void addToTitleRow(QFrame* card, QWidget* widget) {
    // Without a tile, or when the header's layout is not a QHBoxLayout, nothing is inserted and
    // the widget stays parentless.
    ExpansionTile* tile = ReferenceCards::tileOf(card);
    if (!tile)
        return;
    // Inserting at count() - 1 puts the widget just before the row's last item. Adding it to the
    // header's layout makes the header its parent.
    if (auto* row = qobject_cast<QHBoxLayout*>(tile->header()->layout()))
        row->insertWidget(row->count() - 1, widget);
}

// The lambda holds the raw controller pointer and asks it for each selection's cost on every call,
// so the function must not outlive the controller.
ViewRosterLayout::CostOf costOf(AppController* controller) {
    return [controller](const Selection& selection) { return controller->calculateSelectionCost(selection); };
}

// The page and the single-force part use the same 10 px spacing, so a lone force's tiles sit like
// the other sections.
QVBoxLayout* pageColumn(QWidget* page) {
    auto* column = new ColumnLayout(page);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(10);
    return column;
}

} // namespace

// A fresh page is built on every rebuild. Each section is added only when its data exists and is
// non-empty, in a fixed order: clear button, notes, counters, detachment rules and stratagems,
// generic stratagems, forces.
QWidget* ViewRosterScreen::buildPage() {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("viewRosterPage"));
    QVBoxLayout* column = pageColumn(page);
    ViewRosterState& state = *m_state;
    std::shared_ptr<ArmyList> roster = state.shownRoster();

    // The clear button shows only while the opponent is being viewed. It is disabled while locked,
    // but its enabled state is fixed for this build of the page.
    if (state._isViewingOpponent) {
        auto* clear = new QPushButton(QStringLiteral("Clear Opponent List"), page);
        clear->setObjectName(QStringLiteral("clearOpponentButton"));
        clear->setProperty("danger", true);
        clear->setEnabled(!state._isLocked);
        // The connection's context is the screen, so the handler is dropped with it. The state's
        // clear task runs detached, and its failure is reported with the given message.
        connect(clear, &QPushButton::clicked, this, [this] {
            startDetached(m_state->_clearOpponentList(), QStringLiteral("Error clearing opponent list"));
        });
        column->addWidget(clear);
    }
    if (roster && roster->notes && !roster->notes->isEmpty())
        column->addWidget(buildNotesSection(*roster->notes));
    if (roster && roster->counters && !roster->counters->isEmpty())
        column->addWidget(buildRosterCountersSection(*roster->counters));
    // Army rules, detachment rules and the detachment's stratagems appear only once a non-empty
    // detachment name is set. Generic stratagems do not depend on it.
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
    // When viewing an opponent for whom a faction is chosen but no list is loaded, the forces part
    // is left out even if shownRoster returns a roster.
    const bool opponentWithoutList = state._isViewingOpponent && !state._opponentList && state._opponentFaction;
    if (roster && !opponentWithoutList)
        column->addWidget(buildForcesPart(*roster));
    // The stretch takes the spare height, so a short page keeps its sections at the top.
    column->addStretch(1);
    return page;
}

// ----- Notes and counters ----------------------------------------------------------

QWidget* ViewRosterScreen::buildNotesSection(const NoteMap& notes) {
    // The notes card's open state lives in ExpansionState under this key. openAtFirst opens it
    // only the first time the key is met.
    const QString key = QStringLiteral("list_notes_section");
    openAtFirst(key);
    // The notes are captured by value because the body may be filled later, when the card is built
    // or opened, after the referenced map is gone.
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
    // The fill and the row handlers may run after the screen is destroyed, and they check this
    // guard first.
    QPointer<ViewRosterScreen> self(this);
    // The counter names are fixed at page build, while each row's value is read when the body is
    // filled. A new name therefore needs a rebuild, but a changed value is patched in place
    // through the RosterCounters change.
    const QStringList names = counters.keys();
    auto fill = [self, names](QVBoxLayout* body) {
        for (const QString& name : names) {
            if (!self)
                return;
            // The row is built without a parent, and addWidget gives it the body as parent. Its
            // object name "rosterCounter:<name>" is how applyInPlace finds it again.
            auto* row = new CounterRow(name, std::nullopt, self->m_state->rosterCounterValue(name));
            row->setObjectName(QStringLiteral("rosterCounter:") + name);
            // The row is the connection's context, so the handler goes away with the row.
            QObject::connect(row, &CounterRow::stepRequested, row, [self, name](int step, QWidget* pressed) {
                if (!self)
                    return;
                // keepInPlace runs before the state changes, so the in-place refresh that the
                // change causes can scroll the pressed control back to where it stood.
                self->keepInPlace(pressed);
                // Only a negative step decrements: a step of 0 or more increments.
                if (step < 0)
                    self->m_state->decrementRosterCounter(name);
                else
                    self->m_state->incrementRosterCounter(name);
            });
            body->addWidget(row);
        }
    };
    return ReferenceCards::outerCard(key, QStringLiteral("Counters"), m_expansion, fill, nullptr);
}

// ----- Rules and stratagems ----------------------------------------------------------

// Which part of the view state a rules section reads and writes.
struct ViewRosterScreen::RulesSectionState {
    // The members are pointers to members of ViewRosterState. They let one builder serve both rule
    // sections, each reading and writing its own hash, flag and setters (army rules use
    // _expandedArmyRules and setArmyRuleExpanded, for instance).
    QHash<QString, bool> ViewRosterState::*expandedRules;
    void (ViewRosterState::*setRuleExpanded)(const QString&, bool);
    bool ViewRosterState::*sectionExpanded;
    void (ViewRosterState::*setSectionExpanded)(bool);
};

QWidget* ViewRosterScreen::buildRulesSection(const QString& key, const QString& title, const QString& cardPrefix,
                                             const QList<RuleCard>& rules, const RulesSectionState& part) {
    // Unlike openAtFirst sections, this section's open state is copied from ViewRosterState on
    // every build, so the state's flag, not ExpansionState alone, decides it.
    m_seenKeys.insert(key);
    m_expansion->setExpanded(key, m_state->*part.sectionExpanded);
    // The QPointer lets the lazily run fill and the tile handlers skip the state once it is
    // destroyed. The ExpansionState pointer is held raw.
    QPointer<ViewRosterState> state(m_state);
    ExpansionState* expansion = m_expansion;
    auto fill = [rules, state, expansion, cardPrefix, part](QVBoxLayout* body) {
        for (const RuleCard& rule : rules) {
            // For example, the prefix "army_rule_" and the rule id "r1" give the card key
            // "army_rule_r1", under which ExpansionState stores the card's open state.
            const QString cardKey = cardPrefix + rule.id;
            // Each rule card is opened or closed from the state's hash before it is built. An id
            // missing from the hash means closed.
            if (state)
                expansion->setExpanded(cardKey, ((*state).*part.expandedRules).value(rule.id, false));
            const QString text = rule.description;
            // An empty description passes an empty body function, so such a rule card has no text
            // body.
            QFrame* card = ReferenceCards::innerCard(
                cardKey, ViewRosterState::_cleanText(rule.name), AppColors::Role::listItemBackground, expansion,
                text.isEmpty() ? std::function<void(QVBoxLayout*)>()
                               : [text](QVBoxLayout* box) { box->addWidget(ReferenceCards::ruleText(text, nullptr)); },
                nullptr, false);
            const QString id = rule.id;
            // The setter is called only when the tile's new state differs from the stored one, so
            // a tile echoing the value it was given writes nothing back.
            QObject::connect(ReferenceCards::tileOf(card), &ExpansionTile::expandedChanged, card,
                             [state, id, part](bool expanded) {
                                 if (state && ((*state).*part.expandedRules).value(id, false) != expanded)
                                     ((*state).*part.setRuleExpanded)(id, expanded);
                             });
            body->addWidget(card);
        }
    };
    QFrame* section = ReferenceCards::outerCard(key, title, m_expansion, fill, nullptr);
    // Opening or closing the section itself is written to the state's section flag, again only on
    // a real difference.
    connect(ReferenceCards::tileOf(section), &ExpansionTile::expandedChanged, section, [state, part](bool expanded) {
        if (state && (*state).*part.sectionExpanded != expanded)
            ((*state).*part.setSectionExpanded)(expanded);
    });
    return section;
}

QWidget* ViewRosterScreen::buildArmyRulesSection(const QList<ArmyRule>& rules) {
    // Both rule kinds are copied into RuleCard, which holds the id, name and description that
    // buildRulesSection reads.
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
    // Cards in both sections use the key "stratagem_<id>" and the same _expandedStratagems hash,
    // so a stratagem id listed in both sections shares one open state.
    const QString key = isGeneric ? QStringLiteral("generic_stratagems_section") : QStringLiteral("stratagems_section");
    // The detachment's section is open at first, the generic one closed.
    openAtFirst(key, !isGeneric);
    QPointer<ViewRosterState> state(m_state);
    ExpansionState* expansion = m_expansion;
    auto fill = [stratagems, state, expansion](QVBoxLayout* body) {
        // The cards follow ReferenceViews::sortedStratagems' order, not the order in the list
        // passed in.
        for (const Stratagem& stratagem : ReferenceViews::sortedStratagems(stratagems)) {
            const QString cardKey = QStringLiteral("stratagem_") + stratagem.id;
            if (state)
                expansion->setExpanded(cardKey, state->_expandedStratagems.value(stratagem.id, false));
            // The lines are worked out when the outer body is filled and captured by value for the
            // inner body, which may be built later.
            const QList<ReferenceViews::StratagemLine> lines =
                ReferenceViews::stratagemLines(stratagem, &ViewRosterState::_cleanText);
            QFrame* card = ReferenceCards::innerCard(
                cardKey, ViewRosterState::_cleanText(stratagem.name), StratagemsWidget::turnColour(stratagem.key),
                expansion,
                [lines](QVBoxLayout* box) {
                    for (const ReferenceViews::StratagemLine& line : lines) {
                        // Each line shows its label as a bold run followed by the plain text.
                        QLabel* label = UIUtils::runsLabel(
                            {StyledRun{line.label, RunStyle{true, false}}, StyledRun{line.text, std::nullopt}});
                        label->setObjectName(QStringLiteral("stratagemLine"));
                        label->setWordWrap(true);
                        TextStyleHelpers::styleText(label, AppColors::Role::primaryText);
                        box->addWidget(label);
                        // A line marked gapAfter is followed by 6 px of space.
                        if (line.gapAfter)
                            box->addSpacing(6);
                    }
                },
                nullptr);
            // The "turn" property holds a lower-cased copy of the stratagem's key, the same key
            // that picks the card colour through turnColour.
            card->setProperty("turn", stratagem.key.toLower());
            // The command points badge is placed in the title row before the arrow.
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
    // A roster with exactly one force gets no Forces card and no force card: its tiles go straight
    // into this "forcesPart" widget, which syncForces finds by that name.
    if (roster.forces().size() == 1) {
        auto* part = new QWidget;
        part->setObjectName(QStringLiteral("forcesPart"));
        auto* layout = new ColumnLayout(part);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(10);
        addForceContent(layout, roster.forces().first());
        return part;
    }
    // With several forces, each force's tiles sit in a "force_<id>" card inside the
    // "forces_section" card.
    const QString key = QStringLiteral("forces_section");
    openAtFirst(key);
    // The shared pointers are copied so that the lazy fill keeps the forces alive.
    QList<std::shared_ptr<Force>> forces = roster.forces();
    QPointer<ViewRosterScreen> self(this);
    auto fill = [self, forces](QVBoxLayout* body) {
        for (const auto& force : forces) {
            if (!self)
                return;
            // Forces made from the same force entry share an id, so they share this key and with
            // it one stored open state.
            const QString forceKey = QStringLiteral("force_") + force->id;
            self->openAtFirst(forceKey);
            // The copy keeps the force alive for the nested body, which may be built later than
            // the outer one.
            std::shared_ptr<Force> held = force;
            QFrame* card = ReferenceCards::outerCard(
                forceKey, force->name, self->m_expansion,
                [self, held](QVBoxLayout* forceBody) {
                    if (self)
                        self->addForceContent(forceBody, held);
                },
                nullptr);
            body->addWidget(card);
        }
    };
    return ReferenceCards::outerCard(key, QStringLiteral("Forces"), m_expansion, fill, nullptr);
}

void ViewRosterScreen::addForceContent(QVBoxLayout* layout, const std::shared_ptr<Force>& force) {
    // Crusade is decided for the whole shown roster and passed to every tile, so each tile lists
    // and prices units the same way.
    const bool crusade = CostService::instance().isCrusadeForce(shownRoster());
    // One tile per category from ViewRosterLayout, with the killed units section last and only
    // when the force has killed units.
    for (const CategoryEntry& category :
         ViewRosterLayout::categoryTiles(*force, crusade, m_state->_killedUnits))
        layout->addWidget(buildCategoryTile(category, force, crusade));
    const QList<ViewUnit> killed = ViewRosterLayout::killedUnits(*force, m_state->_killedUnits);
    if (!killed.isEmpty())
        layout->addWidget(buildKilledUnitsSection(
            force, ViewRosterLayout::killedUnitsPoints(killed, costOf(m_controller))));
}

QWidget* ViewRosterScreen::buildCategoryTile(const CategoryEntry& category,
                                             const std::shared_ptr<Force>& force, bool crusade) {
    // The key "category_<id>" is also the section key that syncForceContent matches frames on.
    const QString key = QStringLiteral("category_") + category.id;
    openAtFirst(key);
    // The points are worked out once, at build. Later kills update the chip through setPointsChip.
    const int64_t points = ViewRosterLayout::categoryPoints(category, *force, m_state->_killedUnits, crusade,
                                                            costOf(m_controller));
    QPointer<ViewRosterScreen> self(this);
    // The units are read when the body is built: a killed toggle meanwhile
    // is then already shown.
    QFrame* card = ReferenceCards::outerCard(
        key, category.name, m_expansion,
        [self, category, force, crusade](QVBoxLayout* body) {
            if (!self)
                return;
            // A unit whose card comes back null, such as a detachment selection without rules,
            // adds nothing to the body.
            for (const ViewUnit& unit : ViewRosterLayout::selectionsForCategory(
                     category, *force, self->m_state->_killedUnits, crusade))
                if (QWidget* card = self ? self->buildUnitCard(unit) : nullptr)
                    body->addWidget(card);
        },
        nullptr);
    if (points > 0)
        addToTitleRow(card, pointsChip(pointsText(points), nullptr));
    return card;
}

QWidget* ViewRosterScreen::buildKilledUnitsSection(const std::shared_ptr<Force>& force, int64_t points) {
    // Every force uses this same key, so all killed units sections share one open state, closed
    // the first time.
    const QString key = QStringLiteral("killed_units_section");
    openAtFirst(key, false);
    QPointer<ViewRosterScreen> self(this);
    QFrame* card = ReferenceCards::outerCard(
        key, QStringLiteral("⊘  Killed Units"), m_expansion,
        [self, force](QVBoxLayout* body) {
            if (!self)
                return;
            for (const ViewUnit& unit : ViewRosterLayout::killedUnits(*force, self->m_state->_killedUnits))
                if (QWidget* card = self ? self->buildUnitCard(unit) : nullptr)
                    body->addWidget(card);
        },
        nullptr);
    // Unlike a category tile, this chip is shown even at zero points, as "0 pts".
    addToTitleRow(card, pointsChip(pointsText(points), nullptr));
    return card;
}

// ----- Changes shown in place ----------------------------------------------------------

bool ViewRosterScreen::applyInPlace(const ViewRosterState::Change& change) {
    using Kind = ViewRosterState::Change::Kind;
    // False sends the caller to a full rebuild, which a Page change always gets.
    switch (change.kind) {
    case Kind::Page:
        return false;
    case Kind::UnitUses:
        // Without a card for the unit on the page nothing is refreshed, and the change still
        // counts as shown.
        for (UnitCard* card : pageUnitCards(change.unitId))
            card->refresh();
        return true;
    case Kind::UnitCounters: {
        // The counter may belong to a selection below a unit or to a source
        // of a merged unit: without the unit's card every counters box is
        // brought up to date (values only).
        QList<UnitCard*> cards = pageUnitCards(change.unitId);
        if (cards.isEmpty())
            cards = allPageUnitCards();
        for (UnitCard* card : cards) {
            const SelectionNodeView unit = card->unit();
            const QString unitId = unit.id();
            for (const UnitCounterRow& row : ViewRosterState::unitCounterRows(unit)) {
                // Rows are found by the "unitCounter:<key>" names given in buildCountersBox. A
                // card whose counters box was not built yet has none, and it is skipped.
                auto* counter = card->findChild<CounterRow*>(QStringLiteral("unitCounter:") + row.key);
                if (!counter)
                    continue;
                // A value is written only when it differs, so unchanged rows are left alone.
                const int64_t value = m_state->unitCounterValue(unitId, row);
                if (counter->value() != value)
                    counter->setValue(value);
            }
        }
        return true;
    }
    case Kind::RosterCounters: {
        const QString prefix = QStringLiteral("rosterCounter:");
        // Each roster counter row is matched by its name after the prefix: "rosterCounter:Turn"
        // reads the value of "Turn". Rows of unit counters do not carry the prefix and are
        // skipped.
        for (CounterRow* counter : m_body->findChildren<CounterRow*>()) {
            if (!counter->objectName().startsWith(prefix))
                continue;
            const int64_t value = m_state->rosterCounterValue(counter->objectName().mid(prefix.size()));
            if (counter->value() != value)
                counter->setValue(value);
        }
        return true;
    }
    case Kind::Killed:
        // syncForces first moves the unit's card into its new tile or into the killed units
        // section. The header refresh then shows the card's killed state.
        syncForces();
        for (UnitCard* card : pageUnitCards(change.unitId))
            card->refreshHeader();
        // A unit moved between tiles changes the heights of the tiles around
        // it, which the height-keeping layouts would otherwise answer from
        // what they kept (an emptied tile stayed tall): the page lays out anew.
        for (QLayout* layout : m_body->findChildren<QLayout*>())
            layout->invalidate();
        return true;
    }
    return false;
}

void ViewRosterScreen::syncForces() {
    // With no roster shown there is nothing to bring up to date.
    std::shared_ptr<ArmyList> roster = m_state->shownRoster();
    if (!roster)
        return;
    const QList<std::shared_ptr<Force>> forces = roster->forces();
    // A lone force's tiles sit in "forcesPart" directly, matching buildForcesPart's single-force
    // case.
    if (forces.size() == 1) {
        if (QWidget* part = m_body->findChild<QWidget*>(QStringLiteral("forcesPart")))
            syncForceContent(qobject_cast<QVBoxLayout*>(part->layout()), forces.first());
        return;
    }
    // Forces made from the same force entry share an id, so their tiles
    // share a name: the n-th force of an id has the n-th tile of that name.
    QHash<QString, int> seen;
    for (const auto& force : forces) {
        const QList<ExpansionTile*> named =
            m_body->findChildren<ExpansionTile*>(QStringLiteral("force_") + force->id);
        // With two forces of id "a", the first takes the first tile named "force_a" (index 0) and
        // the second takes the second (index 1). When there are fewer tiles than forces, value()
        // gives null and the force is skipped.
        ExpansionTile* tile = named.value(seen[force->id]++);
        // A force whose content was not built yet reads the state when it is.
        if (tile && tile->isBodyBuilt())
            syncForceContent(tile->bodyLayout(), force);
    }
}

namespace {

// The unit and detachment cards of a built tile body, by unit id.
void collectCards(QVBoxLayout* body, QHash<QString, QWidget*>& cards) {
    // Only the body's direct layout items are read. Cards nested inside another card are not
    // collected.
    for (int i = 0; i < body->count(); ++i) {
        QWidget* widget = body->itemAt(i)->widget();
        if (!widget)
            continue;
        const QString name = widget->objectName();
        // The key is the text after the first colon, so "unitCard:u7" gives "u7". A name with no
        // colon, or one starting with a colon, is skipped.
        const qsizetype colon = name.indexOf(QLatin1Char(':'));
        if (colon > 0)
            cards.insert(name.mid(colon + 1), widget);
    }
}

// Takes `widget` out of `layout`.
void removeFromLayout(QLayout* layout, QWidget* widget) {
    layout->removeWidget(widget);
}

// Puts `widget` at `index` of `layout` (taken from the layout it was in).
void placeAt(QVBoxLayout* layout, int index, QWidget* widget) {
    // A widget already at the index is left as it is, so a card that did not move causes no layout
    // work.
    if (layout->indexOf(widget) == index)
        return;
    const bool moved = widget->parentWidget() != layout->parentWidget();
    // The widget is first taken out of its old parent's layout, so it never sits in two layouts.
    // insertWidget then reparents it when the parent differs.
    if (QWidget* parent = widget->parentWidget(); parent && parent->layout())
        removeFromLayout(parent->layout(), widget);
    layout->insertWidget(index, widget);
    // A widget moved to another parent is shown now, not a turn later.
    if (moved)
        widget->show();
}

// The points chip of a section's title: shown with `text`, or none when empty.
void setPointsChip(QFrame* card, const QString& text) {
    // There are three cases: empty text removes an existing chip, a different text updates the
    // chip, and a missing chip is added.
    ExpansionTile* tile = ReferenceCards::tileOf(card);
    if (!tile)
        return;
    auto* chip = tile->header()->findChild<QLabel*>(QStringLiteral("pointsChip"), Qt::FindDirectChildrenOnly);
    if (text.isEmpty()) {
        if (chip)
            UIUtils::discard(chip);
    } else if (chip) {
        if (chip->text() != text)
            chip->setText(text);
    } else {
        QLabel* added = pointsChip(text, nullptr);
        addToTitleRow(card, added);
        // Shown now, so the page is laid out with it before the next frame.
        added->show();
    }
}

} // namespace

// Brings one force's built tiles up to date without a rebuild. It keeps existing section frames by
// key and unit cards by unit id, moves them into order, builds only what is missing, and discards
// sections and cards that no longer belong anywhere.
void ViewRosterScreen::syncForceContent(QVBoxLayout* layout, const std::shared_ptr<Force>& force) {
    if (!layout)
        return;
    const bool crusade = CostService::instance().isCrusadeForce(shownRoster());
    const ViewRosterLayout::CostOf cost = costOf(m_controller);
    struct Section {
        QString key;
        std::optional<CategoryEntry> category;
        QList<ViewUnit> units;
        int64_t points = 0;
    };
    // The sections are listed in display order: category tiles first, then killed units.
    QList<Section> sections;
    for (const CategoryEntry& category :
         ViewRosterLayout::categoryTiles(*force, crusade, m_state->_killedUnits))
        sections.append(
            {QStringLiteral("category_") + category.id, category,
             ViewRosterLayout::selectionsForCategory(category, *force, m_state->_killedUnits, crusade),
             ViewRosterLayout::categoryPoints(category, *force, m_state->_killedUnits, crusade, cost)});
    const QList<ViewUnit> killed = ViewRosterLayout::killedUnits(*force, m_state->_killedUnits);
    if (!killed.isEmpty())
        sections.append({QStringLiteral("killed_units_section"), std::nullopt, killed,
                         ViewRosterLayout::killedUnitsPoints(killed, cost)});

    // The sections shown now and the cards in their built bodies.
    const QString cardPrefix = QStringLiteral("card:");
    QHash<QString, QFrame*> shown;
    QHash<QString, QWidget*> cards;
    // Shown sections are found by frames named "card:<key>": "card:category_x" is stored under
    // "category_x". Unit cards are gathered only from bodies already built.
    for (int i = 0; i < layout->count(); ++i) {
        auto* frame = qobject_cast<QFrame*>(layout->itemAt(i)->widget());
        if (!frame || !frame->objectName().startsWith(cardPrefix))
            continue;
        shown.insert(frame->objectName().mid(cardPrefix.size()), frame);
        if (ExpansionTile* tile = ReferenceCards::tileOf(frame); tile && tile->isBodyBuilt())
            collectCards(tile->bodyLayout(), cards);
    }

    int index = 0;
    for (const Section& section : sections) {
        // Taking the frame out of the hash leaves, at the end, only sections that are no longer
        // listed.
        QFrame* frame = shown.take(section.key);
        const bool isNew = !frame;
        if (isNew) {
            // A missing section is built with the same builders a rebuild uses. If its tile is
            // open, it may have built its unit cards already.
            frame =
                qobject_cast<QFrame*>(section.category ? buildCategoryTile(*section.category, force, crusade)
                                                       : buildKilledUnitsSection(force, section.points));
            // A section that yields no frame is skipped without using up an index.
            if (!frame)
                continue;
        }
        placeAt(layout, index++, frame);
        // A category at 0 points or less loses its chip, while the killed units section always
        // keeps one. For example, a tile that dropped to 0 pts shows no chip, and a killed section
        // worth 0 shows "0 pts".
        setPointsChip(frame,
                      section.category && section.points <= 0 ? QString() : pointsText(section.points));
        ExpansionTile* tile = ReferenceCards::tileOf(frame);
        // A body not built yet reads the state when it is built. Cards of its units found
        // elsewhere stay in `cards` and are discarded below.
        if (!tile || !tile->isBodyBuilt())
            continue;
        QVBoxLayout* body = tile->bodyLayout();
        // A section made now and open built its cards already: a unit's
        // card from elsewhere on the page takes the place of its new one.
        QHash<QString, QWidget*> made;
        if (isNew)
            collectCards(body, made);
        int row = 0;
        for (const ViewUnit& unit : section.units) {
            QWidget* card = cards.take(unit.id());
            // An existing card is preferred over a fresh one, because it keeps whatever the user
            // already opened inside it. The duplicate fresh card is removed and discarded.
            if (QWidget* fresh = made.take(unit.id()); fresh && card && fresh != card) {
                removeFromLayout(body, fresh);
                UIUtils::discard(fresh);
            } else if (fresh) {
                card = fresh;
            }
            // A unit without any card yet gets one built now. A null result leaves no row for it
            // and does not advance the row index.
            if (!card)
                card = buildUnitCard(unit);
            if (card)
                placeAt(body, row++, card);
        }
        // Fresh cards that match no listed unit are dropped.
        for (QWidget* fresh : std::as_const(made)) {
            removeFromLayout(body, fresh);
            UIUtils::discard(fresh);
        }
    }
    // Sections that are no longer listed, such as a killed units section after the last revive,
    // are removed.
    for (QFrame* frame : std::as_const(shown)) {
        removeFromLayout(layout, frame);
        UIUtils::discard(frame);
    }
    // Cards never claimed by a built section are discarded. This happens, for example, to a unit
    // killed while the killed units section's body is not built yet.
    for (QWidget* card : std::as_const(cards)) {
        if (QWidget* parent = card->parentWidget(); parent && parent->layout())
            removeFromLayout(parent->layout(), card);
        UIUtils::discard(card);
    }
}

// ----- The unit cards' host ------------------------------------------------------------

const ArmyList* ViewRosterScreen::currentRoster() const {
    // It never returns null, because shownRoster always yields a roster.
    return &shownRoster();
}

const ArmyList& ViewRosterScreen::shownRoster() const {
    // The state's roster on screen comes first. Without one, the controller's current list view is
    // used.
    if (const std::shared_ptr<ArmyList> shown = m_state->rosterOnScreen())
        return *shown;
    return m_controller->currentArmyListView();
}

QStringList ViewRosterScreen::libraryNames() const {
    return m_state->_libraryNames;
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
    // A visible screen whose state is closed counts as not shown.
    return isVisible() && !m_state->isClosed();
}

QWidget* ViewRosterScreen::buildCountersBox(const SelectionNodeView& unit, QWidget* parent) {
    // A unit without counter rows gets no box, so its card shows no Counters section.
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
    QPointer<ViewRosterScreen> self(this);
    const QString unitId = unit.id();
    for (const UnitCounterRow& row : rows) {
        // The starting value is read from the state. Later values arrive through applyInPlace's
        // UnitCounters case.
        auto* counter = new CounterRow(row.label, row.sourceUnit, m_state->unitCounterValue(unitId, row), box);
        counter->setObjectName(QStringLiteral("unitCounter:") + row.key);
        // The row is captured by value, and the step is passed on unchanged, so its sign decides
        // the direction in the state.
        connect(counter, &CounterRow::stepRequested, counter, [self, unitId, row](int step, QWidget* pressed) {
            if (!self)
                return;
            self->keepInPlace(pressed);
            self->m_state->changeUnitCounter(unitId, row, step);
        });
        layout->addWidget(counter);
    }
    return box;
}

QWidget* ViewRosterScreen::buildUnitCard(const ViewUnit& unit) {
    // Null for a detachment selection without rules.
    QWidget* built = UnitCard::build(unit.node(), *this);
    if (auto* card = qobject_cast<UnitCard*>(built))
        m_unitCards.insert(unit.id(), card);
    return built;
}

QList<UnitCard*> ViewRosterScreen::pageUnitCards(const QString* unitId) {
    QList<UnitCard*> cards;
    if (!m_body)
        return cards;
    // The walk prunes as it goes: entries whose card was deleted, or discarded (which leaves its
    // name empty), are erased.
    for (auto it = m_unitCards.begin(); it != m_unitCards.end();) {
        UnitCard* card = it->data();
        // A discarded card lost its name; it is deleted later.
        if (!card || card->objectName().isEmpty()) {
            it = m_unitCards.erase(it);
            continue;
        }
        // The card must carry the unit's name and sit under the current body. This leaves out
        // cards of a replaced page that are still waiting to be deleted.
        if ((!unitId || card->objectName() == QStringLiteral("unitCard:") + *unitId) &&
            m_body->isAncestorOf(card))
            cards.append(card);
        ++it;
    }
    return cards;
}

QString ViewRosterScreen::unitOfPress(QWidget* pressed) const {
    // A press outside the current page belongs to no unit, and an empty id comes back.
    if (!m_body || !m_body->isAncestorOf(pressed))
        return {};
    const QString prefix = QStringLiteral("unitCard:");
    // The walk climbs from the pressed widget, so the innermost card named "unitCard:" wins: a
    // control inside "unitCard:u7" gives "u7".
    for (QWidget* at = pressed; at && at != m_body; at = at->parentWidget()) {
        if (qobject_cast<UnitCard*>(at) && at->objectName().startsWith(prefix))
            return at->objectName().mid(prefix.size());
    }
    return {};
}
