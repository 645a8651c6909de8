// The create-roster form, offscreen over a small game-data store: the lists
// offered, the automatic choices, the refusals, "Create Roster" with its
// folder filing, a new form after another game system was used, the home
// sections after a visit, and screenshots over real game data.

#include "click_at.h"
#include "controller_services.h"
#include "controllers/app_controller.h"
#include "file_writer_fakes.h"
#include "models/army_list.h"
#include "parsers/army_list_parser.h"
#include "recording_platform.h"
#include "roster_library_support.h"
#include "route_table.h"
#include "screen_test_bed.h"
#include "screens/create_roster_screen.h"
#include "screens/edit_roster_screen.h"
#include "screens/home_screen.h"
#include "screens/home_screen_wrapper.h"
#include "services/navigation_service.h"
#include "services/route_arguments.h"
#include "test_support.h"
#include "theme/app_theme.h"
#include "view_models/home_list.h"
#include "widgets/folder_section.h"
#include "widgets/roster_tile.h"
#include "widgets/route_view.h"

#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

namespace {

// The force entry id a "-VT" system chooses by itself. The roster written in
// createWritesFilesAndOpensTheEditor must carry the same id.
const QString kStandardForce = QStringLiteral("bb9d-299a-ed60-2d8a");

// Every item text in index order, or an empty list for an empty box.
QStringList itemTexts(const QComboBox* box) {
    QStringList texts;
    for (int i = 0; i < box->count(); ++i)
        texts << box->itemText(i);
    return texts;
}

// File names only, non-recursive and filtered to *.xml. The list is empty when army_lists does not
// exist, so "no roster written" and "folder never created" look the same.
QStringList rosterFiles(const TempDataDir& data) {
    return QDir(data.filePath(QStringLiteral("army_lists"))).entryList({QStringLiteral("*.xml")}, QDir::Files);
}

} // namespace

// `controller` points into `services`, and pages built by `view` can reach the controller. That is
// why cleanup destroys the view first, flushes deferred deletions, and only then releases the
// services.
class TestCreateRosterScreen : public QObject, private ScreenTestBed {
    Q_OBJECT
private:
    std::unique_ptr<ControllerServices> services;
    std::unique_ptr<RouteView> view;
    AppController* controller = nullptr;

    // Copies the fixture store into BSData/<id>.
    void install(const QString& id) {
        // Copies only the top-level files of the fixture folder. The second_system subfolder is
        // skipped because the iterator is not recursive, and installSecondSystem uses it
        // separately.
        const QString source = fixturesDir() + QStringLiteral("/create_roster");
        const QString target = data->filePath(QStringLiteral("BSData/") + id);
        QDir().mkpath(target);
        QDirIterator files(source, QDir::Files);
        while (files.hasNext()) {
            const QString path = files.next();
            QFile::copy(path, target + QLatin1Char('/') + QFileInfo(path).fileName());
        }
    }

    // The controller is started before the view exists so the first page can reach it, and "/" is
    // pushed last so the view builds the home page. The 1280x720 size is what the screenshot tests
    // compare against.
    void startApp() {
        services = std::make_unique<ControllerServices>();
        controller = &services->startController();
        view = std::make_unique<RouteView>(*stack, [](const RouteEntry& entry) { return RouteTable::build(entry); });
        view->resize(1280, 720);
        view->show();
        stack->push(QStringLiteral("/"));
    }

    // Returns null when the pushed route did not produce a CreateRosterScreen page.
    CreateRosterScreen* openForm() {
        stack->push(QStringLiteral("/create-roster"));
        auto* page = qobject_cast<CreateRosterScreen*>(view->currentPage());
        return page;
    }

    // A missing widget only logs a warning; the null that comes back fails at its first use in the
    // test.
    template <typename T> T* child(QWidget* page, const char* name) {
        T* widget = page->findChild<T*>(QString::fromLatin1(name));
        if (!widget)
            qWarning("missing widget %s", name);
        return widget;
    }

