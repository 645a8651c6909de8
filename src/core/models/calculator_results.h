#pragma once

#include <QString>

// Results of the combat calculator's expected-value calculation.

// Expected hits of one weapon.
struct HitResult {
    double normalHits = 0;
    double criticalHits = 0;
    double totalHits = 0; // normal + critical + sustained
    double sustainedHits = 0;
};

// Expected wounds of one weapon.
struct WoundResult {
    double normalWounds = 0;
    double criticalWounds = 0;
    double totalWounds = 0; // automatic wounds from lethal hits + normal + critical
};

// Expected damage after Feel No Pain and expected models killed.
struct DamageResult {
    double damage = 0;
    double modelsKilled = 0;
};

// The expected-value row of one weapon against one target.
struct WeaponBreakdown {
    QString weaponName;
    int count = 1;
    double attacks = 0;
    double hits = 0;
    double wounds = 0;
    double failedSaves = 0;
    double damage = 0;
    double modelsKilled = 0; // capped at the target's model count
};
