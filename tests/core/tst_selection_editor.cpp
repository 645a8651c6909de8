// The selection editor's frame without widgets: the unit card's key and when
// it starts expanded, which entries show a card, the reference button, the
// unit's entry (or the placeholder), the route argument, the loading of
// missing data (with the selected selection found again in the reloaded
// roster, and never a recalculation against another catalogue) and the jump
// to the reference entry with its snackbars.

#include "controllers/app_controller.h"
#include "platform/route_stack.h"
#include "services/reference_service.h"
#include "services/route_arguments.h"
#include "view_models/selection_editor.h"

#include "file_writer_fakes.h"
#include "roster_library_support.h"
#include "rules_fixtures.h"
#include "screen_test_bed.h"

#include <QDir>
#include <QFile>
#include <QtTest>

using Level = LoggingService::Level;

namespace {

// Used both as the folder name under BSData and as the stored roster's game system name, so the
// loader finds the copied rules files under this name.
const QString kSystem = QStringLiteral("sel_main");

// A reference service answering a scripted unit, none, or an error.
class FakeReferences final : public ReferenceService {
public:
    // Unit answers a unit named after the asked entry, None answers a null pointer, and Throw
    // raises an AppException from inside the coroutine, so it surfaces where the task is awaited.
    enum class Answer { Unit, None, Throw };
    explicit FakeReferences(Answer answer) : m_answer(answer) {}
    QCoro::Task<UnitPtr> findMatchingUnit(QString entryName, QString catalogueName,
                                          std::optional<SharedList<Catalogue>>) override {
        // Every call is recorded as "entry|catalogue" before the answer is chosen, so a throwing
        // call is recorded too.
        asked << entryName + QLatin1Char('|') + catalogueName;
        if (m_answer == Answer::Throw)
            throw AppException(QStringLiteral("rules data broken"));
        if (m_answer == Answer::None)
            co_return UnitPtr();
        // The unit takes the asked entry name, so a test can read back which name was looked up
        // from the route's argument.
        co_return std::make_shared<const Unit>(Unit{QStringLiteral("unit-1"), entryName, {}});
    }
    QStringList asked;

private:
    Answer m_answer;
};

// A controller over a data folder holding the game system "sel_main" (the
// tiny rules and the option-tree catalogue) and a roster "r1" of one squad.
struct EditorFixture : RosterLibraryFixture {
    // Copies the rules and the catalogue into BSData/sel_main under the names "Tiny Rules.gst" and
    // "Option Tree.cat", stores roster "r1", and pushes "/" then "/edit-selection", so a test can
    // see whether the editor cleared the stack back to "/" (size 1) or stayed put.
    EditorFixture() {
        QDir().mkpath(data.filePath(QStringLiteral("BSData/") + kSystem));
        QFile::copy(fixturesDir() + QStringLiteral("/gameload/tiny_main/Tiny Rules.gst"),
                    data.filePath(QStringLiteral("BSData/") + kSystem + QStringLiteral("/Tiny Rules.gst")));
        QFile::copy(fixturesDir() + QStringLiteral("/rules/option_tree.cat"),
                    data.filePath(QStringLiteral("BSData/") + kSystem + QStringLiteral("/Option Tree.cat")));
        writeRoster(storedRoster());
        stack.push(QStringLiteral("/"));
        stack.push(QStringLiteral("/edit-selection"));
    }

