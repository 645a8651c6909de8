/*
 * Declares the faction screen: its constructor takes the faction name and starts a load. The
 * getters return the lists that the last successful load stored.
 */
#pragma once

#include "models/reference_models.h"
#include "screens/reference_screen_frame.h"

#include <QCoroTask>
#include <QList>
#include <QStringList>

class ExpansionState;

// "/reference-faction": a faction's army rules, detachments and units. A
// detachment row opens "/reference-detachment", a unit row "/reference-unit".
class ReferenceFactionDetailScreen : public ReferenceScreen {
    Q_OBJECT
public:
    explicit ReferenceFactionDetailScreen(QString faction, QWidget* parent = nullptr);
    const QString& faction() const { return m_faction; }
    const QList<ArmyRule>& armyRules() const { return m_armyRules; }
    const QStringList& detachments() const { return m_detachments; }
    const QList<UnitPtr>& units() const { return m_units; }
    void reload() override;

private:
    QCoro::Task<> loadFactionData();
    void showFaction();

    QString m_faction;
    QList<ArmyRule> m_armyRules;
    QStringList m_detachments;
    QList<UnitPtr> m_units;
    // Holds the expansion state of the detachments and units sections. It is parented to the
    // screen.
    ExpansionState* m_sections;
};
