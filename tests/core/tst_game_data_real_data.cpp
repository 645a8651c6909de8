// Every game-system and catalogue file of the real community data reads, and
// the records read match an independent count of the elements at the places
// the readers look (an XPath query per element kind, built from the table of
// what each element reads below).

#include "parsers/catalogue_parser.h"
#include "parsers/game_system_parser.h"

#include "test_support.h"

#include <QDir>
#include <QtTest>

#include <pugixml.hpp>

namespace {

// One tally per element kind the test checks. Each field is compared with an XPath count of the
// element with the same name, so a new field needs a matching query in everyFileReadsCompletely.
struct Counts {
    qint64 selectionEntries = 0;
    qint64 entryLinks = 0;
    qint64 modifiers = 0;
    qint64 conditions = 0;
    qint64 constraints = 0;
    qint64 profiles = 0;
};

// Walks the records and counts what was read.
class RecordCounter {
public:
    // The add overloads fill this in. It starts at zero, so one counter per file gives that file's
    // counts alone.
    Counts counts;

    // Force entries are not walked. The table gives forceEntry only category links, which are not
    // a counted kind, so both sides still agree.
    void add(const GameSystem& system) {
        each(system.categoryEntries);
        each(system.sharedSelectionEntries);
        // The shared selection entry group list is optional. When it is absent it adds nothing,
        // just as a file without that container adds nothing on the XPath side.
        if (system.sharedSelectionEntryGroups)
            each(*system.sharedSelectionEntryGroups);
        each(system.sharedRules);
        each(system.sharedProfiles);
    }
    // Catalogue links are not walked. The table gives catalogueLink no children, so nothing
    // counted can sit under one.
    void add(const Catalogue& catalogue) {
        each(catalogue.entryLinks);
        each(catalogue.categoryEntries);
        each(catalogue.sharedRules);
        each(catalogue.rules);
        each(catalogue.sharedProfiles);
        each(catalogue.sharedSelectionEntries);
        if (catalogue.sharedSelectionEntryGroups)
            each(*catalogue.sharedSelectionEntryGroups);
        if (catalogue.sharedInfoGroups)
            each(*catalogue.sharedInfoGroups);
    }

private:
    // Passes each item of a list to the add overload for its type, so the walk recurses through
    // nested lists. Every item is dereferenced.
    template <typename T> void each(const SharedList<T>& list) {
        for (const auto& item : list)
            add(*item);
    }

