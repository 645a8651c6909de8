// The roster archive, the army-import code (against FakeArmyImportService)
// and the rewrite of the roster for the army-import service.
#include "export_fixtures.h"
#include "fake_army_import_service.h"
#include "recording_platform.h"
#include "recording_share_dialogs.h"
#include "test_support.h"

#include "parsers/army_list_parser.h"
#include "platform/app_settings.h"
#include "services/export_service.h"
#include "utils/roster_archive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

namespace {
// Runs a coroutine task to its end, waiting up to timeoutMs, and rethrows any exception the task
// stored so that it fails the calling test instead of vanishing.
void finish(QCoro::Task<> task, int timeoutMs = 20000) {
    auto outcome = startTask(std::move(task));
    QVERIFY(waitUntilDone(outcome, timeoutMs));
    if (outcome->error)
        std::rethrow_exception(outcome->error);
}

// The fixture roster under another name; the name is what the suggested archive and upload file
// names are made from.
std::shared_ptr<ArmyList> rosterNamed(const QString& name) {
    auto list = ExportFixtures::pdfRoster();
    list->name = name;
    return list;
}

// Writes the roster's file into the data folder and answers its bytes.
QByteArray store(const TempDataDir& data, const ArmyList& list, const QByteArray& bytes = {}) {
    // The export reads the roster from army_lists/<id>.xml, so the folder must exist and the file
    // must be named by the list's id; without the file the export fails with "Roster file not
    // found".
    QDir().mkpath(data.filePath(QStringLiteral("army_lists")));
    // An empty bytes argument means the XML is generated from the list, so this helper never
    // writes an empty file.
    const QByteArray content = bytes.isEmpty() ? ArmyListParser::generateXmlUtf8(list) : bytes;
    writeTextFile(data.filePath(QStringLiteral("army_lists/") + list.id + QStringLiteral(".xml")), content);
    return content;
}

// Export folders left in the temporary path; comparing this list before and after an export shows
// the export removed its own folder, and initTestCase points that path at this test's own folder.
QStringList leftExportFolders() {
    return QDir(QDir::tempPath()).entryList({QStringLiteral("vantrel-export-*")}, QDir::Dirs);
}

// ---- Rewrite fixtures ------------------------------------------------------------

std::unique_ptr<Selection> node(const QString& id, const QString& name, const QString& type, int64_t number,
                                const std::optional<QString>& group = std::nullopt, bool weapon = false) {
    // The entry id is made from the name; with weapon set the node gets one "Ranged Weapons"
    // profile, which the splits rows use to tell weapon groups from others.
    auto made = std::make_unique<Selection>(id, name, QStringLiteral("entry-") + name, number);
    made->type = type;
    made->entryGroupId = group;
    if (weapon)
        made->profiles = ProfileList{ExportFixtures::profile(id + QStringLiteral("-p"), name,
                                                             QStringLiteral("Ranged Weapons"), {"A=1"})};
    return made;
}

// One force holding the given units; the force name decides whether the roster is crusade, as the
// crusade rewrite test uses.
std::shared_ptr<ArmyList> rosterOf(std::vector<std::unique_ptr<Selection>> units, const QString& forceName = QStringLiteral("Army Roster")) {
    auto force = std::make_shared<Force>(QStringLiteral("force"), forceName, QStringLiteral("cat"),
                                         QStringLiteral("Xenos - Orks"), QStringLiteral("1"));
    for (auto& unit : units)
        force->appendSelection(std::move(unit));
    return std::make_shared<ArmyList>(QStringLiteral("r1"), QStringLiteral("Rewrite"), QStringLiteral("sys"),
                                      QList<std::shared_ptr<Force>>{force});
}

// The rewritten roster, read back.
ArmyList rewritten(const ArmyList& list) {
    // A round trip through XML, since the rewrite works on XML text: write the roster, rewrite it,
    // read it back.
    return ArmyListParser::parseArmyList(ExportService::rewriteForArmyImport(ArmyListParser::generateXml(list)));
}

// "name xN [child xN, ...]" per selection of a list, in order.
QStringList describe(const Selection::Children& list) {
    QStringList lines;
    // Only one level of children is listed, enough to see how models were split and what each one
    // got.
    for (const auto& selection : list) {
        QString line = QStringLiteral("%1 x%2").arg(selection->name).arg(selection->number);
        QStringList children;
        for (const auto& child : selection->selections())
            children << QStringLiteral("%1 x%2").arg(child->name).arg(child->number);
        if (!children.isEmpty())
            line += QStringLiteral(" [") + children.join(QStringLiteral(", ")) + QLatin1Char(']');
        lines << line;
    }
    return lines;
}

// A unit holding one model selection of `models` models with the children given.
std::unique_ptr<Selection> unitWith(int64_t models, std::vector<std::unique_ptr<Selection>> children) {
    // The unit Boyz holds one model selection Boy of the given number, with every child placed
    // under the model, the shape the rewrite splits.
    auto unit = node(QStringLiteral("u"), QStringLiteral("Boyz"), QStringLiteral("unit"), 1);
    auto model = node(QStringLiteral("m"), QStringLiteral("Boy"), QStringLiteral("model"), models);
    for (auto& child : children)
        model->appendSelection(std::move(child));
    unit->appendSelection(std::move(model));
    return unit;
}
} // namespace

