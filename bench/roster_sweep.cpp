// Sweeps the rules engine over every catalogue of a game-data folder.
//
//   roster_sweep <data-dir> [catalogue name] [--violations] [--write <folder>]
//
// For every catalogue that is not a library (or only the one named): loads it
// with its libraries, creates a roster for each force entry of the game
// system (with the force's automatic selections), adds with its defaults
// every root entry that is not hidden (except one that the automatic
// selections already hold as often as its roster or force maximum allows),
// recalculates (reset to the catalogue, modifiers, hidden selections),
// totals, validates, writes the roster file, reads it back and writes it
// again. An error is an exception, a data-walk guard that fired, a unit that
// could not be added, a second write that differs from the first, or a unit
// violation that is none of the data's own asks (keptAsks below): a fresh
// unit's defaults must break no limit of the unit's own.
//
// The violations the validation finds (the force's warlord count left out)
// are reported in two kinds: unit violations, raised below a unit's own
// selection (by the entries, groups and links of its entry) that the unit
// shows also when it stands alone in a roster, and roster or force
// violations: those raised by a unit's own entry (its constraints, its error
// modifiers) and its categories, and those that only the rest of the roster
// brings about (a roster or force count over all the units the sweep adds). A unit violation's message is its
// kind (the same message from several catalogues or forces is one kind). With
// --violations each violation is printed with its kind, then the kinds of
// unit violations with how often each was seen. The largest selection number
// is reported too, with the count of selections numbered 99 (each one is an
// error: 99 stands for "no maximum" in the filling and is never a number to
// add). One line per catalogue, the count of selections numbered 99, where
// the largest number stands, then last (<violations> counts both kinds):
//   sweep: <catalogues> catalogues, <units> units added, <errors> errors,
//   <unit violations> unit violations (<kinds> kinds), <violations> violations, max number <n>, <ms> ms
//
// Everything but the times is the same on every run: units are numbered in
// the order they are added ("<roster id>-<n>") instead of getting random ids.
// With --write the rosters are kept in the folder, one file per catalogue
// and force ("<catalogue> - <force>.xml"), for comparing two runs.
// Exit status: 0 without errors, 1 with errors, 77 when the folder is missing.

#include "bench_support.h"
#include "controllers/app_controller.h"
#include "parsers/army_list_parser.h"
#include "platform/console.h"
#include "rules/constraints_service.h"
#include "rules/rules_engine.h"
#include "rules/rules_engine_paths.h"
#include "services/catalogue_service.h"
#include "services/logging_service.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTemporaryDir>

#include <QCoroTask>

#include <algorithm>
#include <cstdio>

namespace {

// Whether the catalogue file says it is a library (its root element's
// "library" attribute).
bool isLibraryFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QString head = QString::fromUtf8(file.read(4096));
    static const QRegularExpression root(QStringLiteral("<catalogue\\b[^>]*>"));
    const QRegularExpressionMatch match = root.match(head);
    return match.hasMatch() && match.captured(0).contains(QLatin1String("library=\"true\""));
}

struct Tally {
    int rosters = 0;
    int units = 0;
    int hidden = 0;
    // Root entries left out because the force holds them up to their maximum.
    int alreadyHeld = 0;
    QStringList errors;
    // "<catalogue> / <force>: <message>" of each kind of violation.
    QStringList unitViolations;
    QStringList forceViolations;
    // The message of each unit violation (its kind).
    QStringList unitKinds;
    int64_t maxNumber = 0;
    // Where the largest number stands ("<force>: <names>").
    QString maxNumberPath;
    // Selections whose number is 99, the filling's stand-in for "no maximum".
    int64_t numbered99 = 0;
};

// A unit violation that the data itself asks for: something the player
// must choose or record, which no default building may choose for them. Each
// is named by the data's own entries, in the forces it stands in.
struct KeptAsk {
    // What the data asks.
    const char* ask;
    // Force entries where it holds (empty: every force).
    QStringList forces;
    // The violation's message.
    QRegularExpression message;
};

const QList<KeptAsk>& keptAsks() {
    static const QList<KeptAsk> asks{
        {"a crusade force's record keeping: every entry of its Order of Battle",
         {QStringLiteral("Crusade Force")},
         QRegularExpression(
             QStringLiteral("^Order of Battle > [^>]+: requires min of [1-9][0-9]*, but has 0$"))},
        {"a crusade unit's own record: its Questor allegiance, its cult, its crusade upgrade",
         {QStringLiteral("Crusade Force")},
         QRegularExpression(QStringLiteral("^[^>]+ > (Sworn Alignment|The Nine Great Cults|Master of the "
                                           "Deathwing|Keeper of the Unseen Ritual): requires min of 1, but "
                                           "has 0$"))},
        {"an epic hero that must be the Warlord: its Warlord entry's minimum of 1",
         {},
         QRegularExpression(QStringLiteral("^[^>]+ > Warlord: requires min of 1, but has 0$"))},
    };
    return asks;
}

