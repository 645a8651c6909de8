// Times one rebuild of the combat calculator's expected values: a 3-weapon
// unit against the 6 built-in targets and 10 custom targets with Feel No
// Pain (whose damage is simulated scenario by scenario). The rebuild runs on
// the interface thread at every change, so it should stay under 100 ms.
//
// Last line: "ev: 16 targets, 3 weapons, rebuild <ms> ms (median of <n>)"

#include "bench_support.h"

#include "services/logging_service.h"
#include "view_models/mathhammer_screen_state.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    SilentConsole silent;
    // Silences the calculator's console lines while it is timed; the sink is set back to null
    // before the results are printed.
    Console::setSink(&silent);

    MathHammerScreenState state;
    const auto rifle = benchWeapon("Bolt rifle", {{"Range", "24\""},
                                                  {"A", "2"},
                                                  {"BS", "3+"},
                                                  {"S", "4"},
                                                  {"AP", "-1"},
                                                  {"D", "1"},
                                                  {"Keywords", "Rapid Fire 1"}});
    const auto plasma = benchWeapon("Plasma gun", {{"Range", "24\""},
                                                   {"A", "D3"},
                                                   {"BS", "3+"},
                                                   {"S", "8"},
                                                   {"AP", "-3"},
                                                   {"D", "2"},
                                                   {"Keywords", "Rapid Fire 1, Hazardous"}});
    const auto melta = benchWeapon("Multi-melta", {{"Range", "18\""},
                                                   {"A", "2"},
                                                   {"BS", "4+"},
                                                   {"S", "9"},
                                                   {"AP", "-4"},
                                                   {"D", "D6"},
                                                   {"Keywords", "Heavy, Melta 2"}});
    // The three profiles, with counts 10, 2 and 1, form the attacking unit. The counts are keyed
    // by `_getProfileKey` of these same profile objects, so each count matches its entry in
    // `weaponProfiles`.
    state.weaponProfiles = {rifle, plasma, melta};
    state.profileCounts.insert(MathHammerScreenState::_getProfileKey(*rifle), 10);
    state.profileCounts.insert(MathHammerScreenState::_getProfileKey(*plasma), 2);
    state.profileCounts.insert(MathHammerScreenState::_getProfileKey(*melta), 1);
    state._withinHalfRange = true;
    state.regroupProfiles();
    // Builds ten custom targets whose values vary with i. For example, i = 3 gives number 9,
    // toughness 7, wounds 5, save 3, invul 5 and feelNoPain 6, while even i give invul 0 and
    // feelNoPain 5.
    for (int i = 0; i < 10; ++i) {
        OrderedJson record = OrderedJson::object();
        record["name"] = "Custom " + std::to_string(i + 1);
        record["number"] = 3 + 2 * i;
        record["toughness"] = 4 + i % 6;
        record["wounds"] = 2 + i % 4;
        record["save"] = 3 + i % 3;
        record["invul"] = i % 2 ? 5 : 0;
        record["feelNoPain"] = 5 + i % 2;
        record["damageModifier"] = 0;
        record["hitModifierOption"] = "none";
        record["woundModifierOption"] = "none";
        record["apModifierOption"] = "none";
        record["keywords"] = OrderedJson::array({"Infantry"});
        state._customTargets.push_back(record);
    }

    // These definitions are used only for the target count on the result line; the timed loop
    // calls `_targetDefinitions` again on every run, so building the list is part of each timing.
    const QList<TargetProfile> targets = state._targetDefinitions();
    std::vector<double> times;
    const int runs = 21;
    double checksum = 0;
    // Runs 21 timed rebuilds and reports the median, the 11th time after sorting, so one slow run
    // does not move the result.
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer timer;
        timer.start();
        for (const TargetProfile& target : state._targetDefinitions()) {
            const QList<WeaponBreakdown> rows = state._calculateTotalDamageWithBreakdown(target);
            // Adds every result to a checksum so the computed work ends in printed output. Divided
            // by runs, it gives one rebuild's total damage plus models killed over all targets.
            checksum += MathHammerScreenState::totalDamage(rows) +
                        MathHammerScreenState::totalModelsKilled(rows, target);
        }
        // `nsecsElapsed` divided by 1e6 gives milliseconds with their fraction, so runs well under
        // 1 ms still differ.
        times.push_back(timer.nsecsElapsed() / 1e6);
    }
    Console::setSink(nullptr);
    std::printf("checksum %.3f\n", checksum / runs);
    std::printf("ev: %d targets, %d weapons, rebuild %.1f ms (median of %d)\n", int(targets.size()),
                int(state.weaponProfiles.size()), median(times), runs);
    return 0;
}