    // The force always names catalogue "Option Tree"; only the roster's own catalogue field
    // follows the argument, which lets a test store a roster whose catalogue has no file in the
    // folder.
    static ArmyList storedRoster(const QString& catalogue = QStringLiteral("Option Tree")) {
        auto force = std::make_shared<Force>(QStringLiteral("f1"), QStringLiteral("Army Roster"),
                                             QStringLiteral("cat-options"), QStringLiteral("Option Tree"),
                                             QStringLiteral("1"));
        // Its entry path "::squad" ends in "squad", the entry the option-tree catalogue holds, so
        // the unit's entry can be found after a load.
        auto unit = std::make_unique<Selection>(QStringLiteral("u1"), QStringLiteral("Squad"),
                                                QStringLiteral("::squad"), 1);
        unit->type = QStringLiteral("unit");
        unit->resetSelections(true);
        force->appendSelection(std::move(unit));
        ArmyList roster(QStringLiteral("r1"), QStringLiteral("Strike Force"), QStringLiteral("tiny-gst"), {force});
        roster.gameSystemName = kSystem;
        roster.catalogue = catalogue;
        return roster;
    }
    // The controller's roster and selection, with no game data loaded.
    Selection* stageWithoutData() {
        auto roster = std::make_shared<ArmyList>(storedRoster());
        controller->setCurrentArmyList(roster);
        Selection* unit = roster->forces().first()->selections().front().get();
        controller->setSelectedSelection(unit);
        return unit;
    }

    // Tests read the current route, its arguments and the stack size from here.
    InstalledRouteStack stack;
};

} // namespace

class TestSelectionEditor : public QObject {
    Q_OBJECT

private slots:
    // Clears any reference service factory after each test function so none carries over to the
    // next.
    void cleanup() { ReferenceService::setFactory({}); }

    void unitCardKey() {
        Selection selection(QStringLiteral("b"), QStringLiteral("Unit"), QStringLiteral("a::b"), 1);
        // The id and the last path segment are both "b", so this only shows that the key joins the
        // path with "b" twice by underscores.
        QCOMPARE(SelectionEditor::unitCardKey(selection), QStringLiteral("a::b_b_b"));
    }