class TestExportArchive : public QObject {
    Q_OBJECT
private:
    // A temporary folder of this test's own, so that folders other tests
    // make meanwhile are not counted.
    QTemporaryDir m_temp;

private slots:
    // On Unix QDir::tempPath reads TMPDIR, so export folders land in m_temp for the whole run.
    void initTestCase() { qputenv("TMPDIR", m_temp.path().toLocal8Bit()); }

    // ---- Roster archive ------------------------------------------------------------------

    void archiveHoldsTheStoredFileUnchanged() {
        TempDataDir data;
        RecordingNotifier notifier;
        const QString target = data.filePath(QStringLiteral("chosen.rosz"));
        // The fake dialog answers with target, so the archive is written there.
        FakeFileDialog dialog(target);
        const auto list = rosterNamed(QStringLiteral("My List: Alpha"));
        // Markers and the exact bytes of the file stay as they are.
        const QByteArray stored = store(data, *list, ArmyListParser::generateXmlUtf8(*list) + "<!-- **kept** -->\n");
        const QStringList before = leftExportFolders();
        ExportService service;
        finish(service.exportRoszFile(list));
        QCOMPARE(dialog.requests.size(), 1);
        // Space and colon each become an underscore: "My List: Alpha" gives "My_List__Alpha".
        QCOMPARE(dialog.requests[0].suggestedName, QStringLiteral("My_List__Alpha.rosz"));
        QFile saved(target);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        const auto entries = RosterArchive::read(saved.readAll());
        QVERIFY(entries);
        QCOMPARE(entries->size(), 1);
        QCOMPARE(entries->first().name, QStringLiteral("My_List__Alpha.ros"));
        // The entry inside the archive takes the .ros name and is stored with mode 0644.
        QCOMPARE(entries->first().mode, quint32(0644));
        QCOMPARE(entries->first().content, stored);
        // The entry's time is the time of export, within two minutes of now.
        QVERIFY(qAbs(entries->first().modified.secsTo(QDateTime::currentDateTimeUtc())) < 120);
        QCOMPARE(notifier.snackbars.size(), 1);
        QCOMPARE(notifier.snackbars[0].title, QStringLiteral("Success"));
        QCOMPARE(leftExportFolders(), before);
    }

    // A row with a message expects one "Export Failed" snackbar and no dialog; a row with no
    // message expects the dialog once and no snackbar.
    void archiveFailuresAndCancel_data() {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<QString>("message"); // empty: no snackbar
        QTest::newRow("missing file") << "missing" << "Failed to export roster: Exception: Roster file not found";
        QTest::newRow("cancelled dialog") << "cancel" << "";
        // The backslash in "..\x" becomes an underscore while the dots stay, giving ".._x.rosz".
        QTest::newRow("hostile name") << "hostile" << "";
    }

