// The "List Notes" dialog, offscreen: cards, typing, adding and deleting,
// refused names, Cancel and Confirm, and opening it from a force.

#include "controller_services.h"
#include "controllers/app_controller.h"
#include "list_sync_fakes.h"
#include "modals/list_notes_modal.h"
#include "screen_test_bed.h"
#include "test_support.h"
#include "theme/app_theme.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

namespace {

// Drives a ListNotesModal offscreen over small rosters to check its cards and typing, adding and
// deleting notes, refused duplicate names, Cancel, a failing Confirm, and opening the dialog from
// a force. Each test opens the dialog through open(), which wraps the roster in a ListNotesEditor.
// That editor's apply callback records the confirmed list's id in `applied`, or throws when
// `failApply` is set. init() pushes "/edit-roster" first, so the route stack has size 1 with no
// dialog and 2 while the dialog is open. The tests use that size to tell whether Confirm or Cancel
// closed the dialog. texts() and visible() turn widget lists into plain values that QCOMPARE can
// check in card order.
std::shared_ptr<ArmyList> roster(const QList<std::pair<QString, QString>>& notes) {
    auto list = std::make_shared<ArmyList>(QStringLiteral("roster-1"), QStringLiteral("Roster"),
                                           QStringLiteral("sys"));
    // With no pairs the notes optional is left unset, so roster({}) has no map at all;
    // anEmptyRosterAddsAndConfirmsANewNote dereferences it after Confirm, so Confirm has to create
    // it.
    if (!notes.isEmpty()) {
        list->notes.emplace();
        for (const auto& [name, text] : notes)
            list->notes->insert(name, text);
    }
    return list;
}

// Returns the raw field texts in card order, so a name typed with spaces, such as "  Gamma  ", is
// compared untrimmed.
QStringList texts(const QList<QLineEdit*>& fields) {
    QStringList result;
    for (QLineEdit* field : fields)
        result << field->text();
    return result;
}

// isVisibleTo(window) reports whether the button itself is hidden, whatever the window's own
// state, so a delete button hidden for the last note reads false.
QList<bool> visible(const QList<QToolButton*>& buttons) {
    QList<bool> result;
    for (QToolButton* button : buttons)
        result << button->isVisibleTo(button->window());
    return result;
}

} // namespace

class TestListNotesModal : public QObject, private ScreenTestBed {
    Q_OBJECT
private:
    // Parent of every modal a test opens; resetting it in cleanup destroys any dialog still open.
    std::unique_ptr<QWidget> window;
    // Ids passed to the apply callback, in call order; it stays empty after Cancel and after an
    // apply that throws.
    QStringList applied;
    // When true, the apply callback throws AppException("disk full") before recording anything, so
    // the dialog's error path can be checked.
    bool failApply = false;

    // Builds the editor around the roster with the recording callback and opens the modal as a
    // route over the stack, returning the raw pointer owned by `window`.
    ListNotesModal* open(std::shared_ptr<ArmyList> list) {
        ListNotesEditor editor(std::move(list), [this](std::shared_ptr<ArmyList> confirmed) {
            if (failApply)
                throw AppException(QStringLiteral("disk full"));
            applied << confirmed->id;
        });
        auto* modal = new ListNotesModal(std::move(editor), window.get(), *stack);
        // Pushes a route named by kTitle, which raises the stack from 1 to 2;
        // theDialogShowsOneCardPerNote checks this name as the top entry.
        modal->openAsRoute(QString(ListNotesModal::kTitle));
        return modal;
    }

private slots:
    void initTestCase() { AppTheme::apply(); }

    void init() {
        // The notifier records snackbars for the failed-Confirm test, and the routes give the
        // `stack` that dialogs open over.
        startBed(WithNotifier | WithRoutes);
        // Base route under the dialog, so a closed dialog leaves stack->size() at 1.
        stack->push(QStringLiteral("/edit-roster"));
        window = std::make_unique<QWidget>();
        window->resize(800, 600);
        window->show();
        // The test object is shared by every test function, so the recorded ids and the failure
        // switch are reset before each one.
        applied.clear();
        failApply = false;
    }
    void cleanup() {
        // The window and the modals parented to it are destroyed before endBed runs.
        window.reset();
        endBed();
    }