// The data's ask that a unit violation in the force is, or none.
const KeptAsk* keptAskFor(const QString& force, const QString& message) {
    for (const KeptAsk& kept : keptAsks()) {
        if ((kept.forces.isEmpty() || kept.forces.contains(force)) && kept.message.match(message).hasMatch())
            return &kept;
    }
    return nullptr;
}

bool listViolations = false;
// Where the rosters are kept (none: a temporary folder).
QString writeFolder;
// Rosters made so far by the whole sweep (their ids are numbered by it).
int rostersMade = 0;

// The selection with the largest number below the selections (the first of
// equals, depth first) with its path of names; the number is 0 for none.
struct Largest {
    int64_t number = 0;
    QString path;
};

Largest largestNumber(const Selection::Children& selections, const QString& parentPath = {}) {
    Largest largest;
    for (const auto& selection : selections) {
        const QString path =
            parentPath.isEmpty() ? selection->name : parentPath + QStringLiteral(" > ") + selection->name;
        if (selection->number > largest.number)
            largest = {selection->number, path};
        const Largest below = largestNumber(selection->selections(), path);
        if (below.number > largest.number)
            largest = below;
    }
    return largest;
}

int64_t countNumbered(const Selection::Children& selections, int64_t number) {
    int64_t count = 0;
    for (const auto& selection : selections)
        count += (selection->number == number ? 1 : 0) + countNumbered(selection->selections(), number);
    return count;
}

// Builds one unit of the entry with the game data's defaults and appends it
// with the given id.
void addUnit(RulesEngine& engine, Force& force, const Shared<SelectionEntry>& entry, const QString& id) {
    const Shared<SelectionEntry> resolved = engine.resolveProfiles(entry);
    std::unique_ptr<Selection> unit = engine.newUnitFromEntry(*resolved);
    unit->id = id;
    engine.context().setSelectedSelection(unit.get());
    engine.addUnitDefaultChildren(*unit, *resolved);
    RulesEngine::reduceDuplicateCosts(*unit);
    force.appendSelection(std::move(unit));
}

// Whether the force holds the root entry already as often as one of its
// roster or force "selections" maximums allows (an unlimited one never).
bool heldUpToMaximum(const Force& force, const SelectionEntry& entry) {
    int64_t held = 0;
    for (const auto& selection : force.selections()) {
        if (RulesPaths::lastSegment(selection->entryId) == entry.id)
            held += selection->number;
    }
    if (held == 0)
        return false;
    return std::any_of(entry.constraints.cbegin(), entry.constraints.cend(), [&](const auto& constraint) {
        return constraint->type == QLatin1String("max") && constraint->field == QLatin1String("selections") &&
               (constraint->scope == QLatin1String("roster") ||
                constraint->scope == QLatin1String("force")) &&
               constraint->value >= 0 && held >= constraint->value;
    });
}

// The listed messages of the unit's violations in the force.
QStringList violationMessages(const RulesEngine& engine, Selection& unit, const Force& force) {
    QStringList messages;
    for (const ConstraintViolation& violation : ConstraintsService(engine)._validateSelection(unit, force)) {
        if (ConstraintsService::isListedViolation(violation.message))
            messages << violation.message;
    }
    return messages;
}

