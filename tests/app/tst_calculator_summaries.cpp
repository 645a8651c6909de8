// The calculator summary and the simulation summary image: the dialogs, the
// rendered PNGs on the (recording) clipboard, the failure snackbars, and the
// images a player would paste, saved as screenshots.

#include "modals/summary_dialogs.h"
#include "models/profile_grouping.h"
#include "platform/app_exception.h"
#include "platform/clipboard.h"
#include "platform/route_stack.h"
#include "utils/card_image_renderer.h"
#include "view_models/mathhammer_screen_state.h"
#include "widgets/monte_carlo_widget.h"
#include "widgets/summary_cards.h"

#include "calculator_fixtures.h"
#include "fake_monte_carlo_runner.h"
#include "recording_platform.h"
#include "screen_test_bed.h"
#include "test_support.h"
#include "text_size.h"
#include "theme/app_theme.h"
#include "widget_driver.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QToolButton>
#include <QtTest>

namespace {

// Installs itself as the process-wide Clipboard for as long as it lives, and the destructor clears
// the instance again, so a test that declares one as a local only affects its own clicks. Both
// writes throw AppException("clipboard busy"), and the dialogs turn that into the "Failed to
// share/copy …: Exception: clipboard busy" snackbars checked below.
class ThrowingClipboard final : public Clipboard {
public:
    ThrowingClipboard() { Clipboard::setInstance(this); }
    ~ThrowingClipboard() override { Clipboard::setInstance(nullptr); }
    void setText(const QString&) override { throw AppException(QStringLiteral("clipboard busy")); }
    void setPng(const QByteArray&) override { throw AppException(QStringLiteral("clipboard busy")); }
    QString text() const override { return QString(); }
};

// A screen state holding one bolt rifle profile counted 10 times under its profileKey. `state` is
// declared before `rifle`, so both are built before the constructor body fills the profile list
// and regroups it.
struct Squad {
    MathHammerScreenState state;
    std::shared_ptr<Profile> rifle = boltRifle();
    Squad() {
        state.weaponProfiles = {rifle};
        state.profileCounts.insert(profileKey(*rifle), 10);
        state._customTargetsLoaded = true;
        state.regroupProfiles();
    }
};

// Returns a null QImage when the bytes are not valid PNG, so a bad render shows up as a failed
// size or pixel comparison rather than a crash.
QImage decode(const QByteArray& png) {
    QImage image;
    image.loadFromData(png, "PNG");
    return image;
}

// QVERIFY and QCOMPARE inside this void helper only return from the helper, so the calling test
// keeps running after a failed save. The screenshots land in a "screenshots" folder next to the
// test binary.
void savePng(const QByteArray& png, const QString& name) {
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
    QVERIFY(QDir().mkpath(folder));
    QFile file(folder + QLatin1Char('/') + name);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(png), qint64(png.size()));
}

} // namespace

class TestCalculatorSummaries : public QObject, private ScreenTestBed {
    Q_OBJECT
private slots:
    // Applied once before any widget exists, so every card is built and rendered with the app's
    // fonts and colours.
    void initTestCase() { AppTheme::apply(); }
    // Real time; each test records its own snackbars.
    void init() { startBed(WithRoutes); }
    // Resets the encoder override so an "empty png" row of renderFailures cannot leak into later
    // tests. It then clears the route stack and processes events so that pending deletions run
    // before the bed is torn down.
    void cleanup() {
        CardImageRenderer::setEncoderForTests(nullptr);
        stack->clear();
        QCoreApplication::processEvents();
        endBed();
    }

