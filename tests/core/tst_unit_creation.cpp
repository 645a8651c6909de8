// Unit creation (the game data's defaults or a saved default) and force
// creation with its automatic selections.

#include "controller_services.h"
#include "controllers/app_controller.h"
#include "index_records.h"
#include "platform/roster_dialogs.h"
#include "rules/rules_engine.h"
#include "rules_fixtures.h"
#include "secure_store_fakes.h"
#include "services/secure_storage_service.h"
#include "test_support.h"

#include <QScopeGuard>
#include <QtTest>

using Json = AppController::Json;
using Level = LoggingService::Level;
using namespace IndexRecords;

namespace {

// Runs a coroutine to completion: it aborts the whole run with qFatal if the task never finishes,
// rethrows an exception the task stored so the failure reaches the calling test, and moves the
// value out unless T is void.
template <typename T> T run(QCoro::Task<T> task) {
    auto outcome = startTask(std::move(task));
    if (!waitUntilDone(outcome))
        qFatal("a task did not finish");
    if (outcome->error)
        std::rethrow_exception(outcome->error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*outcome->value);
}

// "<entry path> x<number>", children in brackets.
QString tree(const Selection& selection) {
    // Recurses depth first, keeping each child list in selections() order; a unit of number 1 with
    // children b (2) and c (1) gives "a x1 [b x2, c x1]".
    QString text = selection.entryId + QStringLiteral(" x") + QString::number(selection.number);
    QStringList children;
    for (const auto& child : selection.selections())
        children << tree(*child);
    if (!children.isEmpty())
        text += QStringLiteral(" [") + children.join(QStringLiteral(", ")) + QLatin1Char(']');
    return text;
}

// Lists categories, then profiles, rules and costs, in that fixed order. A list that is not set
// counts as empty, and a primary category is marked with a trailing "!".
QStringList texts(const Selection& unit) {
    QStringList result;
    for (const Category& category : unit.categories.value_or(QList<Category>()))
        result << QStringLiteral("category ") + category.entryId +
                      (category.primary ? QStringLiteral("!") : QString());
    for (const auto& profile : unit.profiles.value_or(ProfileList()))
        result << QStringLiteral("profile ") + profile->name;
    for (const auto& rule : unit.rules.value_or(SharedList<Rule>()))
        result << QStringLiteral("rule ") + rule->name;
    for (const auto& cost : unit.costs.value_or(SharedList<Cost>()))
        result << QStringLiteral("cost ") + cost->name + QLatin1Char('=') + cost->value;
    return result;
}

// Names of the force's top-level selections, in the force's order.
QStringList names(const Force& force) {
    QStringList result;
    for (const auto& unit : force.selections())
        result << unit->name;
    return result;
}

// A controller over the fixture catalogue, its index built, with a current
// roster of one force in the context "sys::Creation Army".
struct CreationFixture {
    // The catalogue is loaded and populateSharedSelectionEntries runs before any add, so the index
    // that rootEntry and sharedEntry search is already built. The roster is made current last,
    // once it holds the force that add uses.
    explicit CreationFixture(std::shared_ptr<MemorySecureStoreBackend> backend = nullptr)
        : services(std::move(backend)) {
        controller.rulesContext().currentCatalogue = loadRulesCatalogue(QStringLiteral("unit_creation.cat"));
        controller.populateSharedSelectionEntries();
        auto armyList = std::make_shared<ArmyList>(QStringLiteral("r1"), QStringLiteral("List"), QString());
        armyList->gameSystemName = QStringLiteral("sys");
        armyList->catalogue = QStringLiteral("Creation Army");
        force = std::make_shared<Force>(QStringLiteral("f1"), QStringLiteral("Army Roster"), QString(),
                                        armyList->catalogue, QString());
        RosterForceAccess::appendForce(*armyList, force);
        controller.setCurrentArmyList(armyList);
    }

