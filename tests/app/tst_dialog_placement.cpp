// Where dialogs stand and how they close: a click outside closes only the
// dialogs that say so (and nothing beneath reacts to it); every dialog opens
// inside the window, and one taller than the window is cut to it and scrolls
// inside itself. Screenshots of the tall dialogs at 1280 x 720 under the
// build folder, drawn where they stand over the window.

#include "calculator_fixtures.h"
#include "click_at.h"
#include "controller_services.h"
#include "controllers/app_controller.h"
#include "dialog_answers.h"
#include "fake_monte_carlo_runner.h"
#include "modals/add_game_system_modal.h"
#include "modals/custom_target_dialog.h"
#include "modals/home_dialogs.h"
#include "modals/list_notes_modal.h"
#include "modals/name_input_dialog.h"
#include "modals/overlay_color_dialog.h"
#include "modals/roster_editor_dialogs.h"
#include "modals/set_opponent_modal.h"
#include "modals/share_dialogs.h"
#include "modals/summary_dialogs.h"
#include "modals/update_status_modal.h"
#include "models/profile_grouping.h"
#include "platform/app_settings.h"
#include "platform/route_stack.h"
#include "platform/service_registry.h"
#include "roster_editor_fixtures.h"
#include "route_table.h"
#include "screen_test_bed.h"
#include "screens/mathhammer_screen.h"
#include "secure_store_fakes.h"
#include "services/navigation_service.h"
#include "test_support.h"
#include "text_size.h"
#include "theme/app_theme.h"
#include "view_models/mathhammer_hand_over.h"
#include "view_models/mathhammer_screen_state.h"
#include "view_models/roster_editor_state.h"
#include "view_models/view_roster_state.h"
#include "widget_driver.h"
#include "widgets/route_dialog.h"
#include "widgets/route_view.h"

#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QtTest>

namespace {

// Builds the value the calculator route is pushed with: a selection of unit "unit-1"
// (Hellblasters) with 5 models, a profile list holding one bolt rifle, and a count of 5 for that
// rifle.
QVariant handOver() {
    // The rifle is made once, so the key in profileCounts is computed from the very profile the
    // list holds.
    const auto rifle = boltRifle();
    return QVariantMap{{QStringLiteral("selection"),
                        QVariant::fromValue(HandOverSelection{"unit-1", "Hellblasters", "e::1", 5})},
                       {QStringLiteral("weaponProfiles"), QVariant::fromValue(ProfileList{rifle})},
                       {QStringLiteral("profileCounts"), QVariantMap{{profileKey(*rifle), 5}}}};
}

// The dialog's frame (title bar included) in global coordinates.
QRect frameOnScreen(const QWidget* dialog) {
    return dialog->frameGeometry();
}

// The window's own area mapped to global coordinates, without its frame; a dialog's frame, title
// bar included, must fit in this area to count as inside.
QRect windowOnScreen(const QWidget* window) {
    return QRect(window->mapToGlobal(QPoint(0, 0)), window->size());
}

// Where a dialog's frame stands against the window's, for a failure's
// message.
QString placement(const QRect& frame, const QRect& window) {
    // For example, "the dialog stands at 700,500 600x300, the window at 0,0 1280x720", where the
    // dialog overhangs the bottom by 80 px.
    return QStringLiteral("the dialog stands at %1,%2 %3x%4, the window at %5,%6 %7x%8")
        .arg(frame.x())
        .arg(frame.y())
        .arg(frame.width())
        .arg(frame.height())
        .arg(window.x())
        .arg(window.y())
        .arg(window.width())
        .arg(window.height());
}

// The name of the first shown widget of the dialog's own that is pressed
// (partly) out of it; none when all stand inside.
std::optional<QString> childPressedOut(const QWidget* dialog) {
    // findChildren searches every level, so the parentWidget test keeps only direct children.
    // Their geometry is in the dialog's coordinates, matching rect() from 0,0. A child at y 380,
    // 60 tall, in a dialog 400 tall ends at 439, past 399, so its name is returned.
    for (QWidget* child : dialog->findChildren<QWidget*>()) {
        if (child->isVisible() && child->parentWidget() == dialog &&
            !dialog->rect().contains(child->geometry()))
            return child->objectName();
    }
    return std::nullopt;
}

// The request of a presenter dialog a row names ("message", "locked
// message", "question", "progress", "text block"); none for the others.
std::optional<DialogRequest> presenterRequest(const QString& dialog) {
    // Fields a branch leaves unset keep DialogRequest's defaults.
    DialogRequest request;
    if (dialog == QStringLiteral("message") || dialog == QStringLiteral("locked message")) {
        request.title = QStringLiteral("Constraint Violations");
        request.items = {QStringLiteral("Warlord: needs 1")};
        // Both message rows share title and items and differ only here: "locked message" cannot be
        // dismissed.
        request.dismissible = dialog == QStringLiteral("message");
    } else if (dialog == QStringLiteral("question")) {
        request.title = QStringLiteral("Remove Custom Target");
        request.actions = {{QStringLiteral("Cancel"), {}}, {QStringLiteral("Remove"), {}}};
    } else if (dialog == QStringLiteral("progress")) {
        request.message = QStringLiteral("Generating shareable link...");
        request.showsProgress = true;
        // The progress request has no title, so the titles test expects the program's name for it.
        request.dismissible = false;
    } else if (dialog == QStringLiteral("text block")) {
        request.title = QStringLiteral("Share Content");
        request.message = QStringLiteral("++ Army Roster ++");
        request.messageAsTextBlock = true;
    } else {
        // Any other name belongs to openNamed; openRow falls back to it on this empty result.
        return std::nullopt;
    }
    return request;
}

// The scroll areas of `dialog` that hold more than they show.
int scrollingAreas(QWidget* dialog) {
    // A maximum above 0 means the content is taller than the area shows. Hidden areas are not
    // counted, and nested areas count too, since findChildren searches every level.
    int count = 0;
    for (QScrollArea* area : dialog->findChildren<QScrollArea*>())
        if (area->isVisible() && area->verticalScrollBar()->maximum() > 0)
            ++count;
    return count;
}

} // namespace

