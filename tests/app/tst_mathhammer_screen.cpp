// The calculator screen offscreen: start-up from the route arguments or the
// stored copy and its failures, going back and closing, the weapon profiles
// table, characteristic editing, the help dialog and screenshots.

#include "contrast_check.h"
#include "calculator_fixtures.h"
#include "controller_services.h"
#include "platform/app_settings.h"
#include "platform/route_stack.h"
#include "recording_platform.h"
#include "route_table.h"
#include "screen_test_bed.h"
#include "screens/mathhammer_screen.h"
#include "secure_store_fakes.h"
#include "services/navigation_service.h"
#include "services/secure_storage_service.h"
#include "test_support.h"
#include "text_size.h"
#include "theme/app_theme.h"
#include "view_models/mathhammer_hand_over.h"
#include "widget_driver.h"
#include "widgets/route_dialog.h"
#include "widgets/route_view.h"

#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextDocument>
#include <QToolButton>
#include <QtTest>

#include <nlohmann/json.hpp>

using Level = LoggingService::Level;

namespace {

// Prefix that makes profiles into modes of one weapon: "➤ Plasma gun - standard" and "➤ Plasma gun
// - supercharge" show as a single "Plasma gun" block with one radio per mode, labelled with the
// text after " - ", as theTableShowsGroupsThenSingleWeapons checks.
const QString kMarker = QString::fromUtf8("➤ ");

// Builds a melee profile with a fixed WS of 3+; keywords default to "-". The melee toggle tests
// expect these profiles on the melee side and not among the ranged ones.
std::shared_ptr<Profile> melee(const QString& name, const QString& a, const QString& s, const QString& ap,
                               const QString& d, const QString& keywords = QStringLiteral("-")) {
    auto p = weaponProfile(name, {{"Range", QStringLiteral("Melee")},
                                  {"A", a},
                                  {"WS", QStringLiteral("3+")},
                                  {"S", s},
                                  {"AP", ap},
                                  {"D", d},
                                  {"Keywords", keywords}});
    // Set after weaponProfile() builds the profile, so every helper-made melee profile carries the
    // "Melee Weapons" type name.
    p->typeName = QStringLiteral("Melee Weapons");
    return p;
}

// Builds one mode of a grouped ranged weapon: 24" range, 1 attack, BS 3+. Mode, S, AP, D and
// keywords vary per call, and the name is the marker, then "Plasma gun - ", then the mode.
std::shared_ptr<Profile> plasma(const QString& mode, const QString& s, const QString& ap, const QString& d,
                                const QString& keywords) {
    return weaponProfile(kMarker + QStringLiteral("Plasma gun - ") + mode, {{"Range", QStringLiteral("24\"")},
                                                                           {"A", QStringLiteral("1")},
                                                                           {"BS", QStringLiteral("3+")},
                                                                           {"S", s},
                                                                           {"AP", ap},
                                                                           {"D", d},
                                                                           {"Keywords", keywords}});
}

// A fixture unit: a plasma gun with two modes, bolt rifles carried by three
// models, a heavy weapon whose attacks read "■"-split, and two melee weapons.
ProfileList fixtureWeapons() {
    // The heavy bolter's name holds HTML tags, and its attacks value holds a "■" split and an <i>
    // tag. The table test expects both shown as literal text, with the attacks cell split into two
    // lines at the "■".
    auto heavy = weaponProfile(QStringLiteral("Heavy bolter <b>mk II</b>"),
                               {{"Range", QStringLiteral("36\"")},
                                {"A", QStringLiteral("3 ■ D6 vs <i>Infantry</i>")},
                                {"BS", QStringLiteral("4+")},
                                {"S", QStringLiteral("5")},
                                {"AP", QStringLiteral("-1")},
                                {"D", QStringLiteral("2")},
                                {"Keywords", QStringLiteral("Heavy, Sustained Hits 1")}});
    // The order matters to the tests: the two plasma modes make block "group0", and index 3 is the
    // heavy bolter (fixtureWeapons()[3] elsewhere). The two melee profiles are last and stay out
    // of the ranged table.
    return {plasma(QStringLiteral("standard"), QStringLiteral("7"), QStringLiteral("-2"), QStringLiteral("1"),
                   QStringLiteral("Rapid Fire 1")),
            plasma(QStringLiteral("supercharge"), QStringLiteral("8"), QStringLiteral("-3"), QStringLiteral("2"),
                   QStringLiteral("Rapid Fire 1, Hazardous")),
            boltRifle(),
            heavy,
            melee(QStringLiteral("Close combat weapon"), QStringLiteral("3"), QStringLiteral("4"), QStringLiteral("0"),
                  QStringLiteral("1")),
            melee(QStringLiteral("Power fist"), QStringLiteral("2"), QStringLiteral("8"), QStringLiteral("-2"),
                  QStringLiteral("2"))};
}

// The default id "unit-1" is what openingAgainWhileCurrentChangesNothing expects to survive. The
// "empty selection id" start-up row passes an empty QString to reach the validation error.
HandOverSelection fixtureUnit(const QString& id = QStringLiteral("unit-1")) {
    return {id, QStringLiteral("Intercessor Squad"), QStringLiteral("entry::intercessors"), 5};
}

// Builds route arguments in the map shape the calculator reads: "selection", "weaponProfiles" and
// "profileCounts". The start-up rows change one of these keys or values at a time to reach each
// validation error.
QVariant handOver(const HandOverSelection& unit, const ProfileList& weapons, const QVariantMap& counts) {
    return QVariantMap{{QStringLiteral("selection"), QVariant::fromValue(unit)},
                       {QStringLiteral("weaponProfiles"), QVariant::fromValue(weapons)},
                       {QStringLiteral("profileCounts"), counts}};
}

// Gives the bolt rifle a count of 3 under its profile key, which is why its name shows as "Bolt
// rifle (x3)" in the table.
QVariant fixtureHandOver() {
    return handOver(fixtureUnit(), fixtureWeapons(),
                    {{MathHammerScreenState::_getProfileKey(*boltRifle()), 3}});
}

// A stored copy in the persisted JSON shape. The second profile, "Knife", has only a name, so
// loading must fill in its defaults. The count key is written out literally and must come back
// unchanged with the value 4.
const char* kStoredCopy =
    "{\"selection\":{\"id\":\"s-7\",\"name\":\"Stored Squad\",\"entryId\":\"e::1\",\"number\":2},"
    "\"weaponProfiles\":[{\"name\":\"Bolt rifle\",\"typeId\":\"t\",\"typeName\":\"Ranged Weapons\",\"hidden\":false,"
    "\"id\":\"p1\",\"characteristics\":[{\"name\":\"Range\",\"typeId\":\"r\",\"value\":\"24\\\"\"},"
    "{\"name\":\"A\",\"typeId\":\"a\",\"value\":\"2\"}]},{\"name\":\"Knife\"}],"
    "\"profileCounts\":{\"Bolt rifle::Range:24\\\"::A:2\":4},\"timestamp\":1}";

} // namespace

// The test bed base supplies the time, stack, log, notifier and route fixtures used below; init()
// starts it and cleanup() ends it for every test.
class TestMathHammerScreen : public QObject, private ScreenTestBed {
    Q_OBJECT
private:
    // Records each URL launch request; platformResult decides whether the launch reports success,
    // which the help test flips per row.
    std::unique_ptr<RecordingUrlOpener> opener;
    // Scripted secure store: `values` holds what is persisted, `calls` logs each operation,
    // `failNext` forces failures and `delay` slows every operation.
    std::shared_ptr<ScriptedSecureStoreBackend> backend;
    // Built over the same backend, so whatever the calculator saves or removes lands in
    // `backend->values` for stored() to read.
    std::unique_ptr<ControllerServices> services;
    // Shows the page of the current route; pages are made by RouteTable from each route entry.
    std::unique_ptr<RouteView> view;