    // Linear search of the entries reached through links; an unknown id gives nullptr.
    Shared<SelectionEntry> rootEntry(const QString& id) const {
        for (const auto& entry : controller.rulesContext().index.selectionEntriesFromLinks) {
            if (entry->id == id)
                return entry;
        }
        return nullptr;
    }
    // Looks the id up among all indexed entries, whether or not a link reaches them.
    Shared<SelectionEntry> sharedEntry(const QString& id) const {
        return controller.rulesContext().index.findSelectionEntry(id);
    }
    // Adds to the fixture's own force and waits for the result, which is nullptr when nothing was
    // added. onAdded is handed to the controller; the tests see it run once on success and never
    // for the notes entry.
    Selection* add(const Shared<SelectionEntry>& entry, std::function<void()> onAdded = {}) {
        return run(controller.addSelectionFromEntry(force, entry, std::move(onAdded)));
    }
    // Replaces the whole device-settings record, so it must run before add reads the defaults. The
    // json is spliced in as raw text and must already be a JSON object keyed by "game
    // system::catalogue::entry id".
    void storeDefaults(const QString& json) {
        services.backend->values.insert(SecureStorageService::kDeviceSettings,
                                        QStringLiteral(R"({"unit_default_configs":)") + json +
                                            QLatin1Char('}'));
    }

    // Declared before the controller, so the services are built first and destroyed last.
    ControllerServices services;
    AppController controller;
    std::shared_ptr<Force> force;
};

// The squad's default tree from the data: the children many, pair, plain and free, each with the
// number the data gives it.
const QString kSquadDefaults =
    QStringLiteral("link-squad::squad x1 [link-squad::squad::many x1, link-squad::squad::pair x2, "
                   "link-squad::squad::plain x1, link-squad::squad::free x2]");

} // namespace

class TestUnitCreation : public QObject {
    Q_OBJECT

private slots:
    // Child entries last to first (their minimum, a maximum up to 3, else
    // one); linked entries first to last without those that cost points,
    // warlords and hidden ones; equal costs reduced; hidden profiles and
    // rules left out.
    void aUnitGetsTheDataDefaults() {
        // Created before the fixture so it records the warnings issued during add.
        RecordingLog log;
        CreationFixture f;
        int callbacks = 0;
        Selection* unit = f.add(f.rootEntry(QStringLiteral("squad")), [&] { ++callbacks; });
        QVERIFY(unit);
        // The path joins link id, entry id and child id with "::"; the unit itself has number 1.
        QCOMPARE(tree(*unit), kSquadDefaults);
        QCOMPARE(texts(*unit),
                 QStringList({QStringLiteral("category cat-troops!"), QStringLiteral("category cat-infantry"),
                              QStringLiteral("profile Squad Profile"), QStringLiteral("rule Open Rule"),
                              QStringLiteral("cost pts=100"), QStringLiteral("cost CP=1")}));
        // The unit takes its name and type from the entry, gets a fresh non-empty id, and is
        // created without a group, hidden flag or notes.
        QCOMPARE(unit->name, QStringLiteral("Squad"));
        QCOMPARE(unit->type, std::optional<QString>(QStringLiteral("unit")));
        QVERIFY(!unit->id.isEmpty());
        QVERIFY(!unit->entryGroupId && !unit->isHidden && !unit->notes);
        QCOMPARE(callbacks, 1);
        // The new unit goes to the end of the force and also becomes the controller's selected
        // selection.
        QCOMPARE(f.force->selections().back().get(), unit);
        QCOMPARE(f.controller.selectedSelection(), unit);
        // Each hidden entry that is skipped leaves a warning naming it.
        QVERIFY(log.messages(Level::Warning).contains(QStringLiteral("Entry Secret is hidden, skipping")));
        QVERIFY(
            log.messages(Level::Warning).contains(QStringLiteral("Entry Default Entry is hidden, skipping")));
    }

