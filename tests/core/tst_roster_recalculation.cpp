// The recalculation pipeline every roster change ends in: rules, hidden
// selections, points, the roster's summary, the violations and one save.

#include "controllers/app_controller.h"
#include "file_writer_fakes.h"
#include "parsers/army_list_parser.h"
#include "roster_library_support.h"
#include "rules/rules_engine.h"
#include "rules_fixtures.h"
#include "services/list_sync_service.h"
#include "view_models/list_notes_editor.h"

#include <QtTest>

using Level = LoggingService::Level;

namespace {

struct RecalculationFixture : RosterLibraryFixture {
    RecalculationFixture() {
        AppController& c = *controller;
        c.rulesContext().currentGameSystem = std::make_shared<const GameSystem>();
        c.rulesContext().currentCatalogue = loadRulesCatalogue(QStringLiteral("unit_creation.cat"));
        c.populateSharedSelectionEntries();
        ArmyList stored(QStringLiteral("r1"), QStringLiteral("List"), QString(),
                        {std::make_shared<Force>(QStringLiteral("f1"), QStringLiteral("Army Roster"),
                                                 QString(), QStringLiteral("Creation Army"), QString())});
        stored.gameSystemName = QStringLiteral("sys_main");
        stored.catalogue = QStringLiteral("Creation Army");
        writeRoster(stored);
        finish(c.loadArmyLists());
        armyList = finish(c.loadFullArmyList(QStringLiteral("r1")))->value.value();
        c.setCurrentArmyList(armyList);
    }

    Selection* addUnit(const QString& entryId) {
        const Shared<SelectionEntry> entry = controller->rulesContext().index.findSelectionEntry(entryId);
        AppController* c = controller.get();
        auto onAdded = [c] { c->updateArmyList(c->currentArmyListPtr()); };
        return finish(c->addSelectionFromEntry(armyList->forces().first(), entry, onAdded))->value.value();
    }

    // Sets the unit's first option to `number` through the controller, as the
    // selection editor does; gives the option.
    Selection& setFirstOption(Selection* unit, int number) {
        Selection& option = *unit->selections().front();
        option.number = number;
        controller->updateSelectedSelection(option, {.rebuild = true, .topLevelSelection = unit});
        return option;
    }

    const ArmyListMetadata& summary() const {
        for (const ArmyListMetadata& metadata : controller->armyListMetadata()) {
            if (metadata.id == QLatin1String("r1"))
                return metadata;
        }
        qFatal("no summary");
    }

    std::shared_ptr<ArmyList> armyList;
};

} // namespace

class TestRosterRecalculation : public QObject {
    Q_OBJECT

private slots:
    void addingAUnitUpdatesTheRoster_data() {
        QTest::addColumn<bool>("isReload");
        QTest::newRow("a change") << false;
        QTest::newRow("a reload") << true;
    }
    // Points, total, summary (keeping its time), violations, one save that
    // reports the change to the synchronisation unless it is a reload.
    void addingAUnitUpdatesTheRoster() {
        QFETCH(bool, isReload);
        RecalculationFixture f;
        AppController& c = *f.controller;
        RecordingListSyncService& sync = f.attachSync();
        FaultyFileWriter writer;

        Selection* squad = f.addUnit(QStringLiteral("squad"));
        QTRY_COMPARE(writer.writes.size(), 1);
        QCOMPARE(f.armyList->points, 100);
        QCOMPARE(c.totalPoints(), 100);
        QCOMPARE(f.summary().points, 100);
        const QString warlord = QStringLiteral("Force must have exactly one Warlord, but has none");
        // The defaults leave out "Blackstone Fragments" and the options that
        // cost points; their minimums are still checked.
        const QStringList absent{QStringLiteral("Squad > Blackstone Fragments: requires min of 1, but has 0"),
                                 QStringLiteral("Squad > Costly: requires min of 1, but has 0")};
        QCOMPARE(c.getViolationMessages(), QStringList(QStringList{warlord} + absent));
        QCOMPARE(sync.count(QStringLiteral("markListModified r1")), 1);

        f.addUnit(QStringLiteral("leader"));
        QTRY_COMPARE(writer.writes.size(), 2);
        QCOMPARE(f.armyList->points, 160);
        QCOMPARE(c.totalPoints(), 160);
        QCOMPARE(f.summary().points, 160);

        // Three of an option that allows two.
        QSignalSpy violations(&c, &AppController::constraintViolationsChanged);
        squad->selections().at(1)->number = 3;
        // The new summary keeps the listed time (a save that reports a
        // change records a new one); a reload saves without reporting one.
        const std::optional<TimePoint> listedTime = f.summary().lastModified;
        QVERIFY(listedTime);
        c.updateArmyList(f.armyList, {.isReload = isReload});
        if (isReload)
            QCOMPARE(f.summary().lastModified, listedTime);
        QCOMPARE(violations.count(), 1);
        // The leader's defaults never link a "Character" entry: its minimum is reported too.
        const QStringList expected =
            QStringList{warlord, QStringLiteral("Squad > Pair: requires max of 2, but has 3")} + absent +
            QStringList{QStringLiteral("Leader > Character Upgrade: requires min of 1, but has 0")};
        QCOMPARE(c.getViolationMessages(), expected);
        QTRY_COMPARE(writer.writes.size(), 3);
        QCOMPARE(sync.count(QStringLiteral("markListModified r1")), isReload ? 2 : 3);
        QCOMPARE(f.readRoster(QStringLiteral("r1")).forces().first()->selections().size(), 2u);
    }