    // Runs four rounds because settling the fake clock can post events, and handling those events
    // can start new timers; a single round may leave start-up or saving work half done.
    void settle() {
        for (int i = 0; i < 4; ++i) {
            time->settle();
            QCoreApplication::processEvents();
        }
    }

    // Pushes the calculator route without settling, so the returned page is still in its first,
    // loading frame. The cast yields null if the current page is not a MathHammerScreen.
    MathHammerScreen* open(const QVariant& arguments) {
        stack->push(QStringLiteral("/mathhammer"), arguments);
        return qobject_cast<MathHammerScreen*>(view->currentPage());
    }

    // Only warns when start-up did not finish, so each caller's own QVERIFY(screen) or later
    // checks report the failure.
    MathHammerScreen* openReady(const QVariant& arguments = fixtureHandOver()) {
        MathHammerScreen* screen = open(arguments);
        settle();
        if (!screen || screen->isLoading())
            qWarning("the calculator did not start");
        return screen;
    }

    // Parses with ordered_json so members keep their written order, which startUp compares key by
    // key. Returns nullopt when nothing is stored under the calculator key, and parse() throws if
    // the stored text is not JSON.
    std::optional<nlohmann::ordered_json> stored() const {
        const auto it = backend->values.constFind(SecureStorageService::kMathhammerData);
        if (it == backend->values.constEnd())
            return std::nullopt;
        return nlohmann::ordered_json::parse(it->toStdString());
    }

    // Messages logged at one level, taken from the test bed's log.
    QStringList logLines(Level level) const { return log->messages(level); }

    // The texts of the labels named `name` under `root`, in tree order.
    static QStringList texts(QWidget* root, const QString& name) {
        // Collects the labels with findChildren, so nested blocks are searched too and the result
        // follows widget tree order.
        QStringList out;
        for (auto* label : root->findChildren<QLabel*>(name))
            out.append(shownText(label));
        return out;
    }

    // What a label shows: its plain text, or the text of its rich text.
    static QString shownText(const QLabel* label) {
        // Plain-text labels are returned as they are. Other labels are run through a
        // QTextDocument, so tags in rich text drop out and only the visible words are compared.
        if (label->textFormat() == Qt::PlainText)
            return label->text();
        QTextDocument document;
        document.setHtml(label->text());
        return document.toPlainText();
    }

    static QWidget* block(MathHammerScreen* screen, const QString& key) {
        // Single weapons are named "weaponBlock:" plus their profile key, and mode groups
        // "weaponBlock:groupN", so one helper reaches both.
        return findNamed<QWidget>(screen, QStringLiteral("weaponBlock:") + key);
    }

    static RouteDialog* openDialog(MathHammerScreen* screen, const QString& name) {
        // Closed dialogs can stay as hidden children of the screen, so only a visible one counts
        // as open; returns null when none is shown.
        for (auto* dialog : screen->findChildren<RouteDialog*>(name))
            if (dialog->isVisible())
                return dialog;
        return nullptr;
    }

    // Taps a characteristic cell of a block and gives its edit dialog.
    RouteDialog* tapCell(MathHammerScreen* screen, const QString& blockKey, const QString& column) {
        // Returning null instead of failing here lets callers assert either that a dialog opens
        // or, as for "Range", that none does.
        QWidget* b = block(screen, blockKey);
        if (!b)
            return nullptr;
        QWidget* cell = findNamed<QWidget>(b, QStringLiteral("cell:") + column);
        if (!cell)
            return nullptr;
        // A tap on the value's text, as a player taps it.
        // The text lets clicks through, so the window hands them to the cell.
        QWidget* text = cell->findChild<QLabel*>(QStringLiteral("cellText"));
        // If the value label does not let clicks through, it would swallow the tap, so the helper
        // reports no dialog rather than click the cell directly.
        if (text && !text->testAttribute(Qt::WA_TransparentForMouseEvents))
            return nullptr; // the value text would take the tap
        // Clicks at the centre of the value text, mapped into cell coordinates, or at (4, 4)
        // inside the cell when it has no text label.
        const QPoint at = text ? text->mapTo(cell, text->rect().center()) : QPoint(4, 4);
        QTest::mouseClick(cell, Qt::LeftButton, {}, at);
        // Returns the edit dialog only if the tap actually opened and showed one.
        return openDialog(screen, QStringLiteral("editCharacteristicDialog"));
    }

    // A failed QVERIFY here returns from this helper only; the test is already marked failed but
    // carries on to its next line.
    void saveEdit(RouteDialog* dialog, const QString& text) {
        auto* field = findNamed<QLineEdit>(dialog, QStringLiteral("valueField"));
        QVERIFY(field);
        field->setText(text);
        QVERIFY(clickNamed(dialog, QStringLiteral("saveButton")));
        // Lets the save's reactions run, such as the dialog closing or the snackbar being posted,
        // before the caller inspects them.
        QCoreApplication::processEvents();
    }

    // The bolt rifle's profile key. It names its table block and prefixes its edit keys, as in key
    // + "::BS".
    static QString bolterKey() { return MathHammerScreenState::_getProfileKey(*boltRifle()); }

private slots:
    // Applies the theme once for the whole run; screenshots() switches themes per row and restores
    // the dark one.
    void initTestCase() { AppTheme::apply(); }

    void init() {
        // Every test gets a fresh bed: fake time, data folder, log, notifier and route stack, so
        // no store contents or log lines carry over.
        startBed(WithTime | WithDataDir | WithLog | WithNotifier | WithRoutes);
        opener = std::make_unique<RecordingUrlOpener>();
        backend = std::make_shared<ScriptedSecureStoreBackend>();
        services = std::make_unique<ControllerServices>(backend);
        // Pages are built from each route entry through RouteTable, so pushing "/mathhammer"
        // creates a real calculator screen.
        view = std::make_unique<RouteView>(*stack, [](const RouteEntry& entry) { return RouteTable::build(entry); });
        // A tall 900x1000 window keeps the whole table on screen;
        // theScrollPositionIsKeptAcrossRebuilds shrinks it to force scrolling.
        view->resize(900, 1000);
        view->show();
        // The stack starts as "/" then "/about", so a calculator that gives up must land on
        // "/about" with exactly two routes, which the start-up and back tests check.
        stack->push(QStringLiteral("/"));
        stack->push(QStringLiteral("/about"));
    }

    void cleanup() {
        // Close every route (open dialogs included) before the view goes.
        stack->clear();
        QCoreApplication::processEvents();
        // Flushes deleteLater'd pages before the view is destroyed, so none is deleted later
        // against a view that is gone.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        view.reset();
        // Services are dropped before the test's handle on the backend, and the bed is ended last,
        // after everything that might still log or read the clock.
        services.reset();
        backend.reset();
        opener.reset();
        endBed();
    }

    // --- Start-up -----------------------------------------------------------------

