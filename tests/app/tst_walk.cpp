// The way a new player goes, offscreen, through the real window and the real
// widgets over the real game data: an empty data folder; the home screen opens
// the add-game-system dialog, which downloads wh40k-10e from the fake
// code-hosting service; a folder and a roster in it; a Captain and an
// Intercessor Squad through the add-entry dialog; the squad's selection
// editor, a wargear choice and too many models, with the points, the total
// and the violation list following; back home; then a new controller over the
// same folder reads everything back. Each main screen is saved as
// screenshots/walk_<n>_<screen>.png (dialogs drawn over the window).

#include "app_walk.h"
#include "controllers/app_controller.h"
#include "fake_github_server.h"
#include "fixed_connectivity.h"
#include "glyph_check.h"
#include "main_window.h"
#include "modals/add_game_system_modal.h"
#include "modals/name_input_dialog.h"
#include "models/army_list.h"
#include "my_app.h"
#include "parsers/army_list_parser.h"
#include "platform/app_settings.h"
#include "platform/route_stack.h"
#include "screen_test_bed.h"
#include "screens/create_roster_screen.h"
#include "screens/edit_roster_screen.h"
#include "screens/edit_selection_screen.h"
#include "screens/home_screen.h"
#include "services/update_service.h"
#include "test_support.h"
#include "theme/app_colors.h"
#include "theme/app_theme.h"
#include "theme/text_style_helpers.h"
#include "widget_driver.h"
#include "widgets/expansion_tile.h"
#include "widgets/folder_section.h"
#include "widgets/roster_tile.h"
#include "widgets/route_view.h"
#include "widgets/swipe_row.h"
#include "widgets/widget_dialog_presenter.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

using namespace app_walk;

namespace {

// The id the downloaded game system is stored under: step 2 looks for the catalogue file in its
// store folder, and the create-roster form must preselect it.
const QString kSystemId = QStringLiteral("wh40k-10e_main");
// Used three ways: as the catalogue's file name on disk (with ".cat" added), as the drop-down text
// to pick, and as the catalogue the new roster must record.
const QString kCatalogue = QStringLiteral("Imperium - Space Marines");
// Typed into the name dialog, picked back by its text in the folder drop-down, and compared again
// after the restart in step 11.
const QString kFolderName = QStringLiteral("Tuesday Games");
const QString kRosterName = QStringLiteral("Walk Strike Force");

} // namespace

// Holds one AppWalk per test row; every step of the walk goes through it, so later steps depend on
// the screens the earlier ones left open.
class TestWalk : public QObject {
    Q_OBJECT

    std::unique_ptr<AppWalk> walk;

    // The option tile titled `title` under the selection editor, with its control.
    QWidget* option(const QString& title) const {
        // Looks the tile up again on every call instead of keeping a pointer, because the
        // selection editor's tiles are looked up afresh after each edit; callers check the result
        // for null.
        return unitTitled(walk->selectionEditor(), QStringLiteral("optionTile:"), QStringLiteral("optionTitle"), title);
    }

private slots:
    // Destroys the window, controller and data folder of the finished row, so each theme row
    // starts with nothing on disk.
    void cleanup() { walk.reset(); }