    // Counts the entry itself and then what it reads below. Costs and category links are in the
    // table but are not walked, because their items are not counted kinds and have nothing below
    // them.
    void add(const SelectionEntry& entry) {
        ++counts.selectionEntries;
        each(entry.selectionEntries);
        each(entry.selectionEntryGroups);
        each(entry.profiles);
        each(entry.entryLinks);
        each(entry.constraints);
        each(entry.rules);
        each(entry.modifiers);
        each(entry.modifierGroups);
        if (entry.infoLinks)
            each(*entry.infoLinks);
        if (entry.infoGroups)
            each(*entry.infoGroups);
    }
    // Groups are not counted themselves; only what they contain is.
    void add(const SelectionEntryGroup& group) {
        each(group.selectionEntries);
        each(group.selectionEntryGroups);
        each(group.constraints);
        each(group.entryLinks);
        each(group.modifiers);
        each(group.modifierGroups);
    }
    void add(const EntryLink& link) {
        ++counts.entryLinks;
        each(link.modifiers);
        each(link.modifierGroups);
        each(link.constraints);
        each(link.entryLinks);
        each(link.profiles);
    }
    // Conditions directly under a modifier are added by list size rather than walked, since they
    // hold nothing counted. Nested condition groups are walked for their own conditions.
    void add(const Modifier& modifier) {
        ++counts.modifiers;
        counts.conditions += modifier.conditions.size();
        each(modifier.conditionGroups);
    }
    void add(const ModifierGroup& group) {
        each(group.modifiers);
        counts.conditions += group.conditions.size();
        each(group.conditionGroups);
    }
    // Example: a group with two conditions and one nested group holding one condition adds 2 + 1 =
    // 3.
    void add(const ConditionGroup& group) {
        counts.conditions += group.conditions.size();
        each(group.conditionGroups);
    }
    // Constraints are leaves for this count.
    void add(const Constraint&) { ++counts.constraints; }
    // Characteristics are in the table but are not a counted kind, so only modifiers below a
    // profile are walked.
    void add(const Profile& profile) {
        ++counts.profiles;
        each(profile.modifiers);
        each(profile.modifierGroups);
    }
    // Modifier groups are optional on a rule, so an absent list adds nothing.
    void add(const Rule& rule) {
        each(rule.modifiers);
        if (rule.modifierGroups)
            each(*rule.modifierGroups);
    }
    // Info groups walk only profiles, nested info groups and modifiers. An info link inside an
    // info group is never reached, just as the table has no row from infoGroup to infoLinks.
    void add(const InfoGroup& group) {
        each(group.profiles);
        each(group.infoGroups);
        each(group.modifiers);
    }
    // Info links are reached only from selection entries.
    void add(const InfoLink& link) { each(link.modifiers); }
    // Category entries contribute only constraints and modifiers.
    void add(const CategoryEntry& entry) {
        each(entry.constraints);
        each(entry.modifiers);
    }
};

// Where each element reads its lists: owner, container, item. "ROOT" is the
// document's root element (of any name for catalogues).
struct Pair {
    const char* owner;
    const char* container;
    const char* item;
};

// Top-level lists of a game system, used only when readPlaces is asked for a game system.
const Pair kGameSystemRoot[] = {
    {"ROOT", "categoryEntries", "categoryEntry"},
    {"ROOT", "sharedSelectionEntries", "selectionEntry"},
    {"ROOT", "sharedSelectionEntryGroups", "selectionEntryGroup"},
    {"ROOT", "forceEntries", "forceEntry"},
    {"ROOT", "sharedRules", "rule"},
    {"ROOT", "sharedProfiles", "profile"},
};
// Top-level lists of a catalogue. ROOT matches the root element whatever its name.
const Pair kCatalogueRoot[] = {
    {"ROOT", "entryLinks", "entryLink"},
    {"ROOT", "catalogueLinks", "catalogueLink"},
    {"ROOT", "categoryEntries", "categoryEntry"},
    {"ROOT", "sharedRules", "rule"},
    {"ROOT", "rules", "rule"},
    {"ROOT", "sharedProfiles", "profile"},
    {"ROOT", "sharedSelectionEntries", "selectionEntry"},
    {"ROOT", "sharedSelectionEntryGroups", "selectionEntryGroup"},
    {"ROOT", "sharedInfoGroups", "infoGroup"},
};
// Nested lists shared by both file kinds. An element never listed here as an owner, such as cost
// or condition, allows nothing below it.
const Pair kElements[] = {
    {"forceEntry", "categoryLinks", "categoryLink"},
    {"selectionEntry", "selectionEntries", "selectionEntry"},
    {"selectionEntry", "selectionEntryGroups", "selectionEntryGroup"},
    {"selectionEntry", "costs", "cost"},
    {"selectionEntry", "profiles", "profile"},
    {"selectionEntry", "entryLinks", "entryLink"},
    {"selectionEntry", "modifiers", "modifier"},
    {"selectionEntry", "modifierGroups", "modifierGroup"},
    {"selectionEntry", "constraints", "constraint"},
    {"selectionEntry", "infoLinks", "infoLink"},
    {"selectionEntry", "infoGroups", "infoGroup"},
    {"selectionEntry", "rules", "rule"},
    {"selectionEntry", "categoryLinks", "categoryLink"},
    {"selectionEntryGroup", "selectionEntries", "selectionEntry"},
    {"selectionEntryGroup", "selectionEntryGroups", "selectionEntryGroup"},
    {"selectionEntryGroup", "constraints", "constraint"},
    {"selectionEntryGroup", "entryLinks", "entryLink"},
    {"selectionEntryGroup", "modifiers", "modifier"},
    {"selectionEntryGroup", "modifierGroups", "modifierGroup"},
    {"selectionEntryGroup", "categoryLinks", "categoryLink"},
    {"entryLink", "categoryLinks", "categoryLink"},
    {"entryLink", "costs", "cost"},
    {"entryLink", "modifiers", "modifier"},
    {"entryLink", "modifierGroups", "modifierGroup"},
    {"entryLink", "entryLinks", "entryLink"},
    {"entryLink", "constraints", "constraint"},
    {"entryLink", "profiles", "profile"},
    {"categoryEntry", "constraints", "constraint"},
    {"categoryEntry", "modifiers", "modifier"},
    {"rule", "modifiers", "modifier"},
    {"infoGroup", "profiles", "profile"},
    {"infoGroup", "infoGroups", "infoGroup"},
    {"infoGroup", "modifiers", "modifier"},
    {"infoLink", "modifiers", "modifier"},
    {"profile", "characteristics", "characteristic"},
    {"profile", "modifiers", "modifier"},
    {"profile", "modifierGroups", "modifierGroup"},
    {"modifier", "conditions", "condition"},
    {"modifier", "conditionGroups", "conditionGroup"},
    {"modifier", "repeats", "repeat"},
    {"modifierGroup", "modifiers", "modifier"},
    {"modifierGroup", "conditions", "condition"},
    {"modifierGroup", "conditionGroups", "conditionGroup"},
    {"conditionGroup", "conditions", "condition"},
    {"conditionGroup", "conditionGroups", "conditionGroup"},
};

// Builds the owner part of a clause. For "ROOT" it is a parent that has no element parent, which
// is the root element; otherwise it is a parent with that name. For example, "rule" gives
// parent::rule.
QString ownerTest(const char* owner) {
    return qstrcmp(owner, "ROOT") == 0 ? QStringLiteral("parent::*[not(parent::*)]")
                                       : QStringLiteral("parent::%1").arg(QLatin1String(owner));
}

// An element is read when it and every ancestor below the root stand where
// their parent reads them.
QString readPlaces(bool gameSystem) {
    // Each entry is one XPath test that lets an element stand where it is; an element passes if
    // any entry holds.
    QStringList allowed;
    auto addPairs = [&](const auto& pairs) {
        for (const Pair& pair : pairs) {
            // Container under its owner. For example, {"rule","modifiers","modifier"} gives
            // (self::modifiers and parent::rule).
            allowed << QStringLiteral("(self::%1 and %2)")
                           .arg(QLatin1String(pair.container), ownerTest(pair.owner));
            // Item under its container under its owner, for example (self::modifier and
            // parent::modifiers[parent::rule]). The owner's own place is checked separately when
            // the ancestor walk reaches it.
            allowed << QStringLiteral("(self::%1 and parent::%2[%3])")
                           .arg(QLatin1String(pair.item), QLatin1String(pair.container),
                                ownerTest(pair.owner));
        }
    };
    // Only the root table of the file's own kind is added, so a catalogue-only list such as
    // entryLinks at the root of a game system does not count as read.
    if (gameSystem)
        addPairs(kGameSystemRoot);
    else
        addPairs(kCatalogueRoot);
    // The nested table applies to both kinds.
    addPairs(kElements);
    // Rules read their modifier groups, except the shared rules.
    allowed << QStringLiteral("(self::modifierGroups and parent::rule[not(parent::sharedRules)])");
    allowed << QStringLiteral(
        "(self::modifierGroup and parent::modifierGroups[parent::rule[not(parent::sharedRules)]])");
    // Rejects an element if it, or any ancestor below the root, matches no clause. The root itself
    // has no element parent and is excluded from the check. For example, in
    // <catalogue><x><selectionEntry/></x></catalogue> the entry fails at x.
    return QStringLiteral("not(ancestor-or-self::*[parent::* and not(%1)])")
        .arg(allowed.join(QStringLiteral(" or ")));
}

// Counts elements of one name that pass the place test, anywhere in the document.
qint64 xpathCount(const pugi::xml_document& document, const QString& element, const QString& places) {
    // For example: count(//modifier[not(ancestor-or-self::*[parent::* and not(...)])]).
    const QString query = QStringLiteral("count(//%1[%2])").arg(element, places);
    const pugi::xpath_query compiled(query.toUtf8().constData());
    // XPath count() yields a double; it is cast to a whole number to compare with Counts.
    return qint64(compiled.evaluate_number(document));
}

} // namespace

