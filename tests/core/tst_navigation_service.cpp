/*
 * Exercises the navigation service against the route stack of the screen test bed. The areas
 * covered are pushing named routes and settling their result tasks when they are popped, clearing
 * back to the root, and the back action's order of closing a snackbar, a dialog or a route whose
 * leave check allows it. Also covered are the calculator route's guard against opening twice, the
 * safety check that sends argument-less roster and calculator routes back to the root, and how the
 * edit and view roster screens resolve their roster argument. Before each test the bed starts with
 * a data folder, a log and routes, and a kind check for the armyList argument is registered.
 * Cleanup undoes both, plus the controller roster provider, so nothing carries over into the next
 * test.
 */
#include "controller_services.h"
#include "controllers/app_controller.h"
#include "platform/route_stack.h"
#include "platform/service_registry.h"
#include "screen_test_bed.h"
#include "secure_store_fakes.h"
#include "services/logging_service.h"
#include "services/navigation_service.h"
#include "services/route_arguments.h"
#include "services/secure_storage_service.h"
#include "test_support.h"

#include <QtTest>

namespace {

// Stands for the roster type in the argument checks (the one-line registration
// the real type gets when it lands).
struct TestRoster {
    QString id;
    // The defaulted equality lets QCOMPARE on QVariants holding this type compare their contents,
    // which the direct-argument rows of the roster checks rely on.
    bool operator==(const TestRoster&) const = default;
};

// The calculator hand-over in the encrypted store, as a row of the check sets it.
enum class HandOver { None, Valid, EmptyProfiles, ProfilesNotAList, StoreFails };

} // namespace

// Needed so QVariant::fromValue can hold TestRoster and QMetaType::fromType can name it inside the
// kind check registered at init.
Q_DECLARE_METATYPE(TestRoster)

class TestNavigationService : public QObject, private ScreenTestBed {
    Q_OBJECT
private:
    // Every line logged so far, one per line.
    QString logText() const { return log->lines.join(QLatin1Char('\n')) + QLatin1Char('\n'); }

    // The lambda captures its own copy of the roster and returns it on every call, so later
    // changes in the test do not reach it; passing std::nullopt stands for a controller with no
    // roster at all.
    void useController(std::optional<RouteRoster> roster) {
        setControllerCurrentRosterProvider([roster] { return roster; });
    }

private slots:
    void init() {
        startBed(WithDataDir | WithLog | WithRoutes);
        // The check accepts a value only when its meta type is TestRoster, so a map member holding
        // text or a number fails it and lands in the placeholder or throwing cases below.
        RouteArguments::registerKind(RouteArguments::armyList(), [](const QVariant& value) {
            return value.metaType() == QMetaType::fromType<TestRoster>();
        });
    }
    // Undoes exactly what init and the tests set up, so a provider installed by one data row does
    // not answer for the next.
    void cleanup() {
        RouteArguments::unregisterKind(RouteArguments::armyList());
        setControllerCurrentRosterProvider(nullptr);
        endBed();
    }

    void toNamedOpensTheRouteAndGivesItsResultWhenClosed() {
        stack->push(QStringLiteral("/"));
        // startTask begins the navigation at once; the route is pushed before the task is awaited,
        // so the stack can be checked straight away while the outcome stays pending.
        auto outcome = startTask(NavigationService::toNamed(QStringLiteral("/edit-roster"),
                                                            QVariantMap{{QStringLiteral("armyList"), 1}}));
        QCOMPARE(stack->currentRoute(), QStringLiteral("/edit-roster"));
        QVERIFY(stack->currentArguments().isValid());
        QVERIFY(!outcome->done);
        // The value passed to pop becomes the awaited result, so the task settles with "saved"
        // only after this call.
        stack->pop(QStringLiteral("saved"));
        QVERIFY(waitUntilDone(outcome));
        QCOMPARE(outcome->value->toString(), QStringLiteral("saved"));
        QVERIFY(logText().contains(QStringLiteral("🧭 Navigating to: /edit-roster (with arguments)")));
    }

    void toNamedWithoutArgumentsLogsThePlainMove() {
        // The returned task is dropped unawaited, yet the log line is already written, so the move
        // and its logging happen when toNamed is called.
        NavigationService::toNamed(QStringLiteral("/settings"));
        const QString log = logText();
        // logText ends every line with a newline, so matching up to "\n" proves no "(with
        // arguments)" suffix follows the route.
        QVERIFY(log.contains(QStringLiteral("🧭 Navigating to: /settings\n")));
        QVERIFY(!stack->currentArguments().isValid());
    }