    // Each distinct message once, in the order of its first occurrence.
    void violationMessagesAreDistinct() {
        RecalculationFixture f;
        FaultyFileWriter writer;
        for (int i = 0; i < 2; ++i)
            f.addUnit(QStringLiteral("squad"))->selections().at(1)->number = 3;
        f.controller->updateArmyList(f.armyList);
        // Three changes in one turn of the event loop: one save.
        QTRY_COMPARE(writer.writes.size(), 1);
        // The warlord count, then per squad the pair and the two absent options.
        QCOMPARE(f.controller->constraintViolations().size(), 7);
        QCOMPARE(f.controller->getViolationMessages().size(), 4);
    }

    // A full recalculation resets units to their catalogue state first and
    // removes what is hidden now.
    void aFullRecalculationResetsAndPrunes() {
        RecalculationFixture f;
        FaultyFileWriter writer;
        Selection* unit = f.addUnit(QStringLiteral("squad"));
        QTRY_COMPARE(writer.writes.size(), 1);
        unit->costs = SharedList<Cost>{std::make_shared<const Cost>(
            Cost{QStringLiteral("pts"), QString(RulesEngine::kPointsField), QStringLiteral("999")})};
        // A selection of an entry that is hidden now.
        unit->appendSelection(std::make_unique<Selection>(QStringLiteral("x"), QStringLiteral("Secret"),
                                                          unit->entryId + QStringLiteral("::secret"), 1));

        f.controller->updateArmyList(f.armyList, {.reassessHidden = true, .recalculate = true});
        QCOMPARE(f.armyList->points, 100);
        QCOMPARE(unit->selections().size(), 4u);
        QTRY_COMPARE(writer.writes.size(), 2);
    }

    // A change inside a unit re-applies its rules and runs the pipeline; a
    // detachment change recalculates the whole roster.
    void aChangeInsideAUnitRunsThePipeline() {
        RecalculationFixture f;
        FaultyFileWriter writer;
        AppController& c = *f.controller;
        Selection* unit = f.addUnit(QStringLiteral("squad"));
        QTRY_COMPARE(writer.writes.size(), 1);
        QSignalSpy selected(&c, &AppController::selectedSelectionChanged);
        f.setFirstOption(unit, 2);
        QCOMPARE(selected.count(), 1);
        QCOMPARE(c.selectedSelection(), unit);
        QTRY_COMPARE(writer.writes.size(), 2);
        QCOMPARE(f.readRoster(QStringLiteral("r1"))
                     .forces()
                     .first()
                     ->selections()
                     .front()
                     ->selections()
                     .front()
                     ->number,
                 2);
    }