    void startUp_data() {
        // Columns: route arguments, stored JSON before opening ("" for none), whether every store
        // read fails, whether the calculator opens, the expected title, log fragments expected in
        // order, and whether a copy is stored at the end.
        QTest::addColumn<QVariant>("arguments");
        QTest::addColumn<QString>("storedBefore");
        QTest::addColumn<bool>("readsFail");
        QTest::addColumn<bool>("opens");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<bool>("storedAfter");
        const QVariant none;
        const QString empty;
        // Logged before the specific error text; rows list the detail as a separate fragment that
        // must follow it.
        const QString initError = QStringLiteral("SEVERE MathHammer: Error initializing: ");
        const QString noArguments =
            QStringLiteral("WARNING MathHammer: No arguments provided - attempting to load from persistent storage");

        // Valid arguments open the calculator without any required log line and leave a saved copy
        // behind.
        QTest::newRow("arguments") << fixtureHandOver() << empty << false << true << "Intercessor Squad"
                                   << QStringList{} << true;
        // With no arguments the calculator reads the stored copy, logs the three steps in this
        // order, and takes its title from the stored selection name.
        QTest::newRow("stored copy") << none << QString::fromUtf8(kStoredCopy) << false << true << "Stored Squad"
                                     << QStringList{noArguments,
                                                    "INFO MathHammer: Loading data from persistent storage",
                                                    "INFO MathHammer: Successfully loaded from persistent storage"}
                                     << true;
        // Nothing stored and no arguments: the calculator logs the failure and goes back.
        QTest::newRow("empty store")
            << none << empty << false << false << ""
            << QStringList{noArguments, "SEVERE MathHammer: No arguments and no persistent data, navigating back"}
            << false;
        // A stored copy missing "profileCounts" is refused as invalid, not loaded with empty
        // counts.
        QTest::newRow("stored copy without counts")
            << none << "{\"selection\":{\"id\":\"s\"},\"weaponProfiles\":[{\"name\":\"Knife\"}]}" << false << false
            << "" << QStringList{noArguments, "SEVERE MathHammer: Invalid persistent data format, navigating back"}
            << false;
        // Only the one fragment is required here; matching is by substring, so other lines before
        // or after it do not matter.
        QTest::newRow("stored copy with a null selection")
            << none << "{\"selection\":null,\"weaponProfiles\":[],\"profileCounts\":{}}" << false << false << ""
            << QStringList{"SEVERE MathHammer: Invalid persistent data format, navigating back"} << false;
        // A stored top-level array fails before any member is checked and goes through the general
        // initialization error.
        QTest::newRow("stored copy that is an array")
            << none << "[1,2]" << false << false << "" << QStringList{noArguments, initError} << false;
        // A "selection" that is a string, not an object, is refused with a message naming that
        // member.
        QTest::newRow("stored members of the wrong kind")
            << none << "{\"selection\":\"s\",\"weaponProfiles\":[],\"profileCounts\":{}}" << false << false << ""
            << QStringList{initError, "The stored \"selection\" is not an object"} << false;
        // A profile name that is a number, not a string, is also refused through the
        // initialization error.
        QTest::newRow("stored profile name of the wrong kind")
            << none << "{\"selection\":{\"id\":\"s\"},\"weaponProfiles\":[{\"name\":5}],\"profileCounts\":{}}"
            << false << false << "" << QStringList{initError} << false;
        // Every read up to the store's maximum number of attempts fails, so all retries are used
        // up before the error is logged with "Keyring unavailable".
        QTest::newRow("store fails after its retries")
            << none << QString::fromUtf8(kStoredCopy) << true << false << ""
            << QStringList{noArguments, initError, "Keyring unavailable"} << false;
        // An empty selection id is refused, and the log prints the selection so the rest of its
        // values can be seen.
        QTest::newRow("empty selection id")
            << handOver(fixtureUnit(QString()), fixtureWeapons(), {}) << empty << false << false << ""
            << QStringList{"SEVERE MathHammer: selection.id is empty",
                           "SEVERE MathHammer: selection: Selection(id: , name: Intercessor Squad"}
            << false;
        // With no "selection" key, the log lists the keys that were passed, here only
        // "weaponProfiles".
        QTest::newRow("no selection")
            << QVariant(QVariantMap{{QStringLiteral("weaponProfiles"), QVariant::fromValue(fixtureWeapons())}})
            << empty << false << false << ""
            << QStringList{"SEVERE MathHammer: selection argument is null",
                           "SEVERE MathHammer: Available args keys: [weaponProfiles]"}
            << false;
        // A unit with no weapon profiles still opens with a warning, but no copy is stored for it.
        QTest::newRow("no weapons") << handOver(fixtureUnit(), {}, {}) << empty << false << true
                                    << "Intercessor Squad"
                                    << QStringList{"WARNING MathHammer: No weapon profiles provided"} << false;
        // Arguments that are not a map log a stack trace and the arguments themselves before going
        // back.
        QTest::newRow("arguments that are not a map")
            << QVariant(QStringLiteral("unit-1")) << empty << false << false << ""
            << QStringList{initError, "The route arguments are not a map", "SEVERE MathHammer: Stack trace: ",
                           "SEVERE MathHammer: Arguments at error: unit-1"}
            << false;
        // A selection passed as a plain string, not a Selection value, is refused.
        QTest::newRow("selection of another kind")
            << QVariant(QVariantMap{{QStringLiteral("selection"), QStringLiteral("unit-1")}}) << empty << false
            << false << "" << QStringList{initError, "The \"selection\" argument is not a Selection"} << false;
        // A QVariantList of numbers is not accepted as a profile list.
        QTest::newRow("profiles of another kind")
            << QVariant(QVariantMap{{QStringLiteral("selection"), QVariant::fromValue(fixtureUnit())},
                                    {QStringLiteral("weaponProfiles"), QVariantList{1, 2}}})
            << empty << false << false << ""
            << QStringList{initError, "The \"weaponProfiles\" argument is not a list of profiles"} << false;
        // Counts must be whole numbers: 1.5 is refused with the count's key in the message.
        QTest::newRow("counts that are not whole")
            << handOver(fixtureUnit(), fixtureWeapons(), {{QStringLiteral("Bolt rifle::"), 1.5}}) << empty << false
            << false << "" << QStringList{initError, "The count of \"Bolt rifle::\" is not a whole number"} << false;
        // A count given as the text "3" is refused too, not converted to a number.
        QTest::newRow("counts that are texts")
            << handOver(fixtureUnit(), fixtureWeapons(), {{QStringLiteral("Bolt rifle::"), QStringLiteral("3")}})
            << empty << false << false << "" << QStringList{initError} << false;
    }