// Each test function gets a fresh bed from init: a RouteView at 1280 x 720 showing "/", with the
// controller services over a scripted secure store. cleanup takes them all down again. The
// calculator is then pushed over "/", and the dialog under test is opened over it.
class TestDialogPlacement : public QObject, private ScreenTestBed {
    Q_OBJECT
private:
    // Shared: the same backend is handed to ControllerServices, and cleanup releases it only after
    // the services.
    std::shared_ptr<ScriptedSecureStoreBackend> backend;
    std::unique_ptr<ControllerServices> services;
    std::unique_ptr<RouteView> view;

    // Four rounds of settling time and handling events, so work that one round queues, such as a
    // dialog laid out after a route push, is run by the next.
    void settle() {
        for (int i = 0; i < 4; ++i) {
            time->settle();
            QCoreApplication::processEvents();
        }
    }

    // The cast is null when the current page is not the calculator, and callers verify the result.
    // The page is read before settling, right after the push.
    MathHammerScreen* openCalculator() {
        stack->push(QStringLiteral("/mathhammer"), handOver());
        auto* screen = qobject_cast<MathHammerScreen*>(view->currentPage());
        settle();
        return screen;
    }

    // Opens the dialog a row names over the calculator screen: a presenter's
    // (its answer to come in `answer` when given) or one of openNamed's.
    RouteDialog* openRow(const QString& name, MathHammerScreen* screen, ShownDialogs& shown,
                         std::shared_ptr<TaskOutcome<std::optional<QString>>>* answer = nullptr) {
        // Presenter rows: the dialog is the one the presenter now shows on top, and the task's
        // outcome is handed to the caller only when it asks for it.
        if (const std::optional<DialogRequest> request = presenterRequest(name)) {
            auto asked = startTask(shown.presenter.show(*request));
            if (answer)
                *answer = std::move(asked);
            return shown.top();
        }
        return openNamed(name, screen);
    }