// The messages of the unit's violations, split into the unit's own and those
// of the roster or force, each in the order of the validation. The unit's
// own are raised below its own selection and also when the unit stands
// alone in a roster of its own; those of its own entry (its constraints and
// error modifiers) and of its categories, and those that only what the rest
// of the roster holds brings about (a roster or force count), are the
// roster's or force's.
void splitViolations(RulesEngine& engine, Force& force, Selection& unit, QStringList& ofUnit,
                     QStringList& ofRosterOrForce) {
    const QStringList all = violationMessages(engine, unit, force);
    if (all.isEmpty())
        return;
    // The validation of the unit checks its own entry first and its
    // categories last; both are asked here alone.
    QStringList own;
    const Shared<SelectionEntry> entry =
        engine.context().index.findSelectionEntry(RulesPaths::lastSegment(unit.entryId).toString());
    if (entry && !entry->hidden && !engine.isEntryHidden(*entry, &unit)) {
        const ConstraintsService service(engine);
        const QStringList path{entry->name};
        QList<ConstraintViolation> violations =
            service._checkConstraints(entry->constraints, unit, unit, force, *entry, false, path);
        violations << service._validateCategoryLinks(
            entry->categoryLinks.value_or(SharedList<CategoryLink>()), unit, force, path);
        for (const ConstraintViolation& violation : std::as_const(violations)) {
            if (ConstraintsService::isListedViolation(violation.message))
                own << violation.message;
        }
    }
    // The unit alone: moved for the check into a roster of its own with a
    // force of the same entry, then put back in its place.
    QStringList alone;
    {
        RulesContext& context = engine.context();
        const std::shared_ptr<ArmyList> roster = context.currentArmyListPtr();
        const auto at = std::find_if(force.selections().cbegin(), force.selections().cend(),
                                     [&](const auto& selection) { return selection.get() == &unit; });
        const qsizetype index = at - force.selections().cbegin();
        auto single = std::make_shared<ArmyList>(roster->id, roster->name, roster->gameSystemId);
        auto scratch = std::make_shared<Force>(force.id, force.name, force.catalogueId, force.catalogueName,
                                               force.catalogueRevision);
        RosterForceAccess::appendForce(*single, scratch);
        Selection& moved = *scratch->appendSelection(force.takeSelection(&unit));
        context.setCurrentArmyList(single);
        alone = violationMessages(engine, moved, *scratch);
        context.setCurrentArmyList(roster);
        force.insertSelection(index, scratch->takeSelection(&moved));
    }
    for (const QString& message : std::as_const(all)) {
        const qsizetype at = own.indexOf(message);
        if (at >= 0) {
            own.removeAt(at);
            ofRosterOrForce << message;
        } else if (alone.contains(message)) {
            ofUnit << message;
        } else {
            ofRosterOrForce << message;
        }
    }
}

QString writeRoster(const ArmyList& armyList, const QString& path) {
    const QString xml = ArmyListParser::generateXml(armyList);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(xml.toUtf8()) < 0 || !file.commit())
        throw AppException(QStringLiteral("Cannot write ") + path);
    return xml;
}