// Data-driven test over every real file, plus a small hand-written catalogue that checks the place
// test itself.
class TestGameDataRealData : public QObject {
    Q_OBJECT
private slots:
    // Skips rather than fails when the shared data directory is unset or has no wh40k-10e folder.
    void everyFileReadsCompletely_data() {
        QTest::addColumn<QString>("path");
        const QString dir = sharedDataDir() + QStringLiteral("/wh40k-10e");
        if (sharedDataDir().isEmpty() || !QDir(dir).exists())
            QSKIP("The real game data is not available");
        const QStringList files =
            QDir(dir).entryList({QStringLiteral("*.gst"), QStringLiteral("*.cat")}, QDir::Files, QDir::Name);
        // Pins the file count at 47, so a file missing from or added to the data set fails here
        // instead of silently changing what is tested.
        QCOMPARE(files.size(), 47);
        // One row per file, named after the file, in name order.
        for (const QString& file : files)
            QTest::newRow(qPrintable(file)) << QDir(dir).filePath(file);
    }
    void everyFileReadsCompletely() {
        QFETCH(QString, path);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        // The extension alone picks both the reader and the root table.
        const bool gameSystem = path.endsWith(QLatin1String(".gst"));

        RecordCounter counter;
        if (gameSystem) {
            RecordingConsole console;
            // The game-system reader takes decoded text, while the catalogue reader takes the raw
            // UTF-8 bytes.
            const auto system = GameSystemParser::parseGameSystem(QString::fromUtf8(bytes));
            QVERIFY(!system->id.isEmpty());
            // A game system must read at least one force entry, even though force entries are not
            // counted below.
            QVERIFY(!system->forceEntries.isEmpty());
            counter.add(*system);
        } else {
            const auto catalogue = CatalogueParser::parseCatalogueUtf8(bytes);
            QVERIFY(!catalogue->id.isEmpty());
            counter.add(*catalogue);
        }

        // The same bytes are loaded a second time with pugixml, apart from the readers, to count
        // by XPath.
        pugi::xml_document document;
        QVERIFY(document.load_buffer(bytes.constData(), size_t(bytes.size())));
        // Built once per file and reused for all six queries.
        const QString places = readPlaces(gameSystem);
        const Counts& read = counter.counts;
        // Each comparison pairs the walk's tally with the XPath count for the same element name.
        QCOMPARE(read.selectionEntries, xpathCount(document, QStringLiteral("selectionEntry"), places));
        QCOMPARE(read.entryLinks, xpathCount(document, QStringLiteral("entryLink"), places));
        QCOMPARE(read.modifiers, xpathCount(document, QStringLiteral("modifier"), places));
        QCOMPARE(read.conditions, xpathCount(document, QStringLiteral("condition"), places));
        QCOMPARE(read.constraints, xpathCount(document, QStringLiteral("constraint"), places));
        QCOMPARE(read.profiles, xpathCount(document, QStringLiteral("profile"), places));
        // Guards against a file where both sides agree only because nothing was read.
        QVERIFY(read.selectionEntries + read.entryLinks > 0);
    }