    // Opens the dialog a row names over the calculator screen.
    RouteDialog* openNamed(const QString& name, MathHammerScreen* screen) {
        // Each branch opens one dialog the way the app does, returning null when it does not come
        // up.
        if (name == QStringLiteral("calculator help"))
            return screen->showHelpDialog();
        // addNewCustomTarget opens its dialog itself, so after settling it is looked up as the
        // first visible CustomTargetDialog among the screen's children.
        if (name == QStringLiteral("Edit Custom Target")) {
            screen->addNewCustomTarget();
            settle();
            for (auto* dialog : screen->findChildren<CustomTargetDialog*>())
                if (dialog->isVisible())
                    return dialog;
            return nullptr;
        }
        if (name == QStringLiteral("calculator summary"))
            return CalculatorSummaryDialog::open(screen, screen->state(), QStringLiteral("Hellblasters"));
        if (name == QStringLiteral("simulation summary")) {
            MathHammerScreenState& state = screen->state();
            // The Monte Carlo detail must open for the built-in Heavy Infantry target before its
            // inputs exist; if it fails, the null makes the caller's check fail.
            if (!state._openMonteCarloDetail(builtInTarget(QStringLiteral("Heavy Infantry"))))
                return nullptr;
            const MonteCarloInputs inputs = state.monteCarloInputs(QStringLiteral("Hellblasters")).value();
            return SimulationSummaryDialog::open(screen, inputs, resultsWithValues({0, 1, 1, 2, 3, 4, 5}, 0.25));
        }
        if (name == QStringLiteral("share result")) {
            ShareDialogs::WebShareResult result;
            result.rosterName = QStringLiteral("Strike Force");
            result.link = QStringLiteral("https://example.org/list/abc");
            // Counts the dialog's closing; the click-outside row for this dialog expects exactly
            // one.
            result.closed = [this] { ++shareClosed; };
            return WebShareResultDialog::open(screen, result);
        }
        if (name == QStringLiteral("army-import code")) {
            ShareDialogs::ImportCode code;
            code.code = QStringLiteral("ABC123");
            return ImportCodeDialog::open(screen, code);
        }
        if (name == QStringLiteral("add game system")) {
            // Called only so the app controller is registered, with its roster, before the modal
            // opens; the reference is not needed.
            controller();
            return AddGameSystemModal::open(screen, {});
        }
        if (name == QStringLiteral("edit characteristic"))
            return screen->showEditCharacteristicDialog(boltRifle(), QStringLiteral("BS"));
        if (name == QStringLiteral("update status"))
            return UpdateStatusModal::open(screen, UpdateResult{});
        if (name == QStringLiteral("update progress"))
            return UpdateProgressDialog::open(screen);
        if (name == QStringLiteral("add to folder"))
            return MoveFolderDialog::open(screen, FolderList{});
        if (name == QStringLiteral("name input"))
            return NameInputDialog::open(screen, QStringLiteral("Rename Folder"), QStringLiteral("Folder"),
                                         QStringLiteral("Folder name"), QStringLiteral("Rename"));
        if (name == QStringLiteral("list notes"))
            return ListNotesModal::open(screen, ListNotesEditor(controller()));
        if (name == QStringLiteral("overlay colour")) {
            auto* dialog = new OverlayColorDialog(QStringLiteral("Background"), {}, screen);
            dialog->openAsRoute(dialog->title()); // as the settings card opens it
            return dialog;
        }
        if (name == QStringLiteral("set opponent")) {
            // Kept in a field so the state the modal refers to outlives this call; cleanup
            // releases it after the view.
            viewState = std::make_unique<ViewRosterState>(controller(), QVariant());
            return SetOpponentModal::open(screen, *viewState);
        }
        if (name == QStringLiteral("roster note")) {
            // Each roster-editor row makes a new editor state, replacing any earlier one, over the
            // roster that controller() opened.
            editorState = std::make_unique<RosterEditorState>(controller());
            return RosterEditorDialogs::showRosterNoteDialog(screen, *editorState, QStringLiteral("Plan"),
                                                             QStringLiteral("Hold the line"));
        }
        if (name == QStringLiteral("export options")) {
            editorState = std::make_unique<RosterEditorState>(controller());
            return RosterEditorDialogs::showExportMenu(screen, *editorState);
        }
        if (name == QStringLiteral("unit counters")) {
            editorState = std::make_unique<RosterEditorState>(controller());
            // "sq" is the one unit of the roster controller() sets up.
            return RosterEditorDialogs::showUnitCountersDialog(screen, *editorState, QStringLiteral("sq"));
        }
        return nullptr;
    }

    // Opens the dialog a row names (openNamed) over the calculator screen;
    // null unless it shows.
    RouteDialog* openOverCalculator(const QString& name) {
        // Null when the calculator did not open, when the name is unknown, or when the dialog is
        // not visible after settling.
        MathHammerScreen* screen = openCalculator();
        RouteDialog* opened = screen ? openNamed(name, screen) : nullptr;
        settle();
        return opened && opened->isVisible() ? opened : nullptr;
    }