    // The image copy completes asynchronously, so the snackbar is awaited with QTRY_COMPARE. The
    // PNG is rendered at twice the card's size: a card 400 wide gives an 800 px image, which is
    // why the 360..450 card range maps to 720..900. The corner pixel is transparent while the
    // centre is drawn. A second click must yield a pixel-identical image, so the render is
    // repeatable.
    void calculatorImageOnTheClipboard() {
        RecordingNotifier notifier;
        RecordingClipboard clipboard;
        Squad squad;
        auto* dialog = CalculatorSummaryDialog::open(nullptr, squad.state, QStringLiteral("Rifle Squad"));
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        SummaryCard* card = dialog->card();
        QVERIFY(card->width() >= 360 && card->width() <= 450);
        QCOMPARE(dialog->imageButton()->toolTip(), QStringLiteral("Share/Copy Image"));
        QCOMPARE(dialog->textButton()->toolTip(), QStringLiteral("Share/Copy Text"));
        QCOMPARE(dialog->closeButton()->toolTip(), QStringLiteral("Close"));
        dialog->imageButton()->click();
        QTRY_COMPARE(notifier.snackbars.size(), 1);
        QCOMPARE(notifier.snackbars[0].title, QStringLiteral("Copied"));
        QCOMPARE(notifier.snackbars[0].message, QStringLiteral("Image copied to clipboard"));
        QVERIFY(!notifier.snackbars[0].isError);
        QCOMPARE(clipboard.images.size(), 1);
        const QImage image = decode(clipboard.images[0]);
        QCOMPARE(image.width(), card->width() * 2);
        QVERIFY(image.width() >= 720 && image.width() <= 900);
        QCOMPARE(image.height(), card->height() * 2);
        QCOMPARE(image.pixelColor(0, 0).alpha(), 0);
        QVERIFY(image.pixelColor(image.width() / 2, image.height() / 2).alpha() > 0);
        // Unlike the simulation dialog, a successful image copy here leaves the dialog open, and
        // the same button can be pressed again.
        QVERIFY(dialog->isVisible()); // the calculator's dialog stays open
        savePng(clipboard.images[0], QStringLiteral("calculator_summary.png"));

        dialog->imageButton()->click();
        QTRY_COMPARE(notifier.snackbars.size(), 2);
        QCOMPARE(notifier.snackbars[1].title, QStringLiteral("Copied"));
        QCOMPARE(clipboard.images.size(), 2);
        QCOMPARE(decode(clipboard.images[1]), image);
    }

    // The text path is synchronous: the clipboard and the snackbar are checked right after the
    // click without waiting. The copied text must equal what the state's own _generateTextSummary
    // produces for the same unit name.
    void calculatorText() {
        RecordingNotifier notifier;
        RecordingClipboard clipboard;
        Squad squad;
        auto* dialog = CalculatorSummaryDialog::open(nullptr, squad.state, QStringLiteral("Rifle Squad"));
        dialog->textButton()->click();
        QCOMPARE(clipboard.texts, QStringList{squad.state._generateTextSummary(QStringLiteral("Rifle Squad"))});
        QCOMPARE(notifier.snackbars.size(), 1);
        QCOMPARE(notifier.snackbars[0].title, QStringLiteral("Copied"));
        QCOMPARE(notifier.snackbars[0].message, QStringLiteral("Text copied to clipboard"));
        QVERIFY(dialog->isVisible());
    }

    // The same clipboard failure is reported as an error snackbar on both paths, and neither path
    // closes the dialog. The image failure is awaited because it arrives asynchronously, while the
    // text failure is already there right after the click.
    void failingClipboard() {
        RecordingNotifier notifier;
        ThrowingClipboard clipboard;
        Squad squad;
        auto* dialog = CalculatorSummaryDialog::open(nullptr, squad.state, QStringLiteral("Rifle Squad"));
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        dialog->imageButton()->click();
        QTRY_COMPARE(notifier.snackbars.size(), 1);
        QCOMPARE(notifier.snackbars[0].title, QStringLiteral("Share Failed"));
        QCOMPARE(notifier.snackbars[0].message, QStringLiteral("Failed to share/copy image: Exception: clipboard busy"));
        QVERIFY(notifier.snackbars[0].isError);
        dialog->textButton()->click();
        QCOMPARE(notifier.snackbars.size(), 2);
        QCOMPARE(notifier.snackbars[1].title, QStringLiteral("Share Failed"));
        QCOMPARE(notifier.snackbars[1].message, QStringLiteral("Failed to share/copy text: Exception: clipboard busy"));
        QVERIFY(dialog->isVisible());
    }