    void archiveFailuresAndCancel() {
        QFETCH(QString, scenario);
        QFETCH(QString, message);
        TempDataDir data;
        RecordingNotifier notifier;
        // No target is given here, and the rows expect the dialog to end without a file and
        // without any snackbar.
        FakeFileDialog dialog;
        const auto list = rosterNamed(scenario == QLatin1String("hostile") ? QStringLiteral("..\\x") : QStringLiteral("A"));
        // In the missing row nothing is stored, so the export fails before the dialog is opened.
        if (scenario != QLatin1String("missing"))
            store(data, *list);
        const QStringList before = leftExportFolders();
        ExportService service;
        finish(service.exportRoszFile(list));
        if (message.isEmpty()) {
            QVERIFY(notifier.snackbars.isEmpty());
            QCOMPARE(dialog.requests.size(), 1);
        } else {
            QCOMPARE(notifier.snackbars.size(), 1);
            QCOMPARE(notifier.snackbars[0].title, QStringLiteral("Export Failed"));
            QCOMPARE(notifier.snackbars[0].message, message);
            QVERIFY(dialog.requests.isEmpty());
        }
        if (scenario == QLatin1String("hostile"))
            QCOMPARE(dialog.requests[0].suggestedName, QStringLiteral(".._x.rosz"));
        // The temporary archive and its folder are gone however the dialog ended.
        QCOMPARE(leftExportFolders(), before);
    }

    // ---- Army-import code ------------------------------------------------------------------

    void importCodeSendsTheRewrittenRoster() {
        TempDataDir data;
        // The fake import service listens locally; useSettings points the app's settings at it
        // through overrides.
        FakeArmyImportService fake;
        QVERIFY(fake.listen());
        fake.useSettings();
        RecordingShareDialogs dialogs;
        RecordingNotifier notifier;
        RecordingClipboard clipboard;
        const auto list = rosterNamed(QStringLiteral("Orks & Co: 2?"));
        store(data, *list);
        ExportService service;
        finish(service.exportToYellowScribe(list));
        // Overrides are cleared before any check, because a failing QCOMPARE returns at once and
        // would leave them set for later tests.
        AppSettings::clearOverrides();
        QCOMPARE(fake.requests.size(), 1);
        const auto& request = fake.requests[0];
        QCOMPARE(request.method, QByteArray("POST"));
        // The file name is cleaned like the archive's ("Orks & Co: 2?" gives "Orks_&_Co__2_"), and
        // '&' is percent-encoded as %26 in the query.
        QCOMPARE(request.query.toString(QUrl::FullyEncoded), QStringLiteral("filename=Orks_%26_Co__2_.rosz"));
        QCOMPARE(request.query.queryItemValue(QStringLiteral("filename"), QUrl::FullyDecoded),
                 QStringLiteral("Orks_&_Co__2_.rosz"));
        // The fake records why it refused a request; that text is printed if there is one.
        QVERIFY2(fake.lastRefusal.isEmpty(), qPrintable(fake.lastRefusal));
        QVERIFY(fake.lastEntry);
        QCOMPARE(fake.lastEntry->name, QStringLiteral("Orks_&_Co__2_.ros"));
        const QString sent = QString::fromUtf8(fake.lastEntry->content);
        // What is sent is the rewrite of freshly generated XML, not the stored file's bytes, and
        // no ** or ^^ markers remain in it.
        QCOMPARE(sent, ExportService::rewriteForArmyImport(ArmyListParser::generateXml(*list)));
        QVERIFY(!sent.contains(QStringLiteral("**")) && !sent.contains(QStringLiteral("^^")));
        QVERIFY(sent.contains(QStringLiteral("Re-roll")));
        QCOMPARE(dialogs.codes.size(), 1);
        // The fake answers with this code, and the share dialog is shown once with it.
        QCOMPARE(dialogs.codes[0].code, QStringLiteral("ABC123"));
        // The dialog's copy action puts the code on the clipboard and shows a "Copied" snackbar.
        dialogs.codes[0].copy();
        QCOMPARE(clipboard.texts, QStringList{QStringLiteral("ABC123")});
        QCOMPARE(notifier.snackbars.last().title, QStringLiteral("Copied"));
        QCOMPARE(notifier.snackbars.last().message, QStringLiteral("Code copied to clipboard"));
    }

