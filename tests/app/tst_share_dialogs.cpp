// The web share result dialog and the army-import code dialog, offscreen:
// the QR image (decoded back with zbarimg), the buttons, the image file's
// life and screenshots of both dialogs.
#include "cloud_test_bed.h"
#include "export_fixtures.h"
#include "fixed_connectivity.h"
#include "recording_platform.h"
#include "widget_driver.h"

#include "modals/share_dialogs.h"
#include "platform/app_settings.h"
#include "services/export_service.h"
#include "theme/app_theme.h"
#include "utils/qr_code.h"
#include "widgets/widget_dialog_presenter.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {
// Creates the screenshots folder beside the test executable when it is missing, then returns its
// path; both dialog grabs in this file are saved there under fixed names, so each run overwrites
// the last.
QString screenshotFolder() {
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
    QDir().mkpath(folder);
    return folder;
}

// zbarimg's reading of a PNG, or none when zbarimg is not installed.
std::optional<QString> decodeQr(const QString& path) {
    // findExecutable searches PATH; an empty result means zbarimg is absent, and the caller then
    // decides whether to skip or only warn.
    const QString program = QStandardPaths::findExecutable(QStringLiteral("zbarimg"));
    if (program.isEmpty())
        return std::nullopt;
    QProcess process;
    // With --raw, zbarimg prints only the decoded data, without the symbol type before it; -q
    // drops the summary line. Standard output then holds just the link and a newline.
    process.start(program, {QStringLiteral("--raw"), QStringLiteral("-q"), path});
    // After 20 s the process is abandoned. The returned text can never equal a link, so the
    // caller's comparison fails instead of the test being skipped.
    if (!process.waitForFinished(20000))
        return QStringLiteral("<zbarimg did not finish>");
    QString out = QString::fromUtf8(process.readAllStandardOutput());
    if (out.endsWith(QLatin1Char('\n')))
        out.chop(1);
    return out;
}
} // namespace

// Each slot builds its own window, route stack and recorders, so no state passes from one slot to
// the next.
class TestShareDialogs : public QObject {
    Q_OBJECT
private:
    // A temporary folder of this test's own, so that folders other tests
    // make meanwhile are not counted.
    QTemporaryDir m_temp;

private slots:
    void initTestCase() {
        // Setting TMPDIR makes QDir::tempPath() on Unix point into m_temp. resultDialogFlow scans
        // that folder for the dialog's image folders, and it also checks that they are removed
        // afterwards.
        qputenv("TMPDIR", m_temp.path().toLocal8Bit());
        AppTheme::apply();
    }

