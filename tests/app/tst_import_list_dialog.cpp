// The home screen's "Import List" dialog, offscreen, with the real cloud
// client against the sign-in and database fakes (shared documents written
// by hand as typed values): the sheet entry, the dialog's texts, the busy
// state, a success that closes the dialog and lists the roster, and the
// failures (garbled link, unknown id, game system not downloaded, a service
// that never answers, unreadable roster) that keep the dialog usable and
// save nothing, and the home list opened on the imported roster. CI runs it
// under AddressSanitizer too: the reload after an import lets the dialog go
// while the import still runs.
#include "click_at.h"
#include "cloud_test_bed.h"
#include "controller_services.h"
#include "file_writer_fakes.h"
#include "roster_library_support.h"
#include "fixed_connectivity.h"
#include "widget_driver.h"

#include "controllers/app_controller.h"
#include "modals/name_input_dialog.h"
#include "parsers/army_list_parser.h"
#include "platform/app_settings.h"
#include "platform/connectivity.h"
#include "platform/service_registry.h"
#include "screens/home_screen.h"
#include "theme/app_theme.h"
#include "widgets/bottom_sheet.h"
#include "widgets/folder_section.h"
#include "widgets/roster_tile.h"

#include <QDir>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtTest>

namespace {
OrderedJson sharedDocument(const QString& gameSystem, const QString& xml) {
    return OrderedJson{{"name", {{"stringValue", "Shared"}}},
                       {"gameSystem", {{"stringValue", gameSystem.toStdString()}}},
                       {"xml", {{"stringValue", xml.toStdString()}}}};
}

const QString kAllLists = QStringLiteral("all_lists_folder");
} // namespace

class TestImportListDialog : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<CloudTestBed> bed;
    std::unique_ptr<RecordingNotifier> notifier;
    std::unique_ptr<FixedConnectivity> probe;
    std::unique_ptr<RouteStack> stack;
    std::shared_ptr<FirebaseRestService> client;
    std::unique_ptr<ControllerServices> services;
    std::unique_ptr<QWidget> window;
    AppController* c = nullptr;
    HomeScreen* home = nullptr;

    void start() {
        client = std::make_shared<FirebaseRestService>();
        services = std::make_unique<ControllerServices>(nullptr, client);
        c = &services->startController();
        QVERIFY(spinUntil([this] { return c->isDataReady() && !c->isLoadingLists(); }, 20000));
        window = std::make_unique<QWidget>();
        window->resize(900, 700);
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        home = new HomeScreen(window.get());
        layout->addWidget(home);
        BottomSheet::setDefaultHost(window.get());
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        settleWidgets();
    }

    NameInputDialog* openFromSheet() {
        home->showCreateOptions();
        settleWidgets();
        auto* entry = window->findChild<QPushButton*>(QStringLiteral("importListOption"));
        if (!entry)
            return nullptr;
        entry->click();
        settleWidgets();
        for (auto* dialog : window->findChildren<NameInputDialog*>())
            if (dialog->isVisible() && dialog->objectName() == QStringLiteral("importListDialog"))
                return dialog;
        return nullptr;
    }

    // Imports `id` through the dialog and waits until the dialog has closed
    // and the listing that follows is done.
    bool importAndClose(QPointer<NameInputDialog>& dialog, const QString& id) {
        dialog->field()->setText(id);
        clickWidget(dialog->actionButton());
        return spinUntil(
            [&] {
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                return dialog.isNull() && !c->isLoadingLists();
            },
            20000);
    }

    // The names the home list shows under All Lists.
    QStringList listedNames() {
        home->expansionState()->setExpanded(kAllLists, true);
        home->refreshNow();
        settleWidgets();
        QStringList names;
        if (FolderSection* section = home->section(kAllLists))
            for (RosterTile* tile : section->tiles())
                if (tile->isVisible())
                    names << tile->row().metadata.name;
        return names;
    }

    int storedRosters() const {
        return QDir(bed->data.filePath(QStringLiteral("army_lists")))
            .entryList({QStringLiteral("*.xml")}, QDir::Files)
            .size();
    }

    int readsOf(const QString& id) const {
        int reads = 0;
        for (const auto& request : bed->database.requests)
            reads += request.path.contains(QStringLiteral("/shared_lists/") + id) ? 1 : 0;
        return reads;
    }

    void saveScreenshot(QWidget* widget, const QString& name) {
        QCoreApplication::processEvents();
        const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
        QDir().mkpath(folder);
        QVERIFY(widget->grab().toImage().save(folder + QLatin1Char('/') + name));
    }

    void putShared(const QString& id, const QString& name,
                   const QString& gameSystem = QStringLiteral("wh40k-10e")) {
        const QString xml = ArmyListParser::generateXml(sampleRoster(QStringLiteral("r-") + id, name));
        bed->database.putDocument(QStringLiteral("shared_lists/") + id, sharedDocument(gameSystem, xml));
    }

