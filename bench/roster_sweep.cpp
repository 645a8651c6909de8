// Sweeps the rules engine over every catalogue of a game-data folder.
//
//   roster_sweep <data-dir> [catalogue name] [--violations] [--rosters <dir>]
//
// For every catalogue that is not a library (or only the one named): loads it
// with its libraries, creates a roster for each force entry of the game
// system (with the force's automatic selections), adds with its defaults
// every root entry that is not hidden, recalculates (reset to the catalogue,
// modifiers, hidden selections), totals, validates, writes the roster file,
// reads it back and writes it again. An error is an exception, a data-walk
// guard that fired, a unit that could not be added, or a second write that
// differs from the first. The violations the validation finds on the freshly
// added units (the force's warlord count left out) and the largest selection
// number are reported too (each violation with --violations), with the count
// of selections numbered 99 (each one is an error: 99 stands for "no
// maximum" in the filling and is never a number to add). One line per
// catalogue, the count of selections numbered 99, where the largest number
// stands, then last:
//   sweep: <catalogues> catalogues, <units> units added, <errors> errors, <violations> violations,
//   max number <n>, <ms> ms
// The roster files are written one folder per catalogue; with --rosters
// into that folder and kept (else into a temporary one), so two builds'
// files can be compared.
// Exit status: 0 without errors, 1 with errors, 77 when the folder is missing.

#include "bench_support.h"
#include "controllers/app_controller.h"
#include "parsers/army_list_parser.h"
#include "platform/console.h"
#include "rules/constraints_service.h"
#include "rules/rules_engine.h"
#include "services/catalogue_service.h"
#include "services/logging_service.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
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
    QStringList errors;
    QStringList violations;
    int64_t maxNumber = 0;
    // Where the largest number stands ("<force>: <names>").
    QString maxNumberPath;
    // Selections whose number is 99, the filling's stand-in for "no maximum".
    int64_t numbered99 = 0;
};

bool listViolations = false;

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

