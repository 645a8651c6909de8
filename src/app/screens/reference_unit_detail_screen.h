#pragma once

#include "models/reference_models.h"
#include "models/unit_details.h"
#include "screens/reference_screen_frame.h"
#include "view_models/unit_detail_view.h"

#include <QCoroTask>
#include <QList>

#include <optional>

class ExpansionState;
class QVBoxLayout;

// "/reference-unit": one datasheet of the rules reference as a column of
// section cards (collapsible, open at first) in a fixed order:
// characteristics, invulnerable save, ranged and melee weapons, abilities,
// transport, the grouped abilities, wargear abilities and options, unit
// composition, leaders, the attached unit, keywords. The load asks the
// unit's details, then the army rules of its faction (a failure there is
// logged and the screen goes on); it belongs to the unit id it started for.
// The content comes whole from UnitDetailView::buildPage.
class ReferenceUnitDetailScreen : public ReferenceScreen {
    Q_OBJECT
public:
    explicit ReferenceUnitDetailScreen(UnitPtr unit, QWidget* parent = nullptr);

    const Unit& unit() const { return *m_unit; }
    // The details loaded for the shown unit; none before the first load ends
    // and while another unit loads.
    const std::optional<UnitDetails>& unitDetails() const { return m_details; }
    const QList<ArmyRule>& armyRules() const { return m_armyRules; }
    // What the page shows now (empty while loading).
    const UnitDetailView::Page& page() const { return m_page; }

    // Shows another unit: a different id clears the state and loads it; the
    // same id changes nothing.
    void setUnit(UnitPtr unit);
    void reload() override;

private:
    QCoro::Task<> loadUnitDetails();
    void showUnit();
    void addSections(QVBoxLayout* column);
    void openLeader(const UnitDetailView::LeaderChip& leader);

    UnitPtr m_unit;
    std::optional<UnitDetails> m_details;
    QList<ArmyRule> m_armyRules;
    UnitDetailView::DescriptionLookup m_lookup;
    UnitDetailView::Page m_page;
    ExpansionState* m_sections;
};
