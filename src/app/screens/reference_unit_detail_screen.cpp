/*
 * Loads one unit's datasheet and shows it as a column of collapsible section cards. The
 * constructor and setUnit both end in reload, which starts loadUnitDetails without awaiting it.
 * That coroutine bumps m_generation and fetches the details, then the faction's army rules,
 * through a shared copy of the service. After each await it checks that the screen still exists
 * and still belongs to the same generation and unit id. It then calls showUnit, which rebuilds
 * m_page with buildPage, opens every section and fills a fresh content column through addSections;
 * leader chips open this route again for another unit.
 */
#include "screens/reference_unit_detail_screen.h"

#include "platform/app_exception.h"
#include "platform/async.h"
#include "services/logging_service.h"
#include "services/navigation_service.h"
#include "services/stratagem_service.h"
#include "theme/text_style_helpers.h"
#include "widgets/expansion_tile.h"
#include "widgets/flow_layout.h"
#include "widgets/reference_rules_widgets.h"
#include "widgets/unit_detail_widgets.h"

#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

using namespace UnitDetailView;
namespace W = UnitDetailWidgets;

namespace {

// A gap of `height` in a body.
void gap(QVBoxLayout* body, int height = 8) {
    body->addSpacing(height);
}

// A bold label with its text under it (no text: the label alone).
void namedText(QVBoxLayout* body, const NamedText& entry, bool richDescription = false) {
    // Left-aligned so the bold name keeps its text width instead of stretching across the card.
    body->addWidget(W::boldLabel(entry.name), 0, Qt::AlignLeft);
    // An entry with empty text adds only its name, with nothing under it.
    if (!entry.text.isEmpty())
        body->addWidget(richDescription ? W::richText(entry.text, QStringLiteral("entryText"))
                                        : W::plainText(entry.text, QStringLiteral("entryText")));
}

// Wraps the widget in a holder whose left margin of `by` pixels (14 by default) shifts it right;
// the caller adds the holder, not the widget itself.
QWidget* indented(QWidget* widget, int by = 14) {
    auto* holder = new QWidget;
    auto* row = new QVBoxLayout(holder);
    row->setContentsMargins(by, 0, 0, 0);
    row->addWidget(widget);
    return holder;
}

} // namespace

// A null unit gets an empty title and a default Unit, so m_unit is never null and m_unit->id can
// be read anywhere; the expansion state is a child of the screen.
ReferenceUnitDetailScreen::ReferenceUnitDetailScreen(UnitPtr unit, QWidget* parent)
    : ReferenceScreen(QStringLiteral("referenceUnitDetailScreen"), unit ? unit->name : QString(), parent),
      m_unit(unit ? std::move(unit) : std::make_shared<const Unit>()), m_sections(new ExpansionState(this)) {
    // The first load starts at once; the base frame shows its progress indicator until that load
    // ends.
    reload();
}

void ReferenceUnitDetailScreen::setUnit(UnitPtr unit) {
    // A null unit or the unit already shown is ignored, so delivering the same unit again keeps
    // the loaded page and the current open or closed sections.
    if (!unit || unit->id == m_unit->id)
        return;
    m_unit = std::move(unit);
    if (auto* title = findChild<QLabel*>(QStringLiteral("appBarTitle")))
        title->setText(m_unit->name);
    // Everything of the previous unit is dropped before the load starts, so unitDetails(),
    // armyRules() and page() show nothing stale while the new unit loads.
    m_details.reset();
    m_armyRules.clear();
    m_lookup = DescriptionLookup();
    m_page = UnitDetailView::Page();
    reload();
}

void ReferenceUnitDetailScreen::reload() {
    // A second reload before this one ends starts a newer generation, and the older load then
    // discards its results.
    startDetached(loadUnitDetails(), QStringLiteral("Loading the unit details failed"));
}

