/*
 * Tests the recording synchronisation service as screens read it: its starting values, its change
 * signals, switching automatic sync and a manual pass timed in virtual time. Signal spies count
 * emissions to show that repeated or unchanged values emit nothing. The second test uses settle
 * and advance so that started tasks finish, including a pass held back by the feedback delay.
 */
#include "list_sync_fakes.h"
#include "services/list_sync_service.h"
#include "test_support.h"

#include <QSignalSpy>
#include <QtTest>

// The observable state every synchronisation service shares, as screens read
// it, through the recording service that screen tests use.
class TestListSyncService : public QObject {
    Q_OBJECT
private slots:
    void observablesStartAsDocumentedAndSignalOnlyOnChange() {
        RecordingListSyncService service;
        QVERIFY(service.automaticSyncEnabled());
        QVERIFY(service.lastSyncStatus().isEmpty());
        QVERIFY(service.pendingSyncs().isEmpty());
        QVERIFY(service.listsBeingEdited().isEmpty());

        QSignalSpy pending(&service, &ListSyncService::pendingSyncsChanged);
        service.addPendingSync(QStringLiteral("r1"));
        // Adding r1 a second time emits nothing, so three adds give two signals.
        service.addPendingSync(QStringLiteral("r1"));
        service.addPendingSync(QStringLiteral("r2"));
        QCOMPARE(pending.count(), 2);
        QVERIFY(service.isPending(QStringLiteral("r1")));
        // Removing r3, which is not pending, emits nothing; removing r1 gives the third signal.
        service.removePendingSync(QStringLiteral("r3"));
        service.removePendingSync(QStringLiteral("r1"));
        QCOMPARE(pending.count(), 3);
        // The new set equals the current one (only r2), so the count stays at 3; clearing it then
        // changes the set and gives the fourth.
        service.setPendingSyncs({QStringLiteral("r2")});
        QCOMPARE(pending.count(), 3);
        service.setPendingSyncs({});
        QCOMPARE(pending.count(), 4);

        QSignalSpy status(&service, &ListSyncService::lastSyncStatusChanged);
        service.setLastSyncStatus(QStringLiteral("2026-12-15T02:00:00.000Z"));
        // The same status again emits nothing; the single signal carries the new value as its
        // first argument.
        service.setLastSyncStatus(QStringLiteral("2026-12-15T02:00:00.000Z"));
        QCOMPARE(status.count(), 1);
        QCOMPARE(status.at(0).at(0).toString(), QStringLiteral("2026-12-15T02:00:00.000Z"));
    }

    void recordingServiceSwitchesAndRunsManualPasses() {
        VirtualTime time;
        RecordingListSyncService service;
        QSignalSpy automatic(&service, &ListSyncService::automaticSyncEnabledChanged);
        auto off = startTask(service.setAutomaticSyncEnabled(false));
        time.settle();
        QVERIFY(off->done && !off->error);
        QVERIFY(!service.automaticSyncEnabled());
        QCOMPARE(automatic.count(), 1);

        // Makes the next switch fail after the value is already changed, so the task errors while
        // the flag reads true.
        service.failAutomaticSwitch = true;
        auto failing = startTask(service.setAutomaticSyncEnabled(true));
        time.settle();
        QVERIFY(failing->error);
        QVERIFY(service.automaticSyncEnabled()); // changed before the store failed
        // Every switch request is recorded in order with its argument, the failed one included.
        QCOMPARE(service.calls,
                 QStringList({QStringLiteral("setAutomaticSyncEnabled false"),
                              QStringLiteral("setAutomaticSyncEnabled true")}));

        service.feedbackDelay = Milliseconds(2000);
        QSignalSpy syncing(&service, &ListSyncService::isSyncingChanged);
        auto run = startTask(service.syncListsWithFeedback());
        QVERIFY(service.isSyncing());
        // With a 2000 ms delay, 1999 ms leaves the pass running and one more millisecond ends it,
        // so isSyncing changes twice.
        time.advance(Milliseconds(1999));
        QVERIFY(!run->done);
        time.advance(Milliseconds(1));
        time.settle();
        QVERIFY(run->done && *run->value);
        QVERIFY(!service.isSyncing());
        QCOMPARE(syncing.count(), 2);
        QVERIFY(!service.lastSyncStatus().isEmpty());

        service.markListBeingEdited(QStringLiteral("r1"));
        QVERIFY(service.isListBeingEdited(QStringLiteral("r1")));
        service.unmarkListBeingEdited(QStringLiteral("r1"));
        QVERIFY(!service.isListBeingEdited(QStringLiteral("r1")));
    }
};

QTEST_GUILESS_MAIN(TestListSyncService)
#include "tst_list_sync_service.moc"