    void startUp() {
        QFETCH(QVariant, arguments);
        QFETCH(QString, storedBefore);
        QFETCH(bool, readsFail);
        QFETCH(bool, opens);
        QFETCH(QString, title);
        QFETCH(QStringList, lines);
        QFETCH(bool, storedAfter);
        // An empty storedBefore means nothing is inserted, so no row relies on an empty stored
        // value.
        if (!storedBefore.isEmpty())
            backend->values.insert(SecureStorageService::kMathhammerData, storedBefore);
        // Forces failures on reads of the calculator key for kMaxAttempts tries.
        if (readsFail)
            backend->failNext(ScriptedSecureStoreBackend::Op::Read, SecureStorageService::kMathhammerData,
                              SecureStorageService::kMaxAttempts);

        // A QPointer because the screen may be destroyed when it navigates back; it is checked
        // again only where the calculator is expected to have opened.
        QPointer<MathHammerScreen> screen = open(arguments);
        QVERIFY(screen);
        // The first frame shows the loading view with an empty title.
        QVERIFY(screen->isLoading());
        QCOMPARE(findNamed<QLabel>(screen, QStringLiteral("appBarTitle"))->text(), QString());
        QVERIFY(findNamed<QLabel>(screen, QStringLiteral("loadingText"))->isVisible());
        settle();
        // Four seconds of fake time in one-second steps, each settled, so that delayed work such
        // as store retries has finished before the log is read.
        for (int i = 0; i < 4; ++i) {
            time->advance(Milliseconds(1000));
            settle();
        }

        const QString all = log->lines.join(QLatin1Char('\n'));
        qsizetype from = 0;
        for (const QString& line : lines) {
            // Each fragment is searched from the end of the previous match, so the order is
            // enforced. For example, initError must appear before "Keyring unavailable", and the
            // search for the second starts right after the first match.
            const qsizetype at = all.indexOf(line, from);
            QVERIFY2(at >= 0, qPrintable(QStringLiteral("missing in order: ") + line + QStringLiteral("\n") + all));
            from = at + line.size();
        }
        // None of the failures may escape as an unhandled error; each must be caught and logged by
        // the calculator.
        QVERIFY(!log->mentions(QStringLiteral("Unhandled")));
        if (opens) {
            QVERIFY(screen);
            QCOMPARE(stack->currentRoute(), QStringLiteral("/mathhammer"));
            QVERIFY(!screen->isLoading());
            QCOMPARE(findNamed<QLabel>(screen, QStringLiteral("appBarTitle"))->text(), title);
            QVERIFY(findNamed<QToolButton>(screen, QStringLiteral("helpButton"))->isVisible());
        } else {
            // Went back to the screen below, and only that far.
            QCOMPARE(stack->currentRoute(), QStringLiteral("/about"));
            QCOMPARE(stack->size(), 2);
        }
        const auto copy = stored();
        if (!storedAfter) {
            // Nothing written (a copy read at start is removed at closing).
            QVERIFY2(!backend->calls.contains(QStringLiteral("write mathhammer_data")),
                     qPrintable(backend->calls.join(QStringLiteral(", "))));
            QVERIFY(!copy);
            return;
        }
        QVERIFY(copy);
        QStringList members;
        for (const auto& [key, value] : copy->items())
            members.append(QString::fromStdString(key));
        // The stored JSON keeps this member order, which ordered_json preserves when parsing.
        QCOMPARE(members, QStringList({"selection", "weaponProfiles", "profileCounts", "timestamp"}));
        QStringList selectionMembers;
        for (const auto& [key, value] : copy->at("selection").items())
            selectionMembers.append(QString::fromStdString(key));
        QCOMPARE(selectionMembers, QStringList({"id", "name", "entryId", "number"}));
        QCOMPARE(QString::fromStdString(copy->at("selection").at("name").get<std::string>()), title);
        QVERIFY(copy->at("weaponProfiles").is_array());
        // Every profile the screen holds is stored, not just the visible ones.
        QCOMPARE(int(copy->at("weaponProfiles").size()), screen->state().weaponProfiles.size());
        QStringList profileMembers;
        for (const auto& [key, value] : copy->at("weaponProfiles").at(0).items())
            profileMembers.append(QString::fromStdString(key));
        // Stored profiles carry every member in this order, whichever way the screen was started.
        QCOMPARE(profileMembers, QStringList({"name", "typeId", "typeName", "hidden", "id", "characteristics"}));
    }

    void theStoredCopyComesBackWithItsDefaults() {
        backend->values.insert(SecureStorageService::kMathhammerData, QString::fromUtf8(kStoredCopy));
        // Opens with no arguments, so the stored copy is the only source.
        MathHammerScreen* screen = openReady(QVariant());
        QVERIFY(screen);
        const MathHammerScreenState& state = screen->state();
        QCOMPARE(state.selection, (HandOverSelection{"s-7", "Stored Squad", "e::1", 2}));
        QCOMPARE(state.weaponProfiles.size(), 2);
        QCOMPARE(state.weaponProfiles[0]->characteristics.size(), 2);
        QCOMPARE(state.weaponProfiles[0]->characteristics[0]->value, QStringLiteral("24\""));
        // A characteristic loaded from storage starts unmodified.
        QVERIFY(!state.weaponProfiles[0]->characteristics[0]->isModified);
        const Profile& knife = *state.weaponProfiles[1];
        QCOMPARE(knife.name, QStringLiteral("Knife"));
        // Members missing from the stored profile come back as defaults: empty type id, not
        // hidden, no characteristics.
        QCOMPARE(knife.typeId, QString());
        QVERIFY(!knife.hidden);
        QVERIFY(knife.characteristics.isEmpty());
        // The stored count key is kept literally, with its value of 4.
        QCOMPARE(state.profileCounts.value(QStringLiteral("Bolt rifle::Range:24\"::A:2")), 4);
    }

    void backDuringLoadingClosesOnlyTheCalculator_data() {
        QTest::addColumn<bool>("withArguments");
        // With arguments, back is pressed before start-up has settled.
        QTest::newRow("before the start-up ran") << true;
        // Without arguments, back is pressed while a delayed store read is still pending.
        QTest::newRow("while the store is read") << false;
    }

    void backDuringLoadingClosesOnlyTheCalculator() {
        QFETCH(bool, withArguments);
        if (!withArguments) {
            backend->values.insert(SecureStorageService::kMathhammerData, QString::fromUtf8(kStoredCopy));
            // Every store operation takes 200 ms of fake time, so the read is still under way when
            // back is pressed.
            backend->delay = Milliseconds(200);
        }
        QPointer<MathHammerScreen> screen = open(withArguments ? fixtureHandOver() : QVariant());
        QVERIFY(screen);
        if (!withArguments) {
            time->settle();
            // After 50 ms of the 200 ms delay the read has not finished, so the screen must still
            // be loading.
            time->advance(Milliseconds(50)); // the read is under way
            QVERIFY(screen->isLoading());
        }
        QVERIFY(clickNamed(screen, QStringLiteral("backButton")));
        QCOMPARE(stack->currentRoute(), QStringLiteral("/about"));
        QCOMPARE(stack->size(), 2);
        // Two seconds of fake time let the late read finish. It must not pop a second route, save
        // a copy or report a load.
        for (int i = 0; i < 10; ++i) {
            time->advance(Milliseconds(200));
            settle();
        }
        QCOMPARE(stack->size(), 2);
        QVERIFY(!stored());
        QVERIFY(!log->mentions(QStringLiteral("Data saved to storage")));
        QVERIFY(!log->mentions(QStringLiteral("Successfully loaded")));
        QVERIFY(log->mentions(QStringLiteral("🔧 MATHHAMMER BACK BUTTON PRESSED")));
    }

    void closingRemovesTheStoredCopy() {
        // Opening with arguments saves a copy right away as a fallback.
        MathHammerScreen* screen = openReady();
        QVERIFY(screen);
        QVERIFY(stored());
        QVERIFY(log->mentions(QStringLiteral("MathHammer: Data saved to storage for fallback")));
        // Going back removes that copy from the store once events have settled.
        QVERIFY(clickNamed(screen, QStringLiteral("backButton")));
        settle();
        QVERIFY(!stored());
        QVERIFY(log->mentions(QStringLiteral("MathHammer: Cleared persistent data from storage")));
        QCOMPARE(stack->currentRoute(), QStringLiteral("/about"));
    }

