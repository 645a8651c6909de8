// The web share flow (online test, reachability, progress, upload, QR image,
// result dialog) and the "wtc" layout's link, through the real client against
// the sign-in and database fakes.
#include "cloud_test_bed.h"
#include "export_fixtures.h"
#include "fixed_connectivity.h"
#include "recording_platform.h"
#include "recording_share_dialogs.h"

#include "platform/app_settings.h"
#include "services/export_service.h"
#include "services/firebase_rest_service.h"
#include "services/shared_army_list.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

namespace {
// The bed's client as the export service's cloud client (the bed owns it).
std::shared_ptr<FirebaseRestService> borrowed(CloudTestBed& bed) {
    // The no-op deleter lets the export service hold the bed's client as a shared pointer without
    // deleting it, so the bed must outlive the service; each test declares the bed first, so it is
    // destroyed last.
    return std::shared_ptr<FirebaseRestService>(&bed.client(), [](FirebaseRestService*) {});
}

// Only POSTs to "/shared_lists" count as uploads, so the reachability request on "/" and any GETs
// are left out; in resultDialogButtons the 404 GET on "/" is not among them.
QList<FakeCloudServer::Request> uploads(const FakeDocumentDatabase& database) {
    QList<FakeCloudServer::Request> found;
    for (const auto& request : database.requestsTo(QStringLiteral("/shared_lists")))
        if (request.method == "POST")
            found << request;
    return found;
}
} // namespace

// The recorders and probes are never passed to the service: each test only keeps them alive for
// its scope, declared before the service, and reads what they captured afterwards.
class TestWebShare : public QObject {
    Q_OBJECT
private:
    // A temporary folder of this test's own, so that folders other tests
    // make meanwhile are not counted.
    QTemporaryDir m_temp;

private slots:
    // Runs once before every test function, so each share flow's image folder is made under this
    // object's own temporary folder, which is removed with it.
    void initTestCase() { qputenv("TMPDIR", m_temp.path().toLocal8Bit()); }

    // With the probe offline the flow stops at its first check: one dialog, and no request reaches
    // sign-in or the database.
    void offlineSendsNothing() {
        CloudTestBed bed;
        bed.addDevice();
        FixedConnectivity probe(false);
        RecordingDialogPresenter dialogs;
        RecordingShareDialogs share;
        RecordingNotifier notifier;
        ExportService service;
        service.setFirebaseService(borrowed(bed));
        QObject context;
        // The flow's task is wrapped in a coroutine that yields true, giving awaitTask a value to
        // return.
        awaitTask([&]() -> QCoro::Task<bool> {
            co_await service.showWebSharingDialog(&context, ExportFixtures::pdfRoster());
            co_return true;
        }());
        QCOMPARE(dialogs.requests.size(), 1);
        QCOMPARE(dialogs.requests[0].title, QStringLiteral("No Internet Connection"));
        QCOMPARE(dialogs.requests[0].message, QStringLiteral("Web sharing requires an internet connection. Please "
                                                             "connect to the internet and try again."));
        QVERIFY(bed.database.requests.isEmpty());
        QVERIFY(bed.signIn.requests.isEmpty());
        QVERIFY(notifier.snackbars.isEmpty());
        QVERIFY(share.results.isEmpty());
    }

    // Two ways the database fails the reachability check: it answers 500, or it never answers and
    // the client's timeout decides.
    void unreachableDatabase_data() {
        QTest::addColumn<bool>("stall");
        QTest::newRow("500") << false;
        QTest::newRow("silent for 5 s") << true;
    }

