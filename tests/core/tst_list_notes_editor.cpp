// The roster notes dialog's working state: editing, adding and removing
// notes, the names that would merge two notes, and confirming.

#include "controller_services.h"
#include "controllers/app_controller.h"
#include "list_sync_fakes.h"
#include "models/army_list.h"
#include "platform/roster_dialogs.h"
#include "platform/service_registry.h"
#include "test_support.h"
#include "view_models/list_notes_editor.h"

#include <QtTest>

using Edit = ListNotesEditor::Edit;
using Entries = QList<ListNotesEditor::Entry>;

namespace {

// Turns the editor's ordered entries into the map form a roster stores, for comparison with
// list->notes.
NoteMap noteMap(const Entries& entries) {
    NoteMap map;
    for (const auto& [name, text] : entries)
        map.insert(name, text);
    return map;
}

// nullopt leaves list->notes as the constructor made it. The tests below rely on that being
// absent.
std::shared_ptr<ArmyList> roster(std::optional<Entries> notes) {
    auto list = std::make_shared<ArmyList>(QStringLiteral("roster-1"), QStringLiteral("Roster"),
                                           QStringLiteral("sys"));
    if (notes)
        list->notes = noteMap(*notes);
    return list;
}

const Entries kTwoNotes{{QStringLiteral("Alpha"), QStringLiteral("first text")},
                        {QStringLiteral("Beta"), QStringLiteral("second text")}};

// A started controller over an empty data folder, with `list` as its current roster.
struct ControllerOn {
    // Members are built in declaration order: the data folder, then the services, then the
    // controller they start. The constructor body runs afterwards, so the controller exists when
    // the roster is set.
    explicit ControllerOn(std::shared_ptr<ArmyList> list) { controller.setCurrentArmyList(std::move(list)); }
    TempDataDir data;
    ControllerServices services;
    AppController& controller = services.startController();
};

// Stands in for the dialog layer and counts how often the notes dialog is asked for.
class RecordingRosterDialogs final : public RosterDialogs {
public:
    void showListNotesDialog() override { ++opened; }
    int opened = 0;
};

} // namespace

class TestListNotesEditor : public QObject {
    Q_OBJECT
private:
    // Recreated by init() before each test, so each test sees only its own log lines and
    // snackbars.
    std::unique_ptr<RecordingLog> log;
    std::unique_ptr<RecordingNotifier> notifier;
    // What the apply hook saw, in order: "updateArmyList <id>" with the notes
    // the roster held at that moment.
    QStringList applied;
    QList<std::optional<NoteMap>> notesAtApply;
    // Runs inside the apply callback. Tests use it to check state at that moment or to throw.
    std::function<void()> failApply;

    // The callback records the roster id and that roster's notes as they are when apply runs, then
    // calls failApply if one is set.
    ListNotesEditor editorOn(std::shared_ptr<ArmyList> list) {
        return ListNotesEditor(std::move(list), [this](std::shared_ptr<ArmyList> confirmed) {
            applied << QStringLiteral("updateArmyList ") + confirmed->id;
            notesAtApply << confirmed->notes;
            if (failApply)
                failApply();
        });
    }

private slots:
    void init() {
        log = std::make_unique<RecordingLog>();
        notifier = std::make_unique<RecordingNotifier>();
        applied.clear();
        notesAtApply.clear();
        failApply = nullptr;
    }
    void cleanup() {
        // Drops services a test put into the registry, such as the sync fake, before the next test
        // starts.
        ServiceRegistry::instance().clear();
        notifier.reset();
        log.reset();
    }

    void anEmptyRosterGetsOneNewNoteWithAnEmptyText() {
        auto list = roster(std::nullopt);
        ListNotesEditor editor = editorOn(list);
        QCOMPARE(editor.size(), 0);
        // addNote returns the index of the new note, here the first one.
        QCOMPARE(editor.addNote(), 0);
        QVERIFY(editor.confirm());
        QVERIFY(list->notes);
        QCOMPARE(*list->notes, noteMap({{QStringLiteral("New Note"), QString()}}));
    }

    void confirmingNoNotesLeavesTheNotesAbsent() {
        auto list = roster(std::nullopt);
        ListNotesEditor editor = editorOn(list);
        // Confirm calls apply even when nothing is stored, and the notes stay absent rather than
        // becoming an empty map.
        QVERIFY(editor.confirm());
        QVERIFY(!list->notes);
        QCOMPARE(applied, QStringList{QStringLiteral("updateArmyList roster-1")});
    }