// Builds one unit of the entry with the game data's defaults and appends it.
void addUnit(RulesEngine& engine, Force& force, const Shared<SelectionEntry>& entry) {
    const Shared<SelectionEntry> resolved = engine.resolveProfiles(entry);
    std::unique_ptr<Selection> unit = engine.newUnitFromEntry(*resolved);
    engine.context().setSelectedSelection(unit.get());
    engine.addUnitDefaultChildren(*unit, *resolved);
    RulesEngine::reduceDuplicateCosts(*unit);
    force.appendSelection(std::move(unit));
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
    auto armyList = std::make_shared<ArmyList>(QStringLiteral("sweep-%1").arg(tally.rosters), catalogueName,
                                               QString(AppController::kNewRosterGameSystemId));
    armyList->gameSystemName = QStringLiteral("sweep_main");
    armyList->catalogue = catalogueName;
    context.setCurrentArmyList(armyList);
    const std::shared_ptr<Force> force = AppController::forceFromEntry(forceEntry, catalogueName);
    RosterForceAccess::appendForce(*armyList, force);
    ++tally.rosters;

    SharedList<SelectionEntry> entries =
        AppController::automaticSelectionEntries(context.index, forceEntry.id, catalogueName);
    for (const auto& entry : context.index.selectionEntriesFromLinks) {
        if (engine.isEntryHidden(*entry))
            ++tally.hidden;
        else
            entries.append(entry);
    }
    for (const auto& entry : entries) {
        try {
            addUnit(engine, *force, entry);
            ++tally.units;
        } catch (const std::exception& e) {
            tally.errors << QStringLiteral("%1 / %2: adding %3 failed: %4")
                                .arg(catalogueName, forceEntry.name, entry->name, errorText(e));
        }
    }
    context.setSelectedSelection(nullptr);

    try {
        engine.populateSharedSelectionEntries();
        engine.applyRosterRules(*armyList, true, true);
        armyList->points = engine.rosterPoints(*armyList);
        for (const ConstraintViolation& violation : ConstraintsService(engine).validateArmyList(*armyList)) {
            if (!violation.message.startsWith(QLatin1String("Force must have exactly one Warlord")))
                tally.violations << QStringLiteral("%1 / %2: %3").arg(catalogueName, forceEntry.name,
                                                                     violation.message);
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
        const QString path = directory + QLatin1Char('/') + armyList->id + QStringLiteral(".xml");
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
                     "usage: roster_sweep <data-dir> [catalogue name] [--violations] [--rosters <dir>]\n");
        return 2;
    }
    const QString dataDir = QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath();
    QString only;
    QString rostersDir;
    for (int i = 2; i < argc; ++i) {
        const QString argument = QString::fromLocal8Bit(argv[i]);
        if (argument == QLatin1String("--violations"))
            listViolations = true;
        else if (argument == QLatin1String("--rosters") && i + 1 < argc)
            rostersDir = QFileInfo(QString::fromLocal8Bit(argv[++i])).absoluteFilePath();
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
    if (rostersDir.isEmpty())
        rostersDir = appData.filePath(QStringLiteral("rosters"));
    if (!QDir().mkpath(rostersDir)) {
        std::fprintf(stderr, "cannot create %s\n", qPrintable(rostersDir));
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
    int64_t maxNumber = 0;
    QString maxNumberWhere;
    int64_t numbered99 = 0;
    QStringList errors;
    try {
        auto loadSystem = service.loadGameSystem(systemId);
        context.currentGameSystem = QCoro::waitFor(loadSystem);
        auto listCatalogues = service.loadCatalogues(systemId);
        QStringList names = QCoro::waitFor(listCatalogues);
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
                context.currentCatalogue = QCoro::waitFor(loadCatalogue);
                context.libraryCatalogues = service.libraries();
                engine.populateSharedSelectionEntries();
                // One folder per catalogue: the roster ids restart with each.
                QString folderName = name;
                folderName.replace(QLatin1Char('/'), QLatin1Char('_'));
                const QString directory = rostersDir + QLatin1Char('/') + folderName;
                if (!QDir().mkpath(directory))
                    throw AppException(QStringLiteral("Cannot create ") + directory);
                for (const ForceEntry& forceEntry : context.currentGameSystem->forceEntries)
                    sweepRoster(engine, forceEntry, name, directory, tally);
            } catch (const std::exception& e) {
                tally.errors << name + QStringLiteral(": loading failed: ") + errorText(e);
            }
            for (const QString& warning : std::as_const(guardWarnings))
                tally.errors << name + QStringLiteral(": ") + warning;
            ++catalogues;
            units += tally.units;
            errors += tally.errors;
            violations += tally.violations.size();
            if (tally.maxNumber > maxNumber) {
                maxNumber = tally.maxNumber;
                maxNumberWhere = name + QStringLiteral(" / ") + tally.maxNumberPath;
            }
            numbered99 += tally.numbered99;
            std::printf("%s: %d rosters, %d units (%d hidden root entries left out), %lld errors, "
                        "%lld violations, max number %lld (%lld numbered 99), %lld ms\n",
                        qPrintable(name), tally.rosters, tally.units, tally.hidden,
                        qlonglong(tally.errors.size()), qlonglong(tally.violations.size()),
                        qlonglong(tally.maxNumber), qlonglong(tally.numbered99), qlonglong(timer.elapsed()));
            for (const QString& error : std::as_const(tally.errors))
                std::printf("  error: %s\n", qPrintable(error));
            if (listViolations) {
                for (const QString& violation : std::as_const(tally.violations))
                    std::printf("  violation: %s\n", qPrintable(violation));
            }
            std::fflush(stdout);
        }
    } catch (const std::exception& e) {
        errors << QStringLiteral("loading the game system failed: ") + errorText(e);
        std::printf("  error: %s\n", qPrintable(errors.last()));
    }
    LoggingService::setObserver(nullptr);
    Console::setSink(nullptr);
    std::printf("selections numbered 99: %lld\n", qlonglong(numbered99));
    if (maxNumber > 0)
        std::printf("largest number %lld: %s\n", qlonglong(maxNumber), qPrintable(maxNumberWhere));
    std::printf("sweep: %d catalogues, %d units added, %lld errors, %lld violations, max number %lld, %lld ms\n",
                catalogues, units, qlonglong(errors.size()), qlonglong(violations), qlonglong(maxNumber),
                qlonglong(total.elapsed()));
    return errors.isEmpty() ? 0 : 1;
}
