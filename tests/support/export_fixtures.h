#pragma once

#include "models/army_list.h"

#include <memory>

// Rosters for the export tests and the PDF bench, built in memory.
namespace ExportFixtures {

// A profile with characteristics given as "name=value" pairs.
std::shared_ptr<Profile> profile(const QString& id, const QString& name, const QString& typeName,
                                 const QStringList& characteristics);

// "PDF Test: Roster" with, in roster order: an Intercessor squad (Battleline;
// 1 sergeant and 9 troopers carrying bolt rifles, a unit profile, abilities,
// two invulnerable saves), the detachment choice (Configuration), a unit
// without a primary category, a "Show/Hide Options" selection, and a Captain
// (Character, with a melee weapon with WS only, a 100-character name of
// wargear and a profile without characteristics). With `crusade`, the force is
// a crusade force and only the Captain and the squad are deployed.
std::shared_ptr<ArmyList> pdfRoster(bool crusade = false);

// A roster of `blocks` units, each with `profiles` profiles spread over a
// unit profile, weapons and abilities.
std::shared_ptr<ArmyList> generatedRoster(int blocks, int profiles);

} // namespace ExportFixtures