    // A page deleted with a dialog open (on its own, or with the view of the
    // pages): the dialog closes its route as it goes, and neither the page
    // nor the view, half destroyed by then, hears of it. (The sanitizer run
    // catches a call into either.)
    void aPageDeletedWithADialogOpenHearsNothingOfItsRoute_data() {
        // Row: delete the page only, or destroy the whole view and the pages in it.
        QTest::addColumn<bool>("withTheView");
        QTest::newRow("the page") << false;
        QTest::newRow("the view") << true;
    }
    void aPageDeletedWithADialogOpenHearsNothingOfItsRoute() {
        QFETCH(bool, withTheView);
        MathHammerScreen* screen = openReady();
        QVERIFY(screen);
        QVERIFY(clickNamed(screen, QStringLiteral("helpButton")));
        RouteDialog* dialog = openDialog(screen, QStringLiteral("helpDialog"));
        QVERIFY(dialog);
        // The help dialog has its own entry on the route stack, which must be gone after the
        // deletion.
        const quint64 dialogRoute = dialog->routeId();
        QVERIFY(stack->contains(dialogRoute));
        // Either destruction path must remove the dialog's route; the sanitizer run catches any
        // call into the half-destroyed page or view.
        if (withTheView)
            view.reset();
        else
            delete screen;
        QVERIFY(!stack->contains(dialogRoute));
    }

    void openingAgainWhileCurrentChangesNothing() {
        MathHammerScreen* screen = openReady();
        QVERIFY(screen);
        const int size = stack->size();
        // Navigating to the calculator again with another unit while it is current does nothing:
        // the outcome is done, but the stack, the page and the selection stay the same.
        auto outcome = startTask(NavigationService::toNamedWithValidation(
            handOver(fixtureUnit(QStringLiteral("other")), fixtureWeapons(), {})));
        settle();
        QVERIFY(outcome->done);
        QCOMPARE(stack->size(), size);
        QCOMPARE(view->currentPage(), screen);
        QCOMPARE(screen->state().selection.id, QStringLiteral("unit-1"));
        QVERIFY(log->mentions(QStringLiteral("🧭 Already on /mathhammer, skipping navigation")));
    }

    // --- Weapon profiles table ------------------------------------------------------------

    void theTableShowsGroupsThenSingleWeapons() {
        // With the fixture in ranged mode the table lists the plasma group, the bolt rifle with
        // its count and the heavy bolter; the melee profiles are not listed.
        MathHammerScreen* screen = openReady();
        QVERIFY(screen);
        QCOMPARE(findNamed<QLabel>(screen, QStringLiteral("weaponTableTitle"))->text(),
                 QStringLiteral("Ranged Weapon Profiles"));
        QCOMPARE(texts(screen, QStringLiteral("weaponName")),
                 QStringList({"Plasma gun", "Bolt rifle (x3)", "Heavy bolter <b>mk II</b>"}));
        // The mode radios of the group, the first chosen.
        QWidget* group = block(screen, QStringLiteral("group0"));
        QVERIFY(group);
        // The radios are named by their mode index within the group.
        auto* standard = findNamed<QRadioButton>(group, QStringLiteral("modeRadio:0"));
        auto* supercharge = findNamed<QRadioButton>(group, QStringLiteral("modeRadio:1"));
        QCOMPARE(standard->text(), QStringLiteral("standard"));
        QVERIFY(standard->isChecked());
        // The chosen mode is marked both by its checked radio and by a bold font.
        QVERIFY(standard->font().bold());
        QVERIFY(!supercharge->font().bold());
        // The "■" cell: two lines, markup from the data shown as text.
        const QString heavyKey = MathHammerScreenState::_getProfileKey(*fixtureWeapons()[3]);
        QWidget* heavy = block(screen, heavyKey);
        QVERIFY(heavy);
        QWidget* attacks = findNamed<QWidget>(heavy, QStringLiteral("cell:A"));
        const QList<QLabel*> lines = attacks->findChildren<QLabel*>(QStringLiteral("cellText"));
        // The "■" splits the value into two labels, and the "■" stays at the start of the second
        // line.
        QCOMPARE(lines.size(), 2);
        QCOMPARE(shownText(lines[0]), QStringLiteral("3"));
        // Markup in the data is shown as text.
        QCOMPARE(shownText(lines[1]), QString::fromUtf8("■ D6 vs <i>Infantry</i>"));
        auto* heavyName = findNamed<QLabel>(heavy, QStringLiteral("weaponName"));
        // The name label is plain text, so the <b> tags in the name are shown literally.
        QCOMPARE(heavyName->textFormat(), Qt::PlainText);
        // The keywords are split at commas into one chip each, with the spaces trimmed.
        QCOMPARE(texts(heavy, QStringLiteral("keywordChip")), QStringList({"Heavy", "Sustained Hits 1"}));
        // Choosing the second mode shows its values.
        supercharge->click();
        // The block is fetched again because choosing a mode rebuilds the table.
        group = block(screen, QStringLiteral("group0"));
        QVERIFY(findNamed<QRadioButton>(group, QStringLiteral("modeRadio:1"))->isChecked());
        QCOMPARE(texts(findNamed<QWidget>(group, QStringLiteral("cell:S")), QStringLiteral("cellText")),
                 QStringList({"8"}));
        // The chosen mode is stored by group position (0), not by weapon name.
        QCOMPARE(screen->state()._selectedModeIndices.value(0), 1);
    }

    void theToggleSwitchesTypesAndKeepsModesByPosition() {
        ProfileList weapons = fixtureWeapons();
        // Adds a melee group of two modes, "sweep" and "strike", so the melee table also has a
        // group at position 0.
        weapons.append(melee(kMarker + QStringLiteral("Claw - sweep"), "4", "5", "0", "1"));
        weapons.append(melee(kMarker + QStringLiteral("Claw - strike"), "2", "9", "-2", "3"));
        MathHammerScreen* screen = openReady(handOver(fixtureUnit(), weapons, {}));
        QVERIFY(screen);
        // Choosing mode 1 of the ranged plasma group before switching tables.
        findNamed<QRadioButton>(block(screen, QStringLiteral("group0")), QStringLiteral("modeRadio:1"))->click();
        QVERIFY(clickNamed(screen, QStringLiteral("meleeToggle")));
        QVERIFY(!screen->state()._isRanged);
        QCOMPARE(findNamed<QLabel>(screen, QStringLiteral("weaponTableTitle"))->text(),
                 QStringLiteral("Melee Weapon Profiles"));
        // The melee table shows a WS column in place of BS.
        QCOMPARE(texts(screen, QStringLiteral("header:WS")), QStringList({"WS"}));
        // Position 0 remembers mode 1: the melee group shows its second mode.
        QWidget* group = block(screen, QStringLiteral("group0"));
        // The mode choice is kept per position, not per weapon: position 0 still picks mode 1, so
        // the Claw shows "strike" with S 9.
        QVERIFY(findNamed<QRadioButton>(group, QStringLiteral("modeRadio:1"))->isChecked());
        QCOMPARE(texts(findNamed<QWidget>(group, QStringLiteral("cell:S")), QStringLiteral("cellText")),
                 QStringList({"9"}));
        QVERIFY(clickNamed(screen, QStringLiteral("rangedToggle")));
        // Switching back keeps mode 1 for the ranged group.
        QVERIFY(findNamed<QRadioButton>(block(screen, QStringLiteral("group0")), QStringLiteral("modeRadio:1"))
                    ->isChecked());
    }

