/*
 * Loads rules test fixtures from the fixtures folder's rules subfolder and finds selections and
 * shared entries in them by id. selectionSnippet prints a selection tree as indented XML-like
 * lines, and snippetDifference reports where two such listings first differ. setUpUnitRoster puts
 * a catalogue and a one-unit roster into a RulesContext.
 */
#include "rules_fixtures.h"

#include "parsers/army_list_parser.h"
#include "parsers/catalogue_parser.h"
#include "rules/rules_engine.h"
#include "test_support.h"

#include <QDir>

namespace {

QString rulesFixture(const QString& name) {
    const QString path = QDir(fixturesDir()).filePath(QStringLiteral("rules/") + name);
    const QString text = readTextFile(path);
    // An empty read throws with the full path instead of being parsed.
    if (text.isEmpty())
        throw AppException(QStringLiteral("Missing fixture ") + path);
    return text;
}

Selection* findIn(const Selection::Children& selections, const QString& id) {
    // Searches depth first, each selection before its children, so the first match in that order
    // wins and a parent hides a descendant with the same id.
    for (const auto& selection : selections) {
        if (selection->id == id)
            return selection.get();
        if (Selection* found = findIn(selection->selections(), id))
            return found;
    }
    return nullptr;
}

} // namespace

std::shared_ptr<ArmyList> loadRulesRoster(const QString& name) {
    return std::make_shared<ArmyList>(ArmyListParser::parseArmyList(rulesFixture(name)));
}

Shared<Catalogue> loadRulesCatalogue(const QString& name) {
    return CatalogueParser::parseCatalogue(rulesFixture(name));
}

Selection* findSelection(const ArmyList& armyList, const QString& id) {
    // Forces are searched in order; null when no force holds the id.
    for (const auto& force : armyList.forces()) {
        if (Selection* found = findIn(force->selections(), id))
            return found;
    }
    return nullptr;
}

Shared<SelectionEntry> findSharedEntry(const Catalogue& catalogue, const QString& id) {
    // Only the catalogue's top-level shared entries are searched; null when none has the id.
    for (const auto& entry : catalogue.sharedSelectionEntries) {
        if (entry->id == id)
            return entry;
    }
    return nullptr;
}

namespace {

void appendSnippet(QStringList& lines, const Selection& selection, int level) {
    // Two spaces per level, then name, entryId, an entryGroupId only when set, and number. Level
    // 1, name "A", entry "e", number 2 and no children gives "  <selection name='A' entryId='e'
    // number='2'/>".
    QString line = QString(level * 2, QLatin1Char(' ')) + QStringLiteral("<selection name='") + selection.name +
                   QStringLiteral("' entryId='") + selection.entryId + QLatin1Char('\'');
    if (selection.entryGroupId)
        line += QStringLiteral(" entryGroupId='") + *selection.entryGroupId + QLatin1Char('\'');
    line += QStringLiteral(" number='") + QString::number(selection.number) + QLatin1Char('\'');
    // A selection without children closes on its own line; any other opens, lists its children one
    // level deeper, then closes at this level.
    if (selection.selections().empty()) {
        lines << line + QStringLiteral("/>");
        return;
    }
    lines << line + QLatin1Char('>');
    for (const auto& child : selection.selections())
        appendSnippet(lines, *child, level + 1);
    lines << QString(level * 2, QLatin1Char(' ')) + QStringLiteral("</selection>");
}

} // namespace

QStringList selectionSnippet(const Selection::Children& selections) {
    QStringList lines;
    for (const auto& selection : selections)
        appendSnippet(lines, *selection, 0);
    return lines;
}

QStringList selectionSnippet(const Selection& selection) {
    QStringList lines;
    appendSnippet(lines, selection, 0);
    return lines;
}

QString snippetDifference(const QStringList& actual, const QStringList& expected) {
    if (actual == expected)
        return QString();
    qsizetype line = 0;
    while (line < actual.size() && line < expected.size() && actual.at(line) == expected.at(line))
        ++line;
    return QStringLiteral("first difference at line %1\n--- actual\n%2\n--- expected\n%3")
        .arg(line + 1)
        .arg(actual.join(QLatin1Char('\n')), expected.join(QLatin1Char('\n')));
}

Selection* setUpUnitRoster(RulesContext& context, const QString& catalogueName) {
    context.currentCatalogue = loadRulesCatalogue(catalogueName);
    // Runs once the catalogue is in the context and before the roster is built from it.
    RulesEngine(context).populateSharedSelectionEntries();
    auto force = std::make_shared<Force>(QStringLiteral("f"), QStringLiteral("Force"), context.currentCatalogue->id,
                                         context.currentCatalogue->name, QStringLiteral("1"));
    auto unit = std::make_unique<Selection>(QStringLiteral("u"), QStringLiteral("Unit"), QStringLiteral("U"), 1);
    unit->resetSelections(true);
    // The returned pointer is owned by the force, which the context's roster keeps.
    Selection* added = force->appendSelection(std::move(unit));
    context.setCurrentArmyList(std::make_shared<ArmyList>(QStringLiteral("r"), QStringLiteral("Roster"),
                                                          QStringLiteral("gs"), QList<std::shared_ptr<Force>>{force}));
    return added;
}
