/*
 * Loads a faction's army rules, detachment names and units from the stratagem service in turn
 * through one coroutine. Each step is abandoned if the screen is gone or a newer load has started.
 * Units pass through ReferenceViews::factionScreenUnits before they are stored. The army rules
 * appear only when there are some, but the Detachments and Units sections are always shown, each
 * with an empty message when its list is empty. Rows navigate through NavigationService.
 */
#include "screens/reference_faction_detail_screen.h"

#include "platform/app_exception.h"
#include "platform/async.h"
#include "services/logging_service.h"
#include "services/navigation_service.h"
#include "services/stratagem_service.h"
#include "theme/text_style_helpers.h"
#include "utils/keyed_list.h"
#include "utils/ui_utils.h"
#include "view_models/reference_views.h"
#include "widgets/expansion_tile.h"
#include "widgets/reference_rules_widgets.h"

#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace {

QLabel* emptyText(const QString& objectName, const QString& text) {
    QLabel* label = UIUtils::plainLabel(text);
    label->setObjectName(objectName);
    TextStyleHelpers::styleText(label, AppColors::Role::secondaryText);
    return label;
}

// The name and the value are passed into an immediately invoked coroutine lambda by value, so the
// task owns its copies after the caller returns. A failure is reported with a message naming the
// route.
void openRoute(const QString& route, const QVariant& argument) {
    startDetached(
        [](QString name, QVariant value) -> QCoro::Task<> { co_await NavigationService::toNamed(name, value); }(
            route, argument),
        QStringLiteral("Opening ") + route + QStringLiteral(" failed"));
}

} // namespace

ReferenceFactionDetailScreen::ReferenceFactionDetailScreen(QString faction, QWidget* parent)
    : ReferenceScreen(QStringLiteral("referenceFactionDetailScreen"), faction, parent), m_faction(std::move(faction)),
      m_sections(new ExpansionState(this)) {
    // Both section keys go to the single ExpansionState that the two outer cards below share.
    m_sections->setKeys({QStringLiteral("detachments_section"), QStringLiteral("units_section")});
    reload();
}

void ReferenceFactionDetailScreen::reload() {
    startDetached(loadFactionData(), QStringLiteral("Loading the faction failed"));
}

QCoro::Task<> ReferenceFactionDetailScreen::loadFactionData() {
    QPointer<ReferenceFactionDetailScreen> self(this);
    // As in every load here, a newer call raises m_generation, and an older coroutine sees the
    // mismatch and stops before touching the screen.
    const quint64 generation = ++m_generation;
    std::shared_ptr<StratagemService> service = m_service;
    const QString faction = m_faction;
    showLoading();
    try {
        QList<ArmyRule> rules = co_await service->getArmyRulesByFaction(faction);
        if (!self || self->m_generation != generation)
            co_return;
        QStringList detachments = co_await service->getDetachmentsByFaction(faction);
        if (!self || self->m_generation != generation)
            co_return;
        QList<UnitPtr> units = co_await service->getUnitsByFaction(faction);
        if (!self || self->m_generation != generation)
            co_return;
        // The fields are replaced only after all three calls succeed.
        self->m_armyRules = std::move(rules);
        self->m_detachments = std::move(detachments);
        self->m_units = ReferenceViews::factionScreenUnits(units);
        self->showFaction();
    } catch (const std::exception& e) {
        // A failure from a stale or orphaned load is dropped instead of shown.
        if (!self || self->m_generation != generation)
            co_return;
        LoggingService::error(QStringLiteral("Error loading faction data: ") + errorText(e));
        self->showError(QStringLiteral("Failed to load faction data: ") + errorText(e));
    }
}

void ReferenceFactionDetailScreen::showFaction() {
    QVBoxLayout* column = showContent();
    if (!m_armyRules.isEmpty())
        column->addWidget(new ArmyRulesWidget(m_armyRules));

    // Copies are captured so the section builders do not read the screen's members.
    const QStringList detachments = m_detachments;
    column->addWidget(ReferenceCards::outerCard(
        QStringLiteral("detachments_section"), QStringLiteral("Detachments"), m_sections,
        [detachments](QVBoxLayout* body) {
            if (detachments.isEmpty()) {
                body->addWidget(emptyText(QStringLiteral("noDetachments"), QStringLiteral("No detachments found")));
                return;
            }
            for (const QString& name : detachments)
                body->addWidget(ReferenceCards::listRow(unitObjectName(QStringLiteral("detachmentRow"), name), name,
                                                        [name] { openRoute(QStringLiteral("/reference-detachment"), name); },
                                                        nullptr));
        },
        nullptr));

    const QList<UnitPtr> units = m_units;
    column->addWidget(ReferenceCards::outerCard(
        QStringLiteral("units_section"), QStringLiteral("Units"), m_sections,
        [units](QVBoxLayout* body) {
            if (units.isEmpty()) {
                body->addWidget(emptyText(QStringLiteral("noUnits"), QStringLiteral("No units found")));
                return;
            }
            for (const UnitPtr& unit : units)
                body->addWidget(ReferenceCards::listRow(unitObjectName(QStringLiteral("unitRow"), unit->id), unit->name,
                                                        [unit] {
                                                            // The whole UnitPtr travels to "/reference-unit"
                                                            // inside a QVariant.
                                                            openRoute(QStringLiteral("/reference-unit"),
                                                                 QVariant::fromValue(unit));
                                                        },
                                                        nullptr));
        },
        nullptr));
    // The trailing stretch keeps the sections at the top of the scroll column.
    column->addStretch(1);
}