    // Each row breaks a different stage of the image export and names the exact message the
    // "Export Failed" snackbar must carry.
    void renderFailures_data() {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("message");
        QTest::newRow("card gone") << "gone" << "Export failed: Could not find export widget context.";
        QTest::newRow("no size") << "hidden" << "Export failed: Could not find export boundary.";
        QTest::newRow("empty png") << "empty"
                                   << "Failed to export summary image: Exception: Failed to generate image";
    }
    void renderFailures() {
        QFETCH(QString, fault);
        QFETCH(QString, message);
        RecordingNotifier notifier;
        RecordingClipboard clipboard;
        Squad squad;
        auto* dialog = CalculatorSummaryDialog::open(nullptr, squad.state, QStringLiteral("Rifle Squad"));
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        // "gone" deletes the card widget, "hidden" hides it so it has no size to render, and any
        // other value installs an encoder that returns no bytes. In every case nothing may reach
        // the clipboard and the dialog stays open.
        if (fault == QLatin1String("gone"))
            delete dialog->card();
        else if (fault == QLatin1String("hidden"))
            dialog->card()->hide();
        else
            CardImageRenderer::setEncoderForTests([](const QImage&) { return QByteArray(); });
        dialog->imageButton()->click();
        QTRY_COMPARE(notifier.snackbars.size(), 1);
        QCOMPARE(notifier.snackbars[0].title, QStringLiteral("Export Failed"));
        QCOMPARE(notifier.snackbars[0].message, message);
        QVERIFY(notifier.snackbars[0].isError);
        QVERIFY(clipboard.images.isEmpty());
        QVERIFY(dialog->isVisible());
    }

    // Names containing markup must be shown literally, so every label on the card is checked for
    // Qt::PlainText and the tags must appear in the unit name unchanged. A hit modifier of 1 must
    // produce the chip text "Hit: +1".
    void cardShowsPlainText() {
        Squad squad;
        squad.rifle->name = QStringLiteral("<b>Bolt</b> rifle");
        squad.state._hitModifier = 1;
        CalculatorSummaryCard card(squad.state, QStringLiteral("<i>Squad</i>"));
        for (QLabel* label : card.findChildren<QLabel*>())
            QCOMPARE(label->textFormat(), Qt::PlainText);
        QCOMPARE(findNamed<QLabel>(&card, QStringLiteral("unitName"))->text(), QStringLiteral("<i>Squad</i>"));
        QCOMPARE(findNamed<QLabel>(&card, QStringLiteral("modifierChip"))->text(), QStringLiteral("Hit: +1"));
        QCOMPARE(findNamed<QLabel>(&card, QStringLiteral("vantrelLogo"))->font().family(), QStringLiteral("Roboto"));
    }

    // The card's chips and wordmark size their text in their own style or
    // font: a change of the text size while the card shows reaches them.
    void theCardFollowsATextSizeChange_data() { addTextSizeRows(); }
    // The TextSize is applied after the card is shown, so this checks a change reaching a live
    // card. ensurePolished forces the style to be applied before the chip's font is read. The
    // chip's base size is 13 px and the wordmark's is 28 px, both passed through scaledBy: with a
    // multiplier of 1.0 they stay 13 and 28.
    void theCardFollowsATextSizeChange() {
        QFETCH(double, multiplier);
        Squad squad;
        squad.state._hitModifier = 1;
        CalculatorSummaryCard card(squad.state, QStringLiteral("Squad"));
        card.show();
        TextSize size(multiplier);
        auto* chip = findNamed<QLabel>(&card, QStringLiteral("modifierChip"));
        chip->ensurePolished();
        QCOMPARE(chip->font().pixelSize(), scaledBy(13, multiplier));
        QCOMPARE(findNamed<QLabel>(&card, QStringLiteral("vantrelLogo"))->font().pixelSize(),
                 scaledBy(28, multiplier));
    }