    // The saved defaults are read from the store; a roster that takes the
    // current one's place meanwhile (a synchronised copy) must not receive a
    // unit into the force it replaced, where nothing would ever save it.
    void aUnitWhoseRosterWasReplacedMeanwhileIsRefused() {
        // Virtual time lets the test hold the store read open while the roster is swapped.
        VirtualTime time;
        auto backend = std::make_shared<ScriptedSecureStoreBackend>();
        CreationFixture f(backend);
        // The delay is set after the fixture is built, so only reads made by add wait the 10 ms.
        backend->delay = Milliseconds(10);
        auto outcome = startTask(f.controller.addSelectionFromEntry(f.force, f.rootEntry(QStringLiteral("squad")), {}));
        // The task is still suspended on the delayed read of saved defaults.
        QVERIFY(!outcome->done);
        // The replacement has the same roster id r1 and force id f1, so the refusal cannot rest on
        // matching ids.
        auto reloaded = std::make_shared<ArmyList>(QStringLiteral("r1"), QStringLiteral("List"), QString());
        reloaded->gameSystemName = QStringLiteral("sys");
        reloaded->catalogue = QStringLiteral("Creation Army");
        RosterForceAccess::appendForce(*reloaded, std::make_shared<Force>(QStringLiteral("f1"), QStringLiteral("Army Roster"),
                                                                          QString(), reloaded->catalogue, QString()));
        f.controller.setCurrentArmyList(reloaded);
        // Moving 100 ms past the 10 ms delay lets the read complete, and the task resumes against
        // the replaced roster.
        time.advance(Milliseconds(100));
        waitUntilDone(outcome, 2000);
        QVERIFY(outcome->done && !outcome->error);
        // The refusal is not thrown. The task returns nullptr and reports through errorMessage
        // instead.
        QCOMPARE(outcome->value.value_or(nullptr), nullptr);
        // The force the task started with still holds no selections.
        QVERIFY(f.force->selections().empty());
        QVERIFY2(f.controller.errorMessage().value_or(QString()).startsWith(QStringLiteral("Failed to add Squad: ")) &&
                     f.controller.errorMessage()->endsWith(QStringLiteral("the roster changed while the unit was made")),
                 qPrintable(f.controller.errorMessage().value_or(QString())));
    }

    void anEntryWithoutLinkOrChildren() {
        CreationFixture f;
        // The entry comes straight from the shared index with no link, so its path starts with an
        // empty link part: "::lone".
        Selection* unit = f.add(f.sharedEntry(QStringLiteral("lone")));
        QVERIFY(unit);
        QCOMPARE(tree(*unit), QStringLiteral("::lone x1"));
        // Costs and rules stay unset, while categories are set to an empty list.
        QVERIFY(!unit->costs && !unit->rules);
        QCOMPARE(unit->categories->size(), 0);
    }

    // The roster-notes entry asks for the notes dialog and adds nothing.
    void theNotesEntryOpensTheDialog() {
        // Counts calls instead of showing a dialog.
        struct RecordingDialogs : RosterDialogs {
            int shown = 0;
            void showListNotesDialog() override { ++shown; }
        } dialogs;
        RosterDialogs::setInstance(&dialogs);
        // Declared after dialogs, so it resets the instance even when a check fails, and does so
        // before the stack object it points to is destroyed.
        const auto restore = qScopeGuard([] { RosterDialogs::setInstance(nullptr); });
        CreationFixture f;
        QSignalSpy requested(&f.controller, &AppController::listNotesDialogRequested);
        // Any entry carrying this id is treated as the notes entry; only its id and name are given
        // here.
        auto notes = entry(QString(AppController::kListNotesEntryId), QStringLiteral("List Notes"));
        int callbacks = 0;
        // nullptr means nothing was added, and the callback must not run.
        QVERIFY(!f.add(notes, [&] { ++callbacks; }));
        QCOMPARE(requested.count(), 1);
        QCOMPARE(dialogs.shown, 1);
        QCOMPARE(callbacks, 0);
        QVERIFY(f.force->selections().empty());
    }

    // A saved default gives exactly the saved children (a stale one left out
    // with its warning), the saved number and notes.
    void aSavedDefaultReplacesTheDataDefaults() {
        RecordingLog log;
        CreationFixture f;
        // The key uses the unit's entry id "squad", not its link path. The child "gone" does not
        // exist in the catalogue, and "free" is saved with group "g-x".
        f.storeDefaults(
            QStringLiteral(R"({"sys::Creation Army::squad":{"number":3,"notes":"Hold","childSelections":[)"
                           R"({"entryId":"link-squad::squad::plain","number":4,"entryGroupId":""},)"
                           R"({"entryId":"link-squad::squad::gone","number":1,"entryGroupId":""},)"
                           R"({"entryId":"link-squad::squad::free","number":1,"entryGroupId":"g-x"}]}})"));
        Selection* unit = f.add(f.rootEntry(QStringLiteral("squad")));
        QVERIFY(unit);
        // Number 3 comes from the record. Only plain (4) and free (1) are built: the data's
        // defaults many and pair are dropped, and so is the missing "gone".
        QCOMPARE(tree(*unit), QStringLiteral("link-squad::squad x3 [link-squad::squad::plain x4, "
                                             "link-squad::squad::free x1]"));
        QCOMPARE(unit->notes, std::optional<QString>(QStringLiteral("Hold")));
        // A saved group id is set on the child built from it.
        QCOMPARE(unit->selections().back()->entryGroupId, std::optional<QString>(QStringLiteral("g-x")));
        // The warning gives the last path segment and the full saved path.
        QVERIFY(
            log.messages(Level::Warning)
                .contains(QStringLiteral("Could not find SelectionEntry for saved child: gone (full path: "
                                         "link-squad::squad::gone). This may be due to catalog changes or "
                                         "the entry being removed.")));
        QVERIFY(log.messages(Level::Info)
                    .contains(QStringLiteral("Applying saved default config for Squad (entryId: squad)")));
    }