    // The controller of the bed, started with a small roster open.
    AppController& controller() {
        // Started once per bed. The roster has one force, "f1" named "Army", holding one
        // Battleline unit "sq" named "Squad", enough for the roster dialogs to open over.
        if (!ServiceRegistry::instance().isRegistered<AppController>()) {
            AppController& started = services->startController();
            using namespace RosterEditorFixtures;
            auto army = force(QStringLiteral("f1"), QStringLiteral("Army"));
            army->appendSelection(unit(QStringLiteral("sq"), QStringLiteral("Squad"), kBattleline));
            started.setCurrentArmyList(roster({army}));
        }
        // After startController the controller is registered, so this lookup finds it in either
        // case.
        return ServiceRegistry::instance().find<AppController>();
    }

    // Saves the window with its open dialogs drawn where they stand.
    void shot(const QString& name) {
        settle();
        // Only the window's own widgets are grabbed; top-level dialogs are painted over them
        // below.
        QImage image = view->grab().toImage();
        QPainter painter(&image);
        const QPoint origin = view->mapToGlobal(QPoint(0, 0));
        // The window is dimmed once, at alpha 110, and only when at least one dialog shows, so two
        // dialogs do not darken it twice.
        bool dimmed = false;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<RouteDialog*>(widget);
            if (!dialog || !dialog->isVisible())
                continue;
            if (!dimmed) {
                painter.fillRect(image.rect(), QColor(0, 0, 0, 110));
                dimmed = true;
            }
            // A top-level dialog's geometry is global, without its frame. Subtracting the view's
            // global origin puts it where it stands over the window: a dialog at 340,160 over a
            // view at 0,0 is drawn at 340,160.
            painter.drawImage(dialog->geometry().topLeft() - origin, dialog->grab().toImage());
        }
        painter.end();
        const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
        QVERIFY(QDir().mkpath(folder));
        // For example, shot("edit_custom_target_165") writes
        // screenshots/dialog_edit_custom_target_165.png.
        QVERIFY(image.save(folder + QStringLiteral("/dialog_") + name + QStringLiteral(".png")));
    }

    // Reset in init, so each share-result row counts its own closing.
    int shareClosed = 0;
    std::unique_ptr<ViewRosterState> viewState;
    std::unique_ptr<RosterEditorState> editorState;