void sweepRoster(RulesEngine& engine, const ForceEntry& forceEntry, const QString& catalogueName,
                 const QString& directory, Tally& tally) {
    RulesContext& context = engine.context();
    auto armyList = std::make_shared<ArmyList>(QStringLiteral("sweep-%1").arg(rostersMade++), catalogueName,
                                               QString(AppController::kNewRosterGameSystemId));
    armyList->gameSystemName = QStringLiteral("sweep_main");
    armyList->catalogue = catalogueName;
    context.setCurrentArmyList(armyList);
    const std::shared_ptr<Force> force = AppController::forceFromEntry(forceEntry, catalogueName);
    RosterForceAccess::appendForce(*armyList, force);
    ++tally.rosters;

    int unitNumber = 0;
    const auto add = [&](const Shared<SelectionEntry>& entry) {
        try {
            addUnit(engine, *force, entry, armyList->id + QStringLiteral("-%1").arg(++unitNumber));
            ++tally.units;
        } catch (const std::exception& e) {
            tally.errors << QStringLiteral("%1 / %2: adding %3 failed: %4")
                                .arg(catalogueName, forceEntry.name, entry->name, errorText(e));
        }
    };
    // Which root entries are hidden is asked of the empty force.
    SharedList<SelectionEntry> rootEntries;
    for (const auto& entry : context.index.selectionEntriesFromLinks) {
        if (engine.isEntryHidden(*entry))
            ++tally.hidden;
        else
            rootEntries.append(entry);
    }
    for (const auto& entry :
         AppController::automaticSelectionEntries(context.index, forceEntry.id, catalogueName))
        add(entry);
    for (const auto& entry : std::as_const(rootEntries)) {
        if (heldUpToMaximum(*force, *entry))
            ++tally.alreadyHeld;
        else
            add(entry);
    }
    context.setSelectedSelection(nullptr);

    try {
        engine.populateSharedSelectionEntries();
        engine.applyRosterRules(*armyList, true, true);
        armyList->points = engine.rosterPoints(*armyList);
        const QString where = catalogueName + QStringLiteral(" / ") + forceEntry.name + QStringLiteral(": ");
        for (qsizetype i = 0; i < qsizetype(force->selections().size()); ++i) {
            QStringList belowUnit;
            QStringList ofRosterOrForce;
            splitViolations(engine, *force, *force->selections()[size_t(i)], belowUnit, ofRosterOrForce);
            for (const QString& message : std::as_const(belowUnit)) {
                const KeptAsk* kept = keptAskFor(forceEntry.name, message);
                tally.unitViolations << where + message + QStringLiteral(" (") +
                                            (kept ? QString::fromUtf8(kept->ask)
                                                  : QStringLiteral("not asked")) +
                                            QLatin1Char(')');
                tally.unitKinds << message;
                if (!kept)
                    tally.errors << where +
                                        QStringLiteral(
                                            "a fresh unit breaks a limit the data does not ask the "
                                            "player to settle: ") +
                                        message;
            }
            for (const QString& message : std::as_const(ofRosterOrForce))
                tally.forceViolations << where + message;
        }
        const Largest largest = largestNumber(force->selections());
        if (largest.number > tally.maxNumber) {
            tally.maxNumber = largest.number;
            tally.maxNumberPath = forceEntry.name + QStringLiteral(": ") + largest.path;
        }
        const int64_t numbered99 = countNumbered(force->selections(), 99);
        tally.numbered99 += numbered99;
        // The filling never takes the stand-in for "no maximum" as a number.
        if (numbered99 > 0)
            tally.errors << QStringLiteral("%1 / %2: %3 selections numbered 99")
                                .arg(catalogueName, forceEntry.name)
                                .arg(numbered99);
    } catch (const std::exception& e) {
        tally.errors << QStringLiteral("%1 / %2: recalculation failed: %3")
                            .arg(catalogueName, forceEntry.name, errorText(e));
        return;
    }

    try {
        const QString path = directory + QLatin1Char('/') + catalogueName + QStringLiteral(" - ") +
                             forceEntry.name + QStringLiteral(".xml");
        const QString first = writeRoster(*armyList, path);
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            throw AppException(QStringLiteral("Cannot read ") + path);
        const ArmyList readBack = ArmyListParser::parseArmyList(QString::fromUtf8(file.readAll()));
        const QString second = writeRoster(readBack, path);
        if (first != second)
            tally.errors << QStringLiteral("%1 / %2: the second write differs from the first")
                                .arg(catalogueName, forceEntry.name);
    } catch (const std::exception& e) {
        tally.errors << QStringLiteral("%1 / %2: the roster file failed: %3")
                            .arg(catalogueName, forceEntry.name, errorText(e));
    }
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr,
                     "usage: roster_sweep <data-dir> [catalogue name] [--violations] [--write <folder>]\n");
        return 2;
    }
    const QString dataDir = QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath();
    QString only;
    for (int i = 2; i < argc; ++i) {
        const QString argument = QString::fromLocal8Bit(argv[i]);
        if (argument == QLatin1String("--violations"))
            listViolations = true;
        else if (argument == QLatin1String("--write") && i + 1 < argc)
            writeFolder = QFileInfo(QString::fromLocal8Bit(argv[++i])).absoluteFilePath();
        else
            only = argument;
    }
    if (!QDir(dataDir).exists() || QDir(dataDir).entryList({QStringLiteral("*.gst")}).isEmpty()) {
        std::printf("no game data in %s: skipped\n", qPrintable(dataDir));
        return 77;
    }

    // The catalogue service reads <app data>/BSData/<game-system id>/.
    QTemporaryDir appData;
    const QString systemId = QStringLiteral("sweep-data");
    const QString rosterFolder =
        writeFolder.isEmpty() ? appData.filePath(QStringLiteral("rosters")) : writeFolder;
    if (!QDir().mkpath(rosterFolder)) {
        std::fprintf(stderr, "cannot make the folder %s\n", qPrintable(rosterFolder));
        return 2;
    }
    if (!useGameDataFolder(appData, dataDir, systemId))
        return 1;
    SilentConsole silent;
    Console::setSink(&silent);

    // Every data-walk guard that stops a walk warns "Stopped the ... walk".
    QStringList guardWarnings;
    LoggingService::setObserver([&](LoggingService::Level level, const QString& message, const QString&) {
        if (level == LoggingService::Level::Warning && message.startsWith(QLatin1String("Stopped the ")))
            guardWarnings << message;
    });

    QElapsedTimer total;
    total.start();
    CatalogueService service;
    RulesContext context;
    RulesEngine engine(context);
    int catalogues = 0;
    int units = 0;
    qsizetype violations = 0;
    qsizetype unitViolations = 0;
    // How often each kind of unit violation was seen.
    QMap<QString, int> unitKinds;
    int64_t maxNumber = 0;
    QString maxNumberWhere;
    int64_t numbered99 = 0;
    QStringList errors;
    try {
        auto loadSystem = service.loadGameSystem(systemId);
        context.currentGameSystem = waitTask(std::move(loadSystem));
        auto listCatalogues = service.loadCatalogues(systemId);
        QStringList names = waitTask(std::move(listCatalogues));
        names.sort();
        for (const QString& name : std::as_const(names)) {
            if (only.isEmpty() ? isLibraryFile(dataDir + QLatin1Char('/') + name + QStringLiteral(".cat"))
                               : name != only)
                continue;
            QElapsedTimer timer;
            timer.start();
            Tally tally;
            guardWarnings.clear();
            try {
                auto loadCatalogue = service.loadCatalogue(systemId, name);
                context.currentCatalogue = waitTask(std::move(loadCatalogue));
                context.libraryCatalogues = service.libraries();
                engine.populateSharedSelectionEntries();
                for (const ForceEntry& forceEntry : context.currentGameSystem->forceEntries)
                    sweepRoster(engine, forceEntry, name, rosterFolder, tally);
            } catch (const std::exception& e) {
                tally.errors << name + QStringLiteral(": loading failed: ") + errorText(e);
            }
            for (const QString& warning : std::as_const(guardWarnings))
                tally.errors << name + QStringLiteral(": ") + warning;
            ++catalogues;
            units += tally.units;
            errors += tally.errors;
            violations += tally.unitViolations.size() + tally.forceViolations.size();
            unitViolations += tally.unitViolations.size();
            for (const QString& kind : std::as_const(tally.unitKinds))
                ++unitKinds[kind];
            if (tally.maxNumber > maxNumber) {
                maxNumber = tally.maxNumber;
                maxNumberWhere = name + QStringLiteral(" / ") + tally.maxNumberPath;
            }
            numbered99 += tally.numbered99;
            std::printf(
                "%s: %d rosters, %d units (%d hidden root entries and %d held by the force left out), "
                "%lld errors, %lld unit violations, %lld roster or force violations, max number %lld "
                "(%lld numbered 99), %lld ms\n",
                qPrintable(name), tally.rosters, tally.units, tally.hidden, tally.alreadyHeld,
                qlonglong(tally.errors.size()), qlonglong(tally.unitViolations.size()),
                qlonglong(tally.forceViolations.size()), qlonglong(tally.maxNumber),
                qlonglong(tally.numbered99), qlonglong(timer.elapsed()));
            for (const QString& error : std::as_const(tally.errors))
                std::printf("  error: %s\n", qPrintable(error));
            if (listViolations) {
                for (const QString& violation : std::as_const(tally.unitViolations))
                    std::printf("  unit violation: %s\n", qPrintable(violation));
                for (const QString& violation : std::as_const(tally.forceViolations))
                    std::printf("  roster or force violation: %s\n", qPrintable(violation));
            }
            std::fflush(stdout);
        }
    } catch (const std::exception& e) {
        errors << QStringLiteral("loading the game system failed: ") + errorText(e);
        std::printf("  error: %s\n", qPrintable(errors.last()));
    }
    LoggingService::setObserver(nullptr);
    Console::setSink(nullptr);
    if (listViolations) {
        // The kinds, most frequent first, then in the order of their text.
        QList<std::pair<int, QString>> kinds;
        for (auto it = unitKinds.cbegin(); it != unitKinds.cend(); ++it)
            kinds.append({it.value(), it.key()});
        std::stable_sort(kinds.begin(), kinds.end(),
                         [](const auto& a, const auto& b) { return a.first > b.first; });
        std::printf("unit violation kinds:\n");
        for (const auto& [count, kind] : std::as_const(kinds))
            std::printf("  %dx %s\n", count, qPrintable(kind));
    }
    std::printf("selections numbered 99: %lld\n", qlonglong(numbered99));
    if (maxNumber > 0)
        std::printf("largest number %lld: %s\n", qlonglong(maxNumber), qPrintable(maxNumberWhere));
    std::printf("sweep: %d catalogues, %d units added, %lld errors, %lld unit violations (%lld kinds), "
                "%lld violations, max number %lld, %lld ms\n",
                catalogues, units, qlonglong(errors.size()), qlonglong(unitViolations),
                qlonglong(unitKinds.size()), qlonglong(violations), qlonglong(maxNumber),
                qlonglong(total.elapsed()));
    return errors.isEmpty() ? 0 : 1;
}