    void importCodeAnswers_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<QString>("logLine");
        // The mode is kept as an int column and cast back at setMode.
        QTest::newRow("code") << int(FakeArmyImportService::Mode::Code) << "ABC123" << "";
        // A null error field is treated like none, so the code is still returned.
        QTest::newRow("null err") << int(FakeArmyImportService::Mode::CodeWithNullErr) << "ABC123" << "";
        // An error in the answer becomes the exception message.
        QTest::newRow("err") << int(FakeArmyImportService::Mode::Err) << "Invalid roster" << "";
        // A server error both fails with the server's text and logs a SEVERE line.
        QTest::newRow("500") << int(FakeArmyImportService::Mode::ServerError) << "Failed to upload roster: oops"
                             << "SEVERE YellowScribe API error: oops";
        QTest::newRow("not JSON") << int(FakeArmyImportService::Mode::NotJson)
                                  << "The army-import answer is not a JSON object" << "";
    }

    void importCodeAnswers() {
        QFETCH(int, mode);
        QFETCH(QString, outcome);
        QFETCH(QString, logLine);
        TempDataDir data;
        RecordingLog log;
        FakeArmyImportService fake;
        QVERIFY(fake.listen());
        fake.useSettings();
        fake.setMode(FakeArmyImportService::Mode(mode));
        const auto list = rosterNamed(QStringLiteral("A"));
        store(data, *list);
        ExportService service;
        QString answer;
        try {
            // Success yields the code and failure throws AppException; both end as one string so
            // each row compares a single outcome.
            answer = awaitTask(service.generateYellowScribeCode(list), 20000);
        } catch (const AppException& e) {
            answer = e.message();
        }
        AppSettings::clearOverrides();
        QCOMPARE(answer, outcome);
        if (!logLine.isEmpty())
            QVERIFY(log.lines.contains(logLine));
    }

    void importCodeFailuresShowExportFailed_data() {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<QString>("message");
        QTest::newRow("500") << "500" << "Failed to export to YellowScribe: Exception: Failed to upload roster: oops";
        QTest::newRow("missing file") << "missing" << "Failed to export to YellowScribe: Exception: Roster file not found";
        QTest::newRow("file that does not parse") << "garbled" << "";
        QTest::newRow("stall") << "stall" << "";
    }

    void importCodeFailuresShowExportFailed() {
        QFETCH(QString, scenario);
        QFETCH(QString, message);
        // Virtual time lets the stall row reach the request timeout without waiting for it in real
        // time.
        VirtualTime time;
        TempDataDir data;
        FakeArmyImportService fake;
        QVERIFY(fake.listen());
        fake.useSettings();
        RecordingShareDialogs dialogs;
        RecordingNotifier notifier;
        const auto list = rosterNamed(QStringLiteral("A"));
        if (scenario == QLatin1String("garbled"))
            store(data, *list, "<roster><force"); // truncated
        else if (scenario != QLatin1String("missing"))
            store(data, *list);
        if (scenario == QLatin1String("500"))
            fake.setMode(FakeArmyImportService::Mode::ServerError);
        if (scenario == QLatin1String("stall"))
            fake.setMode(FakeArmyImportService::Mode::Stall);
        ExportService service;
        auto outcome = startTask(service.exportToYellowScribe(list));
        if (scenario == QLatin1String("stall")) {
            // The task must have sent its request and still be pending 20 ms later, showing it
            // waits on the server; advancing time by the configured cloud timeout then makes it
            // fail.
            QVERIFY(spinUntil([&] { return !fake.requests.isEmpty(); }));
            QTest::qWait(20);
            QVERIFY(!outcome->done);
            time.advance(Milliseconds(AppSettings::intValue(Setting::CloudRequestTimeoutMs)));
        }
        // Every row ends in exactly one "Export Failed" snackbar and no code dialog.
        QVERIFY(waitUntilDone(outcome, 20000));
        AppSettings::clearOverrides();
        QVERIFY(dialogs.codes.isEmpty());
        QCOMPARE(notifier.snackbars.size(), 1);
        QCOMPARE(notifier.snackbars[0].title, QStringLiteral("Export Failed"));
        // Rows with no message check only the common prefix.
        if (!message.isEmpty())
            QCOMPARE(notifier.snackbars[0].message, message);
        else
            QVERIFY2(notifier.snackbars[0].message.startsWith(QStringLiteral("Failed to export to YellowScribe: ")),
                     qPrintable(notifier.snackbars[0].message));
        // A file that does not parse fails before any request is sent.
        if (scenario == QLatin1String("garbled"))
            QVERIFY(fake.requests.isEmpty());
    }

    // ---- Rewrite ---------------------------------------------------------------------------

    void splits_data() {
        QTest::addColumn<int>("models");
        // A group ending in '-' marks a child without a weapon profile; a child with no group gets
        // no group but still gets a weapon profile.
        QTest::addColumn<QStringList>("children"); // "name:number[:group]"
        QTest::addColumn<QStringList>("expected");
        // One group matching the model count keeps the model whole.
        QTest::newRow("5 models, one group of 5") << 5 << QStringList{"A:5:g"} << QStringList{"Boy x5 [A x5]"};
        // Uneven counts split the model into single models, each getting its share of the group.
        QTest::newRow("4 A and 1 B over five")
            << 5 << QStringList{"A:4:g", "B:1:g"}
            << QStringList{"Boy x1 [A x1]", "Boy x1 [A x1]", "Boy x1 [A x1]", "Boy x1 [A x1]", "Boy x1 [B x1]"};
        // 4 A over 3 models gives 2, 1, 1: the extra one goes to the first model.
        QTest::newRow("4 A over three") << 3 << QStringList{"A:4:g"}
                                        << QStringList{"Boy x1 [A x2]", "Boy x1 [A x1]", "Boy x1 [A x1]"};
        // 4 A over 2 models divides evenly, so the model stays whole with all four.
        QTest::newRow("4 A over two") << 2 << QStringList{"A:4:g"} << QStringList{"Boy x2 [A x4]"};
        // Children outside any group are dealt out too: 3 Grenades over two models give 2 and 1.
        QTest::newRow("non-grouped 3 over two")
            << 2 << QStringList{"A:1:g", "B:1:g", "Grenades:3"}
            << QStringList{"Boy x1 [A x1, Grenades x2]", "Boy x1 [B x1, Grenades x1]"};
        // A single non-grouped Banner goes to the first model only.
        QTest::newRow("non-grouped 1 over three")
            << 3 << QStringList{"A:2:g", "B:1:g", "Banner:1"}
            << QStringList{"Boy x1 [A x1, Banner x1]", "Boy x1 [A x1]", "Boy x1 [B x1]"};
        // A group without weapon profiles is dealt out like the others, its one Cloak going to the
        // first model.
        QTest::newRow("group without weapons dealt out too")
            << 2 << QStringList{"A:1:g", "B:1:g", "Cloak:1:h-"}
            << QStringList{"Boy x1 [A x1, Cloak x1]", "Boy x1 [B x1]"};

        // An edited or damaged roster: more models than any unit has stay
        // whole (one copy each would take minutes), and totals that do not
        // fit a number saturate.
        QTest::newRow("100 models are split")
            << 100 << QStringList{"A:99:g", "B:1:g"} << QStringList(99, "Boy x1 [A x1]") + QStringList{"Boy x1 [B x1]"};
        QTest::newRow("a hundred million models stay whole")
            << 100'000'000 << QStringList{"A:99999999:g", "B:1:g"}
            << QStringList{"Boy x100000000 [A x99999999, B x1]"};
        // The total stops at the largest number (an odd one): two uneven halves.
        QTest::newRow("weapons beyond any number")
            << 2 << QStringList{"A:9000000000000000000:g", "B:9000000000000000000:g"}
            << QStringList{"Boy x1 [A x4611686018427387904]",
                           "Boy x1 [A x4388313981572612096, B x223372036854775807]"};
    }

    void splits() {
        QFETCH(int, models);
        QFETCH(QStringList, children);
        QFETCH(QStringList, expected);
        std::vector<std::unique_ptr<Selection>> made;
        int serial = 0;
        // Each child gets a fresh id c1, c2 and so on.
        for (const QString& child : children) {
            const QStringList parts = child.split(QLatin1Char(':'));
            QString group = parts.value(2);
            // parts.value(2) is empty when no group is given, so such a child counts as a weapon.
            const bool weapon = !group.endsWith(QLatin1Char('-'));
            group.remove(QLatin1Char('-'));
            made.push_back(node(QStringLiteral("c%1").arg(++serial), parts[0], QStringLiteral("upgrade"),
                                parts[1].toLongLong(), group.isEmpty() ? std::nullopt : std::optional<QString>(group),
                                weapon));
        }
        std::vector<std::unique_ptr<Selection>> units;
        units.push_back(unitWith(models, std::move(made)));
        const ArmyList result = rewritten(*rosterOf(std::move(units)));
        // The unit is the only top-level selection; its children are the model selections after
        // the split.
        const Selection& unit = *result.forces().first()->selections().front();
        QCOMPARE(describe(unit.selections()), expected);
    }

    void nestedModelsStayWhole() {
        RecordingLog log;
        // A model selection inside the Boy model stops the split, so all five stay in one
        // selection with their children, and the rewrite logs why.
        auto inner = node(QStringLiteral("i"), QStringLiteral("Grot"), QStringLiteral("model"), 1);
        std::vector<std::unique_ptr<Selection>> children;
        children.push_back(node(QStringLiteral("a"), QStringLiteral("A"), QStringLiteral("upgrade"), 4, QStringLiteral("g"), true));
        children.push_back(node(QStringLiteral("b"), QStringLiteral("B"), QStringLiteral("upgrade"), 1, QStringLiteral("g"), true));
        children.push_back(std::move(inner));
        std::vector<std::unique_ptr<Selection>> units;
        units.push_back(unitWith(5, std::move(children)));
        const ArmyList result = rewritten(*rosterOf(std::move(units)));
        const Selection& unit = *result.forces().first()->selections().front();
        QCOMPARE(describe(unit.selections()), QStringList{"Boy x5 [A x4, B x1, Grot x1]"});
        QVERIFY(log.lines.contains(QStringLiteral("INFO Keeping model selection whole, it holds model selections: Boyz > Boy")));
    }

    void containersFlattenBelowTheTopLevelOnly() {
        RecordingLog log;
        // A wrapper whose children are model selections only is flattened: its models take its
        // place in the unit, between First and Costly.
        auto wrapper = node(QStringLiteral("w"), QStringLiteral("Wrapper"), QStringLiteral("upgrade"), 1, QStringLiteral("grp"));
        wrapper->appendSelection(node(QStringLiteral("m1"), QStringLiteral("Nob"), QStringLiteral("model"), 1, QStringLiteral("grp::x")));
        wrapper->appendSelection(node(QStringLiteral("m2"), QStringLiteral("Boy"), QStringLiteral("model"), 1, QStringLiteral("grp::y")));
        auto costly = node(QStringLiteral("w2"), QStringLiteral("Costly"), QStringLiteral("upgrade"), 1, QStringLiteral("grp"));
        // Its cost gives Costly content beyond its model, so it is kept with Grot inside and the
        // rewrite logs it as skipped.
        costly->costs = SharedList<Cost>{std::make_shared<const Cost>(Cost{QStringLiteral("pts"), QStringLiteral("t"), QStringLiteral("5")})};
        costly->appendSelection(node(QStringLiteral("m3"), QStringLiteral("Grot"), QStringLiteral("model"), 1, QStringLiteral("grp::z")));
        auto unit = node(QStringLiteral("u"), QStringLiteral("Boyz"), QStringLiteral("unit"), 1);
        unit->appendSelection(node(QStringLiteral("first"), QStringLiteral("First"), QStringLiteral("upgrade"), 1));
        unit->appendSelection(std::move(wrapper));
        unit->appendSelection(std::move(costly));
        // A top-level wrapper qualifies but stays.
        auto topWrapper = node(QStringLiteral("t"), QStringLiteral("Top"), QStringLiteral("upgrade"), 1);
        topWrapper->appendSelection(node(QStringLiteral("m4"), QStringLiteral("Solo"), QStringLiteral("model"), 1, QStringLiteral("g")));
        std::vector<std::unique_ptr<Selection>> units;
        units.push_back(std::move(unit));
        units.push_back(std::move(topWrapper));
        const ArmyList result = rewritten(*rosterOf(std::move(units)));
        const auto& top = result.forces().first()->selections();
        // The parentheses keep the commas inside the braces from splitting the macro's arguments.
        QCOMPARE(describe(top), (QStringList{"Boyz x1 [First x1, Nob x1, Boy x1, Costly x1]", "Top x1 [Solo x1]"}));
        QVERIFY(log.lines.contains(QStringLiteral("FINE Skipping container with additional content: Boyz > Costly")));
        QVERIFY(log.lines.contains(QStringLiteral("INFO Found container selection to flatten: Boyz > Wrapper")));
    }

    void crusadeUndeployedGoneAndMarkersEverywhere() {
        // The ** markers in this name are removed, leaving "Deployed Boss".
        auto deployed = node(QStringLiteral("d"), QStringLiteral("Deployed **Boss**"), QStringLiteral("unit"), 1);
        deployed->deployed = true;
        deployed->rules = SharedList<Rule>{};
        auto undeployed = node(QStringLiteral("n"), QStringLiteral("Reserve"), QStringLiteral("unit"), 1);
        undeployed->deployed = false;
        // This unit never has its deployed flag set.
        auto absent = node(QStringLiteral("x"), QStringLiteral("Unknown"), QStringLiteral("unit"), 1);
        // Both passes use clones of the same three units, so the crusade pass cannot change what
        // the plain pass gets.
        for (const bool crusade : {true, false}) {
            std::vector<std::unique_ptr<Selection>> units;
            units.push_back(deployed->clone());
            units.push_back(undeployed->clone());
            units.push_back(absent->clone());
            auto list = rosterOf(std::move(units), crusade ? QStringLiteral("Crusade Force") : QStringLiteral("Army Roster"));
            const QString xml = ExportService::rewriteForArmyImport(
                ArmyListParser::generateXml(*list).replace(QStringLiteral("Army Roster"), QStringLiteral("^^Army^^ Roster")));
            QVERIFY(!xml.contains(QStringLiteral("**")) && !xml.contains(QStringLiteral("^^")));
            const ArmyList result = ArmyListParser::parseArmyList(xml);
            QStringList names;
            for (const auto& unit : result.forces().first()->selections())
                names << unit->name;
            // Names are sorted because the rewrite reorders units.
            names.sort();
            // In a crusade roster only the unit flagged deployed remains; in a plain roster all
            // three stay.
            if (crusade)
                QCOMPARE(names, QStringList{"Deployed Boss"});
            else
                QCOMPARE(names, (QStringList{"Deployed Boss", "Reserve", "Unknown"}));
        }
    }

    void unitsSortedByCategoryUnknownFirst() {
        // Only the primary category's name is set; an empty category leaves the unit with no
        // categories at all.
        auto withCategory = [](const QString& id, const QString& name, const QString& category) {
            auto unit = node(id, name, QStringLiteral("unit"), 1);
            if (!category.isEmpty()) {
                Category made;
                made.primary = true;
                made.name = category;
                unit->categories = QList<Category>{made};
            }
            return unit;
        };
        std::vector<std::unique_ptr<Selection>> units;
        units.push_back(withCategory(QStringLiteral("1"), QStringLiteral("Zed"), QStringLiteral("Battleline")));
        units.push_back(withCategory(QStringLiteral("2"), QStringLiteral("Boss"), QStringLiteral("Character")));
        units.push_back(withCategory(QStringLiteral("3"), QStringLiteral("Mek"), QString()));
        units.push_back(withCategory(QStringLiteral("4"), QStringLiteral("Abe"), QStringLiteral("Battleline")));
        const ArmyList result = rewritten(*rosterOf(std::move(units)));
        QStringList names;
        for (const auto& unit : result.forces().first()->selections())
            names << unit->name;
        // Units with no primary category come first; Character sorts ahead of Battleline, so the
        // order is not alphabetical by category name, and within Battleline Abe comes before Zed
        // although Zed was added first.
        QCOMPARE(names, (QStringList{"Mek", "Boss", "Abe", "Zed"}));
    }
};

// Creates a core application without GUI and runs each private slot as a test.
QTEST_GUILESS_MAIN(TestExportArchive)
#include "tst_export_archive.moc"