    // --- The deferred save ------------------------------------------------------

    // A change returns before the file is written; two changes in one turn
    // of the event loop end in one write that holds the second.
    void twoChangesInOneTurnWriteOnceWithTheSecond() {
        RecalculationFixture f;
        FaultyFileWriter writer;
        AppController& c = *f.controller;
        RecordingListSyncService& sync = f.attachSync();
        Selection* unit = f.addUnit(QStringLiteral("squad"));
        QTRY_COMPARE(writer.writes.size(), 1);
        Selection& option = f.setFirstOption(unit, 2);
        QVERIFY(c.hasPendingSave(QStringLiteral("r1")));
        QCOMPARE(writer.writes.size(), 1);
        option.number = 3;
        // The second change is a reload; the save still reports the first.
        c.updateSelectedSelection(option, {.isReload = true, .rebuild = true, .topLevelSelection = unit});
        QCOMPARE(writer.writes.size(), 1);

        QTRY_VERIFY(!c.hasPendingSave(QStringLiteral("r1")));
        QTRY_COMPARE(sync.count(QStringLiteral("markListModified r1")), 2);
        QTest::qWait(50);
        QCOMPARE(writer.writes.size(), 2);
        QCOMPARE(f.readRoster(QStringLiteral("r1"))
                     .forces()
                     .first()
                     ->selections()
                     .front()
                     ->selections()
                     .front()
                     ->number,
                 3);
    }

    // The write waits for what the change posted to the event loop (a
    // screen's layout and paint showing it): the frame comes first.
    void theWriteComesAfterThePostedEvents() {
        RecalculationFixture f;
        FaultyFileWriter writer;
        AppController& c = *f.controller;
        Selection* unit = f.addUnit(QStringLiteral("squad"));
        QTRY_COMPARE(writer.writes.size(), 1);
        f.setFirstOption(unit, 2);
        qsizetype writesAtFrame = -1;
        QMetaObject::invokeMethod(
            &c, [&] { writesAtFrame = writer.writes.size(); }, Qt::QueuedConnection);
        QTRY_VERIFY(!c.hasPendingSave(QStringLiteral("r1")));
        QCOMPARE(writesAtFrame, 1);
        QTRY_COMPARE(writer.writes.size(), 2);
    }

    // A reload puts a new roster object in place in the same turn as an edit
    // of the one before: the one write holds the newest object.
    void anEditAndAReloadInOneTurnWriteTheNewestRoster() {
        RecalculationFixture f;
        FaultyFileWriter writer;
        AppController& c = *f.controller;
        Selection* unit = f.addUnit(QStringLiteral("squad"));
        QTRY_COMPARE(writer.writes.size(), 1);
        f.setFirstOption(unit, 2);
        QVERIFY(c.hasPendingSave(QStringLiteral("r1")));
        // The roster read again as a new object, changed, in the same turn.
        auto reloaded = std::make_shared<ArmyList>(
            ArmyListParser::parseArmyList(ArmyListParser::generateXml(*f.armyList)));
        QVERIFY(reloaded.get() != f.armyList.get());
        reloaded->forces().first()->selections().front()->selections().front()->number = 3;
        QVERIFY(c.updateArmyList(reloaded, {.isReload = true}));
        QCOMPARE(c.currentArmyListPtr(), reloaded);
        QCOMPARE(writer.writes.size(), 1);

        QTRY_VERIFY(!c.hasPendingSave(QStringLiteral("r1")));
        QTest::qWait(50);
        QCOMPARE(writer.writes.size(), 2);
        QCOMPARE(f.readRoster(QStringLiteral("r1"))
                     .forces()
                     .first()
                     ->selections()
                     .front()
                     ->selections()
                     .front()
                     ->number,
                 3);
    }