private slots:
    void initTestCase() { AppTheme::apply(); }

    void init() {
        bed = std::make_unique<CloudTestBed>();
        notifier = std::make_unique<RecordingNotifier>();
        probe = std::make_unique<FixedConnectivity>();
        stack = std::make_unique<RouteStack>();
        RouteStack::setInstance(stack.get());
        stack->push(QStringLiteral("/home"));
        AppSettings::setOverride(Setting::GameSystemListUrl, QStringLiteral("http://127.0.0.1:9/none.json"));
        QDir().mkpath(bed->data.filePath(QStringLiteral("BSData/wh40k-10e_main")));
    }

    void cleanup() {
        home = nullptr;
        BottomSheet::setDefaultHost(nullptr);
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        c = nullptr;
        services.reset();
        client.reset();
        RouteStack::setInstance(nullptr);
        stack.reset();
        probe.reset();
        notifier.reset();
        bed.reset();
        AppSettings::clearOverrides();
    }

    // Link pasted, Import pressed: busy at once, then the dialog closes and
    // the home list shows the roster; the shared document is read once
    // (after the anonymous sign-in), and the roster is stored once.
    void importFromTheSheet() {
        putShared(QStringLiteral("abc123"), QStringLiteral("Shared Orks"));
        start();
        QPointer<NameInputDialog> dialog = openFromSheet();
        QVERIFY(dialog);
        QCOMPARE(dialog->title(), QStringLiteral("Import List"));
        QCOMPARE(dialog->field()->placeholderText(), QStringLiteral("Enter list ID"));
        QCOMPARE(findNamed<QLabel>(dialog, QStringLiteral("helpText"))->text(),
                 QStringLiteral("Find the list ID using the copy code\nbutton on the shared list page"));
        QCOMPARE(dialog->actionButton()->text(), QStringLiteral("Import"));
        dialog->field()->setText(AppSettings::value(Setting::ShareLinkBase) + QStringLiteral("/abc123"));
        saveScreenshot(dialog, QStringLiteral("import_list_dialog.png"));

        clickWidget(dialog->actionButton());
        // One import per press: the button waits for the running import.
        QVERIFY(dialog);
        QVERIFY(dialog->isBusy());
        QVERIFY(!dialog->actionButton()->isEnabled());
        QCOMPARE(findNamed<QLabel>(dialog, QStringLiteral("busyLabel"))->text(),
                 QStringLiteral("Importing list..."));
        saveScreenshot(dialog, QStringLiteral("import_list_dialog_busy.png"));
        dialog->actionButton()->click(); // ignored while busy

        QVERIFY(spinUntil(
            [&] {
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                return dialog.isNull() && !c->isLoadingLists();
            },
            20000));
        QVERIFY(spinUntil([&] { return listedNames() == QStringList{QStringLiteral("Shared Orks")}; }));
        QVERIFY2(notifier->snackbars.isEmpty(), qPrintable(notifier->snackbars.value(0).title));
        QCOMPARE(storedRosters(), 1);
        QCOMPARE(c->armyListMetadata().size(), 1);
        QCOMPARE(readsOf(QStringLiteral("abc123")), 2); // 401 without a token, then the anonymous retry
        saveScreenshot(window.get(), QStringLiteral("import_list_home_after.png"));
    }

    // A roster that is stored but cannot be filed (the folder file cannot
    // be written) is imported: the dialog closes, the roster is listed, the
    // player reads that it was imported but not filed, never "Import
    // Failed", and nothing invites a second import of the same roster.
    void anImportTheFolderFileCannotTakeIsListedAndSaysItIsNotFiled() {
        putShared(QStringLiteral("abc123"), QStringLiteral("Shared Orks"));
        start();
        FaultyFileWriter writer;
        writer.failPathsContaining = QStringLiteral("folders.json");
        QPointer<NameInputDialog> dialog = openFromSheet();
        QVERIFY(dialog);
        QVERIFY(importAndClose(dialog, QStringLiteral("abc123")));
        QVERIFY(spinUntil([&] { return listedNames() == QStringList{QStringLiteral("Shared Orks")}; }));
        QCOMPARE(storedRosters(), 1);
        QCOMPARE(notifier->snackbars.size(), 1);
        QCOMPARE(notifier->snackbars.first().title, QStringLiteral("Error"));
        QVERIFY2(notifier->snackbars.first().message.startsWith(
                     QStringLiteral("Imported \"Shared Orks\", but could not file it in \"All Lists\": ")),
                 qPrintable(notifier->snackbars.first().message));
    }

    // Each failure shows its message, keeps the dialog with its text and
    // usable, and stores nothing; the same dialog then imports a good id once.
    void aFailureKeepsTheDialogUsable_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("sent"); // whether a request reached the database
        QTest::newRow("garbled link") << "https://vantrel.example/shared/../../%00?x=<b>"
                                      << "Error"
                                      << "List not found." << false;
        QTest::newRow("unknown id") << "nope"
                                    << "Error"
                                    << "List not found." << true;
        QTest::newRow("game system not downloaded")
            << "other-system"
            << "Game System Required"
            << "Please download the wh40k-9e_main game system first." << true;
        QTest::newRow("no answer") << "stalled"
                                   << "Import Failed"
                                   << "Network error. Please check your connection and try again." << true;
        QTest::newRow("unreadable roster") << "garbled-xml"
                                           << "Import Failed"
                                           << "Failed to import list" << true;
    }
    void aFailureKeepsTheDialogUsable() {
        QFETCH(QString, text);
        QFETCH(QString, title);
        QFETCH(QString, message);
        QFETCH(bool, sent);
        putShared(QStringLiteral("good1"), QStringLiteral("Good Orks"));
        putShared(QStringLiteral("other-system"), QStringLiteral("Old Orks"), QStringLiteral("wh40k-9e"));
        bed->database.putDocument(
            QStringLiteral("shared_lists/garbled-xml"),
            sharedDocument(QStringLiteral("wh40k-10e"), QStringLiteral("<roster><unclosed")));
        if (text == QLatin1String("stalled")) {
            AppSettings::setOverride(Setting::CloudRequestTimeoutMs, QStringLiteral("400"));
            bed->database.fail(QStringLiteral("/shared_lists/stalled"), FakeCloudServer::stall(), -1);
        }
        start();
        QPointer<NameInputDialog> dialog = openFromSheet();
        QVERIFY(dialog);
        dialog->field()->setText(text);
        clickWidget(dialog->actionButton());
        QVERIFY(spinUntil([&] { return !notifier->snackbars.isEmpty(); }, 20000));
        QCOMPARE(notifier->snackbars.size(), 1);
        QCOMPARE(notifier->snackbars.last().title, title);
        QCOMPARE(notifier->snackbars.last().message, message);
        QVERIFY(spinUntil([&] { return dialog && !dialog->isBusy(); }));
        settleWidgets();
        QVERIFY(dialog);
        QVERIFY(dialog->isVisible());
        QCOMPARE(dialog->field()->text(), text);
        QVERIFY(dialog->actionButton()->isEnabled());
        QCOMPARE(storedRosters(), 0);
        if (!sent) {
            for (const auto& request : bed->database.requests)
                QVERIFY2(!request.path.contains(QLatin1String("shared_lists")), qPrintable(request.path));
        }

        // Usable again: a good id imports once and closes the dialog.
        QVERIFY(importAndClose(dialog, QStringLiteral("good1")));
        QVERIFY(spinUntil([&] { return listedNames() == QStringList{QStringLiteral("Good Orks")}; }));
        QCOMPARE(storedRosters(), 1);
        QCOMPARE(notifier->snackbars.size(), 1);
    }

    // After an import the player sees the roster: All Lists, closed until
    // then, opens and its tile is scrolled into view, clear of the floating
    // buttons, also at the end of a list longer than a screenful.
    void anImportShowsItsRosterInAllLists() {
        QDir().mkpath(bed->data.filePath(QStringLiteral("army_lists")));
        for (int i = 1; i <= 40; ++i) {
            const QString id = QStringLiteral("r%1").arg(i, 2, 10, QLatin1Char('0'));
            writeTextFile(bed->data.filePath(QStringLiteral("army_lists/") + id + QStringLiteral(".xml")),
                          ArmyListParser::generateXml(sampleRoster(id, QStringLiteral("Roster ") + id)).toUtf8());
        }
        putShared(QStringLiteral("late1"), QStringLiteral("Zz Shared Orks"));
        start();
        c->setAllListsSortBy(QStringLiteral("name")); // the imported roster comes last
        home->refreshNow();
        FolderSection* all = home->section(kAllLists);
        QVERIFY(all);
        QVERIFY(!all->isExpanded());

        QVERIFY(clickOn(home->findChild<QToolButton*>(QStringLiteral("createButton"))));
        settleWidgets();
        QVERIFY(clickOn(window->findChild<QPushButton*>(QStringLiteral("importListOption"))));
        settleWidgets();
        QPointer<NameInputDialog> dialog;
        for (auto* each : window->findChildren<NameInputDialog*>())
            if (each->isVisible() && each->objectName() == QStringLiteral("importListDialog"))
                dialog = each;
        QVERIFY(dialog);
        dialog->field()->setText(QStringLiteral("late1"));
        QVERIFY(clickOn(dialog->actionButton()));
        QVERIFY(spinUntil(
            [&] {
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                return dialog.isNull() && !c->isLoadingLists();
            },
            20000));

        QString id;
        for (const ArmyListMetadata& entry : c->armyListMetadata())
            if (entry.name == QStringLiteral("Zz Shared Orks"))
                id = entry.id;
        QVERIFY(!id.isEmpty());
        QVERIFY(all->isExpanded());
        // The tile is what a press at its middle reaches: in view, not under a button.
        auto reachable = [&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            RosterTile* tile = all->tile(id);
            const QList<RosterTile*> tiles = all->tiles();
            // Laid out at its place: the last tile, below the one before it.
            if (!tile || !tile->isVisible() || tiles.size() < 2 || tiles.last() != tile ||
                tiles.at(tiles.size() - 2)->geometry().bottom() >= tile->geometry().top())
                return false;
            QWidget* under = widgetUnder(window.get(), tile->mapTo(window.get(), tile->rect().center()));
            return under && (under == tile || tile->isAncestorOf(under));
        };
        QVERIFY(spinUntil(reachable));
        QVERIFY(home->scrollArea()->verticalScrollBar()->value() > 0);
        // Still there once the list has settled.
        settleWidgets();
        QVERIFY(reachable());
        QVERIFY2(notifier->snackbars.isEmpty(), qPrintable(notifier->snackbars.value(0).title));
        saveScreenshot(window.get(), QStringLiteral("import_list_home_revealed.png"));
    }

    void aRealDataRosterIsListedWithItsPoints() {
        const QString source = sharedDataDir() + QStringLiteral("/wh40k-10e");
        if (sharedDataDir().isEmpty() || !QDir(source).exists())
            QSKIP("the shared game data is absent");
        QDir(bed->data.filePath(QStringLiteral("BSData/wh40k-10e_main"))).removeRecursively();
        QVERIFY(bed->data.linkGameSystem(source, QStringLiteral("wh40k-10e_main")));
        start();
        const QString system = QStringLiteral("wh40k-10e_main");
        auto wait = [](auto task) {
            auto outcome = startTask(std::move(task));
            QVERIFY(waitUntilDone(outcome, 120000));
            QVERIFY2(!outcome->error, qPrintable(outcome->errorMessage()));
        };
        {
            RecordingConsole quiet;
            wait(c->loadGameSystem(system));
            ForceEntry force;
            for (const ForceEntry& entry : c->currentGameSystem()->forceEntries)
                if (entry.id == AppController::kStandardForceEntryId)
                    force = entry;
            wait(c->loadCatalogue(system, QStringLiteral("Orks")));
            c->populateSharedSelectionEntries();
            wait(c->createRoster(QStringLiteral("Da Big Waaagh!"), system, QStringLiteral("Orks"), force));
            wait(c->loadArmyLists());
        }
        QCOMPARE(c->armyListMetadata().size(), 1);
        const ArmyListMetadata original = c->armyListMetadata().first();
        const QString xml = readTextFile(
            bed->data.filePath(QStringLiteral("army_lists/") + original.id + QStringLiteral(".xml")));
        QVERIFY(!xml.isEmpty());
        bed->database.putDocument(QStringLiteral("shared_lists/real1"),
                                  sharedDocument(QStringLiteral("wh40k-10e"), xml));
        QPointer<NameInputDialog> dialog = openFromSheet();
        QVERIFY(dialog);
        dialog->field()->setText(QStringLiteral("real1"));
        clickWidget(dialog->actionButton());
        QVERIFY(spinUntil([&] { return c->armyListMetadata().size() == 2; }, 30000));
        QVERIFY(notifier->snackbars.isEmpty());
        int found = 0;
        for (const ArmyListMetadata& entry : c->armyListMetadata()) {
            if (entry.id == original.id)
                continue;
            ++found;
            QCOMPARE(entry.name, original.name);
            QCOMPARE(entry.points, original.points);
            QCOMPARE(entry.gameSystemName, original.gameSystemName);
        }
        QCOMPARE(found, 1);
    }
};

QTEST_MAIN(TestImportListDialog)
#include "tst_import_list_dialog.moc"