QCoro::Task<> ReferenceUnitDetailScreen::loadUnitDetails() {
    // The QPointer turns null if the screen is destroyed while a request is pending, which the
    // stale check tests before touching any member.
    QPointer<ReferenceUnitDetailScreen> self(this);
    const quint64 generation = ++m_generation;
    // The local shared_ptr keeps the service alive across the awaits even if the screen, which
    // also holds it, is gone.
    std::shared_ptr<StratagemService> service = m_service;
    // The id is copied now: setUnit replaces m_unit during a pending load, and the comparison with
    // this copy marks the load as belonging to an older unit.
    const QString unitId = m_unit->id;
    // The load applies its results only while the screen is shown and still
    // shows the unit it started for.
    auto stale = [&self, generation, unitId] {
        return !self || self->m_generation != generation || self->m_unit->id != unitId;
    };
    showLoading();
    try {
        UnitDetails details = co_await service->getUnitDetails(unitId);
        // Checked right after each await, before any member is read through self.
        if (stale())
            co_return;
        // Stays empty when the unit has no faction or the rules request throws; m_armyRules then
        // keeps its value, which setUnit cleared but a plain reload keeps.
        std::optional<QList<ArmyRule>> rules;
        if (details.factionName && !details.factionName->isEmpty()) {
            const QString faction = *details.factionName;
            try {
                rules = co_await service->getArmyRulesByFaction(faction);
            } catch (const std::exception& e) {
                LoggingService::debug(QStringLiteral("[ReferenceUnitDetailScreen] Could not load army rules: ") +
                                      errorText(e));
            }
            // Checked whether or not the rules request succeeded, since either way an await has
            // passed.
            if (stale())
                co_return;
        }
        if (rules)
            self->m_armyRules = std::move(*rules);
        self->m_details = std::move(details);
        // Built from the stored m_details, not from the local `details`, which the line above has
        // moved from.
        self->m_lookup = DescriptionLookup(*self->m_details);
        self->showUnit();
    } catch (const std::exception& e) {
        // A stale load drops its error too, without logging.
        if (stale())
            co_return;
        LoggingService::error(QStringLiteral("[ReferenceUnitDetailScreen] Error loading unit details: ") + errorText(e));
        // Shows whatever details are held: none after setUnit gives an empty column, while a
        // reload of the same unit keeps showing the earlier details.
        self->showUnit();
    }
}

void ReferenceUnitDetailScreen::showUnit() {
    // Without details the page is an empty UnitDetailView::Page, so addSections adds no cards.
    m_page = m_details ? buildPage(*m_details, *m_unit, m_armyRules, m_lookup) : UnitDetailView::Page();
    // Every section key is marked open on each showUnit, so a reload reopens sections the user had
    // collapsed.
    QSet<QString> open;
    for (const QString& key : m_page.sectionKeys())
        open.insert(key);
    m_sections->setKeys(open);
    // showContent deletes the previous column's widgets before this one is filled.
    QVBoxLayout* column = showContent();
    addSections(column);
    // The stretch keeps the cards at the top when they are shorter than the view.
    column->addStretch(1);
}

void ReferenceUnitDetailScreen::openLeader(const LeaderChip& leader) {
    // A chip without an id does nothing when clicked.
    if (!leader.id)
        return;
    // Only the id and name are set; the new screen shows the name as its title and loads the rest
    // by id.
    auto unit = std::make_shared<Unit>();
    unit->id = *leader.id;
    unit->name = leader.name;
    const QVariant argument = QVariant::fromValue(UnitPtr(std::move(unit)));
    startDetached(
        [](QVariant value) -> QCoro::Task<> {
            co_await NavigationService::toNamed(QStringLiteral("/reference-unit"), value);
        }(argument),
        QStringLiteral("Opening /reference-unit failed"));
}