    // The XPath places leave out exactly what the readers leave out.
    void placesLeaveOutWhatIsNotRead() {
        // A catalogue with counted elements in places that are read, and decoys in places that are
        // not: a root-level selectionEntry, modifier groups under a shared rule, an info link
        // inside an info group, a modifier group nested in a modifier group, and a selectionEntry
        // under an unknown x element.
        const QByteArray bytes = "<catalogue>"
                                 "<selectionEntry/>"
                                 "<sharedRules><rule><modifiers><modifier/></modifiers>"
                                 "<modifierGroups><modifierGroup><modifiers><modifier/></modifiers></"
                                 "modifierGroup></modifierGroups></rule></sharedRules>"
                                 "<rules><rule><modifierGroups><modifierGroup><modifiers><modifier/></"
                                 "modifiers></modifierGroup></modifierGroups></rule></rules>"
                                 "<sharedInfoGroups><infoGroup><infoLinks><infoLink><modifiers><modifier/></"
                                 "modifiers></infoLink></infoLinks></infoGroup></sharedInfoGroups>"
                                 "<sharedSelectionEntries><selectionEntry><modifierGroups><modifierGroup>"
                                 "<modifierGroups><modifierGroup><modifiers><modifier/></modifiers></"
                                 "modifierGroup></modifierGroups>"
                                 "<conditions><condition/></conditions></modifierGroup></modifierGroups>"
                                 "<x><selectionEntry/></x><constraints><constraint/></constraints></"
                                 "selectionEntry></sharedSelectionEntries>"
                                 "</catalogue>";
        // The reader side, walked the same way as for the real files.
        RecordCounter counter;
        counter.add(*CatalogueParser::parseCatalogueUtf8(bytes));
        pugi::xml_document document;
        QVERIFY(document.load_buffer(bytes.constData(), size_t(bytes.size())));
        const QString places = readPlaces(false);
        // The two modifiers read are the one directly under the shared rule and the one under the
        // modifier group of the rule in rules. The other three sit in places that are skipped.
        QCOMPARE(counter.counts.modifiers, qint64(2));
        QCOMPARE(xpathCount(document, QStringLiteral("modifier"), places), qint64(2));
        // Only the entry under sharedSelectionEntries counts; the root-level entry and the one
        // under x are left out.
        QCOMPARE(counter.counts.selectionEntries, qint64(1));
        QCOMPARE(xpathCount(document, QStringLiteral("selectionEntry"), places), qint64(1));
        // Conditions and constraints are checked only for agreement. On the XPath side they match
        // the condition in the modifier group and the constraint in the entry.
        QCOMPARE(xpathCount(document, QStringLiteral("condition"), places), counter.counts.conditions);
        QCOMPARE(xpathCount(document, QStringLiteral("constraint"), places), counter.counts.constraints);
    }
};

QTEST_GUILESS_MAIN(TestGameDataRealData)
#include "tst_game_data_real_data.moc"