    void theLastNoteIsNeverRemoved() {
        auto list = roster(kTwoNotes);
        ListNotesEditor editor = editorOn(list);
        QVERIFY(editor.canRemove());
        QVERIFY(editor.removeNote(0));
        // Once one note is left, canRemove turns false, and removeNote returns false and changes
        // nothing.
        QVERIFY(!editor.canRemove());
        QVERIFY(!editor.removeNote(0));
        QVERIFY(editor.confirm());
        QCOMPARE(*list->notes, noteMap({kTwoNotes[1]}));
    }

    void editingOneNoteLeavesTheOther() {
        auto list = roster(kTwoNotes);
        ListNotesEditor editor = editorOn(list);
        // The same name and text report Unchanged. Name and text are trimmed before they are
        // stored, and the row reports Changed.
        QCOMPARE(editor.updateNote(0, QStringLiteral("Alpha"), QStringLiteral("first text")), Edit::Unchanged);
        QCOMPARE(editor.updateNote(0, QStringLiteral("  Gamma "), QStringLiteral(" changed\n")), Edit::Changed);
        const Entries expected{{QStringLiteral("Gamma"), QStringLiteral("changed")}, kTwoNotes[1]};
        QCOMPARE(editor.notes(), expected);
        QVERIFY(editor.confirm());
        QCOMPARE(*list->notes, noteMap(expected));
    }

    void aClearedNameKeepsTheOldOneAndTheTypedText() {
        auto list = roster(kTwoNotes);
        ListNotesEditor editor = editorOn(list);
        // A blank name is refused with EmptyName, but the text is still taken, so nothing typed is
        // lost.
        QCOMPARE(editor.updateNote(0, QStringLiteral("   "), QStringLiteral("typed meanwhile")), Edit::EmptyName);
        // A name that cleaning would empty is no name either.
        QCOMPARE(editor.updateNote(0, QStringLiteral("<b>"), QStringLiteral("typed meanwhile")), Edit::EmptyName);
        QCOMPARE(editor.notes()[0], ListNotesEditor::Entry(QStringLiteral("Alpha"), QStringLiteral("typed meanwhile")));
        QCOMPARE(editor.updateNote(0, QStringLiteral("Renamed"), QStringLiteral("typed meanwhile")), Edit::Changed);
        const Entries expected{{QStringLiteral("Renamed"), QStringLiteral("typed meanwhile")}, kTwoNotes[1]};
        QCOMPARE(editor.notes(), expected);
    }

    // Edits live only in the editor until confirm. An editor destroyed without confirming never
    // calls apply.
    void cancellingLeavesTheNotesExactlyAsTheyWere() {
        auto list = roster(kTwoNotes);
        const NoteMap before = *list->notes;
        {
            ListNotesEditor editor = editorOn(list);
            editor.updateNote(1, QStringLiteral("Other"), QStringLiteral("other"));
            editor.addNote();
            editor.removeNote(0);
        } // the dialog closes without Confirm
        QCOMPARE(*list->notes, before);
        QVERIFY(applied.isEmpty());
    }

    // Names that would make two notes one are refused; the note keeps its name
    // (and takes its text) and nothing is lost on Confirm.
    void aNameAnotherNoteHasIsRefused_data() {
        QTest::addColumn<QString>("typed");
        QTest::newRow("same name") << QStringLiteral("Alpha");
        QTest::newRow("same after trimming") << QStringLiteral("  Alpha  ");
        QTest::newRow("same after cleaning") << QStringLiteral("Al;pha");
    }
    // Each row is refused on note 1, even though the typed form differs from "Alpha" as written.
    void aNameAnotherNoteHasIsRefused() {
        QFETCH(QString, typed);
        auto list = roster(kTwoNotes);
        ListNotesEditor editor = editorOn(list);
        QCOMPARE(editor.updateNote(1, typed, QStringLiteral("new second")), Edit::DuplicateName);
        const Entries expected{kTwoNotes[0], {QStringLiteral("Beta"), QStringLiteral("new second")}};
        QCOMPARE(editor.notes(), expected);
        QVERIFY(editor.confirm());
        QCOMPARE(*list->notes, noteMap(expected));
    }

