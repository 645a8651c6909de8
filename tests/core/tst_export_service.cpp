// The export service's operations until the exports land, the editor's choice
// of export service, and the reference look-up stand-in.

#include "export_fakes.h"
#include "platform/service_registry.h"
#include "services/export_service.h"
#include "services/reference_service.h"
#include "services/route_arguments.h"
#include "test_support.h"

#include <QtTest>

namespace {

// Runs a task without a value to its end.
void finishTask(QCoro::Task<> task) {
    auto outcome = startTask(std::move(task));
    // QVERIFY inside this helper records a failure and returns from the helper only, so the test
    // goes on to its own checks.
    QVERIFY(waitUntilDone(outcome));
    if (outcome->error)
        std::rethrow_exception(outcome->error);
}

// Each call gives a fresh roster with the id "roster-1", which recordingServiceRecordsOptions
// checks for.
std::shared_ptr<ArmyList> roster() {
    return std::make_shared<ArmyList>(QStringLiteral("roster-1"), QStringLiteral("My Roster"), QStringLiteral("sys"));
}

} // namespace

class TestExportService : public QObject {
    Q_OBJECT

private slots:
    // Clears registered services after every test, so a service put in one test does not reach the
    // next.
    void cleanup() { ServiceRegistry::instance().clear(); }

    void editorTakesTheRegisteredService() {
        // With nothing registered, forEditor builds a new plain ExportService on each call, which
        // the inequality below checks.
        const auto own = ExportService::forEditor({});
        QVERIFY(own);
        QVERIFY(!dynamic_cast<RecordingExportService*>(own.get()));
        QVERIFY(ExportService::forEditor({}) != own);

        auto recording = std::make_shared<RecordingExportService>();
        ServiceRegistry::instance().put<ExportService>(recording);
        // Once a service is registered, forEditor returns that same instance.
        QCOMPARE(ExportService::forEditor({}).get(), static_cast<ExportService*>(recording.get()));
    }

    void recordingServiceRecordsOptions() {
        RecordingExportService service;
        QObject context;
        // The defaults the service records for a call with no options are "short" and false.
        finishTask(service.exportText(roster()));
        finishTask(service.exportText(roster(), QStringLiteral("detailed"), true));
        finishTask(service.exportToTallyhall(roster(), &context));
        QCOMPARE(service.calls.size(), 3);
        QCOMPARE(service.calls[0].behavior, QStringLiteral("short"));
        QCOMPARE(service.calls[0].includeUndeployed, false);
        QCOMPARE(service.calls[1].behavior, QStringLiteral("detailed"));
        QCOMPARE(service.calls[1].includeUndeployed, true);
        QCOMPARE(service.calls[2].operation, QStringLiteral("exportToTallyhall"));
        QCOMPARE(service.calls[2].rosterId, QStringLiteral("roster-1"));
        // hasContext records that a non-null context object was passed.
        QVERIFY(service.calls[2].hasContext);
        QCOMPARE(service.finished, 3);
    }

    void referenceStandInFindsNoUnit() {
        const auto service = ReferenceService::create();
        QVERIFY(service);
        const UnitPtr unit =
            awaitTask(service->findMatchingUnit(QStringLiteral("Intercessor Squad"), QStringLiteral("Imperium - Space Marines"),
                                                std::nullopt));
        // The default created service finds no unit and returns a null pointer.
        QVERIFY(!unit);
    }

    void referenceFactoryGivesTheFake() {
        ReferenceService::setFactory([] { return std::make_unique<FakeReferenceService>(); });
        const auto service = ReferenceService::create();
        // The factory is reset before the checks, so a failing check cannot leave the fake factory
        // in place for later creations.
        ReferenceService::setFactory({});
        QVERIFY(dynamic_cast<FakeReferenceService*>(service.get()));
        QVERIFY(!dynamic_cast<FakeReferenceService*>(ReferenceService::create().get()));
    }

    void unitRouteArgument() {
        auto unit = std::make_shared<const Unit>(Unit{QStringLiteral("u1"), QStringLiteral("Captain"), {}});
        // isKind holds only for a non-null UnitPtr; a null UnitPtr or a plain string does not
        // count.
        QVERIFY(RouteArguments::isKind(QVariant::fromValue(UnitPtr(unit)), RouteArguments::unit()));
        QVERIFY(!RouteArguments::isKind(QVariant::fromValue(UnitPtr()), RouteArguments::unit()));
        QVERIFY(!RouteArguments::isKind(QVariant(QStringLiteral("Captain")), RouteArguments::unit()));
    }
};

QTEST_GUILESS_MAIN(TestExportService)
#include "tst_export_service.moc"