    void aTypeWithoutWeaponsShowsItsMessage() {
        // Only a ranged weapon, so the melee table is empty.
        ProfileList ranged{boltRifle()};
        MathHammerScreen* screen = openReady(handOver(fixtureUnit(), ranged, {}));
        QVERIFY(screen);
        QVERIFY(clickNamed(screen, QStringLiteral("meleeToggle")));
        QCOMPARE(findNamed<QLabel>(screen, QStringLiteral("noWeaponsText"))->text(),
                 QStringLiteral("No melee weapons found"));
        // The ranged/melee toggle stays visible on the empty table, so the user can switch back.
        QVERIFY(findNamed<QWidget>(screen, QStringLiteral("weaponTypeToggle"))->isVisible());
        QVERIFY(clickNamed(screen, QStringLiteral("rangedToggle")));
        QCOMPARE(texts(screen, QStringLiteral("weaponName")), QStringList({"Bolt rifle"}));
    }

    void removingAGroupRemovesEveryMode() {
        MathHammerScreen* screen = openReady();
        QVERIFY(screen);
        // Removing a group's block removes every mode in it, so two profile keys are recorded as
        // removed.
        QVERIFY(clickNamed(block(screen, QStringLiteral("group0")), QStringLiteral("removeButton")));
        QCOMPARE(texts(screen, QStringLiteral("weaponName")),
                 QStringList({"Bolt rifle (x3)", "Heavy bolter <b>mk II</b>"}));
        QCOMPARE(screen->state()._removedProfileKeys.size(), 2);
        QVERIFY(clickNamed(block(screen, bolterKey()), QStringLiteral("removeButton")));
        QVERIFY(clickNamed(block(screen, MathHammerScreenState::_getProfileKey(*fixtureWeapons()[3])),
                           QStringLiteral("removeButton")));
        // Title and headers stay; no blocks.
        QVERIFY(findNamed<QLabel>(screen, QStringLiteral("weaponTableTitle")));
        QVERIFY(texts(screen, QStringLiteral("weaponName")).isEmpty());
    }

    void theScrollPositionIsKeptAcrossRebuilds() {
        MathHammerScreen* screen = openReady();
        QVERIFY(screen);
        // A 300-pixel height makes the table scroll; more than 40 pixels of range is required so
        // the value below can stick.
        screen->resize(900, 300);
        view->resize(900, 300);
        settle();
        QScrollBar* bar = screen->scrollArea()->verticalScrollBar();
        QVERIFY(bar->maximum() > 40);
        bar->setValue(40);
        // Choosing a mode rebuilds the table, and the scroll bar must come back to the same
        // offset.
        screen->chooseMode(0, 1);
        settle();
        QCOMPARE(bar->value(), 40);
    }

    // --- Characteristic editing -------------------------------------------------------------

    void editingACharacteristic() {
        // The BS cell of the bolt rifle opens an edit dialog showing the column, the profile name
        // and the original value, with the field prefilled.
        MathHammerScreen* screen = openReady();
        QVERIFY(screen);
        RouteDialog* dialog = tapCell(screen, bolterKey(), QStringLiteral("BS"));
        QVERIFY(dialog);
        QCOMPARE(findNamed<QLabel>(dialog, QStringLiteral("dialogTitle"))->text(), QStringLiteral("Edit BS"));
        QCOMPARE(findNamed<QLabel>(dialog, QStringLiteral("profileLine"))->text(), QStringLiteral("Profile: Bolt rifle"));
        QCOMPARE(findNamed<QLabel>(dialog, QStringLiteral("originalLine"))->text(),
                 QStringLiteral("Original value: 3+"));
        QCOMPARE(findNamed<QLineEdit>(dialog, QStringLiteral("valueField"))->text(), QStringLiteral("3+"));
        // An invalid value: the snackbar, the dialog stays with the text as typed.
        saveEdit(dialog, QStringLiteral("7"));
        // "7" is out of range for BS, so an error snackbar is posted at the bottom and the dialog
        // stays open with the typed text.
        QCOMPARE(notifier->snackbars.size(), 1);
        const Snackbar invalid = notifier->snackbars.last();
        QCOMPARE(invalid.title, QStringLiteral("Invalid Input"));
        QCOMPARE(invalid.message, QStringLiteral("BS must be 2+, 3+, 4+, 5+, 6+ or just 2-6"));
        QCOMPARE(invalid.backgroundColor, QStringLiteral("errorBackground"));
        QCOMPARE(invalid.textColor, QStringLiteral("errorText"));
        QCOMPARE(invalid.position, Snackbar::Position::Bottom);
        QVERIFY(dialog->isVisible());
        QCOMPARE(findNamed<QLineEdit>(dialog, QStringLiteral("valueField"))->text(), QStringLiteral("7"));
        // A valid one is normalised, kept and marked.
        saveEdit(dialog, QStringLiteral(" 2 "));
        // " 2 " is trimmed and normalised to "2+", stored under key::BS, and the cell shows "2+*",
        // the asterisk marking an edited value.
        QVERIFY(!dialog->isVisible());
        QCOMPARE(screen->state()._editedValues.value(bolterKey() + QStringLiteral("::BS")), QStringLiteral("2+"));
        QCOMPARE(texts(findNamed<QWidget>(block(screen, bolterKey()), QStringLiteral("cell:BS")),
                       QStringLiteral("cellText")),
                 QStringList({"2+*"}));
        QVERIFY(log->mentions(QStringLiteral("🔧 SAVING MODIFICATION: BS = 2+")));
        QVERIFY(log->mentions(QStringLiteral("🔧 CLOSING DIALOG")));
        // The "Range" cell opens nothing.
        QVERIFY(!tapCell(screen, bolterKey(), QStringLiteral("Range")));
        // Saving the own value again removes the edit.
        dialog = tapCell(screen, bolterKey(), QStringLiteral("BS"));
        QVERIFY(dialog);
        // The dialog reopens with the edited value, not the original.
        QCOMPARE(findNamed<QLineEdit>(dialog, QStringLiteral("valueField"))->text(), QStringLiteral("2+"));
        // "3" normalises to "3+", the bolt rifle's own BS, so the edit is dropped instead of
        // stored.
        saveEdit(dialog, QStringLiteral("3"));
        QVERIFY(screen->state()._editedValues.isEmpty());
        QCOMPARE(texts(findNamed<QWidget>(block(screen, bolterKey()), QStringLiteral("cell:BS")),
                       QStringLiteral("cellText")),
                 QStringList({"3+"}));
        // Cancel changes nothing.
        dialog = tapCell(screen, bolterKey(), QStringLiteral("S"));
        // Cancelling discards the typed "9" and stores no edit.
        QVERIFY(dialog);
        findNamed<QLineEdit>(dialog, QStringLiteral("valueField"))->setText(QStringLiteral("9"));
        QVERIFY(clickNamed(dialog, QStringLiteral("cancelButton")));
        QCoreApplication::processEvents();
        QVERIFY(!dialog->isVisible());
        QVERIFY(screen->state()._editedValues.isEmpty());
    }

