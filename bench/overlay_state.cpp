// Builds overlay snapshots of two generated 40-unit rosters (every card open,
// a leader attached to every fourth unit) and, in the same run, times a bare
// walk of both trees that only counts profiles.
//   overlay_state [iterations]
// Last line:
//   overlay: <units> units, build p50 <ms> ms, p99 <ms> ms, bare walk <ms> ms, ratio <p50/bare>

#include "bench_support.h"
#include "view_models/overlay_feed.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <functional>

namespace {

// Each characteristic gets type id "t" and a false flag; only the name and value vary.
std::shared_ptr<Profile> makeProfile(const QString& id, const QString& name, const QString& typeName,
                                     const QList<QPair<QString, QString>>& values) {
    auto profile = std::make_shared<Profile>();
    profile->id = id;
    profile->name = name;
    profile->typeName = typeName;
    for (const auto& [key, value] : values)
        profile->characteristics.append(
            std::make_shared<Characteristic>(Characteristic{key, QStringLiteral("t"), value, false}));
    return profile;
}

// Unit ids are "<rosterId>-u<index>". A character is of type "model" and has one model, while any
// other unit has five. Each model carries one "Unit" profile and three weapons with one profile
// each, so a character holds 6 profiles and a plain unit 22.
std::unique_ptr<Selection> makeUnit(const QString& rosterId, int index, bool character) {
    const QString id = rosterId + QStringLiteral("-u") + QString::number(index);
    auto unit = std::make_unique<Selection>(id, QStringLiteral("Unit %1").arg(index), QStringLiteral("entry-") + id, 1);
    unit->type = character ? QStringLiteral("model") : QStringLiteral("unit");
    // The optional lists are given empty values before the appends below, which act on them
    // through ->.
    unit->categories = QList<Category>{};
    Category primary;
    primary.primary = true;
    primary.entryId = character ? QStringLiteral("9cfd-1c32-585f-7d5c") : QStringLiteral("e338-111e-d0c6-b687");
    primary.name = character ? QStringLiteral("Character") : QStringLiteral("Battleline");
    unit->categories->append(primary);
    unit->rules = SharedList<Rule>{};
    for (const char* rule : {"Oath of Moment", "Deep Strike", "Lethal Hits", "Leader"})
        unit->rules->append(std::make_shared<const Rule>(
            Rule{QString::fromLatin1(rule), QString::fromLatin1(rule), QString(), false, {}, std::nullopt}));
    unit->profiles = ProfileList{};
    unit->profiles->append(makeProfile(id + QStringLiteral("-a1"), QStringLiteral("Aura %1").arg(index),
                                       QStringLiteral("Abilities"),
                                       {{QStringLiteral("Description"), QStringLiteral("While within 6\"...")}}));
    unit->profiles->append(makeProfile(id + QStringLiteral("-a2"), QStringLiteral("Rites"), QStringLiteral("Abilities"),
                                       {{QStringLiteral("Description"), QStringLiteral("Once per battle, ...")}}));
    unit->resetSelections(true);
    const int models = character ? 1 : 5;
    for (int m = 0; m < models; ++m) {
        const QString modelId = id + QStringLiteral("-m") + QString::number(m);
        auto model = std::make_unique<Selection>(modelId, QStringLiteral("Trooper"), QStringLiteral("entry-trooper"), 1);
        model->type = QStringLiteral("model");
        model->profiles = ProfileList{};
        // Every trooper shares the profile id "p-trooper", and weapon profiles reuse "p-w0" to
        // "p-w2", so profile ids repeat across models and units.
        model->profiles->append(makeProfile(QStringLiteral("p-trooper"), QStringLiteral("Trooper"), QStringLiteral("Unit"),
                                            {{QStringLiteral("M"), QStringLiteral("6\"")},
                                             {QStringLiteral("T"), QStringLiteral("4")},
                                             {QStringLiteral("SV"), QStringLiteral("3+")},
                                             {QStringLiteral("W"), QStringLiteral("2")},
                                             {QStringLiteral("Keywords"), QStringLiteral("Infantry, Imperium")}}));
        model->resetSelections(true);
        for (int w = 0; w < 3; ++w) {
            // Weapon w has a range of 12 + 6w inches (12, 18 and 24); only the third weapon
            // carries "Blast, One Shot".
            auto gear = std::make_unique<Selection>(modelId + QStringLiteral("-w") + QString::number(w),
                                                    QStringLiteral("Weapon %1").arg(w), QStringLiteral("entry-w%1").arg(w), 1);
            gear->type = QStringLiteral("upgrade");
            gear->profiles = ProfileList{};
            gear->profiles->append(makeProfile(QStringLiteral("p-w%1").arg(w), QStringLiteral("Weapon %1").arg(w),
                                               QStringLiteral("Ranged Weapons"),
                                               {{QStringLiteral("Range"), QStringLiteral("%1\"").arg(12 + 6 * w)},
                                                {QStringLiteral("A"), QStringLiteral("2")},
                                                {QStringLiteral("BS"), QStringLiteral("3+")},
                                                {QStringLiteral("S"), QStringLiteral("4")},
                                                {QStringLiteral("AP"), QStringLiteral("-1")},
                                                {QStringLiteral("D"), QStringLiteral("1")},
                                                {QStringLiteral("Keywords"),
                                                 w == 2 ? QStringLiteral("Blast, One Shot") : QStringLiteral("Assault")}}));
            model->appendSelection(std::move(gear));
        }
        unit->appendSelection(std::move(model));
    }
    return unit;
}

// Every fourth unit (i % 4 == 3) is a character attached to the unit before it; with 40 units
// there are 10 leaders, from u3 on u2 to u39 on u38.
std::shared_ptr<ArmyList> makeRoster(const QString& id, int units) {
    auto force = std::make_shared<Force>(QStringLiteral("f"), QStringLiteral("Army Roster"), QStringLiteral("c"),
                                         QStringLiteral("Catalogue"), QStringLiteral("1"));
    for (int i = 0; i < units; ++i) {
        const bool leader = i % 4 == 3;
        auto unit = makeUnit(id, i, leader);
        if (leader)
            unit->attached = id + QStringLiteral("-u") + QString::number(i - 1);
        force->appendSelection(std::move(unit));
    }
    return std::make_shared<ArmyList>(id, QStringLiteral("Roster ") + id, QStringLiteral("sys"),
                                      QList<std::shared_ptr<Force>>{force});
}

// Counts profiles on a selection and, recursively, on all of its descendants; a selection without
// a profile list counts 0.
int64_t countProfiles(const Selection& selection) {
    int64_t count = selection.profiles ? selection.profiles->size() : 0;
    for (const auto& child : selection.selections())
        count += countProfiles(*child);
    return count;
}

// Sorts a copy and takes the nearest-rank element round(p × (n − 1)). With 400 samples and p =
// 0.99, 395.5 truncates to index 395.
double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    const size_t index = std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5));
    return values[index];
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    SilentConsole silent;
    Console::setSink(&silent);
    // At least 10 iterations; 400 by default.
    const int iterations = argc > 1 ? std::max(10, std::atoi(argv[1])) : 400;
    constexpr int kUnits = 40;

    OverlayFeedSource source;
    source.playerList = makeRoster(QStringLiteral("p"), kUnits);
    source.opponentList = makeRoster(QStringLiteral("o"), kUnits);
    // Every top-level selection of both rosters is marked open, so each card in the snapshot is
    // built expanded.
    for (const auto& roster : {source.playerList, source.opponentList})
        for (const auto& selection : roster->forces().first()->selections())
            source.expandedUnits.insert(selection->id, true);
    // The key joins the player's first unit id, its models' third weapon entry id and that
    // weapon's profile id as generated above, giving one recorded use.
    source.usedWeaponCounts.insert(QStringLiteral("p-u0::entry-w2::p-w2"), 1);
    // Built after the source is complete.
    OverlayFeed feed(source);

    std::vector<double> build;
    std::vector<double> bare;
    int64_t sink = 0;
    for (int i = 0; i < iterations; ++i) {
        QElapsedTimer timer;
        timer.start();
        // Only the snapshot build is timed here; the walk below has its own timer.
        const OverlayState state = feed.buildOverlayState();
        build.push_back(double(timer.nsecsElapsed()) / 1e6);
        // Results are added to sink and printed as a checksum, so both the build and the walk
        // produce a value that is used.
        sink += state.playerList ? state.playerList->units.size() : 0;

        timer.restart();
        int64_t profiles = 0;
        // Visits the same two trees the snapshot covers, counting profiles only, as the baseline
        // for the ratio.
        for (const auto& roster : {source.playerList, source.opponentList})
            for (const auto& selection : roster->forces().first()->selections())
                profiles += countProfiles(*selection);
        bare.push_back(double(timer.nsecsElapsed()) / 1e6);
        sink += profiles;
    }
    Console::setSink(nullptr);
    // Percentiles of the build samples; the walk is summarised by its median.
    const double p50 = percentile(build, 0.5);
    const double p99 = percentile(build, 0.99);
    const double walk = percentile(bare, 0.5);
    std::fprintf(stderr, "(checksum %lld)\n", static_cast<long long>(sink));
    // The ratio is the build median over the walk median, and 0 when the walk measured 0.
    std::printf("overlay: %d units, build p50 %.3f ms, p99 %.3f ms, bare walk %.3f ms, ratio %.1f\n", 2 * kUnits, p50,
                p99, walk, walk > 0 ? p50 / walk : 0.0);
    return 0;
}