void ReferenceUnitDetailScreen::addSections(QVBoxLayout* column) {
    const UnitDetailView::Page& page = m_page;
    // Each card's key also names its entry in m_sections, which holds whether the card is open.
    auto card = [this, column](const QString& key, const QString& title, std::function<void(QVBoxLayout*)> fill) {
        column->addWidget(ReferenceCards::outerCard(key, title, m_sections, std::move(fill), nullptr));
    };

    if (page.characteristics)
        card(QStringLiteral("characteristics"), QStringLiteral("Characteristics"),
             [lines = *page.characteristics](QVBoxLayout* body) { body->addWidget(W::statsBlock(lines)); });

    if (const auto& save = page.invulnerableSave) {
        // A save without rules text becomes a plain card showing only its title.
        if (save->rules) {
            card(QStringLiteral("invulnerableSave"), save->title(), [text = *save->rules](QVBoxLayout* body) {
                body->addWidget(W::plainText(text, QStringLiteral("invulnerableSaveRules")));
            });
        } else {
            column->addWidget(W::plainCard(QStringLiteral("invulnerableSave"), save->title()));
        }
    }

    // false comes first, so the ranged weapons card comes before the melee one.
    for (const bool melee : {false, true}) {
        const auto& weapons = melee ? page.meleeWeapons : page.rangedWeapons;
        if (weapons)
            card(melee ? QStringLiteral("meleeWeapons") : QStringLiteral("rangedWeapons"),
                 melee ? QStringLiteral("Melee Weapons") : QStringLiteral("Ranged Weapons"),
                 [lines = *weapons, melee](QVBoxLayout* body) { body->addWidget(W::weaponTable(lines, melee)); });
    }

    if (const auto& abilities = page.abilities) {
        card(QStringLiteral("abilities"), QStringLiteral("Abilities"), [section = *abilities](QVBoxLayout* body) {
            body->setSpacing(4);
            for (const NamedText& entry : section.datasheetAbilities)
                namedText(body, entry);
            // The gap follows the datasheet abilities only when there were any.
            if (!section.datasheetAbilities.isEmpty())
                gap(body);
            if (!section.chips.isEmpty()) {
                body->addWidget(W::chipRow(QStringLiteral("abilityChips"), QStringLiteral("ability"), section.chips));
                gap(body);
            }
            for (const NamedText& entry : section.subAbilities) {
                QLabel* name = W::plainText(entry.name, QStringLiteral("subAbilityName"));
                // Sub-ability names are bold at size 13 in the primary text colour, set apart from
                // the bold entry names above them.
                TextStyleHelpers::styleText(name, AppColors::Role::primaryText, 13, true);
                body->addWidget(name);
                if (!entry.text.isEmpty())
                    body->addWidget(W::plainText(entry.text, QStringLiteral("entryText")));
            }
        });
    }

    if (const auto& transport = page.transport) {
        card(QStringLiteral("transport"), QStringLiteral("Transport"), [texts = *transport](QVBoxLayout* body) {
            // Empty transport lines are skipped, so an all-empty list gives a card with no body.
            for (const QString& text : texts)
                if (!text.isEmpty())
                    body->addWidget(W::plainText(text, QStringLiteral("transportText")));
        });
    }

    for (const AbilityGroup& group : page.abilityGroups) {
        // The parent id makes each group's key distinct; two groups with the same parent id would
        // share one open or closed state.
        card(QStringLiteral("abilityGroup:") + group.parentId, group.title, [entries = group.entries](QVBoxLayout* body) {
            body->setSpacing(4);
            for (const NamedText& entry : entries)
                namedText(body, entry);
        });
    }

    if (const auto& wargear = page.wargearAbilities) {
        card(QStringLiteral("wargearAbilities"), QStringLiteral("Wargear Abilities"),
             [entries = *wargear](QVBoxLayout* body) {
                 body->setSpacing(4);
                 for (const NamedText& entry : entries)
                     namedText(body, entry);
             });
    }

    if (const auto& options = page.wargearOptions) {
        card(QStringLiteral("wargearOptions"), QStringLiteral("Wargear Options"), [blocks = *options](QVBoxLayout* body) {
            body->setSpacing(2);
            for (const WargearOption& option : blocks) {
                // An option with empty main text is skipped together with its sub-options.
                if (option.mainText.isEmpty())
                    continue;
                body->addWidget(W::richText(option.mainText, QStringLiteral("optionText")));
                for (const QString& sub : option.subOptions)
                    body->addWidget(indented(W::richText(sub, QStringLiteral("subOptionText"))));
                // The gap after an option is 4 when it has no sub-options and 8 when it has any.
                gap(body, option.subOptions.isEmpty() ? 4 : 8);
            }
        });
    }

    if (const auto& composition = page.composition) {
        card(QStringLiteral("unitComposition"), QStringLiteral("Unit Composition"),
             [section = *composition](QVBoxLayout* body) {
                 body->setSpacing(2);
                 for (const CompositionLine& line : section.lines) {
                     // gapBefore puts a gap of 8 above the line, separating groups of lines.
                     if (line.gapBefore)
                         gap(body);
                     QLabel* label = W::richText(line.text, QStringLiteral("compositionLine"));
                     body->addWidget(line.indented ? indented(label) : label);
                 }
                 // The table and the base sizes each appear only when not empty, each with an
                 // optional gap of 8 above.
                 if (!section.table.isEmpty()) {
                     if (section.gapBeforeTable)
                         gap(body);
                     body->addWidget(W::compositionTable(section.table));
                 }
                 if (!section.baseSizes.isEmpty()) {
                     if (section.gapBeforeBaseSizes)
                         gap(body);
                     for (const QString& size : section.baseSizes)
                         body->addWidget(W::plainText(size, QStringLiteral("baseSize")));
                 }
             });
    }

    if (const auto& leaders = page.leaders) {
        // The chip callbacks may run after the screen is destroyed; the QPointer turns that click
        // into a no-op.
        QPointer<ReferenceUnitDetailScreen> self(this);
        card(QStringLiteral("leaders"), leaders->title, [chips = leaders->chips, self](QVBoxLayout* body) {
            auto* row = new QWidget;
            row->setObjectName(QStringLiteral("leaderChips"));
            auto* flow = new FlowLayout(row, 6, 6);
            flow->setContentsMargins(0, 0, 0, 0);
            for (const LeaderChip& chip : chips)
                flow->addWidget(W::leaderChip(chip, [self, chip] {
                    if (self)
                        self->openLeader(chip);
                }));
            body->addWidget(row);
        });
    }

    if (const auto& attached = page.attachedUnit) {
        card(QStringLiteral("attachedUnit"), attached->title, [text = attached->rule](QVBoxLayout* body) {
            body->addWidget(W::plainText(text, QStringLiteral("attachedUnitRule")));
        });
    }

    if (const auto& keywords = page.keywords) {
        QList<Chip> chips;
        // Keywords become chips with an empty second field.
        for (const QString& keyword : *keywords)
            chips.append({keyword, QString()});
        card(QStringLiteral("keywords"), QStringLiteral("Keywords"), [chips](QVBoxLayout* body) {
            body->addWidget(W::chipRow(QStringLiteral("keywordChips"), QStringLiteral("keyword"), chips));
        });
    }
}
