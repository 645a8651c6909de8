// A player's edits that change other tiles than the one edited, offscreen
// through the real window over the real game data: a Necrons roster with two
// characters and two battleline units; the detachment changed, the same
// enhancement given to both characters, a warlord, a leader attached to a
// unit, that unit duplicated and removed, the detachment changed again. After
// every step each visible tile (name, points, summary), every category badge,
// the total and the constraint status show what the roster says, and the
// roster says what a full recalculation of it says. Screens are saved as
// screenshots/walk_edits_<n>_<step>.png.

#include "app_walk.h"
#include "parsers/army_list_parser.h"
#include "services/cost_service.h"
#include "theme/app_theme.h"
#include "theme/text_style_helpers.h"
#include "view_models/roster_editor_layout.h"
#include "widgets/roster_editor_body.h"
#include "widgets/folder_section.h"
#include "widgets/swipe_row.h"

#include <QToolButton>

using namespace app_walk;

// Stops the walk at the first step whose widgets or roster are wrong.
#define CHECK_STEP(step)                                                                                             \
    do {                                                                                                               \
        checkStep(step);                                                                                               \
        if (QTest::currentTestFailed())                                                                                \
            return;                                                                                                    \
    } while (false)

namespace {

// The faction of the roster created in the edits walk; it is picked by this text in the catalogue
// drop-down.
const QString kCatalogue = QStringLiteral("Necrons");
const QString kRosterName = QStringLiteral("Walk Dynasty");

} // namespace

// Each slot builds its own AppWalk. The private helpers read the open roster through the
// controller and compare it against the widgets on screen.
class TestWalkEdits : public QObject {
    Q_OBJECT

    std::unique_ptr<AppWalk> walk;

    AppController& controller() const { return *walk->controller; }
    // A reference to the controller's current list, so it follows whichever roster is open at the
    // time of the call.
    ArmyList& roster() const { return controller().currentArmyList(); }

    // What the rules give for the roster now: every unit with its options
    // and its cost text, the total and the distinct violation messages.
    QStringList rulesSnapshot() const {
        QStringList lines;
        const CostService& costs = CostService::instance();
        // For every unit: a header "name [cost text]", then its option tree from describe at depth
        // 1. After the units come the total and the violations.
        for (const auto& force : roster().forces()) {
            for (const auto& unit : force->selections()) {
                QStringList tree;
                describe(*unit, 1, tree);
                lines << unit->name + QStringLiteral(" [") + costs.getSelectionCostText(*unit, roster()) +
                             QStringLiteral("]");
                lines << tree;
            }
        }
        lines << QStringLiteral("total ") + costs.getTotalCostText(roster());
        QStringList messages = controller().getViolationMessages();
        // Sorted, so two snapshots holding the same messages in a different order still compare
        // equal.
        messages.sort();
        for (const QString& message : std::as_const(messages))
            lines << QStringLiteral("! ") + message;
        return lines;
    }