    // Waits until nothing is loading and the form has settled.
    bool settle(const std::function<bool()>& condition = {}) {
        const bool ok = spinUntil([this, condition] {
            return !controller->isLoading() && (!condition || condition());
        });
        QCoreApplication::processEvents();
        return ok;
    }

    // setCurrentIndex alone does not emit activated, so the signal is emitted by hand to reach
    // handlers that react to a player's choice. A missing text fails through QVERIFY2, which
    // returns only from this helper.
    void choose(QComboBox* box, const QString& text) {
        const int index = box->findText(text);
        QVERIFY2(index >= 0, qPrintable(text));
        box->setCurrentIndex(index);
        emit box->activated(index);
    }

    // The visible widget of that type and name under `root` (an earlier
    // sheet or page may still hold a hidden one), once there is one.
    template <typename T> T* visibleNamed(QWidget* root, const QString& name) {
        T* found = nullptr;
        // `found` is reset on each pass, and the last visible match wins. The result is null if
        // spinUntil gives up.
        spinUntil([&] {
            found = nullptr;
            for (T* each : root->findChildren<T*>(name))
                if (each->isVisible())
                    found = each;
            return found != nullptr;
        });
        return found;
    }

    // The home page the window shows, once it shows one.
    HomeScreen* shownHome() {
        HomeScreen* home = nullptr;
        spinUntil([&] {
            auto* wrapper = qobject_cast<HomeScreenWrapper*>(view->currentPage());
            home = wrapper ? qobject_cast<HomeScreen*>(wrapper->home()) : nullptr;
            return home && home->isVisible();
        });
        // Refreshed so that its sections and tiles reflect the current store before a test
        // inspects them.
        if (home)
            home->refreshNow();
        return home;
    }

    // The form, opened as a player does: the plus button, then "Create Roster" in the sheet.
    CreateRosterScreen* openFormFromHome() {
        HomeScreen* home = shownHome();
        if (!home)
            return nullptr;
        // The plus button opens a sheet that is not a child of the home page, so the option is
        // searched under the whole view.
        clickOn(visibleNamed<QToolButton>(home, QStringLiteral("createButton")));
        clickOn(visibleNamed<QPushButton>(view.get(), QStringLiteral("createRosterOption")));
        spinUntil([&] { return qobject_cast<CreateRosterScreen*>(view->currentPage()) != nullptr; });
        return qobject_cast<CreateRosterScreen*>(view->currentPage());
    }

    // Names the roster and presses "Create Roster"; the editor once it opened.
    EditRosterScreen* createThroughForm(CreateRosterScreen* page, const QString& name) {
        child<QLineEdit>(page, "rosterNameField")->setText(name);
        // Returns null if the editor never became the current page within spinUntil's wait.
        clickOn(child<QPushButton>(page, "createRosterButton"));
        spinUntil([&] { return qobject_cast<EditRosterScreen*>(view->currentPage()) != nullptr; });
        return qobject_cast<EditRosterScreen*>(view->currentPage());
    }

    // The back arrow of the page shown (the editor's or the form's), back on a new home page.
    HomeScreen* backHome() {
        // Waits until the stack holds only "/" again, whether the arrow was pressed on the editor
        // or on the form.
        clickOn(visibleNamed<QToolButton>(view->currentPage(), QStringLiteral("backButton")));
        spinUntil([&] { return stack->size() == 1 && stack->currentRoute() == QStringLiteral("/"); });
        return shownHome();
    }