    // One row per theme, so the whole walk runs, and is screenshotted, once for each theme.
    void theWholeWalk_data() { AppWalk::addThemeRows(); }
    void theWholeWalk() {
        QFETCH(QString, theme);
        if (!AppWalk::hasRealData())
            QSKIP("The real game data is not available");
        // The first argument names the walk; the screenshot files carry it as their prefix.
        walk = std::make_unique<AppWalk>(QStringLiteral("walk"), theme);
        walk->serveRealData();
        // A failed check inside serveRealData returns only from that helper, so the failure has to
        // be noticed here before anything else runs.
        if (QTest::currentTestFailed())
            return;
        // The walk only means something from a clean start: either the data folder has no entries
        // at all, or no game-system store exists yet.
        QVERIFY(QDir(walk->bed->data.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty() ||
                !QDir(walk->bed->storePath()).exists());

        // ---- 1. An empty home; the add dialog opens by itself.
        walk->startApp();
        QVERIFY(walk->controller->armyListMetadata().isEmpty());
        AddGameSystemModal* modal = nullptr;
        // The predicate assigns `modal` on each try, so it ends up holding the dialog that was
        // found; `&&` short-circuits, so isVisible is only called on a non-null pointer.
        QVERIFY(spinUntil([&] { return (modal = walk->window->findChild<AddGameSystemModal*>()) && modal->isVisible(); }, 10000));
        // Exactly one dialog: if the dialog opened itself twice, a second one would be stacked
        // over the first.
        QCOMPARE(walk->window->findChildren<AddGameSystemModal*>().size(), 1);
        walk->shot(QStringLiteral("add_game_system"));

        // ---- 2. The download.
        modal->linkField()->setText(QStringLiteral("https://github.com/BSData/wh40k-10e"));
        QVERIFY(tap(modal->addButton()));
        // The download ends with a "Download Complete" message that has to be answered before the
        // file check and the loading wait that follow.
        walk->answer(QStringLiteral("Download Complete"), QStringLiteral("OK"));
        // Shows where the catalogue lands: <store>/wh40k-10e_main/Imperium - Space Marines.cat.
        QVERIFY(QFile::exists(walk->bed->storePath(kSystemId) + QStringLiteral("/") + kCatalogue + QStringLiteral(".cat")));
        // Loading the new system can take a while, so this wait allows 30000 instead of the
        // default limit.
        QVERIFY(spinUntil([&] { return !walk->controller->isLoading(); }, 30000));
        settleWidgets();
        // Passes when the modal was deleted or is only hidden.
        QVERIFY(!walk->window->findChild<AddGameSystemModal*>() || !walk->window->findChild<AddGameSystemModal*>()->isVisible());
        walk->shot(QStringLiteral("home_empty"));
        // A first-time player sees how to start, and the floating buttons stand out as buttons.
        QVERIFY(walk->home()->emptyHint()->isVisible());
        for (const QString& name : {QStringLiteral("addGameSystemButton"), QStringLiteral("updateButton"),
                                    QStringLiteral("createButton")}) {
            auto* button = findNamed<QToolButton>(walk->home(), name);
            QVERIFY(button);
            const QImage drawn = button->grab().toImage();
            const QColor inside = drawn.pixelColor(drawn.width() / 5, drawn.height() / 2);
            // Compares a point a fifth of the way across and halfway down the button (for example
            // (20, 28) on a 100×56 grab) with the home background 30 pixels above its bottom edge,
            // middle column; if the two are equal, the button's fill blends into the page.
            QVERIFY2(inside != walk->home()->grab().toImage().pixelColor(walk->home()->width() / 2, walk->home()->height() - 30),
                     qPrintable(name));
        }

        // ---- 3. A new folder through the create sheet.
        QVERIFY(tap(findNamed<QWidget>(walk->home(), QStringLiteral("createButton"))));
        QWidget* sheet = nullptr;
        // A widget whose name starts with "createSheet" may show up more than once; the last
        // visible one is taken as the sheet just opened.
        QVERIFY(spinUntil([&] {
            const QList<QWidget*> shown = visibleWithPrefix(walk->window.get(), QStringLiteral("createSheet"));
            sheet = shown.isEmpty() ? nullptr : shown.last();
            return sheet != nullptr;
        }));
        QVERIFY(tap(findNamed<QWidget>(sheet, QStringLiteral("createFolderOption"))));
        QDialog* nameDialog = nullptr;
        QVERIFY(spinUntil([&] { return (nameDialog = walk->openDialog(QStringLiteral("nameInputDialog"))) != nullptr; }));
        findNamed<QLineEdit>(nameDialog, QStringLiteral("nameField"))->setText(kFolderName);
        QVERIFY(tap(findNamed<QWidget>(nameDialog, QStringLiteral("actionButton"))));
        // Creating the folder finishes asynchronously, so the test waits for the controller to
        // report exactly one folder before reading it.
        QVERIFY(spinUntil([&] { return walk->controller->folders().size() == 1; }));
        // Kept for later: the home screen names the folder's section "folder_" + this id.
        const QString folderId = walk->controller->folders().first()->id;
        QCOMPARE(walk->controller->folders().first()->name, kFolderName);

        // ---- 4. The roster, filed in that folder.
        QVERIFY(spinUntil([&] { return !walk->openDialog(QStringLiteral("nameInputDialog")); }));
        settleWidgets(); // the first sheet is gone
        QVERIFY(tap(findNamed<QWidget>(walk->home(), QStringLiteral("createButton"))));
        QVERIFY(spinUntil([&] {
            const QList<QWidget*> shown = visibleWithPrefix(walk->window.get(), QStringLiteral("createSheet"));
            sheet = shown.isEmpty() ? nullptr : shown.last();
            return sheet != nullptr;
        }));
        QVERIFY(tap(findNamed<QWidget>(sheet, QStringLiteral("createRosterOption"))));
        CreateRosterScreen* form = nullptr;
        QVERIFY(spinUntil([&] { return (form = qobject_cast<CreateRosterScreen*>(walk->currentPage())) != nullptr; }));
        // The catalogues arrive only after the form has loaded the system. A 60000 limit covers
        // parsing the real data.
        QVERIFY(spinUntil([&] { return !walk->controller->isLoading() && !form->form().catalogues().isEmpty(); }, 60000));
        // The player chooses no game system: the form must have picked the downloaded one by
        // itself. An empty optional compares as an empty string and fails.
        QCOMPARE(form->form().chosenGameSystem().value_or(QString()), kSystemId);
        AppWalk::choose(findNamed<QComboBox>(form, QStringLiteral("catalogueDropDown")), kCatalogue);
        // Force entries depend on the chosen catalogue, so they are waited for only after the
        // catalogue choice.
        QVERIFY(spinUntil([&] { return !walk->controller->isLoading() && !form->form().forceEntries().isEmpty(); }, 60000));
        AppWalk::choose(findNamed<QComboBox>(form, QStringLiteral("forceEntryDropDown")), QStringLiteral("Army Roster"));
        AppWalk::choose(findNamed<QComboBox>(form, QStringLiteral("folderDropDown")), kFolderName);
        findNamed<QLineEdit>(form, QStringLiteral("rosterNameField"))->setText(kRosterName);
        walk->shot(QStringLiteral("create_roster"));
        QVERIFY(tap(findNamed<QWidget>(form, QStringLiteral("createRosterButton"))));
        EditRosterScreen* editor = nullptr;
        // The editor counts as ready only when it is the current page and neither its full-page
        // loading state nor its body progress is showing.
        QVERIFY(spinUntil([&] {
            editor = qobject_cast<EditRosterScreen*>(walk->currentPage());
            return editor && !editor->isShowingLoading() && !editor->isShowingBodyProgress();
        }, 60000));
        const QString rosterId = walk->controller->currentArmyList().id;
        QVERIFY(!rosterId.isEmpty());
        QCOMPARE(walk->controller->currentArmyList().name, kRosterName);
        QCOMPARE(walk->controller->currentArmyList().catalogue, kCatalogue);
        // Choosing the folder in the form must file the new roster's id in that folder.
        QVERIFY(walk->controller->folders().first()->armyListIds.contains(rosterId));
        settleWidgets();
        walk->shot(QStringLiteral("roster_editor_new"));

        // ---- 5. A Captain and an Intercessor Squad through the add-entry dialog.
        walk->addThroughDialog(editor, QStringLiteral("Character"), QStringLiteral("Captain"), QStringLiteral("add_entry"));
        walk->addThroughDialog(editor, QStringLiteral("Battleline"), QStringLiteral("Intercessor Squad"));
        settleWidgets();
        // Unit tiles are found by the "unitTile:" name prefix together with the text of their
        // "nameLabel".
        auto* squadTile = unitTitled<SwipeRow>(editor, QStringLiteral("unitTile:"), QStringLiteral("nameLabel"),
                                               QStringLiteral("Intercessor Squad"));
        QVERIFY(squadTile);
        QVERIFY(unitTitled<SwipeRow>(editor, QStringLiteral("unitTile:"), QStringLiteral("nameLabel"),
                                     QStringLiteral("Captain")));
        walk->shot(QStringLiteral("roster_editor"));
        // A unit's "⋮" opens its menu without a stray drop-down arrow beside it.
        {
            auto* menuButton = findNamed<QToolButton>(squadTile, QStringLiteral("menuButton"));
            QVERIFY(menuButton && menuButton->menu());
            // A plain auto-raised button with the same text and font has no menu. If the real
            // button set aside room for a menu arrow, its size hint would be wider. Polishing
            // first makes both buttons take on the style before they are measured.
            QToolButton plain;
            plain.setText(menuButton->text());
            plain.setAutoRaise(true);
            plain.setFont(menuButton->font());
            plain.ensurePolished();
            QCOMPARE(menuButton->sizeHint().width(), plain.sizeHint().width());
        }

        // ---- 6. The squad's selection editor.
        Selection* squad = findUnit(walk->controller->currentArmyList(), QStringLiteral("Intercessor Squad"));
        QVERIFY(squad);
        const QString squadId = squad->id;
        // On the unit's name, as a player taps it.
        QVERIFY(tap(findNamed<QWidget>(squadTile, QStringLiteral("nameLabel"))));
        QVERIFY(spinUntil([&] { return walk->selectionEditor() && !walk->selectionEditor()->isLoading(); }, 30000));
        settleWidgets();
        EditSelectionScreen* page = walk->selectionEditor();
        auto* card = findNamed<ExpansionTile>(page, QStringLiteral("unitCard"));
        QVERIFY(card);
        QLabel* badge = findNamed<QLabel>(card, QStringLiteral("pointsBadge"));
        QLabel* total = findNamed<QLabel>(page, QStringLiteral("totalCostLabel"));
        QVERIFY(badge && total);
        // Badge, total and violations are recorded before any edit, so step 8 can show that each
        // of them changed.
        const QString badgeBefore = badge->text();
        const QString totalBefore = total->text();
        const QStringList violationsBefore = walk->controller->getViolationMessages();
        // Close the unit card so the options show, as a player would.
        QVERIFY(tap(card->header()));
        settleWidgets();
        {
            QStringList tree;
            for (QWidget* tile : visibleWithPrefix(page, QStringLiteral("optionTile:"))) {
                QCheckBox* box = tile->findChild<QCheckBox*>(QStringLiteral("optionCheckBox"));
                QLabel* count = tile->findChild<QLabel*>(QStringLiteral("countLabel"));
                // Each visible tile becomes its title, plus "[x]" or "[ ]" if it has a check box,
                // or "(n)" if it has a count label. An example is "Intercessor (4)". Tiles nested
                // inside closed tiles are not visible and are left out.
                tree << labelText(tile, QStringLiteral("optionTitle")) +
                            (box ? QStringLiteral(" [%1]").arg(box->isChecked() ? 'x' : ' ')
                                 : count ? QStringLiteral(" (%1)").arg(count->text())
                                         : QString());
            }
            // The squad's models, each with its stepper; their weapons wait inside.
            QCOMPARE(tree, (QStringList{QStringLiteral("Intercessor Sergeant (1)"), QStringLiteral("Intercessor (4)"),
                                        QStringLiteral("Intercessor w/ Grenade Launcher (0)")}));
        }
        walk->shot(QStringLiteral("edit_selection"));

        // ---- 7. A wargear choice: the sergeant's second weapon becomes a power fist.
        auto* sergeant = qobject_cast<ExpansionTile*>(option(QStringLiteral("Intercessor Sergeant")));
        QVERIFY(sergeant);
        // Expands the sergeant's tile only when it is closed; tapping an open header would close
        // it and hide the fist.
        if (!sergeant->isExpanded())
            QVERIFY(tap(sergeant->header()));
        settleWidgets();
        QWidget* fist = option(QStringLiteral("Power fist"));
        QVERIFY(fist);
        auto* fistBox = findNamed<QCheckBox>(fist, QStringLiteral("optionCheckBox"));
        QVERIFY(fistBox && !fistBox->isChecked());
        QVERIFY(tap(fistBox));
        // The option is found again inside the wait instead of reading fistBox, because the tile
        // may be looked up afresh after the change.
        QVERIFY(spinUntil([&] {
            QWidget* shown = option(QStringLiteral("Power fist"));
            auto* box = shown ? shown->findChild<QCheckBox*>(QStringLiteral("optionCheckBox")) : nullptr;
            return box && box->isChecked();
        }));
        // Fetched again from the current roster after the edit instead of keeping the pointer from
        // before.
        squad = findUnit(walk->controller->currentArmyList(), QStringLiteral("Intercessor Squad"));
        QVERIFY(squad);
        // The weapon's profile is made when the player first opens its tile.
        {
            auto* fistTile = qobject_cast<ExpansionTile*>(option(QStringLiteral("Power fist")));
            // Before the first opening the tile is collapsed, its body has not been built, and it
            // has no profile section; the profile appears only after the tap.
            QVERIFY(fistTile && !fistTile->isExpanded() && !fistTile->isBodyBuilt());
            QVERIFY(!fistTile->findChild<QWidget*>(QStringLiteral("profileSection")));
            QVERIFY(tap(fistTile->header()));
            QVERIFY(spinUntil([&] {
                auto* shown = qobject_cast<ExpansionTile*>(option(QStringLiteral("Power fist")));
                return shown && shown->isExpanded() && shown->findChild<QWidget*>(QStringLiteral("profileSection"));
            }));
            settleWidgets();
        }
        // The failure message prints the whole unit description, which shows what the roster holds
        // in place of the fist.
        QVERIFY2(describeUnits(walk->controller->currentArmyList()).join(QLatin1Char('\n')).contains(QStringLiteral("Power fist x1")),
                 qPrintable(describeUnits(walk->controller->currentArmyList()).join(QLatin1Char('\n'))));

        // ---- 8. Intercessors raised past their maximum of 9.
        auto countOf = [&]() -> int {
            QWidget* tile = option(QStringLiteral("Intercessor"));
            QLabel* count = tile ? tile->findChild<QLabel*>(QStringLiteral("countLabel")) : nullptr;
            return count ? count->text().toInt() : -1;
        };
        const int startCount = countOf();
        QVERIFY2(startCount >= 4 && startCount <= 9, qPrintable(QString::number(startCount)));
        // One tap per step, each waited for. Starting at 4, six taps take the count 5, 6, … 10,
        // which is one past the maximum of 9.
        for (int count = startCount; count < 10; ++count) {
            QWidget* tile = option(QStringLiteral("Intercessor"));
            QVERIFY(tile);
            QVERIFY(tap(findNamed<QWidget>(tile, QStringLiteral("plusButton"))));
            QVERIFY(spinUntil([&] { return countOf() == count + 1; }));
        }
        QCOMPARE(countOf(), 10);
        settleWidgets();
        // The page and its labels are fetched again because the pointers from step 6 may no longer
        // be the ones on screen.
        page = walk->selectionEditor();
        card = findNamed<ExpansionTile>(page, QStringLiteral("unitCard"));
        badge = findNamed<QLabel>(card, QStringLiteral("pointsBadge"));
        total = findNamed<QLabel>(page, QStringLiteral("totalCostLabel"));
        QVERIFY2(badge->text() != badgeBefore, qPrintable(badge->text()));
        QVERIFY2(total->text() != totalBefore, qPrintable(total->text()));
        // Only the messages that were not there before the edit, so violations the roster already
        // had do not count.
        QStringList added;
        for (const QString& message : walk->controller->getViolationMessages()) {
            if (!violationsBefore.contains(message))
                added << message;
        }
        QVERIFY2(!added.isEmpty(), qPrintable(walk->controller->getViolationMessages().join(QLatin1Char('\n'))));
        QVERIFY2(added.contains(QStringLiteral("Intercessor Squad > Intercessor: requires max of 9, but has 10")),
                 qPrintable(added.join(QLatin1Char('\n'))));
        auto* status = findNamed<QToolButton>(page, QStringLiteral("constraintStatusButton"));
        // The status button exposes its state as a "status" property, which the test reads
        // directly.
        QCOMPARE(status->property("status").toString(), QStringLiteral("error"));
        // The warning shows in red, as in the roster editor (a shade of the
        // error colour where the plain one would not read on the app bar).
        {
            const QImage drawn = status->grab().toImage();
            bool red = false;
            for (int y = 0; y < drawn.height() && !red; ++y) {
                for (int x = 0; x < drawn.width() && !red; ++x) {
                    const QColor c = drawn.pixelColor(x, y);
                    // A pixel counts as red when its hue is 345 or more, or between 0 and 15, with
                    // saturation of at least 120 out of 255, and when it stands out against the
                    // app bar's secondary background by kEdgeContrast. The check for ≥ 0 excludes
                    // grey pixels, for which hsvHue returns -1. Pure red (255,0,0) has hue 0 and
                    // saturation 255, so it passes.
                    red = (c.hsvHue() >= 345 || (c.hsvHue() >= 0 && c.hsvHue() <= 15)) && c.hsvSaturation() >= 120 &&
                          AppTheme::contrast(c, AppColors::secondaryBackground()) >= AppTheme::kEdgeContrast;
                }
            }
            QVERIFY2(red, qPrintable(AppColors::currentThemeName()));
        }
        walk->shot(QStringLiteral("edit_selection_changed"));

        // ---- 9. The violation dialog lists the new message.
        QVERIFY(tap(status));
        QDialog* violations = nullptr;
        QVERIFY(spinUntil([&] { return (violations = walk->presented(QStringLiteral("Constraint Violations"))) != nullptr; }));
        QStringList items;
        for (QLabel* item : violations->findChildren<QLabel*>(QStringLiteral("dialogItem")))
            items << item->text();
        bool listed = false;
        // The dialog shows each message after a bullet "• ". One new message is enough.
        for (const QString& message : std::as_const(added))
            listed = listed || items.contains(QStringLiteral("• ") + message);
        QVERIFY2(listed, qPrintable(items.join(QLatin1Char('\n'))));
        walk->shot(QStringLiteral("constraint_violations"));
        walk->answer(QStringLiteral("Constraint Violations"), QStringLiteral("Close"));

        // ---- 10. Back to the roster, then home.
        QVERIFY(tap(findNamed<QWidget>(page, QStringLiteral("backButton"))));
        QVERIFY(spinUntil([&] { return qobject_cast<EditRosterScreen*>(walk->currentPage()) != nullptr; }));
        // The roster editor is fetched again after returning, and the squad tile is looked up
        // afresh on it.
        editor = qobject_cast<EditRosterScreen*>(walk->currentPage());
        settleWidgets();
        squadTile = unitTitled<SwipeRow>(editor, QStringLiteral("unitTile:"), QStringLiteral("nameLabel"),
                                         QStringLiteral("Intercessor Squad"));
        QVERIFY(squadTile);
        walk->shot(QStringLiteral("roster_editor_after"));
        // The XML and unit description are taken now, from the roster in memory; step 11 compares
        // the reloaded roster against them.
        const QString expected = ArmyListParser::generateXml(walk->controller->currentArmyList());
        const QStringList expectedUnits = describeUnits(walk->controller->currentArmyList());
        QVERIFY(tap(findNamed<QWidget>(editor, QStringLiteral("backButton"))));
        // A stack size of 1 means only the home screen is left on the route stack.
        QVERIFY(spinUntil([&] { return walk->home() && walk->home()->isVisible() && walk->stack->size() == 1; }, 30000));
        QVERIFY(spinUntil([&] { return !walk->controller->isLoading(); }, 30000));
        FolderSection* folder = nullptr;
        QVERIFY(spinUntil([&] {
            // The home view is refreshed on each try, since the folder section may not be built
            // yet when the wait begins.
            walk->home()->refreshNow();
            folder = walk->home()->section(QStringLiteral("folder_") + folderId);
            return folder != nullptr;
        }));
        // The roster tile only exists inside an expanded folder section.
        if (!folder->isExpanded())
            QVERIFY(tap(folder->header()));
        settleWidgets();
        QVERIFY(folder->tile(rosterId));
        QVERIFY(walk->home()->emptyHint()->isHidden());
        walk->shot(QStringLiteral("home"));

        // ---- 11. A new controller over the same folder reads it all back.
        walk->stopApp();
        // Stopping and starting again gives a new controller over the same data folder, so
        // everything that follows has to come from disk.
        walk->startApp();
        QVERIFY(spinUntil([&] { return walk->controller->armyListMetadata().size() == 1 && walk->controller->folders().size() == 1; },
                          30000));
        QCOMPARE(walk->controller->armyListMetadata().first().id, rosterId);
        QCOMPARE(walk->controller->armyListMetadata().first().name, kRosterName);
        QCOMPARE(walk->controller->folders().first()->name, kFolderName);
        // The folder holds exactly the one roster id and nothing more.
        QCOMPARE(walk->controller->folders().first()->armyListIds, QStringList{rosterId});
        // `loaded` reports a failure through `error` and otherwise holds the shared list in
        // `value`. Equal XML shows that the saved roster reads back unchanged.
        auto loaded = startTask(walk->controller->loadFullArmyList(rosterId));
        QVERIFY(waitUntilDone(loaded, 30000));
        QVERIFY(!loaded->error);
        const std::shared_ptr<ArmyList> reread = loaded->value.value();
        QVERIFY(reread);
        QCOMPARE(describeUnits(*reread), expectedUnits);
        QCOMPARE(ArmyListParser::generateXml(*reread), expected);
        // The same home checks as step 10, now run against the restarted application.
        QVERIFY(spinUntil([&] {
            walk->home()->refreshNow();
            folder = walk->home()->section(QStringLiteral("folder_") + folderId);
            return folder != nullptr;
        }));
        if (!folder->isExpanded())
            QVERIFY(tap(folder->header()));
        settleWidgets();
        QVERIFY(folder->tile(rosterId));
        walk->shot(QStringLiteral("home_reopened"));
    }
};

// Builds the test runner's main for this class.
QTEST_MAIN(TestWalk)
#include "tst_walk.moc"