    // Every visible tile, badge, the total and the status against the rows
    // the roster gives now.
    QStringList tileProblems() const {
        QStringList problems;
        EditRosterScreen* editor = walk->rosterEditor();
        if (!editor)
            return {QStringLiteral("not in the roster editor")};
        // The rows the roster should show are rebuilt from the roster and the rules engine on
        // every call, independent of what the body drew.
        const RosterEditorLayout::Body expected =
            RosterEditorLayout::build(roster(), controller().rulesEngine());
        QSet<QString> expectedIds;
        for (const auto& force : expected.forces) {
            for (const auto& card : force.cards) {
                QWidget* cardTile = nullptr;
                // Scans all visible category cards for the name "categoryCard:" + key; if several
                // match, the last one wins.
                for (QWidget* shown : visibleWithPrefix(editor, QStringLiteral("categoryCard:"))) {
                    if (shown->objectName() == QStringLiteral("categoryCard:") + card.key)
                        cardTile = shown;
                }
                if (!cardTile) {
                    problems << QStringLiteral("no card %1").arg(card.title);
                    continue;
                }
                auto* badge = cardTile->findChild<QLabel*>(QStringLiteral("pointsBadge"));
                // A badge that is missing or hidden reads as empty, so a card whose expected
                // points text is empty must show no badge.
                const QString shownBadge = badge && badge->isVisible() ? badge->text() : QString();
                if (shownBadge != card.pointsText)
                    problems << QStringLiteral("card %1 shows \"%2\", not \"%3\"").arg(card.title, shownBadge,
                                                                                        card.pointsText);
                for (const auto& unit : card.units) {
                    // Every unit the layout expects is recorded, so the scan afterwards can report
                    // tiles that should not be there.
                    expectedIds << unit.selectionId;
                    QWidget* tile = walk->unitTile(unit.selectionId);
                    if (!tile) {
                        problems << QStringLiteral("no tile for %1").arg(unit.displayName);
                        continue;
                    }
                    const QString name = labelText(tile, QStringLiteral("nameLabel"));
                    auto* points = tile->findChild<QLabel*>(QStringLiteral("pointsLabel"));
                    const QString shownPoints = points && points->isVisible() ? points->text() : QString();
                    auto* summary = tile->findChild<QLabel*>(QStringLiteral("summaryLabel"));
                    const QString shownSummary = summary && summary->isVisible() ? summary->text() : QString();
                    if (name != unit.displayName)
                        problems << QStringLiteral("tile %1 is named \"%2\"").arg(unit.displayName, name);
                    if (shownPoints != unit.pointsText)
                        problems << QStringLiteral("tile %1 shows \"%2\", not \"%3\"")
                                        .arg(unit.displayName, shownPoints, unit.pointsText);
                    // The summary label holds the expected summary lines joined with newlines.
                    if (shownSummary != unit.summary.join(QLatin1Char('\n')))
                        problems << QStringLiteral("tile %1 sums up \"%2\", not \"%3\"")
                                        .arg(unit.displayName, shownSummary, unit.summary.join(QLatin1Char('\n')));
                }
            }
        }
        for (QWidget* tile : visibleWithPrefix(editor, QStringLiteral("unitTile:"))) {
            // The selection id is what follows the "unitTile:" prefix in the tile's object name.
            const QString id = tile->objectName().mid(QStringLiteral("unitTile:").size());
            if (!expectedIds.contains(id))
                problems << QStringLiteral("a tile too many: %1").arg(labelText(tile, QStringLiteral("nameLabel")));
        }
        const QString total = CostService::instance().getTotalCostText(roster());
        auto* totalLabel = editor->findChild<QLabel*>(QStringLiteral("totalCostLabel"));
        if (!totalLabel || totalLabel->text() != total)
            problems << QStringLiteral("total \"%1\", not \"%2\"").arg(totalLabel ? totalLabel->text() : QString(), total);
        auto* status = editor->findChild<QToolButton*>(QStringLiteral("constraintStatusButton"));
        // The status button's "violations" property must match the controller for every step,
        // whether the answer is true or false.
        if (!status || status->property("violations").toBool() != controller().hasConstraintViolations())
            problems << QStringLiteral("the constraint status does not follow the violations");
        return problems;
    }

    // The widgets show the roster, and the roster equals a full
    // recalculation of it.
    void checkStep(const QString& step) {
        // QVERIFY and QFAIL here leave only checkStep, which is why CHECK_STEP tests
        // currentTestFailed after the call.
        EditRosterScreen* editor = walk->rosterEditor();
        QVERIFY2(editor, qPrintable(step));
        auto* body = editor->findChild<RosterEditorBody*>();
        QVERIFY(body);
        // The body may still be filling in its tiles; comparing them before it finishes would
        // report tiles as missing.
        QVERIFY(spinUntil([&] { return body->isWholeBodyShown(); }, 5000));
        settleWidgets();
        {
            const QStringList problems = tileProblems();
            QVERIFY2(problems.isEmpty(), qPrintable(step + QStringLiteral(":\n") + problems.join(QLatin1Char('\n'))));
        }
        // Snapshot of the roster as the edits left it, taken before a full recalculation.
        const QStringList before = rulesSnapshot();
        // Asks the controller for a reload with hidden entries reassessed and every value
        // recalculated. Anything that changes compared with `before` was not kept up to date by
        // the edit.
        QVERIFY(controller().updateArmyList(controller().currentArmyListPtr(),
                                            {.isReload = true, .reassessHidden = true, .recalculate = true}));
        settleWidgets();
        const QStringList after = rulesSnapshot();
        if (before != after) {
            QStringList lines;
            // Runs to the longer list; value(i) gives an empty string past the end of the shorter
            // one. So if `after` has one more line, that line prints as "- " and then "+ line".
            for (qsizetype i = 0; i < std::max(before.size(), after.size()); ++i) {
                const QString was = before.value(i), now = after.value(i);
                // Equal lines are shown with two leading spaces and changed lines as a "-"/"+"
                // pair, giving a plain line diff.
                lines << (was == now ? QStringLiteral("  ") + was : QStringLiteral("- %1\n+ %2").arg(was, now));
            }
            QFAIL(qPrintable(step + QStringLiteral(": the roster differs from its full recalculation\n") +
                             lines.join(QLatin1Char('\n'))));
        }
        // Tiles are checked again because the recalculation may have redrawn them.
        const QStringList problems = tileProblems();
        QVERIFY2(problems.isEmpty(), qPrintable(step + QStringLiteral(" (recalculated):\n") +
                                                problems.join(QLatin1Char('\n'))));
    }