    void theDialogShowsOneCardPerNote() {
        auto* modal = open(roster({{QStringLiteral("Alpha"), QStringLiteral("first")},
                                   {QStringLiteral("Beta"), QStringLiteral("second\nline")}}));
        QCOMPARE(modal->findChild<QLabel*>(QStringLiteral("dialogTitle"))->text(), QStringLiteral("List Notes"));
        QCOMPARE(texts(modal->nameFields()), (QStringList{QStringLiteral("Alpha"), QStringLiteral("Beta")}));
        QCOMPARE(modal->contentFields()[1]->toPlainText(), QStringLiteral("second\nline"));
        QCOMPARE(modal->nameFields()[0]->placeholderText(), QStringLiteral("Note name"));
        QCOMPARE(modal->contentFields()[0]->placeholderText(), QStringLiteral("Enter note content"));
        QCOMPARE(visible(modal->deleteButtons()), (QList<bool>{true, true}));
        QCOMPARE(modal->addButton()->text(), QStringLiteral("Add Note"));
        QCOMPARE(modal->cancelButton()->text(), QStringLiteral("Cancel"));
        QCOMPARE(modal->confirmButton()->text(), QStringLiteral("Confirm"));
        // The x positions are 0 until the dialog has been laid out, so the comparison is retried
        // until Cancel sits left of Confirm.
        QTRY_VERIFY(modal->cancelButton()->x() < modal->confirmButton()->x()); // once laid out
        QCOMPARE(stack->top()->name, QStringLiteral("List Notes"));
    }

    void anEmptyRosterAddsAndConfirmsANewNote() {
        auto list = roster({});
        auto* modal = open(list);
        QVERIFY(modal->nameFields().isEmpty());
        modal->addButton()->click();
        // The first added note is named "New Note"; a second Add gives "New Note 1" (see
        // anotherNotesNameIsRefusedWithAMessage), so added names never clash.
        QCOMPARE(texts(modal->nameFields()), QStringList{QStringLiteral("New Note")});
        QCOMPARE(modal->contentFields()[0]->toPlainText(), QString());
        QCOMPARE(visible(modal->deleteButtons()), QList<bool>{false}); // the only note
        modal->confirmButton()->click();
        QCOMPARE(applied, QStringList{QStringLiteral("roster-1")});
        // A fresh roster supplies the expected NoteMap: one entry "New Note" with empty text.
        QCOMPARE(*list->notes, roster({{QStringLiteral("New Note"), QString()}})->notes.value());
        QCOMPARE(stack->size(), 1); // closed
    }

    void typingChangesOnlyThatNoteAndDeletingStopsAtOne() {
        auto list = roster({{QStringLiteral("Alpha"), QStringLiteral("first")},
                            {QStringLiteral("Beta"), QStringLiteral("second")}});
        auto* modal = open(list);
        modal->nameFields()[0]->setText(QStringLiteral("  Gamma  "));
        modal->contentFields()[0]->setPlainText(QStringLiteral("typed"));
        // The field shows what was typed, while the editor's entry below holds the trimmed name
        // "Gamma".
        QCOMPARE(modal->nameFields()[0]->text(), QStringLiteral("  Gamma  ")); // the field keeps the spaces
        QCOMPARE(modal->editor().notes(), (QList<ListNotesEditor::Entry>{
                                              {QStringLiteral("Gamma"), QStringLiteral("typed")},
                                              {QStringLiteral("Beta"), QStringLiteral("second")}}));
        // Deleting "Beta" leaves one card, and that card's delete button then hides, so the dialog
        // cannot remove the last note.
        modal->deleteButtons()[1]->click();
        QCOMPARE(texts(modal->nameFields()), QStringList{QStringLiteral("  Gamma  ")});
        QCOMPARE(visible(modal->deleteButtons()), QList<bool>{false});
        modal->confirmButton()->click();
        QCOMPARE(*list->notes, roster({{QStringLiteral("Gamma"), QStringLiteral("typed")}})->notes.value());
    }