    void unreachableDatabase() {
        QFETCH(bool, stall);
        VirtualTime time;
        CloudTestBed bed;
        bed.addDevice();
        FixedConnectivity probe(true);
        RecordingDialogPresenter dialogs;
        RecordingShareDialogs share;
        RecordingNotifier notifier;
        // Every request under "/" fails, the reachability request included.
        bed.database.fail(QStringLiteral("/"), stall ? FakeCloudServer::stall() : FakeCloudServer::status(500, "down"));
        ExportService service;
        service.setFirebaseService(borrowed(bed));
        QObject context;
        auto outcome = startTask(service.showWebSharingDialog(&context, ExportFixtures::pdfRoster()));
        // Virtual time pins the timeout: once the request has arrived, 4999 ms leaves the flow
        // unfinished and 1 ms more ends it, so the limit is exactly 5000 ms. The short real waits
        // let pending events, timer starts among them, run before time is moved.
        if (stall) {
            QVERIFY(spinUntil([&] { return !bed.database.requests.isEmpty(); }));
            QTest::qWait(20);
            time.advance(Milliseconds(4999));
            QTest::qWait(20);
            QVERIFY(!outcome->done);
            time.advance(Milliseconds(1));
        }
        QVERIFY(waitUntilDone(outcome, 20000));
        // Only the single request to "/" is sent, and sign-in never runs once that check fails.
        QCOMPARE(bed.database.requests.size(), 1);
        QCOMPARE(bed.database.requests[0].path, QStringLiteral("/"));
        QCOMPARE(dialogs.requests.size(), 1);
        QCOMPARE(dialogs.requests[0].title, QStringLiteral("Connection Issue"));
        QCOMPARE(dialogs.requests[0].message, QStringLiteral("Unable to connect to web sharing services. Please check "
                                                             "your internet connection and try again."));
        QVERIFY(bed.signIn.requests.isEmpty());
        QVERIFY(notifier.snackbars.isEmpty());
    }

    void failedUploadClosesProgressThenReports() {
        CloudTestBed bed;
        bed.addDevice();
        FixedConnectivity probe(true);
        RecordingDialogPresenter dialogs;
        RecordingShareDialogs share;
        RecordingNotifier notifier;
        // Only the upload path fails; the reachability request on "/" still succeeds, so the flow
        // gets as far as the progress dialog.
        bed.database.fail(QStringLiteral("/shared_lists"), FakeCloudServer::status(500, "down"));
        ExportService service;
        service.setFirebaseService(borrowed(bed));
        // Stays -1 if no snackbar is ever shown.
        int openWhenReported = -1;
        // Wraps the recording notifier to note how many dialogs are open at the moment the
        // snackbar appears, which proves the progress dialog closed before the failure was
        // reported.
        struct Watch final : Notifier {
            RecordingNotifier* inner;
            RecordingDialogPresenter* dialogs;
            int* open;
            void showSnackbar(const Snackbar& snackbar) override {
                *open = dialogs->openCount();
                inner->showSnackbar(snackbar);
            }
        } watch;
        watch.inner = &notifier;
        watch.dialogs = &dialogs;
        watch.open = &openWhenReported;
        Notifier::setInstance(&watch);
        QObject context;
        awaitTask([&]() -> QCoro::Task<bool> {
            co_await service.showWebSharingDialog(&context, ExportFixtures::pdfRoster());
            co_return true;
        }());
        // Restores the recording notifier before watch goes out of scope, so no dangling instance
        // stays installed.
        Notifier::setInstance(&notifier);
        QCOMPARE(dialogs.requests.size(), 1);
        QVERIFY(dialogs.requests[0].showsProgress);
        QVERIFY(!dialogs.requests[0].dismissible);
        QCOMPARE(dialogs.requests[0].message, QStringLiteral("Generating shareable link..."));
        QCOMPARE(dialogs.requests[0].items, QStringList{QStringLiteral("Preparing army list: PDF Test: Roster")});
        QCOMPARE(openWhenReported, 0);
        QCOMPARE(dialogs.openCount(), 0);
        QCOMPARE(notifier.snackbars.size(), 1);
        QCOMPARE(notifier.snackbars[0].title, QStringLiteral("Share Failed"));
        // The snackbar text nests each layer's exception message, the innermost last.
        QCOMPARE(notifier.snackbars[0].message,
                 QStringLiteral("Failed to generate shareable content: Exception: Error creating shared list: "
                                "Exception: Failed to create shared list"));
        QCOMPARE(notifier.snackbars[0].duration, std::chrono::milliseconds(5000));
        QVERIFY(share.results.isEmpty());
    }