    void offAllNamedClearsEveryRouteAndSettlesTheirResults() {
        stack->push(QStringLiteral("/"));
        auto first = startTask(NavigationService::toNamed(QStringLiteral("/settings")));
        auto second = startTask(NavigationService::toNamed(QStringLiteral("/about")));
        // Both pending routes are removed, leaving only the root; their tasks settle with an
        // invalid QVariant rather than staying pending.
        NavigationService::offAllNamed();
        QCOMPARE(stack->size(), 1);
        QCOMPARE(stack->currentRoute(), QStringLiteral("/"));
        QVERIFY(waitUntilDone(first) && waitUntilDone(second));
        QVERIFY(!first->value->isValid());
        QVERIFY(logText().contains(QStringLiteral("🧭 Navigating to: / (clearing all routes)")));
    }

    void backClosesAShowingSnackbarFirst() {
        RecordingNotifier notifier;
        stack->push(QStringLiteral("/"));
        stack->push(QStringLiteral("/settings"));
        Snackbar copied;
        copied.title = QStringLiteral("Copied");
        copied.message = QStringLiteral("Content copied to clipboard");
        notifier.showSnackbar(copied);
        // With a snackbar showing, the first back only closes it and leaves /settings on top; the
        // second back then pops the route.
        NavigationService::back();
        QVERIFY(!notifier.isSnackbarOpen());
        QCOMPARE(stack->currentRoute(), QStringLiteral("/settings"));
        NavigationService::back();
        QCOMPARE(stack->currentRoute(), QStringLiteral("/"));
        // The count of two shows back logs its "Going back" line even when it only closes the
        // snackbar.
        QCOMPARE(logText().count(QStringLiteral("🧭 Going back from: /settings")), 2);
    }

    void backClosesTheDialogOnTopButNeverTheLastRoute() {
        stack->push(QStringLiteral("/"));
        const RouteHandle dialog = stack->push(QStringLiteral("Share Content"), {}, RouteKind::Dialog);
        // A dialog on top is removed by back and its result is settled, so nothing awaiting it is
        // left hanging.
        NavigationService::back();
        QVERIFY(!stack->contains(dialog.id));
        QVERIFY(dialog.result->isSettled());
        // At the root, back does nothing more: the last route is kept and the size stays 1.
        NavigationService::back();
        QCOMPARE(stack->size(), 1);
        QCOMPARE(stack->currentRoute(), QStringLiteral("/"));
    }

    void backRespectsTheRoutesVetoButClearingDoesNot() {
        stack->push(QStringLiteral("/"));
        const RouteHandle guarded = stack->push(QStringLiteral("/edit-roster"));
        bool mayLeave = false;
        // The guard reads mayLeave by reference each time back asks, so flipping the flag changes
        // the next answer without registering again.
        stack->setMayLeave(guarded.id, [&mayLeave] { return mayLeave; });
        NavigationService::back();
        QCOMPARE(stack->currentRoute(), QStringLiteral("/edit-roster"));
        mayLeave = true;
        NavigationService::back();
        QCOMPARE(stack->currentRoute(), QStringLiteral("/"));

        const RouteHandle locked = stack->push(QStringLiteral("Initializing Sync"), {}, RouteKind::Dialog);
        stack->setMayLeave(locked.id, [] { return false; });
        // offAllNamed removes the dialog even though its leave check refuses every time, so only
        // back consults the veto.
        NavigationService::offAllNamed();
        QVERIFY(!stack->contains(locked.id));
    }

    void toNamedWithValidationSkipsWhenTheCalculatorIsOpen() {
        stack->push(QStringLiteral("/"));
        const QVariantMap arguments{{QStringLiteral("selection"), QStringLiteral("unit")}};
        // The first call pushes /mathhammer with the arguments and stays pending until that route
        // is popped.
        auto opened = startTask(NavigationService::toNamedWithValidation(arguments));
        QCOMPARE(stack->currentRoute(), QStringLiteral("/mathhammer"));
        // While /mathhammer is already current, the second call settles at once with an empty
        // optional and pushes nothing, so the stack stays at two routes.
        auto skipped = startTask(NavigationService::toNamedWithValidation(arguments));
        QVERIFY(waitUntilDone(skipped));
        QVERIFY(!skipped->value->has_value());
        QCOMPARE(stack->size(), 2);
        stack->pop(42);
        QVERIFY(waitUntilDone(opened));
        // The popped 42 reaches the first task wrapped in an optional, hence the double
        // dereference.
        QCOMPARE((*opened->value)->toInt(), 42);
        const QString log = logText();
        // Two matches mean the navigation line is logged before the skip check runs, once for each
        // call, and the skip adds the warning.
        QCOMPARE(log.count(QStringLiteral("🧭 Navigating to: /mathhammer (with arguments)")), 2);
        QVERIFY(log.contains(QStringLiteral("WARNING 🧭 Already on /mathhammer, skipping navigation")));
    }