    // A record that cannot be read whole changes nothing: the data's
    // defaults are built, never a mix.
    void anUnreadableSavedDefaultGivesTheDataDefaults_data() {
        // Each row is one bad child that follows a valid "pair" child.
        QTest::addColumn<QString>("child");
        QTest::newRow("number not whole") << R"({"entryId":"link-squad::squad::plain","number":"four"})";
        QTest::newRow("entry id not text") << R"({"entryId":7})";
        QTest::newRow("group not text") << R"({"entryId":"link-squad::squad::plain","entryGroupId":[]})";
    }
    void anUnreadableSavedDefaultGivesTheDataDefaults() {
        QFETCH(QString, child);
        RecordingLog log;
        CreationFixture f;
        // The record's number 3 and its valid first child would change the tree, so getting
        // kSquadDefaults shows that no part of the record was applied.
        f.storeDefaults(QStringLiteral(R"({"sys::Creation Army::squad":{"number":3,"childSelections":[)"
                                       R"({"entryId":"link-squad::squad::pair","number":1},)") +
                        child + QStringLiteral("]}}"));
        Selection* unit = f.add(f.rootEntry(QStringLiteral("squad")));
        QVERIFY(unit);
        QCOMPARE(tree(*unit), kSquadDefaults);
        // Only the most recent Severe message is checked.
        QVERIFY(log.messages(Level::Severe)
                    .last()
                    .startsWith(QStringLiteral("Error applying unit default config: ")));
    }

    // An empty record is no default.
    void anEmptySavedDefaultIsIgnored() {
        CreationFixture f;
        // A record with no keys is treated as no saved default.
        f.storeDefaults(QStringLiteral(R"({"sys::Creation Army::squad":{}})"));
        QCOMPARE(tree(*f.add(f.rootEntry(QStringLiteral("squad")))), kSquadDefaults);
    }

    // Force creation: the force's fields, the automatic selections in order.
    void aForceOfTheArmyRosterEntryGetsItsAutomaticSelections() {
        // A bare controller with no fixture or current roster. The index is filled in the order
        // size, detachment, options.
        ControllerServices services;
        AppController c;
        SharedEntryIndex& index = c.rulesContext().index;
        index.sharedSelectionEntries = {entry(QStringLiteral("s-size"), QStringLiteral("Battle Size")),
                                        entry(QStringLiteral("s-det"), QStringLiteral("Detachment Choice")),
                                        entry(QStringLiteral("s-opt"), QStringLiteral("Show/Hide Options"))};
        auto armyList = std::make_shared<ArmyList>(QStringLiteral("r2"), QStringLiteral("New"), QString());
        const ForceEntry forceEntry{
            QString(AppController::kStandardForceEntryId), QStringLiteral("Army Roster"), {}};
        // The third argument is null, and "Orks" becomes the force's catalogue name.
        run(c.addForceFromEntry(armyList, forceEntry, nullptr, QStringLiteral("Orks")));
        QCOMPARE(armyList->forces().size(), 1);
        const Force& force = *armyList->forces().first();
        // The force's id is the force entry's id, not a generated one.
        QCOMPARE(force.id, QString(AppController::kStandardForceEntryId));
        QCOMPARE(force.name, QStringLiteral("Army Roster"));
        QCOMPARE(force.catalogueName, QStringLiteral("Orks"));
        QVERIFY(force.catalogueId.isEmpty() && force.catalogueRevision.isEmpty());
        // The order is the reverse of the index order, so the controller's list of wanted entries
        // fixes it rather than the index.
        QCOMPARE(names(force),
                 QStringList({QStringLiteral("Show/Hide Options"), QStringLiteral("Detachment Choice"),
                              QStringLiteral("Battle Size")}));
        // The controller's current roster is not changed by it.
        QVERIFY(c.currentArmyListPtr() != armyList);
    }