    void resultDialogButtons() {
        CloudTestBed bed;
        bed.addDevice();
        FixedConnectivity probe(true);
        RecordingDialogPresenter dialogs;
        RecordingShareDialogs share;
        RecordingNotifier notifier;
        RecordingClipboard clipboard;
        const QString saveTo = bed.data.filePath(QStringLiteral("saved.png"));
        FakeFileDialog fileDialog(saveTo);
        // A GET on "/" answers 404 with an HTML body, yet the flow still uploads and shows a
        // result, so that answer counts as reachable.
        bed.database.fail(QStringLiteral("/"), FakeCloudServer::status(404, "<html/>"), 1, "GET");
        ExportService service;
        service.setFirebaseService(borrowed(bed));
        const auto list = ExportFixtures::pdfRoster();
        QObject context;
        awaitTask([&]() -> QCoro::Task<bool> {
            co_await service.showWebSharingDialog(&context, list);
            co_return true;
        }());
        QCOMPARE(share.results.size(), 1);
        QCOMPARE(dialogs.openCount(), 0); // the progress dialog closed
        const auto& result = share.results[0];
        const auto posts = uploads(bed.database);
        QCOMPARE(posts.size(), 1);
        // The link is the configured base plus "/" plus the documentId the upload was posted with;
        // the id comes from the fake's recorded query.
        const QString id = posts[0].query.queryItemValue(QStringLiteral("documentId"));
        QCOMPARE(result.link, AppSettings::value(Setting::ShareLinkBase) + QLatin1Char('/') + id);
        QCOMPARE(result.rosterName, list->name);
        // One QR image is rendered at 200 pixels; at least 21 modules per side, the size of the
        // smallest QR version.
        QCOMPARE(share.renderedPixels, 200);
        QCOMPARE(share.rendered.size(), 1);
        QVERIFY(share.rendered[0].size >= 21);
        // The image file is named after the list's id, "qr_<id>.png".
        QCOMPARE(QFileInfo(result.qrImagePath).fileName(), QStringLiteral("qr_") + list->id + QStringLiteral(".png"));
        QVERIFY(QFile::exists(result.qrImagePath));
        const QString folder = QFileInfo(result.qrImagePath).absolutePath();
        // The folder holding the image must not be readable by group or others, nor writable by
        // others.
        QCOMPARE(QFile::permissions(folder) & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteOther), QFile::Permissions());

        result.copy();
        QCOMPARE(clipboard.texts, QStringList{result.link});
        QCOMPARE(notifier.snackbars.last().title, QStringLiteral("Copied"));
        QCOMPARE(notifier.snackbars.last().message, QStringLiteral("Link copied to clipboard"));

        // Saving runs through the fake file dialog asynchronously, hence the wait for the file;
        // the suggested name is the image's own file name.
        result.share();
        QVERIFY(spinUntil([&] { return QFile::exists(saveTo); }));
        QVERIFY(QFile::exists(result.qrImagePath)); // Share keeps the file
        QCOMPARE(fileDialog.requests[0].suggestedName, QFileInfo(result.qrImagePath).fileName());