    // Each row gives a route on top of "/" and "/home", its arguments, whether a controller roster
    // exists and its name, the stored calculator hand-over, whether the route stays, and a log
    // line to find; an empty log line means no specific line is checked.
    void checkNavigationSafety_data() {
        QTest::addColumn<QString>("route");
        QTest::addColumn<QVariant>("arguments");
        QTest::addColumn<bool>("hasController");
        QTest::addColumn<QString>("rosterName");
        // The hand-over is carried as an int and cast back to HandOver in the test, since the enum
        // has no registered meta type.
        QTest::addColumn<int>("handOver");
        QTest::addColumn<bool>("stays");
        QTest::addColumn<QString>("logLine");

        // An invalid QVariant stands for a route pushed without arguments.
        const QVariant none;
        const QVariant someArguments = QVariantMap{{QStringLiteral("armyList"), QStringLiteral("x")}};
        const int noHandOver = int(HandOver::None);
        QTest::newRow("view roster falls back on the controller's roster")
            << "/view-roster" << none << true << "Alpha Strike" << noHandOver << true
            << "Navigation safety: Using fallback for /view-roster (controller has valid data)";
        // A controller roster with an empty name does not count as usable, so the edit route is
        // redirected even though a roster exists.
        QTest::newRow("edit roster with an unnamed controller roster goes home")
            << "/edit-roster" << none << true << "" << noHandOver << false
            << "WARNING Navigation safety: Missing arguments for /edit-roster, redirecting to "
               "home";
        QTest::newRow("edit roster without a controller goes home")
            << "/edit-roster" << none << false << "" << noHandOver << false
            << "Navigation safety: Missing arguments for /edit-roster, redirecting to home";
        QTest::newRow("calculator with stored hand-over stays")
            << "/mathhammer" << none << true << "" << int(HandOver::Valid) << true
            << "Navigation safety: MathHammer missing arguments but has persistent data, allowing to "
               "continue";
        // A stored hand-over whose profile list is empty is treated like no hand-over at all.
        QTest::newRow("calculator with an empty stored profile list goes home")
            << "/mathhammer" << none << true << "" << int(HandOver::EmptyProfiles) << false
            << "Navigation safety: Missing arguments for /mathhammer, redirecting to home";
        QTest::newRow("calculator without stored hand-over goes home")
            << "/mathhammer" << none << true << "" << noHandOver << false
            << "Navigation safety: Missing arguments for /mathhammer, redirecting to home";
        // A hand-over whose profiles field is not a list is logged as a severe error, and the
        // route is still redirected home.
        QTest::newRow("a damaged hand-over is an error and goes home")
            << "/mathhammer" << none << true << "" << int(HandOver::ProfilesNotAList) << false
            << "SEVERE Error checking MathHammer persistent data: Exception: \"weaponProfiles\" "
               "is not a list";
        QTest::newRow("a failing store is an error and goes home")
            << "/mathhammer" << none << true << "" << int(HandOver::StoreFails) << false
            << "Error checking MathHammer persistent data: Exception: Keyring unavailable";
        // Routes that carry arguments are never inspected further, whatever the controller or
        // store holds.
        QTest::newRow("calculator with arguments is left alone")
            << "/mathhammer" << someArguments << false << "" << noHandOver << true << "";
        QTest::newRow("roster route with arguments is left alone")
            << "/view-roster" << someArguments << false << "" << noHandOver << true << "";
        QTest::newRow("other routes are left alone")
            << "/settings" << none << false << "" << noHandOver << true << "";
    }