    void theAutomaticSelectionsFollowTheForceEntryAndCatalogue_data() {
        QTest::addColumn<QString>("forceEntryId");
        QTest::addColumn<QString>("catalogue");
        QTest::addColumn<QStringList>("expected");
        const QString standard = AppController::kStandardForceEntryId;
        const QString crusade = AppController::kCrusadeForceEntryId;
        // Of the two battle sizes in the index, only Strike is taken.
        QTest::newRow("army roster") << standard << "Orks"
                                     << QStringList{"Show/Hide Options", "Army Detachment",
                                                    "Battle Size (Strike)"};
        // A crusade swaps the battle size for Order of Battle and puts it before the detachment.
        QTest::newRow("crusade") << crusade << "Orks"
                                 << QStringList{"Show/Hide Options", "Order of Battle", "Army Detachment"};
        // This catalogue takes "Detachment" even though "Army Detachment" is also indexed.
        QTest::newRow("imperial fists take the exact detachment")
            << standard << "Imperium - Imperial Fists"
            << QStringList{"Show/Hide Options", "Detachment", "Battle Size (Strike)"};
        // No Nurgle toggle is indexed, so only three toggles follow, in a fixed god order that
        // differs from the index order.
        QTest::newRow("daemon toggles, a missing god left out")
            << standard << "Chaos - Chaos Daemons"
            << QStringList{"Show/Hide Options",   "Army Detachment",       "Battle Size (Strike)",
                           "Show Khorne Daemons", "Show Slaanesh Daemons", "Show Tzeentch Daemons"};
        QTest::newRow("daemon toggles in a crusade")
            << crusade << "Chaos - Chaos Daemons"
            << QStringList{"Show/Hide Options",   "Order of Battle",       "Army Detachment",
                           "Show Khorne Daemons", "Show Slaanesh Daemons", "Show Tzeentch Daemons"};
        // Any other force entry id gets no automatic selections, even for a catalogue that has
        // toggles.
        QTest::newRow("another force entry") << "1d6e-2579-8e7f-1ed4"
                                             << "Chaos - Chaos Daemons" << QStringList{};
    }
    void theAutomaticSelectionsFollowTheForceEntryAndCatalogue() {
        QFETCH(QString, forceEntryId);
        QFETCH(QString, catalogue);
        QFETCH(QStringList, expected);
        SharedEntryIndex index;
        // Ids are the names in lower case. "Show/Hide Options" appears twice yet is expected only
        // once, and the unused Onslaught size is a decoy.
        for (const char* name : {"Show Tzeentch Daemons", "Army Detachment", "Show Khorne Daemons",
                                 "Detachment", "Show/Hide Options", "Battle Size (Strike)", "Order of Battle",
                                 "Battle Size (Onslaught)", "Show Slaanesh Daemons", "Show/Hide Options"})
            index.sharedSelectionEntries.append(
                entry(QString::fromLatin1(name).toLower(), QString::fromLatin1(name)));
        QStringList found;
        // A static function that needs only an index, with no controller instance.
        for (const auto& automatic : AppController::automaticSelectionEntries(index, forceEntryId, catalogue))
            found << automatic->name;
        QCOMPARE(found, expected);
    }

    // Without a battle size the army roster starts with two selections.
    void aMissingAutomaticEntryIsLeftOut() {
        SharedEntryIndex index;
        index.sharedSelectionEntries = {entry(QStringLiteral("o"), QStringLiteral("Show/Hide Options")),
                                        entry(QStringLiteral("d"), QStringLiteral("Detachment"))};
        // Two entries are indexed, the battle size is absent, and the result is not padded.
        QCOMPARE(AppController::automaticSelectionEntries(
                     index, QString(AppController::kStandardForceEntryId), QStringLiteral("Orks"))
                     .size(),
                 2);
    }
};

QTEST_GUILESS_MAIN(TestUnitCreation)
#include "tst_unit_creation.moc"
