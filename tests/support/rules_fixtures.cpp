#include "rules_fixtures.h"

#include "parsers/army_list_parser.h"
#include "parsers/catalogue_parser.h"
#include "test_support.h"

#include <QDir>

namespace {

QString rulesFixture(const QString& name) {
    const QString path = QDir(fixturesDir()).filePath(QStringLiteral("rules/") + name);
    const QString text = readTextFile(path);
    if (text.isEmpty())
        throw AppException(QStringLiteral("Missing fixture ") + path);
    return text;
}

Selection* findIn(const Selection::Children& selections, const QString& id) {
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
    for (const auto& force : armyList.forces()) {
        if (Selection* found = findIn(force->selections(), id))
            return found;
    }
    return nullptr;
}

Shared<SelectionEntry> findSharedEntry(const Catalogue& catalogue, const QString& id) {
    for (const auto& entry : catalogue.sharedSelectionEntries) {
        if (entry->id == id)
            return entry;
    }
    return nullptr;
}