    // Trace: with "New Note" present, two adds give "New Note 1" and "New Note 2". Removing index
    // 1 frees "New Note 1", so the third add reuses it and puts it last.
    void addNotePicksAFreeName() {
        auto list = roster(Entries{{QStringLiteral("New Note"), QStringLiteral("kept")}});
        ListNotesEditor editor = editorOn(list);
        editor.addNote();
        editor.addNote();
        QVERIFY(editor.removeNote(1)); // "New Note 1" is free again
        editor.addNote();
        QStringList names;
        for (const auto& note : editor.notes())
            names << note.first;
        QCOMPARE(names, (QStringList{QStringLiteral("New Note"), QStringLiteral("New Note 2"),
                                     QStringLiteral("New Note 1")}));
        QVERIFY(editor.confirm());
        QCOMPARE(list->notes->size(), 3);
        QCOMPARE(list->notes->value(QStringLiteral("New Note")), QStringLiteral("kept"));
    }

    void aNewNamesMarkupIsCleanedButTheTextIsKeptAsTyped() {
        auto list = roster(std::nullopt);
        ListNotesEditor editor = editorOn(list);
        editor.addNote();
        const QString name = QStringLiteral("<b>Plan</b> \"A\"\u0007;") + QString(60, QLatin1Char('x'));
        const QString text = QStringLiteral("  Don't deep strike before T2; shoot units <12\" first, then >18\"\n"
                                            "{x} [y] <b>z</b>\tend  ");
        QCOMPARE(editor.updateNote(0, name, text), Edit::Changed);
        // Before confirm, only trimming is applied to the name.
        QCOMPARE(editor.notes()[0].first, name.trimmed()); // stored as typed until Confirm
        QVERIFY(editor.confirm());
        // On confirm, tags, quotes, the control character and the semicolon are removed, and the
        // name is cut to 50 characters. That gives "Plan A" followed by 44 x's, while the text is
        // only trimmed.
        const QString cleanedName = (QStringLiteral("Plan A") + QString(60, QLatin1Char('x'))).left(50);
        QCOMPARE(*list->notes, noteMap({{cleanedName, text.trimmed()}}));
    }

    void untouchedNotesAreStoredAsTheyWere() {
        // A long plan, and names another tool wrote with characters a new
        // name could not take, survive a Confirm that only added a note.
        const QString plan = QString(1500, QLatin1Char('p')) + QStringLiteral(" <end>");
        auto list = roster(Entries{{QStringLiteral("Player's \"plan\""), plan},
                                   {QStringLiteral("Plan;"), QStringLiteral("one")},
                                   {QStringLiteral("Plan"), QStringLiteral("two")},
                                   {QStringLiteral("Plan 1"), QStringLiteral("three")}});
        ListNotesEditor editor = editorOn(list);
        editor.addNote();
        QVERIFY(editor.confirm());
        // Names the editor did not touch are kept as stored. This includes "Plan;" beside "Plan",
        // which cleaning would have merged.
        QCOMPARE(*list->notes, noteMap({{QStringLiteral("Player's \"plan\""), plan},
                                        {QStringLiteral("Plan;"), QStringLiteral("one")},
                                        {QStringLiteral("Plan"), QStringLiteral("two")},
                                        {QStringLiteral("Plan 1"), QStringLiteral("three")},
                                        {QStringLiteral("New Note"), QString()}}));
    }

    void confirmAppliesTheRosterThenAsksTheSynchronisation() {
        auto sync = std::make_shared<RecordingListSyncService>();
        ServiceRegistry::instance().put<ListSyncService>(sync);
        auto list = roster(kTwoNotes);
        ListNotesEditor editor = editorOn(list);
        editor.updateNote(0, QStringLiteral("Alpha"), QStringLiteral("changed"));
        // The check runs during apply: no sync call has happened yet. So confirm applies first,
        // then asks for a debounced sync of that roster.
        failApply = [&] { QVERIFY(sync->calls.isEmpty()); }; // not yet synchronised
        QVERIFY(editor.confirm());
        QCOMPARE(applied, QStringList{QStringLiteral("updateArmyList roster-1")});
        QCOMPARE(notesAtApply.size(), 1);
        QCOMPARE(notesAtApply[0]->value(QStringLiteral("Alpha")), QStringLiteral("changed"));
        QCOMPARE(sync->calls, QStringList{QStringLiteral("debouncedSyncSingleList roster-1")});
    }