    // Quitting right after a change, or closing the roster, leaves the change on disk.
    // Deleting a roster right after a change: the save that was still waiting
    // for its turn never writes the roster back.
    void deletingRightAfterAChangeKeepsTheRosterDeleted() {
        RecalculationFixture f;
        AppController& c = *f.controller;
        Selection* unit = f.addUnit(QStringLiteral("squad"));
        finish(c.flushPendingSaves());
        QVERIFY(QFile::exists(f.rosterPath(QStringLiteral("r1"))));
        f.setFirstOption(unit, 2);
        QVERIFY(c.hasPendingSave(QStringLiteral("r1")));
        finish(c.deleteArmyList(QStringLiteral("r1")));
        QTest::qWait(50);
        QVERIFY(!c.hasPendingSave(QStringLiteral("r1")));
        QVERIFY(!QFile::exists(f.rosterPath(QStringLiteral("r1"))));
    }

    void quittingOrFlushingRightAfterAChangeKeepsIt_data() {
        QTest::addColumn<bool>("quit");
        QTest::newRow("quit") << true;
        QTest::newRow("flush") << false;
    }
    void quittingOrFlushingRightAfterAChangeKeepsIt() {
        QFETCH(bool, quit);
        RecalculationFixture f;
        AppController& c = *f.controller;
        Selection* unit = f.addUnit(QStringLiteral("squad"));
        finish(c.flushPendingSaves());
        Selection& option = f.setFirstOption(unit, 2);
        QVERIFY(c.hasPendingSave(QStringLiteral("r1")));
        if (quit) {
            // What the application's quit signal runs: nothing of the event loop runs after it.
            c.writePendingSavesNow();
        } else {
            auto flushed = startTask(c.flushPendingSave(QStringLiteral("r1")));
            QVERIFY(waitUntilDone(flushed));
        }
        QVERIFY(!c.hasPendingSave(QStringLiteral("r1")));
        QCOMPARE(f.readRoster(QStringLiteral("r1"))
                     .forces()
                     .first()
                     ->selections()
                     .front()
                     ->selections()
                     .front()
                     ->number,
                 2);
        // Reading the roster back gives the change even while its save is pending.
        option.number = 1;
        c.updateSelectedSelection(option, {.rebuild = true, .topLevelSelection = unit});
        const std::shared_ptr<ArmyList> read =
            finish(c.loadFullArmyList(QStringLiteral("r1")))->value.value();
        QCOMPARE(read->forces().first()->selections().front()->selections().front()->number, 1);
    }