    void checkNavigationSafety() {
        QFETCH(QString, route);
        QFETCH(QVariant, arguments);
        QFETCH(bool, hasController);
        QFETCH(QString, rosterName);
        QFETCH(int, handOver);
        QFETCH(bool, stays);
        QFETCH(QString, logLine);

        if (hasController)
            useController(RouteRoster{QStringLiteral("list-1"), rosterName, QVariant()});
        else
            useController(std::nullopt);
        VirtualTime time;
        auto backend = std::make_shared<ScriptedSecureStoreBackend>();
        // The scripted backend is handed to the services, so the secure storage service reads the
        // hand-over from backend->values and fails as the row scripts.
        ControllerServices services(backend);
        const QString key = SecureStorageService::kMathhammerData;
        switch (HandOver(handOver)) {
        case HandOver::None:
            break;
        case HandOver::Valid:
            backend->values.insert(key,
                                   R"({"selection":{"id":"s1"},"weaponProfiles":[{"name":"Bolt rifle"}]})");
            break;
        case HandOver::EmptyProfiles:
            backend->values.insert(key, R"({"selection":{"id":"s1"},"weaponProfiles":[]})");
            break;
        case HandOver::ProfilesNotAList:
            backend->values.insert(key, R"({"selection":{"id":"s1"},"weaponProfiles":"bolter"})");
            break;
        case HandOver::StoreFails:
            // Failing kMaxAttempts reads of the key means each attempt the store makes fails, so
            // the error reaches the safety check instead of a later retry succeeding.
            backend->failNext(ScriptedSecureStoreBackend::Op::Read, key, SecureStorageService::kMaxAttempts);
            break;
        }
        stack->push(QStringLiteral("/"));
        stack->push(QStringLiteral("/home"));
        // The stack is three deep, so a route that stays keeps size 3, while a redirect clears
        // down to the single root route and also removes "/home".
        stack->push(route, arguments);

        auto outcome = startTask(NavigationService::checkNavigationSafety());
        // The store waits between its attempts.
        for (int i = 0; i < 10 && !outcome->done; ++i)
            time.advance(Milliseconds(500));
        QVERIFY(outcome->done);
        // Store and parse failures end as log lines and a redirect, never as an error escaping the
        // task.
        QVERIFY(!outcome->error);
        if (stays) {
            QCOMPARE(stack->size(), 3);
            QCOMPARE(stack->currentRoute(), route);
        } else {
            QCOMPARE(stack->size(), 1);
            QCOMPARE(stack->currentRoute(), QStringLiteral("/"));
        }
        const QString log = logText();
        if (!logLine.isEmpty())
            QVERIFY2(log.contains(logLine), qPrintable(log));
        QVERIFY(log.contains(QStringLiteral("FINE 🔧 NAVIGATION SAFETY CHECK - Current route: ") + route));
        // Only argument-less roster routes reach the fallback check, so only they log whether the
        // controller's roster has a name.
        if (!arguments.isValid() && route != QStringLiteral("/mathhammer") &&
            route != QStringLiteral("/settings")) {
            QVERIFY(log.contains(
                rosterName.isEmpty()
                    ? QStringLiteral(
                          "FINE 🔧 FALLBACK CHECK - Controller armyList is invalid or not available")
                    : QStringLiteral("FINE 🔧 FALLBACK CHECK - Controller has valid armyList: ") +
                          rosterName));
        }
        // The redirect is not the logged move of offAllNamed.
        QVERIFY(!log.contains(QStringLiteral("clearing all routes")));
    }

    void canUseFallbackWithTheBuiltInControllerStandIn() {
        // No provider: a registered controller has the empty initial roster.
        setControllerCurrentRosterProvider(nullptr);
        QVERIFY(!NavigationService::canUseFallbackForRoute(QStringLiteral("/edit-roster")));
        ControllerServices services;
        services.startController();
        QVERIFY(controllerCurrentRoster().has_value());
        // After startController a roster is present, but the controller's initial roster is still
        // not enough for the view route or the calculator.
        QVERIFY(!NavigationService::canUseFallbackForRoute(QStringLiteral("/view-roster")));
        QVERIFY(!NavigationService::canUseFallbackForRoute(QStringLiteral("/mathhammer")));
    }