    void anotherNotesNameIsRefusedWithAMessage() {
        auto list = roster({{QStringLiteral("Alpha"), QStringLiteral("first")},
                            {QStringLiteral("Beta"), QStringLiteral("second")}});
        auto* modal = open(list);
        modal->nameFields()[1]->setText(QStringLiteral("Alpha"));
        // Only the field that now repeats another name gets the message; the first "Alpha" keeps
        // an empty one.
        QCOMPARE(modal->nameMessages(), (QStringList{QString(), QString(ListNotesModal::kDuplicateNameMessage)}));
        modal->addButton()->click();
        modal->addButton()->click();
        // mid(2) skips the two original cards, leaving the two added ones.
        QCOMPARE(texts(modal->nameFields()).mid(2), (QStringList{QStringLiteral("New Note"), QStringLiteral("New Note 1")}));
        // "Alphabet" is not another note's name, so the message on that card clears and Confirm is
        // accepted.
        modal->nameFields()[1]->setText(QStringLiteral("Alphabet"));
        QCOMPARE(modal->nameMessages()[1], QString());
        modal->confirmButton()->click();
        QCOMPARE(list->notes->keys(), (QStringList{QStringLiteral("Alpha"), QStringLiteral("Alphabet"),
                                                  QStringLiteral("New Note"), QStringLiteral("New Note 1")}));
    }

    void cancelLeavesTheRosterExactlyAsItWas() {
        auto list = roster({{QStringLiteral("Alpha"), QStringLiteral("first")}});
        // Copied before opening, so the check after Cancel compares against the untouched map.
        const NoteMap before = *list->notes;
        auto* modal = open(list);
        modal->nameFields()[0]->setText(QStringLiteral("Changed"));
        modal->addButton()->click();
        // Cancel drops both the rename and the added note and never calls the apply callback.
        modal->cancelButton()->click();
        QCOMPARE(*list->notes, before);
        QVERIFY(applied.isEmpty());
        QCOMPARE(stack->size(), 1);
    }

    void aFailedConfirmKeepsTheDialogAndItsNotes() {
        auto list = roster({{QStringLiteral("Alpha"), QStringLiteral("first")}});
        auto* modal = open(list);
        // The markup-like text is stored verbatim, as the final check shows.
        modal->contentFields()[0]->setPlainText(QStringLiteral("<i>worth</i> keeping"));
        failApply = true;
        modal->confirmButton()->click();
        // The thrown AppException leaves the dialog's route on top, so the stack is still 2, and
        // one "Error" snackbar reports it.
        QCOMPARE(stack->size(), 2); // still open
        QCOMPARE(notifier->snackbars.size(), 1);
        QCOMPARE(notifier->snackbars[0].title, QStringLiteral("Error"));
        // The roster still holds the old text, so the edit lives only in the dialog until an apply
        // succeeds.
        QCOMPARE(list->notes->value(QStringLiteral("Alpha")), QStringLiteral("first"));
        failApply = false;
        // A second Confirm with the same edits succeeds, which shows the dialog kept them after
        // the failure.
        modal->confirmButton()->click();
        QCOMPARE(list->notes->value(QStringLiteral("Alpha")), QStringLiteral("<i>worth</i> keeping"));
        QCOMPARE(stack->size(), 1);
    }

    void aForceOpensTheDialogOnTheCurrentRoster() {
        TempDataDir data;
        ControllerServices services;
        AppController& controller = services.startController();
        auto sync = std::make_shared<RecordingListSyncService>();
        // The recording sync service captures the sync that Confirm triggers through the
        // controller.
        ServiceRegistry::instance().put<ListSyncService>(sync);
        controller.setCurrentArmyList(roster({{QStringLiteral("Alpha"), QStringLiteral("first")}}));
        WidgetRosterDialogs dialogs(window.get());
        // The global dialogs instance points at this stack-local object only while
        // showListNotesDialog runs and is cleared right after; the modal survives because it is a
        // child of `window`.
        RosterDialogs::setInstance(&dialogs);
        Force force(QStringLiteral("f"), QStringLiteral("Force"), QStringLiteral("c"), QStringLiteral("Cat"),
                    QStringLiteral("1"));
        force.showListNotesDialog();
        RosterDialogs::setInstance(nullptr);
        // QPointer reads as null if the modal is deleted, instead of dangling.
        QPointer<ListNotesModal> modal = window->findChild<ListNotesModal*>();
        QVERIFY(modal);
        QCOMPARE(texts(modal->nameFields()), QStringList{QStringLiteral("Alpha")});
        modal->addButton()->click();
        modal->confirmButton()->click();
        QCOMPARE(controller.currentArmyList().notes->keys(),
                 (QStringList{QStringLiteral("Alpha"), QStringLiteral("New Note")}));
        // Exactly one debounced sync is requested, naming the roster's id.
        QCOMPARE(sync->calls, QStringList{QStringLiteral("debouncedSyncSingleList roster-1")});
    }
};

QTEST_MAIN(TestListNotesModal)
#include "tst_list_notes_modal.moc"