private slots:
    // Applied once, before all the tests.
    void initTestCase() { AppTheme::apply(); }

    void init() {
        startBed(WithTime | WithDataDir | WithLog | WithNotifier | WithRoutes);
        // The predefined game-system list is asked of a port that refuses.
        AppSettings::setOverride(Setting::GameSystemListUrl, QStringLiteral("http://127.0.0.1:1/list.json"));
        backend = std::make_shared<ScriptedSecureStoreBackend>();
        services = std::make_unique<ControllerServices>(backend);
        // Each route entry is turned into its page or dialog by the route table.
        view = std::make_unique<RouteView>(*stack, [](const RouteEntry& entry) { return RouteTable::build(entry); });
        view->resize(1280, 720);
        view->show();
        // Waits until the window is on screen, so its global position and its grabs are real.
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
        // "/" stays at the bottom of the stack, so closing a dialog's route leaves the calculator
        // on top.
        stack->push(QStringLiteral("/"));
        shareClosed = 0;
    }

    void cleanup() {
        // The stack is cleared, and posted and deferred deletions are run, so pages and dialogs go
        // before the view. The states go only after the view and its dialogs, which hold
        // references to them. The services go after the states built from their controller.
        stack->clear();
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        view.reset();
        viewState.reset();
        editorState.reset();
        services.reset();
        backend.reset();
        AppSettings::clearOverrides();
        endBed();
    }

    // A click on the window outside a dialog closes the dialogs that close on
    // a click outside, and only them; the screen beneath never reacts.
    void aClickOutsideClosesOnlyTheDialogsThatSaySo_data() {
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<bool>("closes");
        // The first four rows close on a click outside; the rest must stay open.
        QTest::newRow("calculator help") << "calculator help" << true;
        QTest::newRow("share result") << "share result" << true;
        QTest::newRow("army-import code") << "army-import code" << true;
        QTest::newRow("a dismissible message") << "message" << true;
        QTest::newRow("a message that cannot be dismissed") << "locked message" << false;
        QTest::newRow("add game system") << "add game system" << false;
        QTest::newRow("calculator summary") << "calculator summary" << false;
        QTest::newRow("simulation summary") << "simulation summary" << false;
        QTest::newRow("Edit Custom Target") << "Edit Custom Target" << false;
    }
    void aClickOutsideClosesOnlyTheDialogsThatSaySo() {
        QFETCH(QString, dialog);
        QFETCH(bool, closes);
        MathHammerScreen* screen = openCalculator();
        QVERIFY(screen);
        ShownDialogs shown(view.get(), *stack);
        std::shared_ptr<TaskOutcome<std::optional<QString>>> answer;
        // A QPointer, so a dialog deleted on closing reads as null rather than dangling.
        QPointer<RouteDialog> opened = openRow(dialog, screen, shown, &answer);
        QVERIFY(opened);
        settle();
        QVERIFY(opened->isVisible());
        // The dialog is itself a route: closing it must take exactly one entry off the stack.
        const qsizetype routes = stack->size();
        // The dialog's own flag must agree with the row before anything is clicked.
        QCOMPARE(opened->closesOnTapOutside(), closes);

        // A point of the window beside the dialog: its bottom-left corner.
        const QPoint outside(4, view->height() - 4);
        // Checks that the click point really lies outside the dialog's area.
        QVERIFY(!windowOnScreen(opened).contains(view->mapToGlobal(outside)));
        // The widget the click reached: for a dialog that closes on a click outside it must be the
        // barrier, never the calculator screen beneath.
        QWidget* reached = clickAt(view.get(), outside);
        const QString reachedName = reached ? reached->objectName() : QString();
        settle();
        // Runs the deferred deletions, so a dialog deleted on closing is gone before it is
        // checked.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (closes) {
            QCOMPARE(reachedName, QStringLiteral("tapOutsideBarrier"));
            QVERIFY(opened.isNull() || !opened->isVisible());
            QCOMPARE(stack->size(), routes - 1);
            QCOMPARE(stack->top()->name, QStringLiteral("/mathhammer"));
            if (dialog == QStringLiteral("share result"))
                QCOMPARE(shareClosed, 1);
            // Only presenter rows hand out an answer; closed from outside, the dialog must answer
            // with no value.
            if (answer) {
                QVERIFY(waitUntilDone(answer));
                QVERIFY(!answer->value->has_value());
            }
            return;
        }
        QCOMPARE(reached, nullptr); // a modal dialog keeps the window from the click
        QVERIFY(opened && opened->isVisible());
        QCOMPARE(stack->size(), routes);
        // The dialog that stayed open is taken off with all routes, and settling lets that close.
        NavigationService::offAllNamed();
        settle();
    }

    // Every dialog the app opens is titled in words: its window title (what
    // a window manager shows in its title bar) is the title the dialog shows
    // at its top, else the program's name; never the code's name for its
    // route. The dialog that opens has the keyboard.
    void everyDialogIsTitledInWords_data() {
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<QString>("title");
        // The title expected for dialogs that show none at their top: the progress, the help and
        // the two summaries.
        const QString program = QStringLiteral("Vantrel");
        const auto row = [](const char* name, const char* dialog, const QString& title) {
            QTest::newRow(name) << QString::fromUtf8(dialog) << title;
        };
        row("a message", "message", QStringLiteral("Constraint Violations"));
        row("a question", "question", QStringLiteral("Remove Custom Target"));
        row("a progress without a title", "progress", program);
        row("a text block", "text block", QStringLiteral("Share Content"));
        row("calculator help", "calculator help", program);
        row("Edit Custom Target", "Edit Custom Target", QStringLiteral("Edit Custom Target 1"));
        row("edit characteristic", "edit characteristic", QStringLiteral("Edit BS"));
        row("calculator summary", "calculator summary", program);
        row("simulation summary", "simulation summary", program);
        row("share result", "share result", QStringLiteral("Share Strike Force"));
        row("army-import code", "army-import code", QStringLiteral("YellowScribe Code"));
        row("add game system", "add game system", QStringLiteral("Add Game System"));
        row("update status", "update status", QStringLiteral("Update Status"));
        row("update progress", "update progress", QStringLiteral("Updating Game Systems"));
        row("add to folder", "add to folder", QStringLiteral("Add to Folder"));
        row("name input", "name input", QStringLiteral("Rename Folder"));
        row("list notes", "list notes", QStringLiteral("List Notes"));
        row("overlay colour", "overlay colour", QStringLiteral("Pick Background Color"));
        row("set opponent", "set opponent", QStringLiteral("Set Opponent"));
        row("roster note", "roster note", QStringLiteral("Notes"));
        row("export options", "export options", QStringLiteral("Export Options"));
        row("unit counters", "unit counters", QStringLiteral("Counters"));
    }

    void everyDialogIsTitledInWords() {
        QFETCH(QString, dialog);
        QFETCH(QString, title);
        MathHammerScreen* screen = openCalculator();
        QVERIFY(screen);
        // Started before any row, so the dialogs that need the controller find it with its roster.
        controller();
        ShownDialogs shown(view.get(), *stack);
        QPointer<RouteDialog> opened = openRow(dialog, screen, shown);
        QVERIFY(opened);
        settle();
        QVERIFY(opened->isVisible());
        const QString windowTitle = opened->windowTitle();
        // No code name: one word with a capital inside ("simulationSummary").
        QVERIFY2(!QRegularExpression(QStringLiteral("^[a-z]+[A-Z]\\w*$")).match(windowTitle).hasMatch(),
                 qPrintable(windowTitle));
        QCOMPARE(windowTitle, title);
        // Dialogs titled with the program's name show no title label, so the label is checked only
        // for the others.
        if (title != QStringLiteral("Vantrel")) {
            auto* shownTitle = opened->findChild<QLabel*>(QStringLiteral("dialogTitle"));
            QVERIFY(shownTitle && shownTitle->isVisible());
            QCOMPARE(shownTitle->text(), windowTitle);
        }
        VERIFY_KEYBOARD_AT(opened);
        NavigationService::offAllNamed();
        settle();
    }

    // At every text size each text of the dialog shows whole: every button is
    // as wide as its text, no label is cut, and no two cells of a row run into
    // each other. Screenshots at 165 %.
    void nothingIsCutAtAnyTextSize_data() {
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<double>("multiplier");
        // Two dialogs at three sizes give six rows, named like "calculator summary at 165 %" (1.65
        // x 100 rounded), or "at 70 %" for 0.7.
        for (const char* dialog : {"Edit Custom Target", "calculator summary"})
            for (const double multiplier : {0.7, 1.0, 1.65})
                QTest::newRow(qPrintable(QStringLiteral("%1 at %2 %")
                                             .arg(QLatin1String(dialog))
                                             .arg(std::lround(multiplier * 100))))
                    << QString::fromLatin1(dialog) << multiplier;
    }
    void nothingIsCutAtAnyTextSize() {
        QFETCH(QString, dialog);
        QFETCH(double, multiplier);
        // Kept alive until the test returns, so the dialog is opened and measured at this size.
        TextSize size(multiplier);
        QPointer<RouteDialog> opened = openOverCalculator(dialog);
        QVERIFY(opened);
        const QStringList cut = cutTexts(opened);
        // Each cut text is described, and the descriptions are joined into the failure's message.
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QStringLiteral("; "))));
        // Only the 1.65 row is saved: "Edit Custom Target" becomes
        // dialog_edit_custom_target_165.png.
        if (multiplier > 1.5)
            shot(QString(dialog).replace(QLatin1Char(' '), QLatin1Char('_')).toLower() + QStringLiteral("_165"));
        NavigationService::offAllNamed();
        settle();
    }

    // A window resized while a dialog is open keeps the dialog inside it.
    void aDialogStaysInsideAWindowResizedUnderIt_data() {
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<QSize>("resized");
        // Three dialogs get both sizes and the share result only 640x480, giving seven rows.
        for (const QString& name : {QStringLiteral("Edit Custom Target"), QStringLiteral("calculator help"),
                                    QStringLiteral("share result"), QStringLiteral("add game system")}) {
            // The share result does not scroll: its QR code needs 420 px.
            if (name != QStringLiteral("share result"))
                QTest::newRow(qPrintable(name + QStringLiteral(" to 900x420"))) << name << QSize(900, 420);
            QTest::newRow(qPrintable(name + QStringLiteral(" to 640x480"))) << name << QSize(640, 480);
        }
    }
    void aDialogStaysInsideAWindowResizedUnderIt() {
        QFETCH(QString, dialog);
        QFETCH(QSize, resized);
        MathHammerScreen* screen = openCalculator();
        QVERIFY(screen);
        controller();
        QPointer<RouteDialog> opened = openNamed(dialog, screen);
        QVERIFY(opened);
        settle();
        // Where a player may have put it: the lower right of the window.
        const QRect room = windowOnScreen(view.get());
        // The frame's right and bottom edges sit kWindowMargin inside the window's. In a window at
        // 0,0 1280 x 720 (right edge 1279), a frame 600 wide moves to x = 679 minus the margin,
        // far beyond the right edge of a window cut to 640 px.
        opened->move(room.right() - opened->frameGeometry().width() - RouteDialog::kWindowMargin,
                     room.bottom() - opened->frameGeometry().height() - RouteDialog::kWindowMargin);
        settle();
        // The dialog must start inside, so a failure after the resize comes from the resize alone.
        QVERIFY(room.contains(frameOnScreen(opened)));
        view->resize(resized);
        settle();
        QVERIFY(opened && opened->isVisible());
        const QRect smaller = windowOnScreen(view.get());
        const QRect frame = frameOnScreen(opened);
        QVERIFY2(smaller.contains(frame), qPrintable(placement(frame, smaller)));
        // Nothing inside is pressed out of the dialog.
        const std::optional<QString> pressedOut = childPressedOut(opened);
        QVERIFY2(!pressedOut, qPrintable(pressedOut.value_or(QString())));
        NavigationService::offAllNamed();
        settle();
    }

    // Every dialog opens wholly inside the window; one taller than the window
    // is cut to it and scrolls inside itself.
    void dialogsOpenInsideTheWindow_data() {
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<QSize>("window");
        QTest::addColumn<bool>("scrolls");
        for (const QString& name : {QStringLiteral("Edit Custom Target"), QStringLiteral("calculator help"),
                                   QStringLiteral("simulation summary")}) {
            // At 1280x720 nothing scrolls. At 1280x600 all scroll but the help, and at 900x420 all
            // three scroll.
            QTest::newRow(qPrintable(name + QStringLiteral(" at 1280x720"))) << name << QSize(1280, 720) << false;
            QTest::newRow(qPrintable(name + QStringLiteral(" at 1280x600")))
                << name << QSize(1280, 600) << (name != QStringLiteral("calculator help"));
            QTest::newRow(qPrintable(name + QStringLiteral(" at 900x420"))) << name << QSize(900, 420) << true;
        }
        // These three fit at the size given and must not scroll.
        QTest::newRow("calculator summary at 1280x600") << "calculator summary" << QSize(1280, 600) << false;
        QTest::newRow("share result at 1280x600") << "share result" << QSize(1280, 600) << false;
        QTest::newRow("add game system at 900x420") << "add game system" << QSize(900, 420) << false;
    }
    void dialogsOpenInsideTheWindow() {
        QFETCH(QString, dialog);
        QFETCH(QSize, window);
        QFETCH(bool, scrolls);
        // Resized before the calculator and dialog open, so the dialog opens against the smaller
        // window.
        view->resize(window);
        QPointer<RouteDialog> opened = openOverCalculator(dialog);
        QVERIFY(opened);
        const QRect room = windowOnScreen(view.get());
        const QRect frame = frameOnScreen(opened);
        QVERIFY2(room.contains(frame), qPrintable(placement(frame, room)));
        // The frame's top, title bar included, must keep at least the margin below the window's
        // top edge.
        QVERIFY(frame.top() - room.top() >= RouteDialog::kWindowMargin);
        if (scrolls)
            QVERIFY2(scrollingAreas(opened) > 0, "cut to the window, the dialog's content does not scroll");
        // Nothing inside is pressed out of the dialog.
        const std::optional<QString> pressedOut = childPressedOut(opened);
        QVERIFY2(!pressedOut, qPrintable(pressedOut.value_or(QString())));
        // Only the 1280x720 and 900x420 rows are saved, for example
        // dialog_simulation_summary_900x420.png.
        if (window == QSize(1280, 720) || window == QSize(900, 420))
            shot(QString(dialog).replace(QLatin1Char(' '), QLatin1Char('_')).toLower() +
                 QStringLiteral("_%1x%2").arg(window.width()).arg(window.height()));
        NavigationService::offAllNamed();
        settle();
    }
};

// QTEST_MAIN supplies main for this test class. The moc file must be included because the Q_OBJECT
// class is declared in this source file.
QTEST_MAIN(TestDialogPlacement)
#include "tst_dialog_placement.moc"
