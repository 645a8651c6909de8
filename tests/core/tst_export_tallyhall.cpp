// The partner web tool link: the payload's exact bytes, the address, the
// confirmation dialog and the order of the ways of opening it.

#include "platform/app_settings.h"
#include "recording_platform.h"
#include "roster_editor_fixtures.h"
#include "services/export_service.h"
#include "test_support.h"

#include <QtTest>

#include <zlib.h>

namespace F = RosterEditorFixtures;

namespace {

// Runs a task without a value to its end.
void finish(QCoro::Task<> task) {
    auto outcome = startTask(std::move(task));
    // If the task does not finish, qFatal stops the run instead of letting the test hang.
    if (!waitUntilDone(outcome))
        qFatal("task did not finish");
    if (outcome->error)
        std::rethrow_exception(outcome->error);
}


// Inflates a whole gzip member with zlib's own gzip reader.
QByteArray gunzip(const QByteArray& member) {
    z_stream stream{};
    // Window bits of 15 + 16 tell zlib to read and check a gzip header and trailer, not a raw zlib
    // stream.
    if (inflateInit2(&stream, 15 + 16) != Z_OK)
        return {};
    // A fixed 1 MiB output buffer; longer output cannot reach Z_STREAM_END in this one call, so it
    // yields the failure marker.
    QByteArray out(qsizetype(1) << 20, Qt::Uninitialized);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(member.constData()));
    stream.avail_in = uInt(member.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    const int result = inflate(&stream, Z_FINISH);
    // total_out has to be read before inflateEnd frees the stream.
    const qsizetype produced = qsizetype(stream.total_out);
    inflateEnd(&stream);
    if (result != Z_STREAM_END)
        return QByteArray("<inflate failed>");
    out.truncate(produced);
    return out;
}

std::shared_ptr<ArmyList> smallRoster() {
    auto force = F::force(QStringLiteral("force-1"), QStringLiteral("Army Roster"));
    // One force with one battleline unit is enough roster for an export to run.
    force->appendSelection(F::unit(QStringLiteral("u1"), QStringLiteral("Squad"), F::kBattleline));
    return F::roster({force});
}

// An export service whose partner text is fixed.
class FixedTextExportService final : public ExportService {
public:
    QString text;

protected:
    // Returns the field as is, skipping real text generation; the default empty text drives
    // emptyTextFails.
    QCoro::Task<QString> tallyhallText(std::shared_ptr<ArmyList>) override { co_return text; }
};

const QString kBase = QStringLiteral("https://tallyhall.example");

} // namespace

class TestExportTallyhall : public QObject {
    Q_OBJECT

private slots:
    // Every test starts with the base address overridden, and cleanup removes the override again.
    void init() { AppSettings::setOverride(Setting::TallyhallBase, kBase); }
    void cleanup() { AppSettings::clearOverrides(); }

    void payloadOfAbc() {
        const QString payload = ExportService::_compressToEncodedURIComponent(QStringLiteral("abc"));
        // The payload is base64 of a whole gzip member, so decoding it gives the member's bytes.
        const QByteArray member = QByteArray::fromBase64(payload.toLatin1());
        // The first ten bytes must match exactly, so the header's fields are fixed and not taken
        // from the system.
        QCOMPARE(member.left(10).toHex(), QByteArray("1f8b0800000000000003"));
        // The last eight bytes are the trailer: the CRC-32 and then the input length, read as
        // little-endian by payloadRoundTrips.
        QCOMPARE(member.right(8).toHex(), QByteArray("c241243503000000"));
        QCOMPARE(ExportService::_calculateCRC32("abc"), quint32(0x352441c2));
        QCOMPARE(gunzip(member), QByteArray("abc"));
        // Because the header is fixed, every payload starts with the same base64 prefix.
        QVERIFY(payload.startsWith(QStringLiteral("H4sIAAAAAAAAA")));
    }

