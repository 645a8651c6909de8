#pragma once

#include "models/catalogue.h"
#include "rules/rules_subject.h"

#include <utility>
#include <vector>

class RulesEngine;

// The roster-dependent hidden checks one profile resolution made (records
// with a "set hidden" modifier that has conditions), in order, with their
// answers. A resolution whose checks all answer the same again would walk
// the same way and give an equal entry.
struct HiddenCheckTrace {
    std::vector<std::pair<RulesSubject, bool>> checks;
};

// `RulesEngine::resolveProfiles` of the entry, recording the trace.
Shared<SelectionEntry> resolveProfilesTraced(const RulesEngine& engine, const Shared<SelectionEntry>& entry,
                                             HiddenCheckTrace& trace);