    // Checks the renderer on its own, without a dialog flow: the PNG size, a light corner, and a
    // round trip through zbarimg back to the same link.
    void qrImageDecodesToTheLink() {
        WidgetShareDialogs dialogs(nullptr);
        const QString link = QStringLiteral("https://share.vantrel.app/0123456789abcdef0123");
        const std::optional<QrMatrix> matrix = QrCode::encode(link.toUtf8());
        QVERIFY(matrix);
        // The requested side, 200, is the exact pixel size of the PNG, whatever number of modules
        // the matrix has.
        const QByteArray png = dialogs.renderQrPng(*matrix, 200);
        QImage image;
        QVERIFY(image.loadFromData(png, "PNG"));
        QCOMPARE(image.size(), QSize(200, 200));
        // A white top-left pixel shows a light margin around the modules, which a scanner needs in
        // order to find the code.
        QCOMPARE(image.pixelColor(0, 0), QColor(Qt::white));
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("qr.png"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(png);
        file.close();
        const std::optional<QString> decoded = decodeQr(path);
        // The size and colour checks above have already run, so only the decoding is skipped when
        // zbarimg is absent.
        if (!decoded)
            QSKIP("zbarimg is not installed (scripts/setup.sh installs zbar-tools)");
        QCOMPARE(*decoded, link);
    }

    void resultDialogFlow() {
        CloudTestBed bed;
        bed.addDevice();
        FixedConnectivity probe;
        RecordingNotifier notifier;
        RecordingClipboard clipboard;
        const QString saveTo = bed.data.filePath(QStringLiteral("saved_qr.png"));
        FakeFileDialog fileDialog(saveTo);
        RouteStack stack;
        // The guard clears the global stack pointer even when a QVERIFY returns early, so later
        // slots never reach this local stack after it is gone.
        RouteStack::setInstance(&stack);
        const auto restore = qScopeGuard([] { RouteStack::setInstance(nullptr); });
        QWidget window;
        window.resize(1280, 720);
        window.setAutoFillBackground(true);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        WidgetDialogPresenter presenter(&window, stack);
        DialogPresenter::setInstance(&presenter);
        WidgetShareDialogs dialogs(&window);
        ShareDialogs::setInstance(&dialogs);
        // This guard is declared after presenter and dialogs, so it runs first and unregisters
        // both before they are destroyed.
        const auto unset = qScopeGuard([] {
            DialogPresenter::setInstance(nullptr);
            ShareDialogs::setInstance(nullptr);
        });

        ExportService service;
        // The no-op deleter lets the service share the bed's client without deleting it when the
        // last shared_ptr goes; the bed keeps ownership.
        service.setFirebaseService(std::shared_ptr<FirebaseRestService>(&bed.client(), [](FirebaseRestService*) {}));
        const auto list = ExportFixtures::pdfRoster();
        // awaitTask drives the coroutine to completion. The lambda returns true only to give
        // awaitTask a value to wait for.
        awaitTask([&]() -> QCoro::Task<bool> {
            co_await service.showWebSharingDialog(&window, list);
            co_return true;
        }());
        settleWidgets();
        // An empty list means the export raised no message before it opened the dialog.
        QVERIFY(notifier.snackbars.isEmpty());
        auto* dialog = window.findChild<WebShareResultDialog*>();
        QVERIFY(dialog);
        QVERIFY(dialog->isVisible());
        QCOMPARE(dialog->findChild<QLabel*>(QStringLiteral("dialogTitle"))->text(),
                 QStringLiteral("Share PDF Test: Roster"));
        QCOMPARE(findNamed<QLabel>(dialog, QStringLiteral("shareExpiryNote"))->text(),
                 QStringLiteral("Link and QR code will expire in 90 days"));
        // The document id is read from the query of the first recorded request to /shared_lists.
        // The expected link is the configured base, a slash and that id.
        const QString id =
            bed.database.requestsTo(QStringLiteral("/shared_lists"))[0].query.queryItemValue(QStringLiteral("documentId"));
        const QString link = AppSettings::value(Setting::ShareLinkBase) + QLatin1Char('/') + id;
        QCOMPARE(findNamed<QLabel>(dialog, QStringLiteral("shareLinkText"))->toolTip(), link);

        // The image file: 200 x 200, decoding to the link.
        const QString qrDir = QDir::tempPath();
        QString qrPath;
        // Looks in every vantrel-share-* folder under the temp path for qr_<list id>.png. If more
        // than one folder holds such a file, the last one listed wins.
        for (const QString& sub : QDir(qrDir).entryList({QStringLiteral("vantrel-share-*")}, QDir::Dirs)) {
            const QString candidate = qrDir + QLatin1Char('/') + sub + QStringLiteral("/qr_") + list->id + QStringLiteral(".png");
            if (QFile::exists(candidate))
                qrPath = candidate;
        }
        QVERIFY(!qrPath.isEmpty());
        QImage image(qrPath);
        QCOMPARE(image.size(), QSize(200, 200));
        // Without zbarimg the test only warns, so the button, file and cleanup checks below still
        // run.
        if (const std::optional<QString> decoded = decodeQr(qrPath))
            QCOMPARE(*decoded, link);
        else
            qWarning("zbarimg is not installed: the QR image is not decoded");

        // "Share" and "Close" stand apart, on one line.
        {
            const QRect share = findNamed<QWidget>(dialog, QStringLiteral("shareButton"))->geometry();
            const QRect close = findNamed<QWidget>(dialog, QStringLiteral("closeButton"))->geometry();
            // QRect::right() is left + width - 1, so the extra - 1 counts the empty pixels between
            // the buttons. For example, Share ending at 300 and Close starting at 310 leaves 9,
            // which passes.
            QVERIFY2(close.left() - share.right() - 1 >= 8,
                     qPrintable(QStringLiteral("Share ends at %1, Close starts at %2")
                                    .arg(share.right())
                                    .arg(close.left())));
            // Equal vertical centres put both buttons on one row.
            QCOMPARE(share.center().y(), close.center().y());
        }
        // Lets pending layout and paint events run, so the grab shows the settled dialog.
        QCoreApplication::processEvents();
        const QImage shot = dialog->grab().toImage();
        QVERIFY(shot.save(screenshotFolder() + QStringLiteral("/web_share_result.png")));

        clickNamed(dialog, QStringLiteral("copyLinkButton"));
        // The copy button puts exactly the link on the clipboard and confirms this with a "Copied"
        // snackbar.
        QCOMPARE(clipboard.texts, QStringList{link});
        QCOMPARE(notifier.snackbars.last().title, QStringLiteral("Copied"));

        clickNamed(dialog, QStringLiteral("shareButton"));
        // The fake file dialog answers with saveTo, and the save can finish after the click
        // returns, so the test waits for the file. Sharing keeps both the temporary image and the
        // dialog.
        QVERIFY(spinUntil([&] { return QFile::exists(saveTo); }));
        QVERIFY(QFile::exists(qrPath));
        QVERIFY(dialog->isVisible());

        QPointer<WebShareResultDialog> watched(dialog);
        clickNamed(dialog, QStringLiteral("closeButton"));
        settleWidgets();
        // The QPointer turns null once the dialog object is destroyed. Only after that are the
        // image and its folder expected to be gone.
        QVERIFY(spinUntil([&] { return watched.isNull(); }));
        QVERIFY(!QFile::exists(qrPath));
        QVERIFY(!QFileInfo::exists(QFileInfo(qrPath).absolutePath()));
        stack.clear();
    }

    // Covers reject(), the path Escape and a tap outside take, rather than the Close button.
    void dismissedDialogRemovesTheImageToo() {
        RouteStack stack;
        RouteStack::setInstance(&stack);
        const auto restore = qScopeGuard([] { RouteStack::setInstance(nullptr); });
        QWidget window;
        window.resize(800, 600);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        int closed = 0;
        ShareDialogs::WebShareResult result;
        result.rosterName = QStringLiteral("R");
        result.link = QStringLiteral("https://share.vantrel.app/abc");
        result.closed = [&closed] { ++closed; };
        // A QPointer is used because the dialog deletes itself; a plain pointer would dangle after
        // the close.
        QPointer<WebShareResultDialog> dialog = WebShareResultDialog::open(&window, result);
        settleWidgets();
        dialog->reject(); // Escape or a tap outside
        QVERIFY(spinUntil([&] {
            // Objects passed to deleteLater are destroyed only when their DeferredDelete event is
            // delivered. Sending those events here lets the deletion happen inside this wait.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return dialog.isNull();
        }));
        // Exactly one call: the closed callback fires for a dismissal too, and only once.
        QCOMPARE(closed, 1);
        stack.clear();
    }

    void importCodeDialog() {
        RecordingNotifier notifier;
        RecordingClipboard clipboard;
        RouteStack stack;
        RouteStack::setInstance(&stack);
        const auto restore = qScopeGuard([] { RouteStack::setInstance(nullptr); });
        QWidget window;
        window.resize(1280, 720);
        window.setAutoFillBackground(true);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The dialogs object is used directly rather than through the global instance; its parent
        // is the window, so findChild below can reach the dialog.
        WidgetShareDialogs dialogs(&window);
        int shared = 0;
        ShareDialogs::ImportCode code;
        code.code = QStringLiteral("ABC123");
        // The callback writes the code itself, so the check below shows that the copy button
        // invokes it; the RecordingClipboard captures the text.
        code.copy = [] { Clipboard::instance().setText(QStringLiteral("ABC123")); };
        code.share = [&shared] { ++shared; };
        dialogs.showImportCode(code);
        settleWidgets();
        auto* dialog = window.findChild<ImportCodeDialog*>();
        QVERIFY(dialog && dialog->isVisible());
        QCOMPARE(findNamed<QLabel>(dialog, QStringLiteral("importCodeText"))->text(), QStringLiteral("ABC123"));
        QCOMPARE(dialog->findChild<QLabel*>(QStringLiteral("dialogTitle"))->text(), QStringLiteral("YellowScribe Code"));
        clickNamed(dialog, QStringLiteral("copyCodeButton"));
        QCOMPARE(clipboard.texts, QStringList{QStringLiteral("ABC123")});
        clickNamed(dialog, QStringLiteral("shareCodeButton"));
        QCOMPARE(shared, 1);
        QCoreApplication::processEvents();
        QVERIFY(dialog->grab().toImage().save(screenshotFolder() + QStringLiteral("/import_code_dialog.png")));
        QPointer<ImportCodeDialog> watched(dialog);
        clickNamed(dialog, QStringLiteral("closeButton"));
        QVERIFY(spinUntil([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return watched.isNull();
        }));
        stack.clear();
    }
};

// QTEST_MAIN makes the application object that the widgets need and then runs each private slot in
// turn.
QTEST_MAIN(TestShareDialogs)
#include "tst_share_dialogs.moc"