    void payloadRoundTrips_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("ascii") << "Vanguard - Beta - Spear Host (185 Points)\n\nCaptain (95 pts)\n";
        QTest::newRow("non-ascii") << QStringLiteral("Ünit • Ætherblade ➤ 漢字 😀\n");
        // 5003 characters of mostly one letter, so the compressed data is far shorter than the
        // input.
        QTest::newRow("long repetitive") << QString(5000, QLatin1Char('x')) + QStringLiteral("end");
    }

    void payloadRoundTrips() {
        QFETCH(QString, text);
        const QByteArray member = QByteArray::fromBase64(ExportService::_compressToEncodedURIComponent(text).toLatin1());
        QCOMPARE(member.left(10).toHex(), QByteArray("1f8b0800000000000003"));
        QCOMPARE(QString::fromUtf8(gunzip(member)), text);
        const QByteArray bytes = text.toUtf8();
        // Compressing a text gives the gzip of its UTF-8 bytes, then base64, since the member
        // equals _createTallyhallCompatibleGzip of those bytes.
        QCOMPARE(ExportService::_createTallyhallCompatibleGzip(bytes), member);
        QCOMPARE(qFromLittleEndian<quint32>(member.constData() + member.size() - 4), quint32(bytes.size()));
        // The CRC-32 is checked against zlib's own crc32 of the same UTF-8 bytes.
        QCOMPARE(qFromLittleEndian<quint32>(member.constData() + member.size() - 8), quint32(crc32(0, reinterpret_cast<const Bytef*>(bytes.constData()), uInt(bytes.size()))));
    }

    void emptyTextFails() {
        // An empty text gives an empty payload, which exportToTallyhall reports as a compression
        // failure before any dialog opens.
        QVERIFY(ExportService::_compressToEncodedURIComponent(QString()).isEmpty());
        RecordingNotifier notifier;
        RecordingDialogPresenter dialogs;
        FixedTextExportService service;
        QObject context;
        finish(service.exportToTallyhall(smallRoster(), &context));
        QCOMPARE(dialogs.requests.size(), 0);
        QCOMPARE(notifier.snackbars.size(), 1);
        QCOMPARE(notifier.snackbars[0].title, QStringLiteral("Export Failed"));
        QCOMPARE(notifier.snackbars[0].message,
                 QStringLiteral("Failed to export to Tallyhall: Exception: Failed to compress text data"));
        QCOMPARE(notifier.snackbars[0].backgroundColor, QStringLiteral("errorBackground"));
    }

    // The base is sized so that the address is exactly the given length.
    void longAddressWarning_data() {
        QTest::addColumn<int>("length");
        QTest::addColumn<bool>("warned");
        QTest::newRow("8000") << 8000 << false;
        QTest::newRow("8001") << 8001 << true;
    }

    void longAddressWarning() {
        QFETCH(int, length);
        QFETCH(bool, warned);
        FixedTextExportService service;
        service.text = QStringLiteral("abc");
        const QString payload = ExportService::_compressToEncodedURIComponent(service.text);
        const QString host = QStringLiteral("https://t.example/");
        // The address is the base, then "/vantrel/" (9 characters), then the payload; host is 17
        // characters, so the padding fills out the rest of the length.
        const qsizetype padding = length - host.size() - 9 - payload.size();
        AppSettings::setOverride(Setting::TallyhallBase, host + QString(padding, QLatin1Char('p')));
        RecordingLog log;
        RecordingDialogPresenter dialogs;
        QObject context;
        auto outcome = startTask(service.exportToTallyhall(smallRoster(), &context));
        // Both log lines are written before the dialog opens, so once the dialog is up the log can
        // be checked.
        QVERIFY(spinUntil([&] { return dialogs.openCount() == 1; }));
        QVERIFY(log.mentions(QStringLiteral("[ExportService] Tallyhall URL length: ") + QString::number(length)));
        // The warning shows only above 8000 characters: 8000 gives none and 8001 gives one.
        QCOMPARE(log.mentions(QStringLiteral("[ExportService] Tallyhall URL is very long (") + QString::number(length) +
                              QStringLiteral(" chars), may cause issues")),
                 warned);
        // Cancel lets the task end without opening anything.
        QVERIFY(dialogs.press(QStringLiteral("Cancel")));
        QVERIFY(waitUntilDone(outcome));
    }

    // The fallbacks in order: the address, the re-encoded address, the clipboard.
    void openingOrder_data() {
        QTest::addColumn<QString>("openable"); // "address", "alternative", "none"
        QTest::addColumn<bool>("externalResult");
        QTest::addColumn<bool>("platformResult");
        QTest::addColumn<QStringList>("calls"); // A = address, B = alternative
        QTest::addColumn<QString>("snackbarTitle");
        QTest::addColumn<bool>("copied");
        // The order shown: canOpen on the address, then external, then platform; if the address
        // cannot be opened, the same steps on the alternative; if neither can, the address goes to
        // the clipboard.
        QTest::newRow("external opens") << "address" << true << true << QStringList{"canOpen A", "external A"} << ""
                                        << false;
        QTest::newRow("platform after external") << "address" << false << true
                                                 << QStringList{"canOpen A", "external A", "platform A"} << "" << false;
        QTest::newRow("neither way") << "address" << false << false
                                     << QStringList{"canOpen A", "external A", "platform A"} << "Error" << false;
        QTest::newRow("alternative opens") << "alternative" << true << true
                                           << QStringList{"canOpen A", "canOpen B", "external B"} << "" << false;
        QTest::newRow("alternative by platform") << "alternative" << false << true
                                                 << QStringList{"canOpen A", "canOpen B", "external B", "platform B"}
                                                 << "" << false;
        QTest::newRow("alternative fails") << "alternative" << false << false
                                           << QStringList{"canOpen A", "canOpen B", "external B", "platform B"}
                                           << "Error" << false;
        QTest::newRow("clipboard last") << "none" << true << true << QStringList{"canOpen A", "canOpen B"}
                                        << "URL Copied" << true;
    }

    void openingOrder() {
        QFETCH(QString, openable);
        QFETCH(bool, externalResult);
        QFETCH(bool, platformResult);
        QFETCH(QStringList, calls);
        QFETCH(QString, snackbarTitle);
        QFETCH(bool, copied);

        FixedTextExportService service;
        // A text whose payload holds "+", "/" or "=".
        service.text = QStringLiteral("Squad ++ // == ") + QString(40, QChar(0x263A));
        const QString payload = ExportService::_compressToEncodedURIComponent(service.text);
        QVERIFY(payload.contains(QLatin1Char('=')));
        const QString address = kBase + QStringLiteral("/vantrel/") + payload;
        // The alternative percent-encodes the payload, so its "=" becomes "%3D".
        const QString alternative = kBase + QStringLiteral("/vantrel/") + QString::fromLatin1(QUrl::toPercentEncoding(payload));
        QVERIFY(alternative.contains(QStringLiteral("%3D")));

        RecordingNotifier notifier;
        RecordingDialogPresenter dialogs;
        RecordingClipboard clipboard;
        RecordingUrlOpener opener;
        // Only the address listed in openable is meant to answer canOpen; with "none" neither
        // address does, which leads to the clipboard.
        opener.openAll = false;
        if (openable == QLatin1String("address"))
            opener.openable = {address};
        else if (openable == QLatin1String("alternative"))
            opener.openable = {alternative};
        opener.externalResult = externalResult;
        opener.platformResult = platformResult;

        QObject context;
        auto outcome = startTask(service.exportToTallyhall(smallRoster(), &context));
        QVERIFY(spinUntil([&] { return dialogs.openCount() == 1; }));
        QCOMPARE(dialogs.top().title, QStringLiteral("Open Tallyhall"));
        QCOMPARE(dialogs.top().message,
                 QStringLiteral("This will open your army list in Tallyhall in your default browser. Do you want to continue?"));
        // Nothing is opened before the user confirms in the dialog.
        QVERIFY(opener.calls.isEmpty());
        QVERIFY(dialogs.press(QStringLiteral("Open")));
        QVERIFY(waitUntilDone(outcome));

        QStringList expected;
        // The short forms " A" and " B" in the expected calls are expanded to the full addresses.
        for (QString call : calls)
            expected.append(call.replace(QStringLiteral(" A"), QLatin1Char(' ') + address)
                                .replace(QStringLiteral(" B"), QLatin1Char(' ') + alternative));
        QCOMPARE(opener.calls, expected);
        if (snackbarTitle.isEmpty()) {
            QVERIFY(notifier.snackbars.isEmpty());
        } else {
            QCOMPARE(notifier.snackbars.size(), 1);
            QCOMPARE(notifier.snackbars[0].title, snackbarTitle);
        }
        if (copied) {
            // The clipboard gets the first address, not the percent-encoded one, and the notice
            // lasts 5000 ms and is not an error.
            QCOMPARE(clipboard.texts, QStringList{address});
            QCOMPARE(notifier.snackbars[0].message,
                     QStringLiteral("Tallyhall URL copied to clipboard. Please paste it in your browser manually."));
            QCOMPARE(notifier.snackbars[0].duration, Milliseconds(5000));
            QVERIFY(!notifier.snackbars[0].isError);
        } else {
            QVERIFY(clipboard.texts.isEmpty());
        }
        if (snackbarTitle == QLatin1String("Error"))
            QVERIFY(notifier.snackbars[0].message.startsWith(QStringLiteral("Failed to open Tallyhall: Exception: ")));
    }

    void cancelOpensNothing() {
        RecordingDialogPresenter dialogs;
        RecordingUrlOpener opener;
        ExportService service;
        QObject context;
        auto outcome = startTask(service.exportToTallyhall(smallRoster(), &context));
        QVERIFY(spinUntil([&] { return dialogs.openCount() == 1; }));
        QVERIFY(dialogs.press(QStringLiteral("Cancel")));
        QVERIFY(waitUntilDone(outcome));
        // Cancel leaves the opener untouched: not even canOpen is called.
        QVERIFY(opener.calls.isEmpty());
    }

    void addressCarriesTheDetailedText() {
        RecordingDialogPresenter dialogs;
        RecordingUrlOpener opener;
        ExportService service;
        QObject context;
        const auto list = smallRoster();
        auto outcome = startTask(service.exportToTallyhall(list, &context));
        QVERIFY(spinUntil([&] { return dialogs.openCount() == 1; }));
        QVERIFY(dialogs.press(QStringLiteral("Open")));
        QVERIFY(waitUntilDone(outcome));
        // With the opener's default settings the address opens at once, so only canOpen and
        // external are called.
        QCOMPARE(opener.calls.size(), 2);
        const QString opened = opener.calls[1].mid(QStringLiteral("external ").size());
        QVERIFY(opened.startsWith(kBase + QStringLiteral("/vantrel/H4sI")));
        // Skips the base and "/vantrel/" (9 characters) to get to the payload.
        const QString payload = opened.mid(kBase.size() + 9);
        const QString detailed = awaitTask(service.generateTextExport(list, QStringLiteral("detailed")));
        // The link's payload inflates to exactly the "detailed" text export of the same roster.
        QCOMPARE(QString::fromUtf8(gunzip(QByteArray::fromBase64(payload.toLatin1()))), detailed);
    }
};

QTEST_GUILESS_MAIN(TestExportTallyhall)
#include "tst_export_tallyhall.moc"