    void aFailedApplyIsReportedAndLosesNothing() {
        auto sync = std::make_shared<RecordingListSyncService>();
        ServiceRegistry::instance().put<ListSyncService>(sync);
        auto list = roster(kTwoNotes);
        const NoteMap before = *list->notes;
        ListNotesEditor editor = editorOn(list);
        editor.updateNote(1, QStringLiteral("Beta"), QStringLiteral("worth keeping"));
        failApply = [] { throw AppException(QStringLiteral("disk full")); };
        // A throwing apply makes confirm return false. The exception's text goes into an error
        // snackbar and the log, and no sync is asked for.
        QVERIFY(!editor.confirm());
        // The roster still holds its old notes, while the editor keeps the edit for another try.
        QCOMPARE(*list->notes, before);
        QCOMPARE(editor.notes()[1].second, QStringLiteral("worth keeping"));
        QVERIFY(sync->calls.isEmpty());
        QCOMPARE(notifier->snackbars.size(), 1);
        QCOMPARE(notifier->snackbars[0].title, QStringLiteral("Error"));
        QCOMPARE(notifier->snackbars[0].message, QStringLiteral("Failed to save notes: Exception: disk full"));
        QVERIFY(log->mentions(QStringLiteral("Error saving list notes")));
        failApply = nullptr;
        QVERIFY(editor.confirm()); // a second try applies the same notes
        QCOMPARE(list->notes->value(QStringLiteral("Beta")), QStringLiteral("worth keeping"));
    }

    void theControllerEditorWorksOnTheCurrentRoster() {
        auto list = roster(kTwoNotes);
        ControllerOn on(list);
        AppController& controller = on.controller;
        // Built from the controller, the editor starts from the current roster's notes.
        ListNotesEditor editor(controller);
        QCOMPARE(editor.notes(), kTwoNotes);
        editor.addNote();
        QVERIFY(editor.confirm());
        QCOMPARE(controller.currentArmyList().notes->size(), 3);
    }

    // A synchronisation pass may reload the roster while the dialog is open:
    // the notes go onto the roster now current, never back onto the copy
    // the dialog opened on; another roster is never written.
    void confirmWritesOntoTheRosterCurrentNow() {
        auto opened = roster(kTwoNotes);
        ControllerOn on(opened);
        AppController& controller = on.controller;
        ListNotesEditor editor(controller);
        editor.updateNote(0, QStringLiteral("Alpha"), QStringLiteral("typed in the dialog"));

        auto reloaded = roster(kTwoNotes);
        reloaded->name = QStringLiteral("Downloaded");
        // The replacement has the same id, so confirm writes onto it and the roster the dialog
        // opened on is left unchanged.
        controller.setCurrentArmyList(reloaded);
        QVERIFY(editor.confirm());
        QCOMPARE(controller.currentArmyListPtr(), reloaded);
        QCOMPARE(controller.currentArmyList().name, QStringLiteral("Downloaded"));
        QCOMPARE(reloaded->notes->value(QStringLiteral("Alpha")), QStringLiteral("typed in the dialog"));
        QCOMPARE(opened->notes->value(QStringLiteral("Alpha")), QStringLiteral("first text"));

        // With a different id current, confirm returns false, leaves that roster's notes unchanged
        // and shows an error snackbar.
        auto other = roster(kTwoNotes);
        other->id = QStringLiteral("roster-2");
        controller.setCurrentArmyList(other);
        editor.updateNote(1, QStringLiteral("Beta"), QStringLiteral("not for this roster"));
        QVERIFY(!editor.confirm());
        QCOMPARE(controller.currentArmyListPtr(), other);
        QCOMPARE(other->notes->value(QStringLiteral("Beta")), QStringLiteral("second text"));
        QCOMPARE(notifier->snackbars.last().title, QStringLiteral("Error"));
    }

    void theForceOpensTheNotesDialog() {
        RecordingRosterDialogs dialogs;
        RosterDialogs::setInstance(&dialogs);
        Force force(QStringLiteral("f"), QStringLiteral("Force"), QStringLiteral("c"), QStringLiteral("Cat"),
                    QStringLiteral("1"));
        force.showListNotesDialog();
        // The instance is reset before the comparison, so a failing check cannot leave this stack
        // object registered.
        RosterDialogs::setInstance(nullptr);
        QCOMPARE(dialogs.opened, 1);
    }
};

// Runs the tests under a QCoreApplication, without a GUI.
QTEST_GUILESS_MAIN(TestListNotesEditor)
#include "tst_list_notes_editor.moc"