    // Each row gives the argument, whether a controller roster exists, the expected source of the
    // resolved roster and the severe log line expected for the placeholder.
    void editRosterArgument_data() {
        QTest::addColumn<QVariant>("arguments");
        QTest::addColumn<bool>("hasController");
        QTest::addColumn<int>("source");
        QTest::addColumn<QString>("errorLine");

        // Passes the kind check registered at init, unlike the text "r-1" used in the
        // mismatched-map row.
        const QVariant roster = QVariant::fromValue(TestRoster{QStringLiteral("r-direct")});
        using S = ResolvedRoster::Source;
        QTest::newRow("an ArmyList argument") << roster << true << int(S::Arguments) << "";
        QTest::newRow("a map holding an ArmyList")
            << QVariant(QVariantMap{{QStringLiteral("armyList"), roster}}) << true << int(S::MapArguments)
            << "";
        QTest::newRow("no argument uses the controller's roster")
            << QVariant() << true << int(S::Controller) << "";
        QTest::newRow("a text argument uses the controller's roster")
            << QVariant(QStringLiteral("r-1")) << true << int(S::Controller) << "";
        QTest::newRow("a map without the member uses the controller's roster")
            << QVariant(QVariantMap{{QStringLiteral("other"), 1}}) << true << int(S::Controller) << "";
        // The map holds the armyList key but with text, which fails the kind check; this reports
        // an error and does not fall back to the controller.
        QTest::newRow("a map member of another kind gives the placeholder")
            << QVariant(QVariantMap{{QStringLiteral("armyList"), QStringLiteral("r-1")}}) << true
            << int(S::Placeholder)
            << "EditRosterScreen: Error validating arguments: Exception: The \"armyList\" argument is not an "
               "ArmyList: r-1";
        QTest::newRow("nothing anywhere gives the placeholder")
            << QVariant() << false << int(S::Placeholder)
            << "EditRosterScreen: No army list available from controller or arguments";
    }

    void editRosterArgument() {
        QFETCH(QVariant, arguments);
        QFETCH(bool, hasController);
        QFETCH(int, source);
        QFETCH(QString, errorLine);
        // The controller roster carries 7 as its payload, so the controller case can tell its
        // result apart from any argument value.
        useController(hasController ? std::optional<RouteRoster>(RouteRoster{"c-1", "Current", QVariant(7)})
                                    : std::nullopt);

        const ResolvedRoster resolved = validateAndGetArmyList(arguments);
        QCOMPARE(int(resolved.source), source);
        const QString log = logText();
        switch (resolved.source) {
        case ResolvedRoster::Source::Arguments:
            QCOMPARE(resolved.roster, arguments);
            QVERIFY(
                log.contains(QStringLiteral("FINE EditRosterScreen: Using direct ArmyList from arguments")));
            break;
        case ResolvedRoster::Source::MapArguments:
            QCOMPARE(resolved.roster, arguments.toMap().value(QStringLiteral("armyList")));
            QVERIFY(log.contains(QStringLiteral("FINE EditRosterScreen: Using ArmyList from map arguments")));
            break;
        case ResolvedRoster::Source::Controller:
            QCOMPARE(resolved.roster.toInt(), 7);
            QCOMPARE(resolved.name, QStringLiteral("Current"));
            QVERIFY(log.contains(QStringLiteral(
                "FINE EditRosterScreen: Using ArmyList from controller as fallback: Current")));
            break;
        case ResolvedRoster::Source::Placeholder:
            QCOMPARE(resolved.name, QStringLiteral("Error"));
            QVERIFY(!resolved.roster.isValid());
            QVERIFY2(log.contains(QStringLiteral("SEVERE ") + errorLine), qPrintable(log));
            // Both placeholder rows, including the one with no roster anywhere, log under this
            // validation-error prefix as well as their own message.
            QVERIFY(log.contains(QStringLiteral("EditRosterScreen: Error validating arguments: ")));
            break;
        }
        if (errorLine.isEmpty())
            QVERIFY(!log.contains(QStringLiteral("[SEVERE]")));
    }

    void viewRosterArgumentOfAnotherKindFails() {
        // Unlike the edit-roster resolver, the view-roster resolver throws AppException where that
        // one returns a placeholder: on an armyList member of the wrong kind, and when neither
        // argument nor controller gives a roster.
        useController(RouteRoster{"c-1", "Current", QVariant()});
        QCOMPARE(int(resolveViewRosterArgument(QVariantMap{{QStringLiteral("other"), 1}}).source),
                 int(ResolvedRoster::Source::Controller));
        QVERIFY_THROWS_EXCEPTION(AppException,
                                 resolveViewRosterArgument(QVariantMap{{QStringLiteral("armyList"), 5}}));
        useController(std::nullopt);
        QVERIFY_THROWS_EXCEPTION(AppException, resolveViewRosterArgument(QVariant()));
    }
};

// Runs the test object under a core application with no GUI.
QTEST_GUILESS_MAIN(TestNavigationService)
#include "tst_navigation_service.moc"