    // layOut widens a widget whose minimum is 50 to 360. An empty state still yields a card within
    // 360..450, and 300-character names cannot push a card past 450.
    void narrowCardIsWidened() {
        QWidget small;
        small.setMinimumWidth(50);
        CardImageRenderer::layOut(&small);
        QCOMPARE(small.width(), 360);
        MathHammerScreenState empty;
        CalculatorSummaryCard card(empty, QStringLiteral("X"));
        QVERIFY(card.width() >= 360 && card.width() <= 450);
        MathHammerScreenState wide;
        wide.weaponProfiles = {boltRifle()};
        wide.weaponProfiles[0]->name = QString(300, QLatin1Char('W'));
        wide.regroupProfiles();
        CalculatorSummaryCard wideCard(wide, QString(300, QLatin1Char('U')));
        QVERIFY(wideCard.width() <= 450);
    }

    // A damage modifier of -2 is shown as the chip "Damage: Half", and against "Heavy Infantry"
    // the stats are headed "Models Killed". The QPointer guards against the dialog being deleted
    // after a successful copy: the final wait accepts the dialog being either destroyed or hidden.
    // This snackbar has no title and uses the "cardBackground" colour.
    void simulationImageClosesTheDialog() {
        RecordingNotifier notifier;
        RecordingClipboard clipboard;
        Squad squad;
        squad.state._damageModifier = -2;
        QVERIFY(squad.state._openMonteCarloDetail(builtInTarget(QStringLiteral("Heavy Infantry"))));
        const MonteCarloInputs inputs = squad.state.monteCarloInputs(QStringLiteral("Rifle Squad")).value();
        auto* dialog = SimulationSummaryDialog::open(nullptr, inputs, resultsWithValues({0, 1, 1, 2, 3}, 0.05));
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        SummaryCard* card = dialog->card();
        QCOMPARE(findNamed<QLabel>(card, QStringLiteral("summarySubtitle"))->text(),
                 QStringLiteral("Rifle Squad vs Heavy Infantry (Ranged)"));
        QCOMPARE(findNamed<QLabel>(card, QStringLiteral("targetLine"))->text(),
                 QStringLiteral("T: 5, W: 3, Sv: 2+, Inv: 4+, 5 models"));
        QCOMPARE(findNamed<QLabel>(card, QStringLiteral("globalChip"))->text(), QStringLiteral("Damage: Half"));
        QCOMPARE(findNamed<QLabel>(card, QStringLiteral("statsHeading"))->text(), QStringLiteral("Models Killed"));
        QVERIFY(card->findChild<QWidget*>(QStringLiteral("exportChart")));
        QVERIFY(dialog->imageButton()->isEnabled());
        QPointer<SimulationSummaryDialog> guard(dialog);
        dialog->imageButton()->click();
        QTRY_COMPARE(notifier.snackbars.size(), 1);
        QCOMPARE(notifier.snackbars[0].title, QString());
        QCOMPARE(notifier.snackbars[0].message, QStringLiteral("Image copied to clipboard"));
        QCOMPARE(notifier.snackbars[0].backgroundColor, QStringLiteral("cardBackground"));
        QCOMPARE(clipboard.images.size(), 1);
        const QImage image = decode(clipboard.images[0]);
        QVERIFY(image.width() >= 720 && image.width() <= 900);
        QCOMPARE(image.pixelColor(0, 0).alpha(), 0);
        QTRY_VERIFY(!guard || !guard->isVisible());
        savePng(clipboard.images[0], QStringLiteral("simulation_summary.png"));
    }