        // Closing the result removes the image and its folder; the second call finds nothing left
        // and must not fail.
        result.closed();
        QVERIFY(!QFile::exists(result.qrImagePath));
        QVERIFY(!QFileInfo::exists(folder));
        result.closed(); // a second close changes nothing
    }

    // Rendering fails after the upload has already succeeded, so the shared document is not
    // removed, and the failure is reported like an upload failure.
    void failedImageIsAShareFailure() {
        CloudTestBed bed;
        bed.addDevice();
        FixedConnectivity probe(true);
        RecordingDialogPresenter dialogs;
        RecordingShareDialogs share;
        share.failRendering = true;
        RecordingNotifier notifier;
        ExportService service;
        service.setFirebaseService(borrowed(bed));
        QObject context;
        awaitTask([&]() -> QCoro::Task<bool> {
            co_await service.showWebSharingDialog(&context, ExportFixtures::pdfRoster());
            co_return true;
        }());
        QCOMPARE(notifier.snackbars.size(), 1);
        QCOMPARE(notifier.snackbars[0].message,
                 QStringLiteral("Failed to generate shareable content: Exception: Failed to generate QR code image"));
        QCOMPARE(uploads(bed.database).size(), 1); // the uploaded document stays
        QVERIFY(share.results.isEmpty());
    }

    // ---- The "wtc" layout's link ------------------------------------------------------------

    void wtcLineCarriesALinkFromTheFake() {
        // A "wtc" text export uploads the list itself and puts the resulting link on its own line,
        // ending in a newline.
        CloudTestBed bed;
        bed.addDevice();
        ExportService service;
        service.setFirebaseService(borrowed(bed));
        const QString text = awaitTask(service.generateTextExport(ExportFixtures::pdfRoster(), QStringLiteral("wtc")));
        const auto posts = uploads(bed.database);
        QCOMPARE(posts.size(), 1);
        const QString id = posts[0].query.queryItemValue(QStringLiteral("documentId"));
        QVERIFY(text.contains(QStringLiteral("Interactive List Link: ") + AppSettings::value(Setting::ShareLinkBase) +
                              QLatin1Char('/') + id + QLatin1Char('\n')));
        // The uploaded snapshot's own "wtc" layout has no link line.
        const OrderedJson fields = bed.database.fields(QStringLiteral("shared_lists/") + id);
        QVERIFY(!QString::fromStdString(fields["wtcText"]["stringValue"].get<std::string>())
                     .contains(QStringLiteral("Interactive List Link")));
        QVERIFY(!QString::fromStdString(fields["wtcText"]["stringValue"].get<std::string>()).isEmpty());
    }

    void slowLinkLeavesTheLineOut() {
        VirtualTime time;
        CloudTestBed bed;
        bed.addDevice();
        // Uploads never answer, so the link can only end by timing out.
        bed.database.fail(QStringLiteral("/shared_lists"), FakeCloudServer::stall());
        ExportService service;
        service.setFirebaseService(borrowed(bed));
        auto outcome = startTask(service.generateTextExport(ExportFixtures::pdfRoster(), QStringLiteral("wtc")));
        // Virtual time is advanced only once the upload has actually been sent, so the timeout
        // timer is running when time moves 10 s.
        QVERIFY(spinUntil([&] { return !uploads(bed.database).isEmpty(); }));
        QTest::qWait(20);
        time.advance(Milliseconds(10'000));
        QVERIFY(waitUntilDone(outcome, 20000));
        QVERIFY(!outcome->value->contains(QStringLiteral("Interactive List Link")));
        // Both the timeout and the fallback of continuing without a link are logged as warnings.
        QVERIFY(bed.log.lines.contains(
            QStringLiteral("WARNING [ExportService] Web link generation timed out during WTC export")));
        QVERIFY(bed.log.lines.contains(
            QStringLiteral("WARNING [ExportService] Web link generation timed out for WTC export, continuing without link")));
        // Virtual time runs on a further 60 s while the stalled upload is still pending, before
        // the test's objects go out of scope.
        time.advance(Milliseconds(60'000));
    }
};

// No widgets are used, so the test runs without a GUI application.
QTEST_GUILESS_MAIN(TestWebShare)
#include "tst_web_share.moc"