    // A deferred save that fails shows the failure as every save does and
    // keeps the previous file whole.
    void aFailingDeferredSaveIsShownAndKeepsTheFile() {
        VirtualTime time;
        RecalculationFixture f;
        AppController& c = *f.controller;
        FaultyFileWriter writer;
        Selection* unit = f.addUnit(QStringLiteral("squad"));
        time.settle();
        QTRY_COMPARE(writer.writes.size(), 1);
        const QByteArray before = [&] {
            QFile file(f.rosterPath(QStringLiteral("r1")));
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        }();
        QVERIFY(!before.isEmpty());

        writer.interruptNext = 1;
        writer.failNext = 2;
        f.setFirstOption(unit, 2);
        QVERIFY(!c.errorMessage());
        time.settle();
        time.advance(Milliseconds(300));
        QTRY_VERIFY(c.errorMessageText().startsWith(QStringLiteral("Failed to save army list: ")));
        QCOMPARE(writer.writes.size(), 4);
        QFile file(f.rosterPath(QStringLiteral("r1")));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), before);
    }

    // A change of a selection whose name holds "Detachment" recalculates the
    // whole roster: every other unit is reset to its catalogue state (here
    // its profiles come back); any other change leaves the other units' reset
    // for later.
    void aDetachmentChangeRecalculatesEveryUnit_data() {
        QTest::addColumn<QString>("changedName");
        QTest::addColumn<bool>("recalculated");
        QTest::newRow("detachment") << "Army Detachment" << true;
        QTest::newRow("another option") << "Plain" << false;
    }
    void aDetachmentChangeRecalculatesEveryUnit() {
        QFETCH(QString, changedName);
        QFETCH(bool, recalculated);
        RecalculationFixture f;
        FaultyFileWriter writer;
        AppController& c = *f.controller;
        Selection* other = f.addUnit(QStringLiteral("squad"));
        Selection* unit = f.addUnit(QStringLiteral("squad"));
        QVERIFY(other->profiles && !other->profiles->isEmpty());
        other->profiles = ProfileList();
        Selection& option = *unit->selections().front();
        option.name = changedName;
        c.updateSelectedSelection(option, {.topLevelSelection = unit});
        QCOMPARE(!other->profiles->isEmpty(), recalculated);
        if (recalculated)
            QCOMPARE(other->profiles->first()->name, QStringLiteral("Squad Profile"));
        // The two adds and the change come in one turn of the event loop: one save.
        QTRY_COMPARE(writer.writes.size(), 1);
    }

    // A failed rules pass reports failure: the units come back, nothing is saved.
    void aFailedPassReturnsFalseAndSavesNothing() {
        RecalculationFixture f;
        FaultyFileWriter writer;
        AppController& c = *f.controller;
        Selection* unit = f.addUnit(QStringLiteral("squad"));
        QTRY_COMPARE(writer.writes.size(), 1);
        const QStringList before = selectionSnippet(*unit);
        LoggingService::setObserver([](LoggingService::Level, const QString& message, const QString&) {
            if (message.startsWith(QLatin1String("Resetting selection to catalogue state")))
                throw AppException(QStringLiteral("rules broke"));
        });
        const bool updated = c.updateArmyList(f.armyList, {.recalculate = true});
        LoggingService::setObserver(nullptr);
        QVERIFY(!updated);
        QCOMPARE(c.errorMessageText(), QStringLiteral("Failed to update army list: Exception: rules broke"));
        COMPARE_TREE(selectionSnippet(*f.armyList->forces().first()->selections().front()), before);
        QTest::qWait(50);
        QCOMPARE(writer.writes.size(), 1);
        QVERIFY(c.updateArmyList(f.armyList));
        QTRY_COMPARE(writer.writes.size(), 2);
    }

    // The notes dialog on the controller: a Confirm whose update fails (the
    // rules pass throws, so nothing is saved) restores the notes, shows the
    // error and reports failure, so the dialog stays open.
    void aNotesConfirmWhoseUpdateFailsReportsFailure() {
        RecalculationFixture f;
        FaultyFileWriter writer;
        RecordingNotifier notifier;
        AppController& c = *f.controller;
        Selection* unit = f.addUnit(QStringLiteral("squad"));
        QTRY_COMPARE(writer.writes.size(), 1);
        // A child the index does not know: the pass searches the unit's entry for it.
        unit->appendSelection(std::make_unique<Selection>(QStringLiteral("m"), QStringLiteral("Mystery"),
                                                          unit->entryId + QStringLiteral("::mystery"), 1));
        f.armyList->notes = NoteMap();
        f.armyList->notes->insert(QStringLiteral("Plan"), QStringLiteral("old"));
        ListNotesEditor editor(c);
        editor.updateNote(0, QStringLiteral("Plan"), QStringLiteral("new"));
        LoggingService::setObserver([](LoggingService::Level, const QString& message, const QString&) {
            if (message.startsWith(QLatin1String("Searching for mystery")))
                throw AppException(QStringLiteral("rules broke"));
        });
        const bool confirmed = editor.confirm();
        LoggingService::setObserver(nullptr);
        QVERIFY(!confirmed);
        QCOMPARE(f.armyList->notes->value(QStringLiteral("Plan")), QStringLiteral("old"));
        QCOMPARE(notifier.snackbars.size(), 1);
        QCOMPARE(notifier.snackbars[0].title, QStringLiteral("Error"));
        QCOMPARE(notifier.snackbars[0].message,
                 QStringLiteral("Failed to save notes: Failed to update army list: Exception: rules broke"));
        QTest::qWait(50);
        QCOMPARE(writer.writes.size(), 1);
        // Without the fault the same confirm saves.
        QVERIFY(editor.confirm());
        QCOMPARE(f.armyList->notes->value(QStringLiteral("Plan")), QStringLiteral("new"));
        QTRY_COMPARE(writer.writes.size(), 2);
    }
};

QTEST_GUILESS_MAIN(TestRosterRecalculation)
#include "tst_roster_recalculation.moc"