    // The detachment unit's chosen option.
    QString chosenDetachment() const {
        Selection* detachment = findUnit(roster(), QStringLiteral("Detachment"));
        // Empty when the roster has no unit named "Detachment" or that unit has no chosen child.
        if (!detachment || detachment->selections().empty())
            return QString();
        return detachment->selections().front()->name;
    }

    // Opens the detachment in its editor and ticks `wanted` (the first other
    // one when empty); gives the detachment chosen then.
    QString changeDetachment(const QString& wanted) {
        Selection* detachment = findUnit(roster(), QStringLiteral("Detachment"));
        if (!detachment)
            return QString();
        walk->openSelectionEditor(detachment->id);
        QStringList seen;
        // `seen` collects the option names the editor offered; they are only logged when nothing
        // could be ticked.
        QString ticked = walk->tickOption(QString(), wanted, &seen);
        if (ticked.isEmpty())
            qWarning("detachments: %s", qPrintable(seen.join(QStringLiteral(", "))));
        walk->shot(QStringLiteral("detachment"));
        // Goes back to the roster editor before returning, so callers continue from there.
        walk->backToRosterEditor();
        return ticked;
    }

private slots:
    void cleanup() { walk.reset(); }

    void editsThatChangeOtherTiles_data() { AppWalk::addThemeRows(); }
    void editsThatChangeOtherTiles() {
        QFETCH(QString, theme);
        if (!AppWalk::hasRealData())
            QSKIP("The real game data is not available");
        walk = std::make_unique<AppWalk>(QStringLiteral("walk_edits"), theme);
        // Setup failures inside the helper show only in the test's state, so they are checked here
        // before going on.
        walk->startWithGameSystem();
        if (QTest::currentTestFailed())
            return;
        // Null when the roster could not be created; every later step needs the editor.
        EditRosterScreen* editor = walk->createRoster(kCatalogue, QStringLiteral("Army Roster"), kRosterName);
        QVERIFY(editor);
        CHECK_STEP(QStringLiteral("new roster"));

        // ---- Two characters and two battleline units.
        walk->addThroughDialog(editor, QStringLiteral("Character"), QStringLiteral("Overlord"));
        walk->addThroughDialog(editor, QStringLiteral("Character"), QStringLiteral("Royal Warden"));
        walk->addThroughDialog(editor, QStringLiteral("Battleline"), QStringLiteral("Necron Warriors"));
        walk->addThroughDialog(editor, QStringLiteral("Battleline"), QStringLiteral("Immortals"));
        CHECK_STEP(QStringLiteral("units added"));
        walk->shot(QStringLiteral("units_added"));
        Selection* overlord = findUnit(roster(), QStringLiteral("Overlord"));
        Selection* warden = findUnit(roster(), QStringLiteral("Royal Warden"));
        Selection* warriors = findUnit(roster(), QStringLiteral("Necron Warriors"));
        QVERIFY(overlord && warden && warriors);
        // Ids are kept instead of pointers: later steps find tiles and editors by id after the
        // roster has changed.
        const QString overlordId = overlord->id, wardenId = warden->id, warriorsId = warriors->id;

        // ---- Another detachment.
        const QString firstDetachment = chosenDetachment();
        // An empty wanted name ticks the first detachment other than the current one. The old one
        // is printed if none could be ticked.
        const QString secondDetachment = changeDetachment(QString());
        QVERIFY2(!secondDetachment.isEmpty(), qPrintable(firstDetachment));
        QCOMPARE(chosenDetachment(), secondDetachment);
        CHECK_STEP(QStringLiteral("detachment changed"));

        // ---- An enhancement for the Overlord, then the same for the Royal Warden.
        walk->openSelectionEditor(overlordId);
        QStringList seen;
        // Ticks the first option under "Enhancement", whatever its name. The name is then given
        // for the Royal Warden too.
        const QString enhancement = walk->tickOption(QStringLiteral("Enhancement"), QString(), &seen);
        QVERIFY2(!enhancement.isEmpty(), qPrintable(seen.join(QStringLiteral(", "))));
        walk->shot(QStringLiteral("overlord_enhancement"));
        walk->backToRosterEditor();
        CHECK_STEP(QStringLiteral("enhancement for the Overlord"));
        // Recorded so the duplicate enhancement can be shown to change the violation list.
        const QStringList violationsBefore = controller().getViolationMessages();

        walk->openSelectionEditor(wardenId);
        seen.clear();
        const QString again = walk->tickOption(QStringLiteral("Enhancement"), enhancement, &seen);
        walk->shot(QStringLiteral("warden_enhancement"));
        walk->backToRosterEditor();
        // The data may not offer an enhancement that is already taken; in that case the step is
        // skipped with a warning instead of failing.
        if (again.isEmpty()) {
            qWarning("the same enhancement is not offered twice: %s", qPrintable(seen.join(QStringLiteral(", "))));
        } else {
            CHECK_STEP(QStringLiteral("the same enhancement for the Royal Warden"));
            QVERIFY2(controller().getViolationMessages() != violationsBefore,
                     qPrintable(controller().getViolationMessages().join(QLatin1Char('\n'))));
        }

        // ---- The Overlord becomes the Warlord.
        walk->openSelectionEditor(overlordId);
        seen.clear();
        // tickOption returns the name it ticked, so this checks that the Warlord option was found
        // and ticked.
        QCOMPARE(walk->tickOption(QString(), QStringLiteral("Warlord"), &seen), QStringLiteral("Warlord"));
        walk->backToRosterEditor();
        CHECK_STEP(QStringLiteral("warlord"));

        // ---- The Overlord leads the Necron Warriors.
        walk->chooseFromUnitMenu(overlordId, QStringLiteral("Attach"));
        QDialog* attach = nullptr;
        QVERIFY(spinUntil([&] { return (attach = walk->openDialog(QStringLiteral("attachDialog"))) != nullptr; }));
        walk->shot(QStringLiteral("attach"));
        // QPointer turns null if the dialog is deleted once the tap closes it, so the wait below
        // never touches a deleted widget.
        QPointer<QDialog> attachGuard(attach);
        QVERIFY(tap(findNamed<QWidget>(attach, QStringLiteral("attachTile:") + warriorsId)));
        QVERIFY(spinUntil([&] { return attachGuard.isNull() || !attachGuard->isVisible(); }));
        // findUnit gives the first Overlord, which is the only one at this point; its attached id
        // must name the warriors.
        QVERIFY(spinUntil([&] { return findUnit(roster(), QStringLiteral("Overlord"))->attached == warriorsId; }));
        CHECK_STEP(QStringLiteral("attached"));
        walk->shot(QStringLiteral("attached"));

        // ---- The leader copied by a swipe to the right: the copy leads the same unit.
        walk->swipeUnit(overlordId, false);
        QVERIFY(spinUntil([&] { return unitsNamed(roster(), QStringLiteral("Overlord")).size() == 2; }));
        QCOMPARE(unitsNamed(roster(), QStringLiteral("Overlord")).last()->attached, std::optional<QString>(warriorsId));
        CHECK_STEP(QStringLiteral("leader copied"));

        // ---- The warriors duplicated from the menu, then the led unit
        // removed by a swipe to the left.
        walk->chooseFromUnitMenu(warriorsId, QStringLiteral("Duplicate"));
        QVERIFY(spinUntil([&] { return unitsNamed(roster(), QStringLiteral("Necron Warriors")).size() == 2; }));
        CHECK_STEP(QStringLiteral("duplicated"));
        // Here true swipes left, which asks before removing; the "Remove Unit" dialog is answered
        // with "Remove".
        walk->swipeUnit(warriorsId, true);
        walk->shot(QStringLiteral("remove_unit"));
        walk->answer(QStringLiteral("Remove Unit"), QStringLiteral("Remove"));
        QVERIFY(spinUntil([&] { return unitsNamed(roster(), QStringLiteral("Necron Warriors")).size() == 1; }));
        CHECK_STEP(QStringLiteral("led unit removed"));
        walk->shot(QStringLiteral("removed"));

        // ---- Back to the first detachment with the characters' card
        // closed: the enhancements of the other go, and the card shows so
        // when it opens again.
        auto* characters = unitTitled<ExpansionTile>(walk->rosterEditor(), QStringLiteral("categoryCard:"),
                                                     QStringLiteral("expansionTitle"), QStringLiteral("Character"));
        // The characters' card is closed before the detachment goes back, so the card is updated
        // while closed and has to show the right values when it opens.
        QVERIFY(characters && characters->isExpanded());
        QVERIFY(tap(characters->header()));
        QVERIFY(spinUntil([&] { return !characters->isExpanded(); }));
        // Going back by name must return exactly the first detachment.
        QCOMPARE(changeDetachment(firstDetachment), firstDetachment);
        // The card is looked up again because the detachment change may have replaced the widget
        // behind `characters`.
        characters = unitTitled<ExpansionTile>(walk->rosterEditor(), QStringLiteral("categoryCard:"),
                                               QStringLiteral("expansionTitle"), QStringLiteral("Character"));
        QVERIFY(characters);
        if (!characters->isExpanded())
            QVERIFY(tap(characters->header()));
        settleWidgets();
        CHECK_STEP(QStringLiteral("detachment changed back"));
        walk->shot(QStringLiteral("detachment_back"));
    }