    void editCases_data() {
        // Rows type a value into one column of the bolt rifle and give the edit expected to remain
        // and the snackbar expected, "" meaning none.
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("kept"); // the edit held afterwards, "" for none
        QTest::addColumn<QString>("message"); // the snackbar text, "" for none
        const QString aFirst =
            QStringLiteral("A (Attacks) must be an integer between 1 and 40, or dice notation (e.g., D6+2, 2D6, D3)");
        // A positive AP is read as negative: "1" becomes "-1", the bolt rifle's own AP, so no edit
        // is kept.
        QTest::newRow("AP 1 equals the own -1") << "AP" << "1" << "" << "";
        // 40 is the upper limit and is stored as "-40"; 41 and -41 are both outside the -40 to 40
        // range.
        QTest::newRow("AP 40") << "AP" << "40" << "-40" << "";
        QTest::newRow("AP 41") << "AP" << "41" << "" << "AP must be an integer between -40 and 40";
        QTest::newRow("AP -41") << "AP" << "-41" << "" << "AP must be an integer between -40 and 40";
        // "0x1" is refused, not read as a hexadecimal number.
        QTest::newRow("AP 0x1 is not a whole number") << "AP" << "0x1" << "" << "AP must be an integer between -40 and 40";
        QTest::newRow("A D6+2") << "A" << "D6+2" << "D6+2" << "";
        QTest::newRow("A 2D6") << "A" << "2D6" << "2D6" << "";
        // Dice counts, die sides and modifiers must each be between 1 and 20. "0D6", "21D6", "D21"
        // and "D6+0" each fail with their own message.
        QTest::newRow("A 0D6 refused") << "A" << "0D6" << ""
                                       << "A (Attacks): Number of dice must be between 1 and 20 (e.g., D6, 2D6, D3)";
        QTest::newRow("A 21D6 refused") << "A" << "21D6" << ""
                                        << "A (Attacks): Number of dice must be between 1 and 20 (e.g., D6, 2D6, D3)";
        QTest::newRow("A D21") << "A" << "D21" << "" << "A (Attacks): Die sides must be between 1 and 20 (e.g., D6, D3, D12)";
        QTest::newRow("A D6+0") << "A" << "D6+0" << "" << "A (Attacks): Modifier must be between +1 and +20";
        // A lower-case "d" is not dice notation, so the general attacks message is shown.
        QTest::newRow("A d6") << "A" << "d6" << "" << aFirst;
        // A leading "+" is dropped from plain numbers, so "+3" is stored as "3" and "+5" in S as
        // "5".
        QTest::newRow("A +3 stored without +") << "A" << "+3" << "3" << "";
        QTest::newRow("S +5 stored as 5") << "S" << "+5" << "5" << "";
        // The dice-count check also applies to D, with its own prefix.
        QTest::newRow("D 0D6 refused") << "D" << "0D6" << ""
                                       << "D (Damage): Number of dice must be between 1 and 20 (e.g., D6, 2D6, D3)";
        // A bare "3" becomes "3+", equal to the own value, so nothing is stored; "3 +" with a
        // space is refused.
        QTest::newRow("BS 3 gives 3+, the own value") << "BS" << "3" << "" << "";
        QTest::newRow("BS 3 + refused") << "BS" << "3 +" << "" << "BS must be 2+, 3+, 4+, 5+, 6+ or just 2-6";
    }

    void editCases() {
        QFETCH(QString, column);
        QFETCH(QString, typed);
        QFETCH(QString, kept);
        QFETCH(QString, message);
        // Each row opens a fresh calculator, so no earlier edit or snackbar carries over.
        MathHammerScreen* screen = openReady();
        QVERIFY(screen);
        RouteDialog* dialog = tapCell(screen, bolterKey(), column);
        QVERIFY(dialog);
        saveEdit(dialog, typed);
        if (message.isEmpty()) {
            QVERIFY(notifier->snackbars.isEmpty());
            QVERIFY(!dialog->isVisible());
        } else {
            QCOMPARE(notifier->snackbars.size(), 1);
            QCOMPARE(notifier->snackbars.last().message, message);
            QVERIFY(dialog->isVisible());
        }
        // value() returns "" for an absent key, so an expected "" means no edit is stored for this
        // column.
        QCOMPARE(screen->state()._editedValues.value(bolterKey() + QStringLiteral("::") + column), kept);
        if (!dialog->isVisible())
            return;
        // Closes the dialog left open after a refused value.
        QVERIFY(clickNamed(dialog, QStringLiteral("cancelButton")));
    }

    void aMissingCharacteristicIsEditedFromItsDash() {
        // Two modes of one gun: mode "a" has no S and mode "b" has no A, so the shown mode "a" has
        // a gap in its S cell.
        ProfileList weapons{weaponProfile(kMarker + QStringLiteral("Gun - a"), {{"Range", QStringLiteral("12\"")},
                                                                                 {"A", QStringLiteral("1")}}),
                            weaponProfile(kMarker + QStringLiteral("Gun - b"), {{"Range", QStringLiteral("12\"")},
                                                                                 {"S", QStringLiteral("4")}})};
        MathHammerScreen* screen = openReady(handOver(fixtureUnit(), weapons, {}));
        QVERIFY(screen);
        QWidget* group = block(screen, QStringLiteral("group0"));
        // A missing characteristic shows as "-".
        QCOMPARE(texts(findNamed<QWidget>(group, QStringLiteral("cell:S")), QStringLiteral("cellText")),
                 QStringList({"-"}));
        RouteDialog* dialog = tapCell(screen, QStringLiteral("group0"), QStringLiteral("S"));
        QVERIFY(dialog);
        // The dialog reports the dash as the original value.
        QCOMPARE(findNamed<QLabel>(dialog, QStringLiteral("originalLine"))->text(), QStringLiteral("Original value: -"));
        saveEdit(dialog, QStringLiteral("6"));
        // Editing the missing value shows it with the edit mark, "6*".
        QCOMPARE(texts(findNamed<QWidget>(block(screen, QStringLiteral("group0")), QStringLiteral("cell:S")),
                       QStringLiteral("cellText")),
                 QStringList({"6*"}));
    }

    // --- Help -----------------------------------------------------------------------------------

    void helpShowsItsParagraphsAndLaunches_data() {
        // Row: whether the launch of the calculator website succeeds.
        QTest::addColumn<bool>("launches");
        QTest::newRow("launched") << true;
        QTest::newRow("no browser") << false;
    }