    // A second game system: the fixture's catalogues, its one playable
    // catalogue under another name, and rules whose force entries are not
    // the first one's ("Skirmish Band", "Boarding Party", "Warband").
    void installSecondSystem(const QString& id, const QString& catalogue) {
        install(id);
        const QString folder = data->filePath(QStringLiteral("BSData/") + id);
        // The fixture's Orks catalogue is renamed so that this system's only catalogue has a name
        // the other system does not offer. The rules file is removed before the copy because
        // QFile::copy does not overwrite an existing file.
        QVERIFY(QFile::rename(folder + QStringLiteral("/Xenos - Orks.cat"),
                              folder + QLatin1Char('/') + catalogue + QStringLiteral(".cat")));
        const QString rules = folder + QStringLiteral("/Fixture Rules.gst");
        QVERIFY(QFile::remove(rules));
        QVERIFY(QFile::copy(fixturesDir() + QStringLiteral("/create_roster/second_system/Fixture Rules.gst"),
                            rules));
    }

    void saveShot(const QString& name) {
        // Pending layout requests are flushed so that the grab shows the laid-out page. The pixel
        // check fails when the corner matches both the centre and a point higher up, which catches
        // a uniformly blank grab.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
        const QImage image = view->grab().toImage();
        QVERIFY(image.pixel(5, 5) != image.pixel(640, 360) || image.pixel(5, 5) != image.pixel(640, 200));
        const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
        QDir().mkpath(folder);
        QVERIFY(image.save(folder + QLatin1Char('/') + name));
    }

private slots:
    void initTestCase() { AppTheme::apply(); }

    // In real time: the loads are waited for with spinUntil.
    void init() { startBed(WithEverything & ~WithTime); }

    void cleanup() {
        view.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        services.reset();
        endBed();
    }

    // A system id containing "VT" offers only "Army Roster", which is then chosen by itself. Any
    // other id also offers "Crusade Force", so nothing is chosen and the expected id is empty.
    void theFormChoosesWhereOnlyOneChoiceExists_data() {
        QTest::addColumn<QString>("system");
        QTest::addColumn<QStringList>("forceEntries");
        QTest::addColumn<QString>("chosenForce");
        QTest::newRow("VT hides Crusade") << "fixture-VT_main" << QStringList{QStringLiteral("Army Roster")}
                                          << kStandardForce;
        QTest::newRow("other ids keep Crusade")
            << "fixture_main" << QStringList{QStringLiteral("Army Roster"), QStringLiteral("Crusade Force")}
            << QString();
    }

    // The fixture store has one playable catalogue, so the form chooses the system and then the
    // catalogue with no input. The force entry is chosen only when a single one remains.
    void theFormChoosesWhereOnlyOneChoiceExists() {
        QFETCH(QString, system);
        QFETCH(QStringList, forceEntries);
        QFETCH(QString, chosenForce);
        install(system);
        startApp();
        CreateRosterScreen* page = openForm();
        QVERIFY(page);
        CreateRosterForm& form = page->form();
        QVERIFY(settle([&] { return form.chosenCatalogue().has_value(); }));

        QCOMPARE(form.chosenGameSystem().value_or(QString()), system);
        // Library and unaligned catalogues are never offered.
        QCOMPARE(itemTexts(child<QComboBox>(page, "catalogueDropDown")), QStringList{QStringLiteral("Xenos - Orks")});
        QCOMPARE(form.chosenCatalogue().value_or(QString()), QStringLiteral("Xenos - Orks"));
        QVERIFY(settle([&] { return !form.forceEntries().isEmpty(); }));
        // Boarding entries are never offered.
        QCOMPARE(itemTexts(child<QComboBox>(page, "forceEntryDropDown")), forceEntries);
        QCOMPARE(form.chosenForceEntry() ? form.chosenForceEntry()->id : QString(), chosenForce);
        QCOMPARE(child<QComboBox>(page, "gameSystemDropDown")->currentText(),
                 AppController::formatGameSystemName(system));
        QCOMPARE(child<QLineEdit>(page, "rosterNameField")->placeholderText(), QStringLiteral("Enter your roster name"));
    }