    // Roster notes and counters, a unit's notes, counters and name, the
    // roster renamed from home; the editor opened again and the application
    // started again show all of it.
    void notesCountersAndRenameKept_data() { AppWalk::addThemeRows(); }
    void notesCountersAndRenameKept() {
        QFETCH(QString, theme);
        if (!AppWalk::hasRealData())
            QSKIP("The real game data is not available");
        walk = std::make_unique<AppWalk>(QStringLiteral("walk_notes"), theme);
        walk->startWithGameSystem();
        if (QTest::currentTestFailed())
            return;
        // A second roster in another faction, with one character and one battleline unit to carry
        // notes and counters.
        EditRosterScreen* editor =
            walk->createRoster(QStringLiteral("T'au Empire"), QStringLiteral("Army Roster"), QStringLiteral("Kauyon"));
        QVERIFY(editor);
        walk->addThroughDialog(editor, QStringLiteral("Character"), QStringLiteral("Cadre Fireblade"));
        walk->addThroughDialog(editor, QStringLiteral("Battleline"), QStringLiteral("Strike Team"));
        const QString rosterId = roster().id;
        const QString teamId = findUnit(roster(), QStringLiteral("Strike Team"))->id;

        // ---- A roster note and a roster counter through the Configuration card.
        QDialog* note = walk->addFromConfiguration(QStringLiteral("entryTile:notes"), QStringLiteral("rosterNoteDialog"));
        QVERIFY(note);
        AppWalk::typeInto(findNamed<QWidget>(note, QStringLiteral("noteNameField")), QStringLiteral("Plan"));
        AppWalk::typeInto(findNamed<QWidget>(note, QStringLiteral("noteContentField")),
                          QStringLiteral("Hold the centre.\nMark targets first."));
        walk->shot(QStringLiteral("note_dialog"));
        walk->pressAndWaitClosed(note, QStringLiteral("saveButton"));
        // Starts the roster counter at 3. The taps below lead to 3 + 2 − 1 = 4.
        walk->addRosterCounter(QStringLiteral("Command Points"), 3);
        QDialog* counter = nullptr;
        settleWidgets();
        QWidget* counterTile = nullptr;
        QVERIFY(spinUntil([&] {
            const auto tiles = visibleWithPrefix(walk->rosterEditor(), QStringLiteral("counterTile:"));
            counterTile = tiles.isEmpty() ? nullptr : tiles.first();
            return counterTile != nullptr;
        }));
        for (int press = 0; press < 2; ++press)
            QVERIFY(tap(findNamed<QWidget>(counterTile, QStringLiteral("plusButton"))));
        QVERIFY(tap(findNamed<QWidget>(counterTile, QStringLiteral("minusButton"))));
        settleWidgets();
        // The tile is fetched again after the taps before its value is read.
        counterTile = visibleWithPrefix(walk->rosterEditor(), QStringLiteral("counterTile:")).value(0);
        QVERIFY(counterTile);
        QCOMPARE(labelText(counterTile, QStringLiteral("valueLabel")), QStringLiteral("4"));
        // Exactly one roster counter, so tapping the stepper changed its value and did not add
        // counters.
        QCOMPARE(roster().counters.value_or(CounterMap()).size(), qsizetype(1));
        // A tap on the note's text opens it for editing; a third line added there.
        QWidget* noteTile = visibleWithPrefix(walk->rosterEditor(), QStringLiteral("noteTile:")).value(0);
        QVERIFY(noteTile);
        QVERIFY(tap(findNamed<QWidget>(noteTile, QStringLiteral("textLabel"))));
        note = walk->waitForDialog(QStringLiteral("rosterNoteDialog"));
        QVERIFY(note);
        QCOMPARE(findNamed<QLineEdit>(note, QStringLiteral("noteNameField"))->text(), QStringLiteral("Plan"));
        AppWalk::typeInto(findNamed<QWidget>(note, QStringLiteral("noteContentField")),
                          QStringLiteral("Hold the centre.\nMark targets first.\nKeep the drones back."));
        walk->pressAndWaitClosed(note, QStringLiteral("saveButton"));
        QVERIFY(spinUntil([&] {
            QWidget* tile = visibleWithPrefix(walk->rosterEditor(), QStringLiteral("noteTile:")).value(0);
            // Three lines were saved, but the tile shows only the first two, with "…" after them.
            return tile && labelText(tile, QStringLiteral("textLabel")) == QStringLiteral("Hold the centre.\nMark targets first.…");
        }));
        // A tap on the counter's name opens it with its value.
        counterTile = visibleWithPrefix(walk->rosterEditor(), QStringLiteral("counterTile:")).value(0);
        QVERIFY(tap(findNamed<QWidget>(counterTile, QStringLiteral("nameLabel"))));
        counter = walk->waitForDialog(QStringLiteral("rosterCounterDialog"));
        QVERIFY(counter);
        QCOMPARE(findNamed<QLineEdit>(counter, QStringLiteral("counterValueField"))->text(), QStringLiteral("4"));
        // Cancel leaves the value at 4, as later checks expect.
        walk->pressAndWaitClosed(counter, QStringLiteral("cancelButton"));

        // ---- The team's notes, a counter of its own and a new name.
        walk->chooseFromUnitMenu(teamId, QStringLiteral("Notes"));
        QDialog* unitNotes = walk->waitForDialog(QStringLiteral("unitNotesDialog"));
        QVERIFY(unitNotes);
        AppWalk::typeInto(findNamed<QWidget>(unitNotes, QStringLiteral("unitNotesField")), QStringLiteral("Screen the left flank"));
        walk->pressAndWaitClosed(unitNotes, QStringLiteral("saveButton"));
        walk->chooseFromUnitMenu(teamId, QStringLiteral("Counters"));
        QDialog* counters = walk->waitForDialog(QStringLiteral("unitCountersDialog"));
        QVERIFY(counters);
        // The add button closes the counters list and opens the single-counter dialog. After
        // saving, the list comes back as a new dialog, so it is waited for again.
        walk->pressAndWaitClosed(counters, QStringLiteral("addCounterButton"));
        QDialog* unitCounter = walk->waitForDialog(QStringLiteral("unitCounterDialog"));
        QVERIFY(unitCounter);
        AppWalk::typeInto(findNamed<QWidget>(unitCounter, QStringLiteral("counterNameField")), QStringLiteral("Markerlights"));
        AppWalk::typeInto(findNamed<QWidget>(unitCounter, QStringLiteral("counterValueField")), QStringLiteral("2"));
        walk->pressAndWaitClosed(unitCounter, QStringLiteral("saveButton"));
        counters = walk->waitForDialog(QStringLiteral("unitCountersDialog"));
        QVERIFY(counters);
        // Pressing plus also closes the list and brings it back, so the dialog is awaited again
        // before row 0 is read: 2 + 1 = 3.
        walk->pressAndWaitClosed(counters, QStringLiteral("plusButton"));
        counters = walk->waitForDialog(QStringLiteral("unitCountersDialog"));
        QVERIFY(counters);
        QCOMPARE(labelText(findNamed<QWidget>(counters, QStringLiteral("unitCounterRow:0")), QStringLiteral("valueLabel")),
                 QStringLiteral("3"));
        walk->shot(QStringLiteral("unit_counters"));
        walk->pressAndWaitClosed(counters, QStringLiteral("closeButton"));
        walk->chooseFromUnitMenu(teamId, QStringLiteral("Rename"));
        QDialog* rename = walk->waitForDialog(QStringLiteral("renameDialog"));
        QVERIFY(rename);
        AppWalk::typeInto(findNamed<QWidget>(rename, QStringLiteral("renameField")), QStringLiteral("Fire Team Kovash"));
        walk->pressAndWaitClosed(rename, QStringLiteral("renameButton"));
        QVERIFY(spinUntil([&] { return labelText(walk->unitTile(teamId), QStringLiteral("nameLabel")) == QStringLiteral("Fire Team Kovash"); }));
        CHECK_STEP(QStringLiteral("notes and counters"));
        walk->shot(QStringLiteral("editor"));

        // What a player expects to find again.
        auto kept = [&](const ArmyList& list) {
            // Notes and counters are optional: a missing map becomes an empty one, and a unit
            // without notes shows "()".
            QStringList lines;
            for (const auto& [name, text] : list.notes.value_or(NoteMap()))
                lines << QStringLiteral("note %1: %2").arg(name, text);
            for (const auto& [name, value] : list.counters.value_or(CounterMap()))
                lines << QStringLiteral("counter %1: %2").arg(name).arg(value);
            for (const auto& force : list.forces()) {
                for (const auto& unit : force->selections()) {
                    lines << QStringLiteral("unit %1 (%2)").arg(unit->name, unit->notes.value_or(QString()));
                    for (const auto& [name, value] : unit->counters.value_or(CounterMap()))
                        lines << QStringLiteral("  counter %1: %2").arg(name).arg(value);
                }
            }
            return lines;
        };
        // Taken from the live roster; the reopened editor and the restarted application must give
        // exactly these lines.
        const QStringList expected = kept(roster());
        QVERIFY2(expected.contains(QStringLiteral("note Plan: Hold the centre.\nMark targets first.\nKeep the drones back.")),
                 qPrintable(expected.join(QLatin1Char('\n'))));
        QVERIFY2(expected.contains(QStringLiteral("counter Command Points: 4")), qPrintable(expected.join(QLatin1Char('\n'))));
        QVERIFY2(expected.contains(QStringLiteral("unit Fire Team Kovash (Screen the left flank)")),
                 qPrintable(expected.join(QLatin1Char('\n'))));
        QVERIFY2(expected.contains(QStringLiteral("  counter Markerlights: 3")), qPrintable(expected.join(QLatin1Char('\n'))));

        // ---- Home, the roster renamed there, then opened again.
        QVERIFY(tap(findNamed<QWidget>(walk->rosterEditor(), QStringLiteral("backButton"))));
        QVERIFY(spinUntil([&] { return walk->home() && walk->home()->isVisible() && walk->stack->size() == 1; }, 30000));
        QWidget* rosterTile = nullptr;
        // "All Lists" opens on a tap.
        FolderSection* all = nullptr;
        QVERIFY(spinUntil([&] {
            walk->home()->refreshNow();
            // The "All Lists" section holds every roster, so the roster tile can be found without
            // a folder.
            return (all = walk->home()->section(QStringLiteral("all_lists_folder"))) != nullptr;
        }));
        if (!all->isExpanded())
            QVERIFY(tap(all->header()));
        settleWidgets();
        QVERIFY(spinUntil([&] {
            walk->home()->refreshNow();
            const auto tiles = visibleWithPrefix(walk->home(), QStringLiteral("rosterTile:") + rosterId);
            rosterTile = tiles.isEmpty() ? nullptr : tiles.first();
            return rosterTile != nullptr;
        }));
        // The home tile shows the roster's points as the editor left them.
        QVERIFY2(labelText(rosterTile, QStringLiteral("pointsLabel")).contains(QString::number(roster().points)),
                 qPrintable(labelText(rosterTile, QStringLiteral("pointsLabel"))));
        walk->chooseFromMenu(rosterTile, QStringLiteral("Rename"));
        QDialog* listName = walk->waitForDialog(QStringLiteral("nameInputDialog"));
        QVERIFY(listName);
        AppWalk::typeInto(findNamed<QWidget>(listName, QStringLiteral("nameField")), QStringLiteral("Kauyon Patience"));
        walk->pressAndWaitClosed(listName, QStringLiteral("actionButton"));
        // The roster is the only list, so first() is the renamed one.
        QVERIFY(spinUntil([&] {
            return !controller().armyListMetadata().isEmpty() &&
                   controller().armyListMetadata().first().name == QStringLiteral("Kauyon Patience");
        }));
        settleWidgets();
        walk->shot(QStringLiteral("home_renamed"));
        QVERIFY(spinUntil([&] {
            walk->home()->refreshNow();
            const auto tiles = visibleWithPrefix(walk->home(), QStringLiteral("rosterTile:") + rosterId);
            rosterTile = tiles.isEmpty() ? nullptr : tiles.first();
            return rosterTile && labelText(rosterTile, QStringLiteral("nameLabel")) == QStringLiteral("Kauyon Patience");
        }));
        QVERIFY(tap(findNamed<QWidget>(rosterTile, QStringLiteral("nameLabel"))));
        QVERIFY(spinUntil([&] {
            editor = walk->rosterEditor();
            return editor && !editor->isShowingLoading() && !editor->isShowingBodyProgress();
        }, 60000));
        settleWidgets();
        // The app bar title must carry the new name, not the name the roster had when it was
        // created.
        QCOMPARE(findNamed<QLabel>(editor, QStringLiteral("appBarTitle"))->text(), QStringLiteral("Kauyon Patience"));
        QCOMPARE(roster().name, QStringLiteral("Kauyon Patience"));
        QCOMPARE(kept(roster()), expected);
        CHECK_STEP(QStringLiteral("opened again"));
        counterTile = visibleWithPrefix(walk->rosterEditor(), QStringLiteral("counterTile:")).value(0);
        QVERIFY(counterTile);
        // The roster counter still shows 4 after reopening, so the value was saved along with the
        // rest.
        QCOMPARE(labelText(counterTile, QStringLiteral("valueLabel")), QStringLiteral("4"));
        walk->shot(QStringLiteral("editor_again"));

        // ---- A new start of the application reads the same.
        QVERIFY(tap(findNamed<QWidget>(walk->rosterEditor(), QStringLiteral("backButton"))));
        QVERIFY(spinUntil([&] { return walk->home() && walk->home()->isVisible() && walk->stack->size() == 1; }, 30000));
        walk->stopApp();
        walk->startApp();
        // After the restart only the list metadata is awaited; the full roster is then loaded
        // explicitly and compared line by line with `expected`.
        QVERIFY(spinUntil([&] { return controller().armyListMetadata().size() == 1; }, 30000));
        QCOMPARE(controller().armyListMetadata().first().name, QStringLiteral("Kauyon Patience"));
        auto loaded = startTask(controller().loadFullArmyList(rosterId));
        QVERIFY(waitUntilDone(loaded, 30000));
        QVERIFY(!loaded->error && loaded->value.value());
        QCOMPARE(loaded->value.value()->name, QStringLiteral("Kauyon Patience"));
        QCOMPARE(kept(*loaded->value.value()), expected);
    }
};

// Builds the test runner's main for this class.
QTEST_MAIN(TestWalkEdits)
#include "tst_walk_edits.moc"