    void helpShowsItsParagraphsAndLaunches() {
        QFETCH(bool, launches);
        // Set before opening so the help button's launch reports this result.
        opener->platformResult = launches;
        MathHammerScreen* screen = openReady();
        QVERIFY(screen);
        QVERIFY(clickNamed(screen, QStringLiteral("helpButton")));
        RouteDialog* dialog = openDialog(screen, QStringLiteral("helpDialog"));
        QVERIFY(dialog);
        const QString text = findNamed<QLabel>(dialog, QStringLiteral("helpText"))->text();
        // The help text is five paragraphs separated by blank lines, compared word for word.
        const QStringList paragraphs = text.split(QStringLiteral("\n\n"));
        QCOMPARE(paragraphs.size(), 5);
        QCOMPARE(paragraphs[0],
                 QStringLiteral("This screen helps you quickly and conveniently estimate average damage of your unit's "
                                "selected weapon loadout into a variety of targets. Weapon keywords are already "
                                "factored in, but any other abilities (including datasheet abilities) will need to be "
                                "added as modifiers."));
        QCOMPARE(paragraphs[1],
                 QStringLiteral("Click on any characteristic value (A, BS/WS, S, AP, D) to temporarily modify it to "
                                "simulate specific models or weapons getting extra buffs or debuffs. Use the export "
                                "button to share result summaries in image form for easy sharing or text form to "
                                "easily construct comparison spreadsheets."));
        QCOMPARE(paragraphs[2],
                 QStringLiteral("Add custom targets to simulate specific defensive profiles. You can also apply "
                                "conditional target defensive modifiers to simulate various defensive abilities."));
        QCOMPARE(paragraphs[3],
                 QStringLiteral("For detailed probability analysis, use the Monte Carlo simulation feature (available "
                                "via the button next to each target). This runs 10k dice simulations for your "
                                "configuration to show you the full distribution and statisticss of results, and the "
                                "probability of achieving specific outcomes at each attack step."));
        QCOMPARE(paragraphs[4],
                 QStringLiteral("For features not yet implemented in this screen, we recommend checking out UnitCrunch."));
        QVERIFY(clickNamed(dialog, QStringLiteral("visitUnitCrunchButton")));
        // Exactly one launch is requested, through the platform route, for the website held in the
        // app settings.
        QCOMPARE(opener->calls, QStringList({QStringLiteral("platform ") +
                                             AppSettings::value(Setting::CalculatorWebsite)}));
        if (launches) {
            QVERIFY(notifier->snackbars.isEmpty());
        } else {
            // A failed launch posts an error snackbar at the top, unlike the edit errors, which
            // appear at the bottom.
            QCOMPARE(notifier->snackbars.size(), 1);
            const Snackbar& failed = notifier->snackbars.last();
            QCOMPARE(failed.title, QStringLiteral("Error"));
            QCOMPARE(failed.message, QStringLiteral("Could not launch UnitCrunch"));
            QCOMPARE(failed.position, Snackbar::Position::Top);
            QCOMPARE(failed.backgroundColor, QStringLiteral("errorBackground"));
            QCOMPARE(failed.textColor, QStringLiteral("errorText"));
        }
        // The dialog stays open either way; "Close" closes it.
        QVERIFY(dialog->isVisible());
        // The dialog stays open after a launch either way, and only Close removes it and leaves
        // "/mathhammer" current.
        QVERIFY(clickNamed(dialog, QStringLiteral("closeButton")));
        QCoreApplication::processEvents();
        QVERIFY(!openDialog(screen, QStringLiteral("helpDialog")));
        QCOMPARE(stack->currentRoute(), QStringLiteral("/mathhammer"));
    }

    // The app bar's share icon (16 pixels at 100 %) grows and shrinks with
    // the text, when the size changes while the calculator shows and when it
    // opens at a text size; at 165 % the calculator is saved as a screenshot.
    void theShareIconFollowsTheTextSize_data() { addTextSizeRows(); }
    void theShareIconFollowsTheTextSize() {
        // One row per text size from addTextSizeRows; the icon's base size is 16 pixels.
        QFETCH(double, multiplier);
        MathHammerScreen* screen = openReady();
        QVERIFY(screen);
        {
            // The scoped size changes while the calculator is shown and reverts at the end of the
            // block.
            TextSize size(multiplier);
            settle();
            // iconSizeFault returns an empty string when the icon matches 16 times the multiplier.
            QCOMPARE(iconSizeFault(findNamed<QToolButton>(screen, QStringLiteral("shareSummaryButton")), 16,
                                   multiplier),
                     QString());
        }
        // Starts over from "/" and sets the text size before opening, so the size applies at
        // start-up.
        stack->clear();
        settle();
        stack->push(QStringLiteral("/"));
        TextSize size(multiplier);
        screen = openReady();
        QVERIFY(screen);
        QCOMPARE(iconSizeFault(findNamed<QToolButton>(screen, QStringLiteral("shareSummaryButton")), 16, multiplier),
                 QString());
        // Only rows of 1.5 or more save a screenshot, which is the 165 % row.
        if (multiplier < 1.5)
            return;
        const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
        QVERIFY(QDir().mkpath(folder));
        // The whole view, not just the screen, is saved at the larger text size.
        QVERIFY(view->grab().toImage().save(folder + QStringLiteral("/mathhammer_165.png")));
    }

    // --- Screenshots ------------------------------------------------------------------------------

    void screenshots_data() { addReadableThemeRows(); }
    // One row per readable theme; the scope guard restores the dark theme even when a QVERIFY
    // returns early.
    void screenshots() {
        QFETCH(QString, theme);
        useTheme(theme);
        const auto restore = qScopeGuard([] { useTheme(QStringLiteral("standard_dark")); });
        // Screenshots of the dark theme keep their plain names.
        const QString suffix = theme == QLatin1String("standard_dark") ? QString() : QString(QLatin1Char('_') + theme);
        MathHammerScreen* screen = openReady();
        QVERIFY(screen);
        // Puts an edit straight into the state and rebuilds, so the screenshots include an edited
        // S cell without going through the dialog.
        screen->state()._editedValues.insert(bolterKey() + QStringLiteral("::S"), QStringLiteral("5"));
        screen->rebuild();
        settle();
        const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
        QDir().mkpath(folder);
        const auto save = [&](const QString& name) {
            QCoreApplication::processEvents();
            const QImage image = view->grab().toImage();
            QVERIFY(!image.isNull());
            // Guards against a blank grab: the top-left pixel must differ from at least one of two
            // points inside the page.
            QVERIFY(image.pixel(5, 5) != image.pixel(image.width() / 2, 120) ||
                    image.pixel(5, 5) != image.pixel(image.width() / 3, image.height() / 3));
            // chopped(4) strips ".png" so the theme suffix goes before the extension.
            const QString file = name.chopped(4) + suffix + QStringLiteral(".png");
            // A QVERIFY inside the lambda returns from the lambda only; the test is still marked
            // failed.
            QVERIFY(image.save(folder + QLatin1Char('/') + file));
            VERIFY_READABLE_IN_THEMES(view.get(), file);
        };
        save(QStringLiteral("mathhammer_ranged.png"));
        // The melee shot is taken after switching tables, then the ranged table is restored so the
        // A cell of the bolt rifle can be tapped.
        QVERIFY(clickNamed(screen, QStringLiteral("meleeToggle")));
        save(QStringLiteral("mathhammer_melee.png"));
        QVERIFY(clickNamed(screen, QStringLiteral("rangedToggle")));
        RouteDialog* dialog = tapCell(screen, bolterKey(), QStringLiteral("A"));
        QVERIFY(dialog);
        QCoreApplication::processEvents();
        QVERIFY(dialog->grab().toImage().save(folder + QStringLiteral("/mathhammer_edit_dialog") + suffix +
                                              QStringLiteral(".png")));
        VERIFY_READABLE_IN_THEMES(dialog, QStringLiteral("mathhammer_edit_dialog") + suffix);
        // Closes the edit dialog through the dialog itself before the help dialog is opened.
        dialog->finish();
        QCoreApplication::processEvents();
        QVERIFY(clickNamed(screen, QStringLiteral("helpButton")));
        dialog = openDialog(screen, QStringLiteral("helpDialog"));
        QVERIFY(dialog);
        QCoreApplication::processEvents();
        QVERIFY(dialog->grab().toImage().save(folder + QStringLiteral("/mathhammer_help_dialog") + suffix +
                                              QStringLiteral(".png")));
        VERIFY_READABLE_IN_THEMES(dialog, QStringLiteral("mathhammer_help_dialog") + suffix);
    }
};

// QTEST_MAIN creates the application and runs each private slot. Because the class is declared in
// this .cpp file, its moc output is included below.
QTEST_MAIN(TestMathHammerScreen)
#include "tst_mathhammer_screen.moc"