    // With two systems installed nothing is chosen at first. Choosing the VT system fills in its
    // single catalogue and force entry; choosing the other system must then clear both before
    // anything else is reported.
    void changingTheGameSystemClearsTheLaterChoices() {
        install(QStringLiteral("alpha-VT_main"));
        install(QStringLiteral("beta_main"));
        startApp();
        CreateRosterScreen* page = openForm();
        CreateRosterForm& form = page->form();
        QVERIFY(settle());
        QVERIFY(!form.chosenGameSystem()); // two systems: nothing chosen
        auto* systems = child<QComboBox>(page, "gameSystemDropDown");
        QCOMPARE(systems->count(), 2);

        choose(systems, AppController::formatGameSystemName(QStringLiteral("alpha-VT_main")));
        QVERIFY(settle([&] { return form.chosenForceEntry().has_value(); }));
        QCOMPARE(form.chosenCatalogue().value_or(QString()), QStringLiteral("Xenos - Orks"));

        // The first change the form reports is the new game system with both
        // later choices cleared (the loads may already choose again after it).
        QList<bool> clearedAtFirstChange;
        auto* catalogueBox = child<QComboBox>(page, "catalogueDropDown");
        // Records only the first changed signal of the switch. Later signals may already carry new
        // choices from the loads, so they would not prove the clear happened.
        QMetaObject::Connection probe = connect(&form, &CreateRosterForm::changed, this, [&] {
            if (clearedAtFirstChange.isEmpty())
                clearedAtFirstChange << (!form.chosenCatalogue() && !form.chosenForceEntry() &&
                                         catalogueBox->currentIndex() == -1);
        });
        choose(systems, AppController::formatGameSystemName(QStringLiteral("beta_main")));
        disconnect(probe);
        QCOMPARE(clearedAtFirstChange, QList<bool>{true});
        QVERIFY(settle([&] { return form.chosenCatalogue().has_value(); }));
        QCOMPARE(form.chosenGameSystem().value_or(QString()), QStringLiteral("beta_main"));
        // The non-VT system offers two force entries, so none is chosen by itself.
        QVERIFY(!form.chosenForceEntry()); // two force entries there
    }