    void unitCardStartsExpanded_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("setting");
        QTest::addColumn<bool>("expanded");
        QTest::newRow("setting off") << "b" << false << false;
        QTest::newRow("setting on") << "b" << true << true;
        // An empty id never starts expanded, even with the setting on; a null selection is never
        // expanded either.
        QTest::newRow("empty id") << "" << true << false;
    }
    void unitCardStartsExpanded() {
        QFETCH(QString, id);
        QFETCH(bool, setting);
        QFETCH(bool, expanded);
        Selection selection(id, QStringLiteral("Unit"), QStringLiteral("a::b"), 1);
        QCOMPARE(SelectionEditor::unitCardStartsExpanded(&selection, setting), expanded);
        QVERIFY(!SelectionEditor::unitCardStartsExpanded(nullptr, true));
    }

    // Whole names are matched: "Gladius Detachment" still gets a card although it contains
    // "Detachment".
    void unitCard_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("card");
        QTest::newRow("Detachment") << "Detachment" << false;
        QTest::newRow("Detachments") << "Detachments" << false;
        QTest::newRow("Detachment Choice") << "Detachment Choice" << false;
        QTest::newRow("Show/Hide Options") << "Show/Hide Options" << false;
        QTest::newRow("Battle Size") << "Battle Size" << false;
        QTest::newRow("Gladius Detachment") << "Gladius Detachment" << true;
        QTest::newRow("Captain") << "Captain" << true;
    }
    void unitCard() {
        QFETCH(QString, name);
        QFETCH(bool, card);
        QCOMPARE(SelectionEditor::showsUnitCard(name), card);
    }

    void referenceButton_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<bool>("shown");
        QTest::newRow("unit") << "unit" << true;
        QTest::newRow("model") << "model" << true;
        QTest::newRow("upgrade") << "upgrade" << false;
        // An empty type leaves the type the constructor gives, which shows no button.
        QTest::newRow("none") << "" << false;
    }
    void referenceButton() {
        QFETCH(QString, type);
        QFETCH(bool, shown);
        Selection selection(QStringLiteral("b"), QStringLiteral("Unit"), QStringLiteral("a::b"), 1);
        if (!type.isEmpty())
            selection.type = type;
        QCOMPARE(SelectionEditor::showsReferenceButton(&selection), shown);
    }

    // The unit's entry by the last segment of its path; the placeholder when
    // the index has none (or the path is empty).
    void unitEntry() {
        RulesContext context;
        setUpUnitRoster(context, QStringLiteral("option_tree.cat"));
        Selection squad(QStringLiteral("s"), QStringLiteral("Squad"), QStringLiteral("link::squad"), 1);
        // Only the last path segment is looked up, so the "link" prefix makes no difference.
        QCOMPARE(SelectionEditor::unitEntry(context.index, squad)->name, QStringLiteral("Squad"));
        Selection missing(QStringLiteral("m"), QStringLiteral("Gone"), QStringLiteral("::gone"), 1);
        const Shared<SelectionEntry> placeholder = SelectionEditor::unitEntry(context.index, missing);
        QVERIFY(placeholder->id.isEmpty());
        QCOMPARE(placeholder->name, QStringLiteral("Default Entry"));
        // The placeholder has an empty id, the name "Default Entry", is hidden and has no profiles
        // or child entries.
        QVERIFY(placeholder->hidden && placeholder->profiles.isEmpty() && placeholder->selectionEntries.isEmpty());
        Selection empty(QStringLiteral("e"), QStringLiteral("Empty"), QString(), 1);
        QVERIFY(SelectionEditor::unitEntry(context.index, empty)->id.isEmpty());
    }

    void rosterFromTheArgument() {
        auto roster = std::make_shared<ArmyList>(QStringLiteral("r"), QStringLiteral("R"), QStringLiteral("g"));
        // The roster is taken as is or from the "armyList" key of a map, and the very same shared
        // pointer comes back.
        QCOMPARE(SelectionEditor::rosterFromArgument(rosterArgument(roster)), roster);
        QCOMPARE(SelectionEditor::rosterFromArgument(
                     QVariantMap{{QStringLiteral("armyList"), rosterArgument(roster)}}),
                 roster);
        // A map whose "armyList" is not a roster, a plain string and an invalid variant all give a
        // null roster.
        QVERIFY(!SelectionEditor::rosterFromArgument(QVariantMap{{QStringLiteral("armyList"), 3}}));
        QVERIFY(!SelectionEditor::rosterFromArgument(QStringLiteral("r")));
        QVERIFY(!SelectionEditor::rosterFromArgument(QVariant()));
    }

    // With everything loaded nothing is loaded and the argument is not read.
    void nothingMissingLoadsNothing() {
        EditorFixture f;
        Selection* unit = f.stageWithoutData();
        // A game system (even an empty one) and a catalogue are both set, so nothing counts as
        // missing.
        f.controller->rulesContext().currentGameSystem = std::make_shared<const GameSystem>();
        f.controller->rulesContext().currentCatalogue = loadRulesCatalogue(QStringLiteral("option_tree.cat"));
        RecordingLog log;
        // The argument 42 is no roster and would be refused if read; the success here shows it is
        // never read.
        const auto outcome = finish(SelectionEditor::ensureDataLoaded(*f.controller, QVariant(42), [] { return true; }));
        QVERIFY(outcome->value.value());
        QVERIFY(log.messages(Level::Warning).isEmpty());
        QCOMPARE(f.controller->selectedSelection(), unit);
        // No navigation happened: the editor's route is still on top.
        QCOMPARE(f.stack.currentRoute(), QStringLiteral("/edit-selection"));
    }

    // Missing data: the game system, the catalogue and the roster load in
    // that order, the roster is recalculated as a reload and the index is
    // rebuilt; the selected selection is then the reloaded roster's own.
    void missingDataLoadsInOrder() {
        EditorFixture f;
        // The sync recorder shows whether the reload marks the list modified; the writer records
        // saves.
        RecordingListSyncService& sync = f.attachSync();
        FaultyFileWriter writer;
        Selection* before = f.stageWithoutData();
        auto argument = QVariantMap{{QStringLiteral("armyList"), rosterArgument(f.controller->currentArmyListPtr())}};
        RecordingLog log;
        const auto outcome = finish(SelectionEditor::ensureDataLoaded(*f.controller, argument, [] { return true; }));
        // On failure the whole log is printed to show where loading stopped.
        QVERIFY2(outcome->value.value(), qPrintable(log.lines.join(QLatin1Char('\n'))));
        const QStringList info = log.messages(Level::Info);
        // Index of the first info line starting with the prefix, or -1; a later step compared with
        // an earlier one must therefore both be found and come after it.
        const auto position = [&info](const QString& start) {
            for (qsizetype i = 0; i < info.size(); ++i) {
                if (info.at(i).startsWith(start))
                    return i;
            }
            return qsizetype(-1);
        };
        QCOMPARE(log.messages(Level::Warning).first(),
                 QStringLiteral("EditSelectionScreen: Missing required data, attempting to load..."));
        QVERIFY(position(QStringLiteral("EditSelectionScreen: Loading data for army list: Strike Force")) >= 0);
        QVERIFY(position(QStringLiteral("Loaded Catalogue: Option Tree")) >
                position(QStringLiteral("EditSelectionScreen: Loading data for army list")));
        QVERIFY(position(QStringLiteral("EditSelectionScreen: Data loading completed")) >
                position(QStringLiteral("Loaded Catalogue: Option Tree")));
        QVERIFY(f.controller->currentGameSystem());
        QCOMPARE(f.controller->currentCatalogue()->name, QStringLiteral("Option Tree"));
        QVERIFY(f.controller->rulesContext().index.findSelectionEntry(QStringLiteral("squad")));
        Selection* selected = f.controller->selectedSelection();
        // The reloaded roster is read from disk, so its unit is a new object and the old pointer
        // is no longer the selection.
        QVERIFY(selected && selected != before);
        QCOMPARE(selected, f.controller->currentArmyList().forces().first()->selections().front().get());
        QCOMPARE(selected->id, QStringLiteral("u1"));
        // The save of the reload reports no change.
        QTRY_COMPARE(writer.writes.size(), 1);
        // A recalculation done as a reload must not mark roster "r1" modified.
        QCOMPARE(sync.count(QStringLiteral("markListModified r1")), 0);
    }

    // A selected selection the reloaded roster does not hold: the error
    // line with "selection not found", and back to "/".
    void selectionNotFoundAfterTheReload() {
        EditorFixture f;
        Selection* unit = f.stageWithoutData();
        // The stored roster only holds "u1", so after the reload this selection cannot be found by
        // its id.
        unit->id = QStringLiteral("elsewhere");
        RecordingLog log;
        const auto outcome = finish(SelectionEditor::ensureDataLoaded(
            *f.controller, rosterArgument(f.controller->currentArmyListPtr()), [] { return true; }));
        QVERIFY(!outcome->value.value());
        const QStringList errors = log.messages(Level::Severe);
        QCOMPARE(errors.size(), 1);
        QVERIFY(errors.first().startsWith(QStringLiteral("EditSelectionScreen: Error loading data: ")));
        QVERIFY(errors.first().endsWith(QStringLiteral("selection not found")));
        QCOMPARE(f.stack.currentRoute(), QStringLiteral("/"));
        // The stack is cleared to "/" alone; "/edit-selection" is gone.
        QCOMPARE(f.stack.size(), 1);
    }

    // The roster's catalogue cannot be loaded: the roster is not
    // recalculated against the catalogue still loaded.
    void neverAgainstAnotherCatalogue() {
        EditorFixture f;
        // The stored roster names a catalogue with no file in the data folder, so loading it
        // fails.
        f.writeRoster(EditorFixture::storedRoster(QStringLiteral("Missing Catalogue")));
        // Another catalogue is loaded, which a recalculation could otherwise wrongly use.
        f.controller->rulesContext().currentCatalogue = loadRulesCatalogue(QStringLiteral("option_tree.cat"));
        Selection* unit = f.stageWithoutData();
        // The in-memory roster names the same missing catalogue as the stored one.
        f.controller->currentArmyList().catalogue = QStringLiteral("Missing Catalogue");
        const auto rosterBefore = f.controller->currentArmyListPtr();
        RecordingLog log;
        const auto outcome = finish(SelectionEditor::ensureDataLoaded(*f.controller, rosterArgument(rosterBefore),
                                                                      [] { return true; }));
        QVERIFY(!outcome->value.value());
        const QStringList errors = log.messages(Level::Severe);
        QVERIFY2(errors.last().startsWith(QStringLiteral("EditSelectionScreen: Error loading data: ")) &&
                     errors.last().endsWith(QStringLiteral("catalogue Missing Catalogue not loaded")),
                 qPrintable(log.lines.join(QLatin1Char('\n'))));
        // Neither the roster nor the selection was replaced, so no recalculation ran.
        QCOMPARE(f.controller->currentArmyListPtr(), rosterBefore);
        QCOMPARE(f.controller->selectedSelection(), unit);
        QCOMPARE(f.stack.currentRoute(), QStringLiteral("/"));
    }

    void refusedArguments_data() {
        QTest::addColumn<QVariant>("argument");
        QTest::addColumn<QString>("message");
        // Without an argument the message differs from the one for an argument of the wrong kind
        // or a roster with an empty id.
        QTest::newRow("none") << QVariant() << "EditSelectionScreen: No arguments provided";
        QTest::newRow("another kind") << QVariant(QStringLiteral("r1"))
                                      << "EditSelectionScreen: Invalid or missing army list in arguments";
        QTest::newRow("a roster without id")
            << rosterArgument(std::make_shared<ArmyList>(QString(), QStringLiteral("R"), QStringLiteral("g")))
            << "EditSelectionScreen: Invalid or missing army list in arguments";
    }
    void refusedArguments() {
        QFETCH(QVariant, argument);
        QFETCH(QString, message);
        EditorFixture f;
        f.stageWithoutData();
        RecordingLog log;
        const auto outcome = finish(SelectionEditor::ensureDataLoaded(*f.controller, argument, [] { return true; }));
        QVERIFY(!outcome->value.value());
        QVERIFY(log.messages(Level::Severe).contains(message));
        // Refusal navigates to "/" with the whole stack cleared, as the log line says.
        QVERIFY(log.mentions(QStringLiteral("Navigating to: / (clearing all routes)")));
        QCOMPARE(f.stack.currentRoute(), QStringLiteral("/"));
    }

    // A page closed while loading: no navigation, nothing more.
    void closedWhileLoading() {
        EditorFixture f;
        f.stageWithoutData();
        Selection* unit = f.controller->selectedSelection();
        const auto roster = f.controller->currentArmyListPtr();
        // Closed while the game system loads.
        auto outcome = startTask(
            SelectionEditor::ensureDataLoaded(*f.controller, rosterArgument(roster), [] { return false; }));
        QVERIFY(waitUntilDone(outcome));
        // The task must finish with a false value; no value, or true, fails this check.
        QVERIFY(!outcome->value.value_or(true));
        QCOMPARE(f.stack.currentRoute(), QStringLiteral("/edit-selection"));
        QCOMPARE(f.controller->currentArmyListPtr(), roster);
        QCOMPARE(f.controller->selectedSelection(), unit);
        // Nothing beyond that step ran: no catalogue was loaded and the roster and selection are
        // unchanged.
        QVERIFY(!f.controller->currentCatalogue());
    }

    // The reference: a unit opens "/reference-unit"; none, or an entry
    // missing from the index, shows "No reference found for <name>" for 2 s;
    // an error shows "Error loading reference" and logs two lines; nothing
    // shows once the page is closed.
    void reference_data() {
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("entryPath");
        QTest::addColumn<bool>("open");
        QTest::addColumn<QString>("snackbar");
        QTest::addColumn<QString>("route");
        // With "::gone" the fake would answer a unit, yet the entry is absent from the index, so
        // the same "No reference found" snackbar appears as when no unit is answered.
        QTest::newRow("unit") << int(FakeReferences::Answer::Unit) << "::squad" << true << "" << "/reference-unit";
        QTest::newRow("none") << int(FakeReferences::Answer::None) << "::squad" << true
                              << "No reference found for Squad" << "/edit-selection";
        QTest::newRow("not in the index") << int(FakeReferences::Answer::Unit) << "::gone" << true
                                          << "No reference found for Squad" << "/edit-selection";
        QTest::newRow("error") << int(FakeReferences::Answer::Throw) << "::squad" << true
                               << "Error loading reference" << "/edit-selection";
        // With the page closed, neither a missing reference nor an error shows a snackbar or
        // changes the route.
        QTest::newRow("none, page closed") << int(FakeReferences::Answer::None) << "::squad" << false << ""
                                           << "/edit-selection";
        QTest::newRow("error, page closed")
            << int(FakeReferences::Answer::Throw) << "::squad" << false << "" << "/edit-selection";
    }
    void reference() {
        QFETCH(int, answer);
        QFETCH(QString, entryPath);
        QFETCH(bool, open);
        QFETCH(QString, snackbar);
        QFETCH(QString, route);
        EditorFixture f;
        Selection* unit = f.stageWithoutData();
        // Each row sets the path the reference lookup starts from.
        unit->entryId = entryPath;
        f.controller->rulesContext().currentCatalogue = loadRulesCatalogue(QStringLiteral("option_tree.cat"));
        // Fills the shared entries from the loaded catalogue so the unit's entry can be found in
        // the index.
        f.controller->populateSharedSelectionEntries();
        FakeReferences references{FakeReferences::Answer(answer)};
        RecordingNotifier notifier;
        RecordingLog log;
        // After the task, queued events are processed so anything it posted is handled before the
        // checks.
        finish(SelectionEditor::navigateToReference(*f.controller, references, unit, [open] { return open; }));
        QCoreApplication::processEvents();
        QCOMPARE(f.stack.currentRoute(), route);
        if (snackbar.isEmpty()) {
            QVERIFY(notifier.snackbars.isEmpty());
        } else {
            QCOMPARE(notifier.snackbars.size(), 1);
            QCOMPARE(notifier.snackbars.first().message, snackbar);
            // Every snackbar shown here lasts 2000 ms.
            QCOMPARE(notifier.snackbars.first().duration, std::chrono::milliseconds(2000));
        }
        if (route == QLatin1String("/reference-unit")) {
            // The fake is asked exactly once, with the entry name "Squad" and the catalogue
            // "Option Tree".
            QCOMPARE(references.asked, QStringList{"Squad|Option Tree"});
            // The route's argument is the unit the fake answered, named after the asked entry.
            QCOMPARE(f.stack.currentArguments().value<UnitPtr>()->name, QStringLiteral("Squad"));
        }
        // An error logs two severe lines: one ending with the exception's text and one with the
        // stack trace.
        if (answer == int(FakeReferences::Answer::Throw)) {
            const QStringList errors = log.messages(Level::Severe);
            QVERIFY(std::any_of(errors.begin(), errors.end(), [](const QString& line) {
                return line.startsWith(QStringLiteral("[Reference] Error navigating to reference: ")) &&
                       line.endsWith(QStringLiteral("rules data broken"));
            }));
            QVERIFY(std::any_of(errors.begin(), errors.end(), [](const QString& line) {
                return line.startsWith(QStringLiteral("[Reference] Stack trace: "));
            }));
        }
    }
};

// Runs the tests under a QCoreApplication, without a GUI application.
QTEST_GUILESS_MAIN(TestSelectionEditor)
#include "tst_selection_editor.moc"