    // Against "Light Vehicle" the stats are headed "Damage". qWait(20) lets any queued close run
    // before the check, so the assertion proves that a failed copy keeps the dialog open.
    void simulationFailingClipboardKeepsTheDialog() {
        RecordingNotifier notifier;
        ThrowingClipboard clipboard;
        Squad squad;
        QVERIFY(squad.state._openMonteCarloDetail(builtInTarget(QStringLiteral("Light Vehicle"))));
        const MonteCarloInputs inputs = squad.state.monteCarloInputs(QStringLiteral("Rifle Squad")).value();
        auto* dialog = SimulationSummaryDialog::open(nullptr, inputs, resultsWithValues({3, 4}, 0));
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        QCOMPARE(findNamed<QLabel>(dialog->card(), QStringLiteral("statsHeading"))->text(), QStringLiteral("Damage"));
        dialog->imageButton()->click();
        QTRY_COMPARE(notifier.snackbars.size(), 1);
        QCOMPARE(notifier.snackbars[0].message, QStringLiteral("Failed to share/copy image: Exception: clipboard busy"));
        QVERIFY(notifier.snackbars[0].isError);
        QTest::qWait(20);
        QVERIFY(dialog->isVisible());
    }

    // Before any result arrives, the dialog offers no image, draws no chart and shows all six stat
    // values as zero. Calling exportImage directly then does nothing: no image and no snackbar.
    void simulationWithoutResults() {
        RecordingNotifier notifier;
        RecordingClipboard clipboard;
        Squad squad;
        QVERIFY(squad.state._openMonteCarloDetail(builtInTarget(QStringLiteral("Elite Infantry"))));
        auto runner = std::make_shared<FakeMonteCarloRunner>();
        MonteCarloWidget panel(runner);
        panel.setInputs(squad.state.monteCarloInputs(QStringLiteral("Rifle Squad")).value());
        panel.show();
        findNamed<QToolButton>(&panel, QStringLiteral("shareResultsButton"))->click();
        auto* dialog = qobject_cast<SimulationSummaryDialog*>(panel.summaryDialog());
        QVERIFY(dialog);
        QVERIFY(!dialog->imageButton()->isEnabled());
        QVERIFY(!dialog->card()->findChild<QWidget*>(QStringLiteral("exportChart")));
        QStringList values;
        for (QLabel* v : dialog->card()->findChildren<QLabel*>(QStringLiteral("statValue")))
            values.append(v->text());
        QCOMPARE(values, (QStringList{"0.00", "0", "0.00", "0.00", "0.0%", "0.0%"}));
        dialog->exportImage();
        QTest::qWait(20);
        QVERIFY(clipboard.images.isEmpty());
        QVERIFY(notifier.snackbars.isEmpty());
        dialog->closeButton()->click();
        QTRY_VERIFY(!panel.summaryDialog() || !panel.summaryDialog()->isVisible());

        // Results, then a re-run under way: nothing to share either.
        runner->complete(0, resultsWithValues({1, 2}, 0.5));
        QTRY_VERIFY(!panel.panelState()->_isLoading);
        findNamed<QToolButton>(&panel, QStringLiteral("shareResultsButton"))->click();
        auto* withResults = qobject_cast<SimulationSummaryDialog*>(panel.summaryDialog());
        QVERIFY(withResults && withResults->imageButton()->isEnabled());
        withResults->closeButton()->click();
        squad.state._hitModifier = 1;
        squad.state._updateMonteCarloData();
        panel.setInputs(squad.state.monteCarloInputs(QStringLiteral("Rifle Squad")).value());
        QVERIFY(panel.panelState()->_isLoading);
        findNamed<QToolButton>(&panel, QStringLiteral("shareResultsButton"))->click();
        auto* during = qobject_cast<SimulationSummaryDialog*>(panel.summaryDialog());
        QVERIFY(during && !during->imageButton()->isEnabled());
    }
};

// QTEST_MAIN supplies main() with a QApplication and runs the private slots in declaration order.
// The .moc include is needed because this Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(TestCalculatorSummaries)
#include "tst_calculator_summaries.moc"