    // Two rows carry invalid names, and the third carries a valid name while the game system is
    // left unchosen. The two installed systems keep the form from choosing anything by itself.
    void badNamesAndMissingChoicesCreateNothing_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("message");
        QTest::newRow("slash") << "My/List"
                               << "Invalid Name"
                               << "List name cannot contain: < > : \" / \\ | ? *";
        QTest::newRow("blanks") << "   "
                                << "Invalid Name"
                                << "List name cannot be empty";
        QTest::newRow("no choices") << "Good Name"
                                    << "Error"
                                    << "Please fill in all fields";
    }

    // Each refusal must leave no roster file, keep the form on its route and end the creating
    // state, so that a corrected try is possible.
    void badNamesAndMissingChoicesCreateNothing() {
        QFETCH(QString, name);
        QFETCH(QString, title);
        QFETCH(QString, message);
        install(QStringLiteral("alpha_main"));
        install(QStringLiteral("beta_main"));
        startApp();
        CreateRosterScreen* page = openForm();
        QVERIFY(settle());
        child<QLineEdit>(page, "rosterNameField")->setText(name);
        child<QPushButton>(page, "createRosterButton")->click();
        QVERIFY(settle());
        QVERIFY(!notifier->snackbars.isEmpty());
        QCOMPARE(notifier->snackbars.last().title, title);
        QCOMPARE(notifier->snackbars.last().message, message);
        QVERIFY(rosterFiles(*data).isEmpty());
        QCOMPARE(stack->currentRoute(), QStringLiteral("/create-roster"));
        QVERIFY(!page->form().isCreating());
    }

    // The second click is ignored because creation is already under way, so exactly one XML file
    // appears. The file name minus ".xml" (chopped(4)) is the roster id. The written roster
    // carries the chosen name, catalogue, system and force, along with its three automatic
    // selections in order. It is also filed in the chosen folder, both in memory and in
    // folders.json.
    void createWritesFilesAndOpensTheEditor() {
        install(QStringLiteral("fixture-VT_main"));
        startApp();
        finish(controller->addFolder(QStringLiteral("Tournament")));
        CreateRosterScreen* page = openForm();
        CreateRosterForm& form = page->form();
        QVERIFY(settle([&] { return form.chosenForceEntry().has_value(); }));
        choose(child<QComboBox>(page, "folderDropDown"), QStringLiteral("Tournament"));
        QVERIFY(form.chosenFolder());
        child<QLineEdit>(page, "rosterNameField")->setText(QStringLiteral("Waaagh Alpha"));

        auto* button = child<QPushButton>(page, "createRosterButton");
        button->click();
        button->click(); // one click, one action
        QVERIFY(spinUntil([&] { return stack->currentRoute() == QStringLiteral("/edit-roster"); }));

        const QStringList files = rosterFiles(*data);
        QCOMPARE(files.size(), 1);
        const QString id = files.first().chopped(4);
        const ArmyList written = ArmyListParser::parseArmyList(
            readTextFile(data->filePath(QStringLiteral("army_lists/") + files.first())));
        QCOMPARE(written.name, QStringLiteral("Waaagh Alpha"));
        QCOMPARE(written.catalogue, QStringLiteral("Xenos - Orks"));
        QCOMPARE(written.gameSystemName, QStringLiteral("fixture-VT_main"));
        QCOMPARE(written.forces().size(), 1);
        QCOMPARE(written.forces().first()->id, kStandardForce);
        QStringList automatic;
        for (const auto& selection : written.forces().first()->selections())
            automatic << selection->name;
        QCOMPARE(automatic, (QStringList{QStringLiteral("Show/Hide Options"), QStringLiteral("Detachment Choice"),
                                          QStringLiteral("Battle Size")}));
        QVERIFY(form.chosenFolder()->armyListIds.contains(id));
        QVERIFY(readTextFile(data->filePath(QStringLiteral("folders.json"))).contains(id));

        // The editor opens above the form with the new roster.
        const QList<RouteEntry> entries = stack->entries();
        QCOMPARE(entries.size(), 3);
        QCOMPARE(entries[1].name, QStringLiteral("/create-roster"));
        QCOMPARE(rosterFromArgument(entries[2].arguments)->id, id);
        QVERIFY(qobject_cast<EditRosterScreen*>(view->currentPage()));
        QVERIFY(button->isEnabled() == false);
    }

    void aCatalogueThatDoesNotLoadIsRefused() {
        install(QStringLiteral("fixture-VT_main"));
        // A truncated catalogue that cannot be parsed. Choosing it and creating must give an error
        // snackbar, write nothing, and re-enable the button on the same route.
        writeTextFile(data->filePath(QStringLiteral("BSData/fixture-VT_main/Xenos - Broken.cat")), "<catalogue");
        startApp();
        CreateRosterScreen* page = openForm();
        CreateRosterForm& form = page->form();
        QVERIFY(settle([&] { return form.chosenForceEntry().has_value(); }));
        choose(child<QComboBox>(page, "catalogueDropDown"), QStringLiteral("Xenos - Broken"));
        child<QLineEdit>(page, "rosterNameField")->setText(QStringLiteral("Broken"));
        child<QPushButton>(page, "createRosterButton")->click();
        QVERIFY(spinUntil([&] { return !notifier->snackbars.isEmpty(); }));
        QCOMPARE(notifier->snackbars.last().title, QStringLiteral("Error"));
        QCOMPARE(notifier->snackbars.last().message,
                 QStringLiteral("Failed to create roster: could not load catalogue Xenos - Broken"));
        QVERIFY(rosterFiles(*data).isEmpty());
        QVERIFY(!form.isCreating());
        QVERIFY(child<QPushButton>(page, "createRosterButton")->isEnabled());
        QCOMPARE(stack->currentRoute(), QStringLiteral("/create-roster"));
    }

    void aFolderThatCannotBeWrittenStillOpensTheEditor() {
        install(QStringLiteral("fixture-VT_main"));
        startApp();
        finish(controller->addFolder(QStringLiteral("Tournament")));
        CreateRosterScreen* page = openForm();
        CreateRosterForm& form = page->form();
        QVERIFY(settle([&] { return form.chosenForceEntry().has_value(); }));
        choose(child<QComboBox>(page, "folderDropDown"), QStringLiteral("Tournament"));
        child<QLineEdit>(page, "rosterNameField")->setText(QStringLiteral("Filed Nowhere"));

        // Only writes whose path contains "folders.json" fail. The roster file is still written
        // and the editor still opens, while the failed filing is reported as an error. All
        // snackbars are searched because others may have been shown as well.
        FaultyFileWriter writer;
        writer.failPathsContaining = QStringLiteral("folders.json");
        child<QPushButton>(page, "createRosterButton")->click();
        QVERIFY(spinUntil([&] { return stack->currentRoute() == QStringLiteral("/edit-roster"); }));
        QCOMPARE(rosterFiles(*data).size(), 1);
        bool reported = false;
        for (const Snackbar& snackbar : notifier->snackbars)
            reported = reported || (snackbar.title == QStringLiteral("Error") &&
                                    snackbar.message.startsWith(QStringLiteral("Failed to move list: ")));
        QVERIFY(reported);
    }

    // The platform back action is ignored on the form. The form's own back arrow pops it and
    // leaves only the home route.
    void thePlatformBackStaysAndTheArrowGoesHome() {
        install(QStringLiteral("fixture-VT_main"));
        startApp();
        CreateRosterScreen* page = openForm();
        QVERIFY(settle());
        NavigationService::back();
        QCOMPARE(stack->currentRoute(), QStringLiteral("/create-roster"));
        child<QToolButton>(page, "backButton")->click();
        QCOMPARE(stack->size(), 1);
        QCOMPARE(stack->currentRoute(), QStringLiteral("/"));
    }

    // A new form after another game system was used (a roster made with it,
    // or an opponent's list read with it) offers nothing from that system:
    // no catalogue and no force entry until its own game system is chosen,
    // and then only that system's.
    void aNewFormOffersOnlyItsOwnGameSystemsLists_data() {
        QTest::addColumn<bool>("throughARoster");
        QTest::newRow("a roster of the other game system") << true;
        QTest::newRow("an opponent's game system") << false;
    }

    // Either branch leaves the other system and its Orks catalogue loaded in the controller before
    // a new form is opened. The new form must start with no system chosen and empty catalogue and
    // force lists.
    void aNewFormOffersOnlyItsOwnGameSystemsLists() {
        QFETCH(bool, throughARoster);
        // One playable catalogue and, as a VT id, one force entry: what is
        // offered would be chosen at once.
        const QString other = QStringLiteral("alpha-VT_main");
        const QString mine = QStringLiteral("beta_main");
        install(other);
        installSecondSystem(mine, QStringLiteral("Xenos - Grots"));
        startApp();
        if (throughARoster) {
            CreateRosterScreen* first = openFormFromHome();
            QVERIFY(first);
            QVERIFY(settle());
            choose(child<QComboBox>(first, "gameSystemDropDown"), AppController::formatGameSystemName(other));
            QVERIFY(settle([&] { return first->form().chosenForceEntry().has_value(); }));
            QCOMPARE(first->form().chosenCatalogue().value_or(QString()), QStringLiteral("Xenos - Orks"));
            QVERIFY(createThroughForm(first, QStringLiteral("Waaagh")));
            QVERIFY(backHome());
        } else {
            // As the game-day view reads an opponent's list.
            finish(controller->loadGameSystem(other));
            finish(controller->loadCatalogue(other, QStringLiteral("Xenos - Orks")));
        }

        CreateRosterScreen* page = openFormFromHome();
        QVERIFY(page);
        CreateRosterForm& form = page->form();
        QVERIFY(settle());
        auto* systems = child<QComboBox>(page, "gameSystemDropDown");
        auto* catalogues = child<QComboBox>(page, "catalogueDropDown");
        auto* forces = child<QComboBox>(page, "forceEntryDropDown");
        QVERIFY(!form.chosenGameSystem());
        QCOMPARE(systems->currentIndex(), -1);
        QCOMPARE(itemTexts(catalogues), QStringList());
        QCOMPARE(catalogues->currentIndex(), -1);
        QVERIFY(!form.chosenCatalogue());
        QCOMPARE(itemTexts(forces), QStringList());
        QVERIFY(!form.chosenForceEntry());

        // While its own lists load, the form never shows the other system's
        // catalogue or force entries.
        QStringList shown;
        // Collects every catalogue and force text, plus any chosen force name, at each change
        // while the chosen system loads. None of them may come from the system used earlier.
        connect(&form, &CreateRosterForm::changed, this, [&] {
            shown << itemTexts(catalogues) << itemTexts(forces);
            if (const auto chosen = form.chosenForceEntry())
                shown << chosen->name;
        });
        choose(systems, AppController::formatGameSystemName(mine));
        QVERIFY(settle([&] { return form.chosenCatalogue().has_value() && !form.forceEntries().isEmpty(); }));
        for (const QString& others :
             {QStringLiteral("Xenos - Orks"), QStringLiteral("Army Roster"), QStringLiteral("Crusade Force")})
            QVERIFY2(!shown.contains(others), qPrintable(shown.join(QStringLiteral(", "))));
        QCOMPARE(itemTexts(catalogues), QStringList{QStringLiteral("Xenos - Grots")});
        QCOMPARE(form.chosenCatalogue().value_or(QString()), QStringLiteral("Xenos - Grots"));
        // "Boarding Party" is filtered out, and the id has no "VT", so both remaining entries are
        // offered and neither is chosen.
        QCOMPARE(itemTexts(forces),
                 (QStringList{QStringLiteral("Skirmish Band"), QStringLiteral("Warband")}));
        QVERIFY(!form.chosenForceEntry());
    }

    // The sections of the home list keep their state when the player comes
    // back from the form and from the editor (they start closed).
    void theHomeSectionsKeepTheirStateAfterAVisit_data() {
        QTest::addColumn<bool>("open");
        QTest::newRow("All Lists opened") << true;
        QTest::newRow("All Lists left closed") << false;
    }

    // The All Lists section starts closed. Whether it is opened or left closed, it must come back
    // in the same state after a round trip through the form and after a roster is made. When
    // opened, it shows the new roster as a visible tile.
    void theHomeSectionsKeepTheirStateAfterAVisit() {
        QFETCH(bool, open);
        install(QStringLiteral("fixture-VT_main"));
        startApp();
        HomeScreen* home = shownHome();
        QVERIFY(home);
        const QString key = QString(HomeList::kAllListsKey);
        FolderSection* all = home->section(key);
        QVERIFY(all);
        QVERIFY(!all->isExpanded());
        if (open) {
            QVERIFY(clickOn(all->header()));
            QTRY_VERIFY(all->isExpanded());
        }

        // There and back through the form's arrow.
        QVERIFY(openFormFromHome());
        home = backHome();
        QVERIFY(home);
        QCOMPARE(home->section(key)->isExpanded(), open);

        // A roster made and left in the editor.
        CreateRosterScreen* page = openFormFromHome();
        QVERIFY(page);
        QVERIFY(settle([&] { return page->form().chosenForceEntry().has_value(); }));
        QVERIFY(createThroughForm(page, QStringLiteral("Waaagh Alpha")));
        home = backHome();
        QVERIFY(home);
        all = home->section(key);
        QCOMPARE(all->isExpanded(), open);
        QTRY_COMPARE(all->tiles().size(), open ? 1 : 0);
        if (open)
            QTRY_VERIFY(all->tiles().first()->isVisible());
    }

    // Skipped when the shared game data is absent. The data is linked as the system's store rather
    // than copied. The grab must be the full 1280x720 window and must not be blank.
    void screenshotOverRealData() {
        const QString source = sharedDataDir() + QStringLiteral("/wh40k-10e");
        if (sharedDataDir().isEmpty() || !QDir(source).exists())
            QSKIP("the shared game data is absent");
        QVERIFY(data->linkGameSystem(source, QStringLiteral("wh40k-10e_main")));
        startApp();
        CreateRosterScreen* page = openForm();
        CreateRosterForm& form = page->form();
        QVERIFY(settle([&] { return form.chosenGameSystem().has_value() && !form.catalogues().isEmpty(); }));
        choose(child<QComboBox>(page, "catalogueDropDown"), QStringLiteral("Imperium - Space Marines"));
        QVERIFY(settle([&] { return !form.forceEntries().isEmpty(); }));
        choose(child<QComboBox>(page, "forceEntryDropDown"), QStringLiteral("Army Roster"));
        child<QLineEdit>(page, "rosterNameField")->setText(QStringLiteral("Ultramarines Strike Force"));
        QCOMPARE(form.chosenCatalogue().value_or(QString()), QStringLiteral("Imperium - Space Marines"));
        QCOMPARE(form.chosenForceEntry()->name, QStringLiteral("Army Roster"));
        QCoreApplication::processEvents();

        const QImage image = view->grab().toImage();
        QCOMPARE(image.size(), QSize(1280, 720));
        QVERIFY(image.pixel(5, 5) != image.pixel(640, 360) || image.pixel(5, 5) != image.pixel(640, 200));
        const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
        QDir().mkpath(folder);
        QVERIFY(image.save(folder + QStringLiteral("/create_roster.png")));
    }

    // What a player sees: a new form after a roster of a second game system
    // was made, then with the real game system chosen.
    void screenshotOfANewFormAfterASecondGameSystem() {
        const QString source = sharedDataDir() + QStringLiteral("/wh40k-10e");
        if (sharedDataDir().isEmpty() || !QDir(source).exists())
            QSKIP("the shared game data is absent");
        QVERIFY(data->linkGameSystem(source, QStringLiteral("wh40k-10e_main")));
        const QString other = QStringLiteral("fixture-VT_main");
        install(other);
        startApp();
        CreateRosterScreen* first = openFormFromHome();
        QVERIFY(first);
        QVERIFY(settle());
        choose(child<QComboBox>(first, "gameSystemDropDown"), AppController::formatGameSystemName(other));
        QVERIFY(settle([&] { return first->form().chosenForceEntry().has_value(); }));
        QVERIFY(createThroughForm(first, QStringLiteral("Waaagh")));
        QVERIFY(backHome());

        CreateRosterScreen* page = openFormFromHome();
        QVERIFY(page);
        CreateRosterForm& form = page->form();
        QVERIFY(settle());
        QVERIFY(!form.chosenGameSystem());
        QCOMPARE(child<QComboBox>(page, "catalogueDropDown")->count(), 0);
        QCOMPARE(child<QComboBox>(page, "forceEntryDropDown")->count(), 0);
        saveShot(QStringLiteral("create_roster_after_second_system.png"));

        choose(child<QComboBox>(page, "gameSystemDropDown"),
               AppController::formatGameSystemName(QStringLiteral("wh40k-10e_main")));
        QVERIFY(settle([&] { return !form.catalogues().isEmpty() && !form.forceEntries().isEmpty(); }));
        QVERIFY(form.catalogues().contains(QStringLiteral("Orks")));
        QVERIFY(!form.catalogues().contains(QStringLiteral("Xenos - Orks")));
        QVERIFY(!form.chosenCatalogue());
        saveShot(QStringLiteral("create_roster_after_second_system_chosen.png"));
    }
};

// Supplies main() with a QApplication and runs the slots in declaration order. The .moc include is
// needed for the Q_OBJECT class declared in this file.
QTEST_MAIN(TestCreateRosterScreen)
#include "tst_create_roster_screen.moc"
