// The settings screen offscreen, with the real cloud client against the
// sign-in and database fakes, a recording synchronisation service, recording
// snackbars and dialogs, and virtual time: player information, display
// settings, theme selector, game systems, admin tools, the account and sync
// cards, the overlay card, and screenshots in two themes.
#include "contrast_check.h"
#include "click_at.h"
#include "cloud_test_bed.h"
#include "controller_services.h"
#include "dialog_answers.h"
#include "list_sync_fakes.h"
#include "recording_platform.h"
#include "screen_test_bed.h"
#include "test_support.h"
#include "text_size.h"
#include "widget_driver.h"

#include "controllers/app_controller.h"
#include "platform/app_settings.h"
#include "platform/environment.h"
#include "platform/service_registry.h"
#include "screens/settings_screen.h"
#include "services/list_sync_service.h"
#include "services/overlay_service.h"
#include "services/secure_storage_service.h"
#include "theme/app_colors.h"
#include "theme/app_theme.h"
#include "theme/text_style_helpers.h"
#include "utils/storage_utils.h"
#include "utils/ui_utils.h"
#include "view_models/settings_rules.h"
#include "view_models/settings_screen_state.h"
#include "modals/overlay_color_dialog.h"
#include "widgets/color_wheel.h"
#include "widgets/flow_layout.h"
#include "widgets/settings_overlay_card.h"
#include "widgets/theme_selector.h"
#include "widgets/toggle_switch.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSlider>
#include <QStyle>
#include <QStyleOption>
#include <QTcpServer>
#include <QtTest>

using Json = SecureStorageService::Json;
using Op = ScriptedSecureStoreBackend::Op;

namespace {

// The one account the sign-in fake knows: each harness registers it, and signed-in harnesses mint
// its tokens from this id. Tests compare the "Logged in as" and "Email" lines against kAdaEmail,
// and several check that kAdaPassword never reaches the log.
const QString kAdaId = QStringLiteral("uidAda0123456789abcdefghij");
const QString kAdaEmail = QStringLiteral("ada@example.com");
const QString kAdaPassword = QStringLiteral("correct-horse-battery");

// Everything one screen needs: fakes, store, real client, controller and the
// recording platform, in virtual time. `beforeStart` prepares the fakes before
// the controller starts: its start-up already looks the user up, and the
// client keeps an answered look-up for 30 s, so a failure a test wants every
// look-up to meet has to be in place before then.
class Harness {
public:
    // The setup order matters. The guards are reset and the list-sync factory is installed before
    // the controller starts, because start-up may already build a sync service. The environment,
    // the user and any stored tokens are in place before the client's init reads them.
    // `beforeStart` runs last among the fake preparations, just before the client exists.
    explicit Harness(bool signedIn = false, const QString& adminEmail = {},
                     const std::function<void(CloudTestBed&)>& beforeStart = {}) {
        // SettingsScreenState keeps guards for the whole process; the log lines "already in
        // progress globally" and "Global ... guard reset" come from them. Resetting them here and
        // in the destructor keeps a guard left by one test from making the next test's first check
        // skip.
        SettingsScreenState::resetProcessGuards();
        // The factory captures the harness, so each sync service the controller asks for is
        // appended to `made`. Tests count those services: one after a sign-in, two after a
        // clean-up and a new initialisation. They also drive the last one's syncing flag and read
        // its call counts.
        AppController::setListSyncServiceFactory([this] {
            made.append(std::make_shared<RecordingListSyncService>());
            return made.last();
        });
        // Only the API key is always set. An empty `adminEmail` leaves ADMIN_EMAIL out entirely,
        // which is the case that hides the admin card in adminToolsAreHiddenWithoutAnAdminAddress.
        QHash<QString, QString> env{{QStringLiteral("FIREBASE_API_KEY"), bed.signIn.apiKey}};
        if (!adminEmail.isEmpty())
            env.insert(QStringLiteral("ADMIN_EMAIL"), adminEmail);
        Environment::setValues(env);
        bed.addUser(kAdaId, kAdaEmail, kAdaPassword);
        // A signed-in start is faked by storing tokens minted by the sign-in fake, together with
        // the email, in the scripted secure store. The client then finds an account when it
        // initialises, and no sign-in request is ever sent.
        if (signedIn) {
            backend->values.insert(QStringLiteral("auth_token"), bed.signIn.mintIdToken(kAdaId));
            backend->values.insert(QStringLiteral("refresh_token"), bed.signIn.mintRefreshToken(kAdaId));
            backend->values.insert(QStringLiteral("user_email"), kAdaEmail);
        }
        if (beforeStart)
            beforeStart(bed);
        client = std::make_shared<FirebaseRestService>();
        services = std::make_unique<ControllerServices>(backend, client);
        // The client's init is awaited with a limit of 20000 before the controller starts, so the
        // controller's start-up look-up runs against a client that already holds the stored
        // tokens.
        awaitTask(client->init(), 20000);
        controller = &services->startController();
        settle();
    }
    // The screen goes first, and the harness settles after that, so its deferred deletions and
    // pending tasks finish while the controller and the client still exist. Only then are the
    // services released.
    ~Harness() {
        screen.reset();
        settle();
        services.reset();
        SettingsScreenState::resetProcessGuards();
    }

    // Runs due timers and network answers until nothing changes for a while.
    void settle(int rounds = 8) {
        for (int i = 0; i < rounds; ++i) {
            time.settle();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
    // Advancing the clock alone would only make timers due. The settle afterwards fires them and
    // lets whatever they start, such as network answers or follow-up timers, run before the test
    // looks again.
    void advance(Milliseconds by) {
        time.advance(by);
        settle();
    }
    // spinUntil waits in real time, up to `ms` (10000 by default). Settling virtual time before
    // each test of `condition` lets timer-driven work move forward while the wait goes on, which a
    // plain real-time wait would leave stalled.
    bool waitFor(const std::function<bool()>& condition, int ms = 10000) {
        return spinUntil(
            [&] {
                time.settle();
                return condition();
            },
            ms);
    }

    // Assigning a new screen destroys any earlier one held by the harness. The default 900 by 1600
    // size is tall enough for most cards to be visible without scrolling. Tests that need
    // scrolling pass a smaller height, such as 500.
    SettingsScreen& open(int width = 900, int height = 1600) {
        screen = std::make_unique<SettingsScreen>(*controller, client);
        screen->resize(width, height);
        screen->show();
        if (!QTest::qWaitForWindowExposed(screen.get()))
            QTest::qFail("the settings screen was not exposed", __FILE__, __LINE__);
        settle();
        // A check still running here would end in a later advance as a
        // "Timeout" that has nothing to do with the test.
        if (!waitFor([this] { return !screen->state().isLoading(); }))
            QTest::qFail("the settings screen's first login check did not end", __FILE__, __LINE__);
        // The check's guards are released.
        advance(Milliseconds(1000));
        return *screen;
    }
    SettingsScreenState& state() { return screen->state(); }

    // Reads one key back from the JSON the settings service wrote under kDeviceSettings. A store
    // with nothing under that key gives a null Json, and so does a missing key. Comparing against
    // `before`, or against a seeded value, therefore shows whether a write happened.
    Json deviceSetting(const QString& key) const {
        const QString stored = backend->values.value(SecureStorageService::kDeviceSettings);
        if (stored.isEmpty())
            return Json();
        const Json map = Json::parse(stored.toStdString());
        const auto it = map.find(key.toStdString());
        return it == map.end() ? Json() : *it;
    }
    // Each snackbar becomes "title / message". For example, title "Success" and message "Font size
    // applied" become "Success / Font size applied". `showed` tests for that exact joined form, so
    // a snackbar whose title differs does not count.
    QStringList snackbarTexts() const {
        QStringList texts;
        for (const Snackbar& bar : notifier.snackbars)
            texts.append(bar.title + QStringLiteral(" / ") + bar.message);
        return texts;
    }
    bool showed(const QString& title, const QString& message) const {
        return snackbarTexts().contains(title + QStringLiteral(" / ") + message);
    }

    // Members are destroyed in reverse order of declaration. The virtual clock, the fakes and the
    // recorders declared first therefore outlive the client, services and screen declared after
    // them.
    VirtualTime time;
    CloudTestBed bed;
    RecordingNotifier notifier;
    RecordingDialogPresenter dialogs;
    RecordingUrlOpener opener;
    RecordingClipboard clipboard;
    RecordingLog log;
    std::shared_ptr<ScriptedSecureStoreBackend> backend = std::make_shared<ScriptedSecureStoreBackend>();
    std::shared_ptr<FirebaseRestService> client;
    std::unique_ptr<ControllerServices> services;
    // Points into `services`, which owns the controller, so it is only valid while `services` is
    // set.
    AppController* controller = nullptr;
    QList<std::shared_ptr<RecordingListSyncService>> made;
    std::unique_ptr<SettingsScreen> screen;
};

template <typename T = QWidget> T* named(QWidget* root, const QString& name) {
    return findNamed<T>(root, name);
}

// The colour a style sheet gives text ("color: #rrggbb" or "color: rgba(r, g, b, a)").
QColor sheetColour(const QString& sheet) {
    // Group 1 captures a six-digit hex colour; groups 2 to 4 capture the red, green and blue of an
    // rgba() colour, and its alpha is ignored. The leading (?:^|[\s;{]) stops "background-color:"
    // from matching, because the character before "color" there is "-". For "background-color:
    // #000000; color: #ff0000" only the second declaration is found.
    static const QRegularExpression colour(
        QStringLiteral(R"((?:^|[\s;{])color:\s*(?:(#[0-9a-fA-F]{6})|rgba\((\d+),\s*(\d+),\s*(\d+)))"));
    const QRegularExpressionMatch found = colour.match(sheet);
    if (!found.hasMatch())
        return {};
    // A sheet with no text colour returns a default-constructed QColor; the hue check in
    // themeColoursFollowEveryThemeChangeInOneVisit then meets that colour instead of a parsed one.
    if (!found.captured(1).isEmpty())
        return QColor(found.captured(1));
    return QColor(found.captured(2).toInt(), found.captured(3).toInt(), found.captured(4).toInt());
}

// Selecting everything and deleting it makes the typed text replace the field's contents.
// keyClicks then types one key at a time, so the edit, length-counter and Return handlers run as
// they would for a player. Typing an empty string leaves the field empty.
void typeInto(QLineEdit* field, const QString& text) {
    field->setFocus();
    field->selectAll();
    field->del();
    QTest::keyClicks(field, text);
}

} // namespace

class TestSettingsScreen : public QObject {
    Q_OBJECT
private slots:
    // The callback is registered once for the whole run, so every theme switch in later tests
    // restyles the widgets that are open, as the application shell does.
    void initTestCase() {
        AppTheme::apply();
        // As the shell does: a theme change restyles the open widgets.
        AppColors::registerThemeChangeCallback([] { AppTheme::apply(); });
    }
    // AppColors holds the current theme for the process, and several tests switch it. Resetting it
    // after each test makes every test start in standard_dark unless it applies another theme
    // itself.
    void cleanup() { AppColors::applyTheme(QStringLiteral("standard_dark")); }

    // ---- Player information ---------------------------------------------------

    void savingPlayerInformationStoresCleanedNamesThenSaysSo() {
        Harness h;
        SettingsScreen& screen = h.open();
        auto* player = named<QLineEdit>(&screen, QStringLiteral("player_name_field"));
        auto* team = named<QLineEdit>(&screen, QStringLiteral("team_name_field"));
        QCOMPARE(player->maxLength(), 100);
        typeInto(player, QStringLiteral("  <b>Ana</b>   "));
        typeInto(team, QStringLiteral("Team One  "));
        QCOMPARE(named<QLabel>(&screen, QStringLiteral("player_name_field_counter"))->text(),
                 QStringLiteral("15/100"));
        QVERIFY(clickNamed(&screen, QStringLiteral("savePlayerInfoButton")));
        h.settle();
        QCOMPARE(h.deviceSetting(QStringLiteral("playerName")), Json("  <b>Ana</b>"));
        QCOMPARE(h.deviceSetting(QStringLiteral("teamName")), Json("Team One"));
        QCOMPARE(player->text(), QStringLiteral("  <b>Ana</b>"));
        QCOMPARE(h.controller->playerName(), QStringLiteral("  <b>Ana</b>"));
        QCOMPARE(h.snackbarTexts(), QStringList{QStringLiteral("Success / Player information saved")});
        QCOMPARE(h.notifier.snackbars.last().duration, std::chrono::milliseconds(2000));
    }

    void aFailedStoreOfANameSaysSo() {
        Harness h;
        SettingsScreen& screen = h.open();
        typeInto(named<QLineEdit>(&screen, QStringLiteral("player_name_field")), QStringLiteral("Ana"));
        // The next 10 writes of device settings fail. The 3 s advance lets the failing save finish
        // before the test checks that exactly one error snackbar appeared.
        h.backend->failNext(Op::Write, SecureStorageService::kDeviceSettings, 10);
        QVERIFY(clickNamed(&screen, QStringLiteral("savePlayerInfoButton")));
        h.advance(Milliseconds(3000));
        QCOMPARE(h.snackbarTexts(), QStringList{QStringLiteral("Error / Failed to save player information")});
        QVERIFY(h.notifier.snackbars.last().isError);
    }

    // The empty teamName read back shows that the settings were already stored with an empty team
    // name. Moving focus to the player field left that value as it was. Return in the team field
    // is what stores: it writes the trimmed value, "Red" without its 3 trailing spaces, and puts
    // it back in the field.
    void enterStoresOneNameAndLeavingStoresNothing() {
        Harness h;
        SettingsScreen& screen = h.open();
        auto* team = named<QLineEdit>(&screen, QStringLiteral("team_name_field"));
        typeInto(team, QStringLiteral("Red   "));
        named<QLineEdit>(&screen, QStringLiteral("player_name_field"))->setFocus();
        h.settle();
        QCOMPARE(h.deviceSetting(QStringLiteral("teamName")), Json(""));
        team->setFocus();
        QTest::keyClick(team, Qt::Key_Return);
        h.settle();
        QCOMPARE(h.deviceSetting(QStringLiteral("teamName")), Json("Red"));
        QCOMPARE(team->text(), QStringLiteral("Red"));
    }

    void loadingShowsTheStoredNamesInTheFieldsAndOnTheController() {
        Harness h;
        // The spies exist before the screen opens, so the counts of 1 show that loading pushes
        // each stored name to the controller exactly once.
        QSignalSpy players(h.controller, &AppController::playerNameChanged);
        QSignalSpy teams(h.controller, &AppController::teamNameChanged);
        h.backend->values.insert(SecureStorageService::kDeviceSettings,
                                 QStringLiteral("{\"playerName\": \"Ana\", \"teamName\": \"Blue\"}"));
        SettingsScreen& screen = h.open();
        QCOMPARE(named<QLineEdit>(&screen, QStringLiteral("player_name_field"))->text(),
                 QStringLiteral("Ana"));
        QCOMPARE(named<QLineEdit>(&screen, QStringLiteral("team_name_field"))->text(),
                 QStringLiteral("Blue"));
        QCOMPARE(h.controller->playerName(), QStringLiteral("Ana"));
        QCOMPARE(h.controller->teamName(), QStringLiteral("Blue"));
        QCOMPARE(players.size(), 1);
        QCOMPARE(teams.size(), 1);
        // Nothing was stored by loading.
        QCOMPARE(h.deviceSetting(QStringLiteral("playerName")), Json("Ana"));
    }

    // A number where a name belongs makes the load log "Error loading player info: " and stop. The
    // player field keeps its empty text. The controller gets no team name either, even though the
    // team name "Blue" stored next to it was valid text.
    void aStoredNameThatIsNotTextIsLoggedAndTheFieldKeepsItsText() {
        Harness h;
        h.backend->values.insert(SecureStorageService::kDeviceSettings,
                                 QStringLiteral("{\"playerName\": 42, \"teamName\": \"Blue\"}"));
        SettingsScreen& screen = h.open();
        QVERIFY(h.log.mentions(QStringLiteral("Error loading player info: ")));
        QCOMPARE(named<QLineEdit>(&screen, QStringLiteral("player_name_field"))->text(), QString());
        QCOMPARE(h.controller->teamName(), QString());
    }

    // ---- Display settings -------------------------------------------------------

    void theFontSliderShowsPercentagesAndOnlyApplyStores() {
        Harness h;
        SettingsScreen& screen = h.open();
        auto* slider = named<QSlider>(&screen, QStringLiteral("fontSizeSlider"));
        auto* label = named<QLabel>(&screen, QStringLiteral("fontSizeLabel"));
        QCOMPARE(label->text(), QStringLiteral("Font Size: 100%"));
        const Json before = h.deviceSetting(QStringLiteral("fontSizeMultiplier"));
        const struct {
            int step;
            const char* text;
        } steps[] = {{0, "Font Size: 50%"}, {30, "Font Size: 200%"}, {13, "Font Size: 115%"}};
        for (const auto& step : steps) {
            slider->setValue(step.step);
            QCOMPARE(label->text(), QString::fromLatin1(step.text));
        }
        h.settle();
        QCOMPARE(h.deviceSetting(QStringLiteral("fontSizeMultiplier")), before);
        QCOMPARE(h.controller->fontSizeMultiplier(), 1.0);
        QVERIFY(h.notifier.snackbars.isEmpty());

        QVERIFY(clickNamed(&screen, QStringLiteral("applyFontSizeButton")));
        h.settle();
        QCOMPARE(h.deviceSetting(QStringLiteral("fontSizeMultiplier")), Json(1.15));
        QCOMPARE(h.snackbarTexts(), QStringList{QStringLiteral("Success / Font size applied")});

        // A multiplier changed elsewhere replaces the pending one.
        slider->setValue(20);
        // A multiplier of 0.75 saved through the controller moves the slider to step 5 (50 % + 5 ×
        // 5 %) and relabels it 75 %. The step 20 that was set without Apply is dropped.
        awaitTask(h.controller->savePreference(QStringLiteral("fontSizeMultiplier"), Json(0.75)));
        QCOMPARE(label->text(), QStringLiteral("Font Size: 75%"));
        QCOMPARE(slider->value(), 5);
    }

    void aFailedApplySaysSo() {
        Harness h;
        SettingsScreen& screen = h.open();
        named<QSlider>(&screen, QStringLiteral("fontSizeSlider"))->setValue(20);
        h.backend->failNext(Op::Write, SecureStorageService::kDeviceSettings, 10);
        QVERIFY(clickNamed(&screen, QStringLiteral("applyFontSizeButton")));
        h.advance(Milliseconds(3000));
        QCOMPARE(h.snackbarTexts(), QStringList{QStringLiteral("Error / Failed to apply font size")});
    }

    // Each switch writes its own key as soon as it is clicked, with no Apply. showFactionFolders
    // starts off and is stored as true; unitCardsStartExpanded starts on and is stored as false.
    void aFlippedSwitchStoresAtOnce() {
        Harness h;
        SettingsScreen& screen = h.open();
        auto* toggle = named<ToggleSwitch>(&screen, QStringLiteral("showFactionFoldersSwitch"));
        QVERIFY(!toggle->isChecked());
        QVERIFY(clickWidget(toggle));
        h.settle();
        QCOMPARE(h.deviceSetting(QStringLiteral("showFactionFolders")), Json(true));
        QVERIFY(h.controller->showFactionFolders());
        QVERIFY(toggle->isChecked());
        auto* cards = named<ToggleSwitch>(&screen, QStringLiteral("unitCardsStartExpandedSwitch"));
        QVERIFY(cards->isChecked());
        QVERIFY(clickWidget(cards));
        h.settle();
        QCOMPARE(h.deviceSetting(QStringLiteral("unitCardsStartExpanded")), Json(false));
    }

    // Every switch of the page grows and shrinks with the text beside it (46
    // by 26 pixels at 100 %), when the size changes while the page shows and
    // when a switch is made at a text size.
    void theSwitchesFollowTheTextSize_data() { addTextSizeRows(); }
    // Every switch already on the page must match the scaled size, and the test needs at least 3
    // of them. A switch built after the text size is set, `made`, must match too.
    void theSwitchesFollowTheTextSize() {
        QFETCH(double, multiplier);
        const QSize expected(scaledBy(46, multiplier), scaledBy(26, multiplier));
        Harness h;
        SettingsScreen& screen = h.open(900, 1600);
        TextSize size(multiplier);
        h.settle();
        const QList<ToggleSwitch*> switches = screen.findChildren<ToggleSwitch*>();
        QVERIFY(switches.size() >= 3);
        for (ToggleSwitch* toggle : switches) {
            QCOMPARE(toggle->size(), expected);
            QCOMPARE(toggle->sizeHint(), expected);
        }
        ToggleSwitch made;
        QCOMPARE(made.size(), expected);
    }

    // The handles of the font-size sliders (15 pixels square at 100 %) and
    // the overlay's Font Family drop-down button (22 pixels wide at 100 %)
    // and its arrow (12 pixels wide) grow and shrink with the text.
    void theSlidersAndTheDropDownFollowTheTextSize_data() { addTextSizeRows(); }
    void theSlidersAndTheDropDownFollowTheTextSize() {
        QFETCH(double, multiplier);
        Harness h;
        // Port 0 in the stored settings lets the overlay server start on any free port, so turning
        // it on cannot fail on a busy port. Turning it on also shows the overlay slider and the
        // Font Family drop-down checked below.
        h.backend->values.insert(SecureStorageService::kDeviceSettings, QStringLiteral("{\"overlayPort\": 0}"));
        SettingsScreen& screen = h.open(900, 1600);
        QVERIFY(clickNamed(&screen, QStringLiteral("overlayEnabledSwitch")));
        TextSize size(multiplier);
        h.settle();
        const int handle = scaledBy(15, multiplier);
        for (const char* name : {"fontSizeSlider", "overlayFontSizeSlider"}) {
            auto* slider = named<QSlider>(&screen, QString::fromLatin1(name));
            // The option is filled as the slider would fill it for painting, so subControlRect
            // returns the handle rectangle the style actually draws, not just the widget's size.
            QStyleOptionSlider option;
            option.initFrom(slider);
            option.orientation = slider->orientation();
            option.minimum = slider->minimum();
            option.maximum = slider->maximum();
            option.sliderPosition = slider->sliderPosition();
            option.sliderValue = slider->value();
            option.subControls = QStyle::SC_All;
            const QRect drawn = slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider);
            QCOMPARE(drawn.size(), QSize(handle, handle));
            QVERIFY2(slider->height() >= handle, name);
        }
        auto* family = named<QComboBox>(&screen, QStringLiteral("fontFamilyCombo"));
        QVERIFY(family->isVisible());
        QStyleOptionComboBox option;
        option.initFrom(family);
        option.editable = false;
        option.subControls = QStyle::SC_All;
        const QRect button = family->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxArrow, family);
        QCOMPARE(button.width(), scaledBy(22, multiplier));
        // The arrow is measured inside the button rectangle shrunk by 3 px on each side, so the
        // button's own edges are not counted. One pixel of rounding either way is allowed against
        // the scaled 12 px.
        const int arrow = drawnWidth(family, button.adjusted(3, 3, -3, -3));
        QVERIFY2(std::abs(arrow - scaledBy(12, multiplier)) <= 1,
                 qPrintable(QStringLiteral("the arrow is %1 px wide in a %2 px button").arg(arrow).arg(button.width())));
        // Only the rows above 150 % save a screenshot, and they all write the same file,
        // settings_165.png.
        if (multiplier > 1.5) {
            const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
            QVERIFY(QDir().mkpath(folder));
            QVERIFY(screen.grab().save(folder + QStringLiteral("/settings_165.png")));
        }
    }

    // ---- Theme selector ------------------------------------------------------------

    void theSelectorMarksTheCurrentThemeOnly() {
        // A bare selector with no screen: after "matrix" is set, exactly one swatch is marked. An
        // id that matches no theme unmarks all of them instead of keeping the previous mark.
        ThemeSelector selector;
        selector.setCurrentTheme(QStringLiteral("matrix"));
        QStringList marked;
        for (const QString& id : AppColors::themeIds())
            if (selector.swatch(id)->isSelectedTheme())
                marked.append(id);
        QCOMPARE(marked, QStringList{QStringLiteral("matrix")});
        selector.setCurrentTheme(QStringLiteral("no-such-theme"));
        for (const QString& id : AppColors::themeIds())
            QVERIFY(!selector.swatch(id)->isSelectedTheme());
    }

    // Tapping the swatch that is already current still emits themeChanged with its id, but the
    // state emits no selectedThemeChanged. Tapping another swatch applies that theme to AppColors
    // and moves the mark.
    void tappingTheCurrentThemeCallsBackAndTheScreenIgnoresIt() {
        Harness h;
        SettingsScreen& screen = h.open();
        ThemeSelector* selector = screen.themeSelector();
        QCOMPARE(selector->currentTheme(), QStringLiteral("standard_dark"));
        QSignalSpy taps(selector, &ThemeSelector::themeChanged);
        QSignalSpy themes(&h.state(), &SettingsScreenState::selectedThemeChanged);
        QVERIFY(clickNamed(selector, QStringLiteral("themeSwatch:standard_dark")));
        QCOMPARE(taps.size(), 1);
        QCOMPARE(taps.first().first().toString(), QStringLiteral("standard_dark"));
        QCOMPARE(themes.size(), 0);
        QVERIFY(clickNamed(selector, QStringLiteral("themeSwatch:forest")));
        h.settle();
        QCOMPARE(AppColors::currentThemeName(), QStringLiteral("forest"));
        QVERIFY(selector->swatch(QStringLiteral("forest"))->isSelectedTheme());
        QVERIFY(!selector->swatch(QStringLiteral("standard_dark"))->isSelectedTheme());
    }

    // A player scrolls to the theme row and taps one swatch after another:
    // the page stays where it is, each swatch under the pointer where it
    // was, while the new theme is drawn and while the page checks the
    // account again, so the next tap at a swatch's old place picks it.
    void aThemeChangeKeepsThePageWhereItIs_data() {
        // Both rows tap the same five themes. The signed-in row also has an account check that
        // runs after each theme change, while the page is being restyled.
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QStringList>("themes");
        const QStringList themes{QStringLiteral("ocean"), QStringLiteral("berry"), QStringLiteral("matrix"),
                                 QStringLiteral("cream"), QStringLiteral("cyberpunk")};
        QTest::newRow("signed out") << false << themes;
        QTest::newRow("signed in") << true << themes;
    }
    // The page is scrolled so the "brick" swatch shows with a 40 px margin, and every swatch's
    // centre is recorded in screen coordinates. Each tap is made at a recorded point, not at the
    // swatch's current place. The step loop runs up to 50 rounds of 10 ms, stopping when the
    // account check ends, so the scroll value and every swatch's place are checked at each step of
    // the check.
    void aThemeChangeKeepsThePageWhereItIs() {
        QFETCH(bool, signedIn);
        QFETCH(QStringList, themes);
        Harness h(signedIn);
        SettingsScreen& screen = h.open(900, 500);
        auto* scroll = named<QScrollArea>(&screen, QStringLiteral("settingsScroll"));
        ThemeSelector* selector = screen.themeSelector();
        scroll->ensureWidgetVisible(selector->swatch(QStringLiteral("brick")), 0, 40);
        h.settle();
        const int scrolledTo = scroll->verticalScrollBar()->value();
        QVERIFY(scrolledTo > 0);
        // The system keyring answers a moment later, as a real one does.
        h.backend->delay = Milliseconds(20);
        QHash<QString, QPoint> places;
        for (const QString& id : AppColors::themeIds())
            places.insert(id, selector->swatch(id)->mapTo(&screen, selector->swatch(id)->rect().center()));
        // Recomputes the same map each time, so comparing it with `places` fails if any swatch
        // moves by even one pixel.
        const auto placesNow = [&] {
            QHash<QString, QPoint> now;
            for (const QString& id : AppColors::themeIds())
                now.insert(id, selector->swatch(id)->mapTo(&screen, selector->swatch(id)->rect().center()));
            return now;
        };
        QSignalSpy taps(selector, &ThemeSelector::themeChanged);
        for (const QString& theme : themes) {
            QCOMPARE(clickAt(&screen, places.value(theme)), selector->swatch(theme));
            QCOMPARE(AppColors::currentThemeName(), theme);
            QVERIFY(h.state().isLoading());
            // Each step of the account check, laid out as it is drawn.
            for (int step = 0; step < 50 && h.state().isLoading(); ++step) {
                // Handles pending layout requests at once, so a relayout that moves the page only
                // briefly is laid out and seen by the next checks, not merged into a later one.
                QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
                QCOMPARE(scroll->verticalScrollBar()->value(), scrolledTo);
                QCOMPARE(placesNow(), places);
                h.advance(Milliseconds(10));
            }
            QVERIFY(!h.state().isLoading());
            h.advance(SettingsScreenState::kGuardRelease);
            QCOMPARE(scroll->verticalScrollBar()->value(), scrolledTo);
            QCOMPARE(placesNow(), places);
            QVERIFY(selector->swatch(theme)->isSelectedTheme());
        }
        // A second tap at the same point reaches the same swatch.
        QCOMPARE(clickAt(&screen, places.value(themes.last())), selector->swatch(themes.last()));
        // Five theme taps plus the repeat tap on the last theme; the repeat still emits
        // themeChanged, as tappingTheCurrentThemeCallsBackAndTheScreenIgnoresIt shows.
        QCOMPARE(taps.size(), themes.size() + 1);
        QCOMPARE(taps.last().first().toString(), themes.last());
    }

    // The same over a new text size, which lays the page out anew: the
    // "Apply" pressed stays under the pointer (the page scrolls by what grew
    // above it), so a second press at that point reaches it again.
    void aFontSizeChangeKeepsThePressedButtonInPlace_data() {
        // Steps map as 50 % + 5 % × step: 23 gives 165 %, 30 gives 200 % and 0 gives 50 %. All
        // three differ from the starting 100 %, so the label's pixel size must change.
        QTest::addColumn<int>("step");
        QTest::newRow("165%") << 23;
        QTest::newRow("200%") << 30;
        QTest::newRow("50%") << 0;
    }
    // The click point and the vertical middle of Apply are recorded before the slider moves. A 20
    // ms store delay makes the save, the restyle and the account check take several rounds. In
    // each of the 30 rounds of 10 ms, the button's middle stays at the same height and the click
    // point stays inside the button. The qScopeGuard puts the scale back to 1.0 even if a check
    // fails.
    void aFontSizeChangeKeepsThePressedButtonInPlace() {
        QFETCH(int, step);
        Harness h(true);
        // As the shell does: the text scale follows the stored preference.
        const auto scale = [](double multiplier) {
            TextStyleHelpers::setFontSizeMultiplier(multiplier);
            AppTheme::apply();
        };
        // Connected to the controller as context, so the connection ends when the controller is
        // destroyed with the harness.
        QObject::connect(h.controller, &AppController::fontSizeMultiplierChanged, h.controller, scale);
        const auto restore = qScopeGuard([&] { scale(1.0); });
        SettingsScreen& screen = h.open(900, 500);
        auto* scroll = named<QScrollArea>(&screen, QStringLiteral("settingsScroll"));
        auto* apply = named<QPushButton>(&screen, QStringLiteral("applyFontSizeButton"));
        auto* label = named<QLabel>(&screen, QStringLiteral("fontSizeLabel"));
        scroll->ensureWidgetVisible(apply, 0, 150);
        h.settle();
        QVERIFY(scroll->verticalScrollBar()->value() > 0);
        const QPoint place = apply->mapTo(&screen, apply->rect().center());
        const auto middle = [&] { return apply->mapTo(&screen, QPoint(0, apply->height() / 2)).y(); };
        const int middleBefore = middle();
        // The label's pixel size is kept so that a real restyle can be detected afterwards;
        // without the connected `scale`, the multiplier would change but the text would not.
        const int textSize = QFontInfo(label->font()).pixelSize();
        h.backend->delay = Milliseconds(20);
        named<QSlider>(&screen, QStringLiteral("fontSizeSlider"))->setValue(step);
        QCOMPARE(clickAt(&screen, place), apply);
        // Through the store, the restyle and the account check after it.
        for (int round = 0; round < 30; ++round) {
            h.advance(Milliseconds(10));
            // The button may grow or shrink with its text, around its middle.
            QCOMPARE(middle(), middleBefore);
            QVERIFY(apply->rect().contains(apply->mapFrom(&screen, place)));
        }
        QCOMPARE(h.controller->fontSizeMultiplier(), SettingsRules::fontSizeOfStep(step));
        QVERIFY(QFontInfo(label->font()).pixelSize() != textSize);
        QVERIFY(!h.state().isLoading());
        QCOMPARE(clickAt(&screen, place), apply);
    }

    // Given 300 px, the swatch layout is asked for the height it needs at that width and placed
    // with exactly that rectangle, so the wrap is computed for 300 px. The first swatch that wraps
    // sits 8 px below the bottom of the first row, and "cream" sits 12 px to the right of
    // "standard_dark".
    void aNarrowSelectorWrapsEightBelow() {
        ThemeSelector selector;
        selector.resize(300, 400);
        selector.show();
        QVERIFY(QTest::qWaitForWindowExposed(&selector));
        selector.layout()->activate();
        selector.swatchLayout()->setGeometry(QRect(0, 0, 300, selector.swatchLayout()->heightForWidth(300)));
        ThemeSwatchButton* first = selector.swatch(QStringLiteral("standard_dark"));
        QList<ThemeSwatchButton*> below;
        for (const QString& id : AppColors::themeIds())
            if (selector.swatch(id)->y() > first->y())
                below.append(selector.swatch(id));
        QVERIFY(!below.isEmpty());
        QCOMPARE(below.first()->y(), first->y() + first->height() + 8);
        QCOMPARE(selector.swatch(QStringLiteral("cream"))->x(), first->x() + first->width() + 12);
    }

    // At every text size the slider offers, each swatch's label fits the
    // strip it is drawn in ("Cyberpunk" was cut to "Cyberpunl" at 165 %), bold
    // as when selected, and every swatch lies whole inside the selector.
    void everySwatchLabelFitsAtEveryTextSize() {
        // The steps run from 0 to kFontSizeSteps inclusive. Each step sets the multiplier,
        // restyles and settles the layouts before measuring. Faults are collected for every theme
        // at a size, not failed one at a time, so one failure message lists every swatch that does
        // not fit at that size.
        Harness h;
        SettingsScreen& screen = h.open(900, 1600);
        const auto restore = qScopeGuard([] {
            TextStyleHelpers::setFontSizeMultiplier(1.0);
            AppTheme::apply();
        });
        ThemeSelector* selector = screen.themeSelector();
        for (int step = 0; step <= SettingsRules::kFontSizeSteps; ++step) {
            const double multiplier = SettingsRules::fontSizeOfStep(step);
            TextStyleHelpers::setFontSizeMultiplier(multiplier);
            AppTheme::apply();
            UIUtils::settleLayouts();
            const QString at = SettingsRules::percentText(multiplier);
            QStringList faults;
            for (const QString& id : AppColors::themeIds()) {
                ThemeSwatchButton* swatch = selector->swatch(id);
                const QFont font = swatch->labelFont(true);
                // The label is drawn at the text size of the moment.
                QCOMPARE(QFontInfo(font).pixelSize(),
                         int(std::lround(ThemeSwatchButton::kLabelTextSize * multiplier)));
                const QFontMetricsF metrics(font);
                const QRectF room = swatch->labelRect();
                if (metrics.horizontalAdvance(swatch->text()) > room.width() ||
                    metrics.height() > room.height())
                    faults << QStringLiteral("%1 at %2: needs %3 x %4 in %5 x %6")
                                  .arg(swatch->text(), at)
                                  .arg(metrics.horizontalAdvance(swatch->text()))
                                  .arg(metrics.height())
                                  .arg(room.width())
                                  .arg(room.height());
                // Three checks per swatch: the label strip lies inside the swatch; the swatch lies
                // inside its parent; and, mapped into the selector's coordinates, the swatch lies
                // inside the selector's rectangle.
                if (!QRectF(swatch->rect()).contains(room))
                    faults << swatch->text() + QStringLiteral(" at ") + at +
                                  QStringLiteral(": strip outside the swatch");
                if (!swatch->parentWidget()->rect().contains(swatch->geometry()) ||
                    !selector->rect().contains(QRect(swatch->mapTo(selector, QPoint(0, 0)), swatch->size())))
                    faults << swatch->text() + QStringLiteral(" at ") + at +
                                  QStringLiteral(": cut by the selector");
            }
            QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral("\n"))));
        }
    }

    // ---- Game systems -------------------------------------------------------------------

    void gameSystemRowsShowTheirLastUpdateAndAGoneFolderCannotBeDeleted() {
        // Only one of the two listed systems has a folder under the data directory's BSData. The
        // row without one shows "Last updated: Never"; the wait is needed because that text does
        // not appear at once. Deleting that row fails with an error and a log line, and the row
        // stays. Deleting the other removes its folder, shrinks the controller's list to the
        // missing one, and drops its row after the next settle.
        Harness h;
        const QString store = h.bed.data.filePath(QStringLiteral("BSData"));
        QVERIFY(QDir().mkpath(store + QStringLiteral("/wh40k-10e_main")));
        SettingsScreen& screen = h.open();
        h.controller->setDownloadedGameSystems(
            {QStringLiteral("wh40k-10e_main"), QStringLiteral("gone_main")});
        h.settle();
        QWidget* gone = named(&screen, QStringLiteral("gameSystemRow:gone_main"));
        QVERIFY(gone);
        QVERIFY(h.waitFor([&] {
            return named<QLabel>(gone, QStringLiteral("subtitleLabel"))->text() ==
                   QStringLiteral("Last updated: Never");
        }));
        QVERIFY(clickNamed(gone, QStringLiteral("deleteButton")));
        h.settle();
        QCOMPARE(h.dialogs.top().title, QStringLiteral("Delete Game System"));
        QVERIFY(h.dialogs.top().message.startsWith(QStringLiteral("Are you sure you want to delete ")));
        // The confirmation's last action is the destructive one; pressing "Delete" by its label
        // answers the recording presenter as the player would.
        QVERIFY(h.dialogs.top().actions.last().destroys());
        QVERIFY(h.dialogs.press(QStringLiteral("Delete")));
        h.settle();
        QCOMPARE(h.snackbarTexts(), QStringList{QStringLiteral("Error / Failed to delete game system")});
        QVERIFY(h.log.mentions(QStringLiteral("Failed to delete game system: ")));
        QVERIFY(screen.findChild<QWidget*>(QStringLiteral("gameSystemRow:gone_main")));

        QWidget* kept = named(&screen, QStringLiteral("gameSystemRow:wh40k-10e_main"));
        QVERIFY(clickNamed(kept, QStringLiteral("deleteButton")));
        h.settle();
        QVERIFY(h.dialogs.press(QStringLiteral("Delete")));
        h.settle();
        QVERIFY(!QDir(store + QStringLiteral("/wh40k-10e_main")).exists());
        QCOMPARE(h.controller->downloadedGameSystems(), QStringList{QStringLiteral("gone_main")});
        QVERIFY(h.showed(QStringLiteral("Success"), QStringLiteral("Game system deleted successfully")));
        h.settle();
        QVERIFY(!screen.findChild<QWidget*>(QStringLiteral("gameSystemRow:wh40k-10e_main")));
    }

    // "Delete Game System", asked as a player asks it and answered with Enter
    // and no click: Enter answers "Cancel", and the game system stays, on
    // disk and in the list.
    void enterDeletesNoGameSystem() {
        // Unlike the other tests, the dialog here is one that is really shown. The route stack and
        // ShownDialogs track it, and answerDialog sends Enter to it with no click. After Enter,
        // the folder, the controller's list and the row all remain.
        Harness h;
        const QString store = h.bed.data.filePath(QStringLiteral("BSData"));
        QVERIFY(QDir().mkpath(store + QStringLiteral("/wh40k-10e_main")));
        SettingsScreen& screen = h.open();
        h.controller->setDownloadedGameSystems({QStringLiteral("wh40k-10e_main")});
        h.settle();
        InstalledRouteStack stack;
        stack.push(QStringLiteral("/settings"));
        ShownDialogs shown(&screen, stack);
        QWidget* row = named(&screen, QStringLiteral("gameSystemRow:wh40k-10e_main"));
        QVERIFY(row);
        QVERIFY(clickOn(findNamed<QWidget>(row, QStringLiteral("deleteButton"))));
        QVERIFY(h.waitFor([&] { return shown.top() != nullptr; }));
        QCOMPARE(shown.topTitle(), QStringLiteral("Delete Game System"));
        QVERIFY(answerDialog(shown.top(), DialogAnswer::Enter));
        QVERIFY(h.waitFor([&] { return !shown.top(); }));
        h.settle();
        QVERIFY(QDir(store + QStringLiteral("/wh40k-10e_main")).exists());
        QCOMPARE(h.controller->downloadedGameSystems(), QStringList{QStringLiteral("wh40k-10e_main")});
        QVERIFY(screen.findChild<QWidget*>(QStringLiteral("gameSystemRow:wh40k-10e_main")));
    }

    // Colours the page works out from the theme (the error red of "Delete",
    // the green or red of the status lines where they read on their card)
    // are worked out again when the player picks another theme in the same
    // visit: every one reads on what is drawn behind it in every theme.
    void themeColoursFollowEveryThemeChangeInOneVisit_data() {
        // One row per theme, each used as the starting theme. Each row then switches through every
        // other theme on the same open page.
        QTest::addColumn<QString>("first");
        for (const QString& id : AppColors::themeIds())
            QTest::newRow(qPrintable(id)) << id;
    }
    // The theme and the stored selected_theme are set before the page is built, so the page starts
    // in `first`. The port is 0, a game system folder exists so a Delete button is drawn, the
    // height is 2600, and the test waits for a sync service. This makes all three checked widgets
    // visible before any colour is judged.
    void themeColoursFollowEveryThemeChangeInOneVisit() {
        QFETCH(QString, first);
        AppColors::applyTheme(first);
        Harness h(true);
        PlainPreferences::setString(QStringLiteral("selected_theme"), first);
        h.backend->values.insert(SecureStorageService::kDeviceSettings,
                                 QStringLiteral("{\"overlayPort\": 0}"));
        QVERIFY(QDir().mkpath(h.bed.data.filePath(QStringLiteral("BSData/wh40k-10e_main"))));
        SettingsScreen& screen = h.open(900, 2600);
        QVERIFY(h.waitFor([&] { return !h.made.isEmpty(); }));
        QVERIFY(clickNamed(&screen, QStringLiteral("overlayEnabledSwitch")));
        h.settle();
        QCOMPARE(h.state().selectedTheme(), first);
        const QStringList computed{QStringLiteral("deleteButton"), QStringLiteral("syncStatusLabel"),
                                   QStringLiteral("overlayStatusLabel")};
        for (const QString& name : computed)
            QVERIFY2(named(&screen, name)->isVisible(), qPrintable(name));
        QCOMPARE(named<QLabel>(&screen, QStringLiteral("syncStatusLabel"))->text(),
                 QStringLiteral("✔  Automatic Sync Active"));
        QVERIFY(named<QLabel>(&screen, QStringLiteral("overlayStatusLabel"))->text().contains(
            QStringLiteral("Server Running")));
        // Each also keeps its meaning: the red of Delete and the green of the
        // two running states stay red and green (a shade of them), never a
        // text colour that tells nothing.
        const QList<std::pair<QString, std::pair<int, int>>> hues{
            {QStringLiteral("deleteButton"), {340, 380}},
            {QStringLiteral("syncStatusLabel"), {90, 150}},
            {QStringLiteral("overlayStatusLabel"), {90, 150}}};
        // The hue check folds hues across 0/360. A hue below the range's start gains 360: for
        // Delete, a hue of 5 becomes 365, inside 340 to 380, while a hue of 200 becomes 560 and
        // fails. For the green range 90 to 150, a hue of 60 becomes 420 and fails. Saturation
        // below 40 fails as well, which catches greys.
        const auto faults = [&] {
            QStringList found;
            for (const QString& name : computed)
                found += contrastFaults(named(&screen, name));
            for (const auto& [name, range] : hues) {
                const QColor shown = sheetColour(named(&screen, name)->styleSheet());
                int hue = shown.hsvHue();
                if (hue >= 0 && hue < range.first)
                    hue += 360;
                if (hue < range.first || hue > range.second || shown.hsvSaturation() < 40)
                    found << name + QStringLiteral(" is drawn in ") + shown.name() +
                                 QStringLiteral(", not a shade of its colour");
            }
            return found;
        };
        QCOMPARE(faults(), QStringList());
        for (const QString& theme : AppColors::themeIds()) {
            if (theme == first)
                continue;
            QVERIFY(clickOn(screen.themeSelector()->swatch(theme)));
            h.settle();
            QCOMPARE(AppColors::currentThemeName(), theme);
            // Only the cream-then-standard_dark step saves pictures: the sync card and the game
            // systems section, each cut out with 16 px of margin at the sides and 8 px above and
            // below.
            if (first == QStringLiteral("cream") && theme == QStringLiteral("standard_dark")) {
                const QString folder = QDir::currentPath() + QStringLiteral("/screenshots");
                QVERIFY(QDir().mkpath(folder));
                for (const QString& part :
                     {QStringLiteral("syncCard"), QStringLiteral("gameSystemsSection")}) {
                    QWidget* shown = named(&screen, part);
                    const QRect area(shown->mapTo(&screen, QPoint(0, 0)), shown->size());
                    QVERIFY(screen.grab(area.adjusted(-16, -8, 16, 8))
                                .toImage()
                                .save(folder + QStringLiteral("/settings_cream_then_dark_") + part +
                                      QStringLiteral(".png")));
                }
            }
            QVERIFY2(faults().isEmpty(),
                     qPrintable(first + QStringLiteral(" then ") + theme + QStringLiteral(":\n  ") +
                                faults().join(QStringLiteral("\n  "))));
        }
    }

    // ---- Admin tools ----------------------------------------------------------------------

    void adminToolsAreHiddenWithoutAnAdminAddress() {
        // Signed in, but with no admin address set by the harness, so the admin card stays hidden.
        Harness h(true);
        SettingsScreen& screen = h.open();
        QVERIFY(h.state().isLoggedIn());
        QVERIFY(!named(&screen, QStringLiteral("adminCard"))->isVisible());
    }

    void publishingSendsThePatchAndANonAdminGetsTheRefusal_data() {
        QTest::addColumn<bool>("isAdmin");
        QTest::newRow("the admin") << true;
        QTest::newRow("refused by the database") << false;
    }
    // The harness makes the signed-in account's email the admin address, so the card shows in both
    // rows; the database fake decides through adminUid. The rules fixture is copied in as the
    // processed data. A PATCH to config/generic_strats is sent in both rows. Only the admin's is
    // stored: two stratagems, the first with cpCost kept as the string "1". The refused row gets
    // one error snackbar and no document.
    void publishingSendsThePatchAndANonAdminGetsTheRefusal() {
        QFETCH(bool, isAdmin);
        Harness h(true, kAdaEmail);
        h.bed.database.adminUid = isAdmin ? kAdaId : QStringLiteral("someoneElse");
        const QString cache = h.bed.data.filePath(QStringLiteral("ordovexdata"));
        QVERIFY(QDir().mkpath(cache));
        QVERIFY(QFile::copy(fixturesDir() + QStringLiteral("/rules_data/reference_document.json"),
                            cache + QStringLiteral("/processed_data.json")));
        SettingsScreen& screen = h.open();
        QVERIFY(named(&screen, QStringLiteral("adminCard"))->isVisible());
        QVERIFY(clickNamed(&screen, QStringLiteral("updateGenericStratagemsButton")));
        QVERIFY(h.waitFor([&] { return !h.notifier.snackbars.isEmpty(); }));
        const auto patches = h.bed.database.requestsTo(QStringLiteral("config/generic_strats"));
        QVERIFY(!patches.isEmpty());
        QCOMPARE(patches.first().method, QByteArray("PATCH"));
        if (isAdmin) {
            QCOMPARE(h.snackbarTexts(),
                     QStringList{QStringLiteral("Success / Generic stratagems updated successfully")});
            const OrderedJson stored = h.bed.database.fields(QStringLiteral("config/generic_strats"));
            const auto& values = stored["stratagems"]["arrayValue"]["values"];
            QCOMPARE(int(values.size()), 2);
            QCOMPARE(values[0]["mapValue"]["fields"]["cpCost"]["stringValue"], OrderedJson("1"));
        } else {
            QCOMPARE(h.notifier.snackbars.size(), 1);
            QCOMPARE(h.notifier.snackbars.first().title, QStringLiteral("Error"));
            QVERIFY(h.notifier.snackbars.first().message.startsWith(
                QStringLiteral("Failed to update generic stratagems: ")));
            QVERIFY(!h.bed.database.hasDocument(QStringLiteral("config/generic_strats")));
        }
    }

    // No processed rules data is copied in, so there is nothing to publish. The error snackbar
    // appears and no request reaches config/generic_strats.
    void anEmptyListIsRefusedWithoutARequest() {
        Harness h(true, kAdaEmail);
        SettingsScreen& screen = h.open();
        QVERIFY(clickNamed(&screen, QStringLiteral("updateGenericStratagemsButton")));
        QVERIFY(h.waitFor([&] { return !h.notifier.snackbars.isEmpty(); }));
        QCOMPARE(
            h.snackbarTexts(),
            QStringList{QStringLiteral(
                "Error / Failed to update generic stratagems: no generic stratagems in the rules data")});
        QVERIFY(h.bed.database.requestsTo(QStringLiteral("config/generic_strats")).isEmpty());
    }

    // ---- Account and sync --------------------------------------------------------------------

    void signInRefusals_data() {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("closed");
        QTest::addColumn<QString>("message");
        // The first two rows are refused before any request is made. The wrong-password row gets
        // the service's refusal. The last row makes the fake reset connections to "accounts",
        // which surfaces as the network-error message.
        QTest::newRow("empty fields") << ""
                                      << "" << false << "Please enter both email and password";
        QTest::newRow("empty password") << "ada@example.com"
                                        << "" << false << "Please enter both email and password";
        QTest::newRow("wrong password") << "ada@example.com"
                                        << "nope" << false << "Incorrect password.";
        QTest::newRow("the service is closed")
            << "ada@example.com"
            << "correct-horse-battery" << true
            << "Network error. Please check your connection and try again.";
    }
    void signInRefusals() {
        QFETCH(QString, email);
        QFETCH(QString, password);
        QFETCH(bool, closed);
        QFETCH(QString, message);
        Harness h;
        SettingsScreen& screen = h.open();
        if (closed)
            h.bed.signIn.fail(QStringLiteral("accounts"), FakeCloudServer::reset(), -1);
        typeInto(named<QLineEdit>(&screen, QStringLiteral("email_field")), email);
        typeInto(named<QLineEdit>(&screen, QStringLiteral("password_field")), password);
        QVERIFY(clickNamed(&screen, QStringLiteral("loginButton")));
        QVERIFY(h.waitFor([&] { return !h.notifier.snackbars.isEmpty(); }, 20000));
        h.settle();
        QCOMPARE(h.notifier.snackbars.last().title, QStringLiteral("Error"));
        QCOMPARE(h.notifier.snackbars.last().message, message);
        QVERIFY(!h.state().isLoggedIn());
        // What was typed stays; the password never reaches the log.
        QCOMPARE(named<QLineEdit>(&screen, QStringLiteral("password_field"))->text(), password);
        // Only passwords longer than 3 characters are searched for in the log ("nope" and the real
        // one); the empty rows have nothing to search for.
        if (!password.isEmpty() && password.size() > 3)
            QVERIFY(!h.log.mentions(password));
        QVERIFY(h.dialogs.openCount() == 0);
    }

    void aSuccessfulSignInPreparesSyncThenSaysSo() {
        Harness h;
        SettingsScreen& screen = h.open();
        QVERIFY(named(&screen, QStringLiteral("signedOutPanel"))->isVisible());
        QVERIFY(!named(&screen, QStringLiteral("syncCard"))->isVisible());
        typeInto(named<QLineEdit>(&screen, QStringLiteral("email_field")), kAdaEmail);
        typeInto(named<QLineEdit>(&screen, QStringLiteral("password_field")), kAdaPassword);
        QVERIFY(clickNamed(&screen, QStringLiteral("loginButton")));
        // The first dialog request is the "Preparing Sync" progress dialog. It cannot be dismissed
        // and is closed again before the success snackbar, so no dialog is left open. Both fields
        // are then cleared, and the sync card shows with the one service made.
        QVERIFY(h.waitFor([&] { return !h.dialogs.requests.isEmpty(); }, 20000));
        const DialogRequest& preparing = h.dialogs.requests.first();
        QCOMPARE(preparing.title, QStringLiteral("Preparing Sync"));
        QCOMPARE(preparing.message, QStringLiteral("Please wait while we prepare your account for syncing."));
        QVERIFY(!preparing.dismissible);
        QVERIFY(preparing.showsProgress);
        QVERIFY(h.waitFor(
            [&] { return h.showed(QStringLiteral("Success"), QStringLiteral("Successfully logged in")); },
            20000));
        QCOMPARE(h.dialogs.openCount(), 0);
        QCOMPARE(h.snackbarTexts(), QStringList{QStringLiteral("Success / Successfully logged in")});
        QVERIFY(h.state().isLoggedIn());
        QCOMPARE(named<QLineEdit>(&screen, QStringLiteral("password_field"))->text(), QString());
        QCOMPARE(named<QLineEdit>(&screen, QStringLiteral("email_field"))->text(), QString());
        QVERIFY(!h.log.mentions(kAdaPassword));
        h.settle();
        QVERIFY(named(&screen, QStringLiteral("syncCard"))->isVisible());
        QCOMPARE(h.made.size(), 1);
        QVERIFY(named(&screen, QStringLiteral("syncContent"))->isVisible());
        QCOMPARE(named<QLabel>(&screen, QStringLiteral("loggedInAsLabel"))->text(),
                 QStringLiteral("Logged in as: ") + kAdaEmail);
        QVERIFY(!named(&screen, QStringLiteral("emailLineLabel"))->isVisible());
    }

    // "Log In" pressed again while a sign-in still waits for its answer is
    // skipped: one sign-in reaches the service, and it signs the player in.
    void aSecondLogInWhileOneRunsIsSkipped() {
        Harness h;
        SettingsScreen& screen = h.open();
        const QString path = QStringLiteral("signInWithPassword");
        // The sign-in answer is held for 2000 ms. The test waits until that request has reached
        // the fake, so the second press certainly comes while the first is in flight. The advance
        // then releases the answer. The fake sees one request, and the log shows the skip.
        h.bed.signIn.fail(path, FakeCloudServer::slow(Milliseconds(2000)));
        typeInto(named<QLineEdit>(&screen, QStringLiteral("email_field")), kAdaEmail);
        typeInto(named<QLineEdit>(&screen, QStringLiteral("password_field")), kAdaPassword);
        QVERIFY(clickOn(named(&screen, QStringLiteral("loginButton"))));
        QVERIFY(h.waitFor([&] { return !h.bed.signIn.requestsTo(path).isEmpty(); }));
        QVERIFY(clickOn(named(&screen, QStringLiteral("loginButton"))));
        h.settle();
        h.advance(Milliseconds(2000));
        QVERIFY(h.waitFor(
            [&] { return h.showed(QStringLiteral("Success"), QStringLiteral("Successfully logged in")); },
            20000));
        QCOMPARE(h.bed.signIn.requestsTo(path).size(), 1);
        QVERIFY(h.state().isLoggedIn());
        QVERIFY(h.log.mentions(QStringLiteral("Sign-in already in progress, skipping")));
    }

    // Checks are refused during a sign-out and for 3 s after it; a sign-in
    // in that time still shows the signed-in screen.
    void signingInRightAfterASignOutShowsTheSignedInScreen() {
        // The sign-out is followed by a refused check, which shows the sign-out guard is still
        // active. A sign-in made during that guard still shows the sync card and hides the
        // signed-out panel, and the state reports the account's email.
        Harness h(true);
        SettingsScreen& screen = h.open();
        QVERIFY(h.state().isLoggedIn());
        QVERIFY(clickNamed(&screen, QStringLiteral("logoutButton")));
        h.settle();
        QVERIFY(h.waitFor([&] { return !h.state().isLoggedIn(); }));
        h.advance(Milliseconds(1000));
        QVERIFY(h.showed(QStringLiteral("Success"), QStringLiteral("Successfully logged out")));
        h.log.lines.clear();
        startDetached(h.state().checkLoginStatus(), QStringLiteral("check"));
        QVERIFY(h.log.mentions(QStringLiteral("Logout in progress, skipping login status check")));
        h.notifier.snackbars.clear();
        typeInto(named<QLineEdit>(&screen, QStringLiteral("email_field")), kAdaEmail);
        typeInto(named<QLineEdit>(&screen, QStringLiteral("password_field")), kAdaPassword);
        QVERIFY(clickNamed(&screen, QStringLiteral("loginButton")));
        QVERIFY(h.waitFor(
            [&] { return h.showed(QStringLiteral("Success"), QStringLiteral("Successfully logged in")); },
            20000));
        QVERIFY(h.state().isLoggedIn());
        QCOMPARE(h.state().userEmail(), kAdaEmail);
        h.settle();
        QVERIFY(named(&screen, QStringLiteral("syncCard"))->isVisible());
        QVERIFY(!named(&screen, QStringLiteral("signedOutPanel"))->isVisible());
    }

    void theLoggedInLinesFollowTheUserName() {
        Harness h(true);
        // With a stored username, the first line shows that name and a second line shows the
        // email. Without one, the first line shows the email and the email line is hidden, as in
        // aSuccessfulSignInPreparesSyncThenSaysSo.
        h.backend->values.insert(QStringLiteral("user_username"), QStringLiteral("ada_l"));
        SettingsScreen& screen = h.open();
        QVERIFY(h.state().isLoggedIn());
        QCOMPARE(named<QLabel>(&screen, QStringLiteral("loggedInAsLabel"))->text(),
                 QStringLiteral("Logged in as: ada_l"));
        QVERIFY(named(&screen, QStringLiteral("emailLineLabel"))->isVisible());
        QCOMPARE(named<QLabel>(&screen, QStringLiteral("emailLineLabel"))->text(),
                 QStringLiteral("Email: ") + kAdaEmail);
    }

    void aSlowCheckTimesOutAndItsResultsStillLand() {
        // Every look-up stalls, the controller's own at start-up included.
        Harness h(true, {}, [](CloudTestBed& bed) {
            bed.signIn.fail(QStringLiteral(":lookup"), FakeCloudServer::stall(), -1);
        });
        // Built by hand instead of with open(), which waits for the first check to end; with every
        // look-up stalled, that wait would fail.
        h.screen = std::make_unique<SettingsScreen>(*h.controller, h.client);
        h.screen->resize(900, 1400);
        h.screen->show();
        h.settle();
        QVERIFY(h.state().isLoading());
        QVERIFY(named(h.screen.get(), QStringLiteral("accountProgress"))->isVisible());
        QVERIFY(!named(h.screen.get(), QStringLiteral("playerInfoCard"))->isVisible());
        // After 5000 ms the screen gives up waiting: loading stops and a Timeout snackbar appears.
        // The guard is still held. The next advance covers the rest of kLookUpLimit, and only
        // after kGuardRelease more does the log show the guard reset.
        h.advance(Milliseconds(5000));
        QVERIFY(!h.state().isLoading());
        QVERIFY(h.showed(QStringLiteral("Timeout"),
                         QStringLiteral("Login status check took too long. Please try again.")));
        QVERIFY(h.log.mentions(QStringLiteral("Login status check timed out")));
        // The check itself goes on until the look-up's own limit (8 s) ends
        // it on the stored account; only then is its guard released.
        const QString released = QStringLiteral("Global login status check guard reset");
        QVERIFY(!h.log.mentions(released));
        h.advance(FirebaseRestService::kLookUpLimit - Milliseconds(5000));
        h.advance(SettingsScreenState::kGuardRelease);
        QVERIFY(h.log.mentions(released));
        QVERIFY(h.state().isLoggedIn());
        QCOMPARE(h.state().userEmail(), kAdaEmail);
        QVERIFY(!h.state().isLoading());
    }

    // The check after the success snackbar is refused, and so is one 2.9 s after the sign-out
    // ends; 0.1 s later, 3.0 s after the end, a check runs without skipping and finishes.
    void noChecksDuringSignOutNorForThreeSecondsAfter() {
        Harness h(true);
        SettingsScreen& screen = h.open();
        QVERIFY(h.state().isLoggedIn());
        h.advance(Milliseconds(1000));
        QVERIFY(clickNamed(&screen, QStringLiteral("logoutButton")));
        h.settle();
        QVERIFY(h.waitFor([&] { return !h.state().isLoggedIn(); }));
        h.log.lines.clear();
        startDetached(h.state().checkLoginStatus(), QStringLiteral("check"));
        QVERIFY(h.log.mentions(QStringLiteral("Logout in progress, skipping login status check")));
        h.advance(Milliseconds(1000));
        QVERIFY(h.showed(QStringLiteral("Success"), QStringLiteral("Successfully logged out")));
        h.advance(Milliseconds(2000)); // the sign-out ends here
        h.advance(Milliseconds(2900));
        h.log.lines.clear();
        startDetached(h.state().checkLoginStatus(), QStringLiteral("check"));
        QVERIFY(h.log.mentions(QStringLiteral("Logout in progress, skipping login status check")));
        h.advance(Milliseconds(100));
        h.log.lines.clear();
        startDetached(h.state().checkLoginStatus(), QStringLiteral("check"));
        QVERIFY(!h.log.mentions(QStringLiteral("skipping")));
        QVERIFY(h.waitFor([&] { return !h.state().isLoading(); }));
    }

    void aSignOutEndingWhileAnotherRunsKeepsChecksOff() {
        Harness h(true);
        h.open();
        // A second screen on the same controller shares the process-wide guards with the first, so
        // the sign-out started from each one affects checks started from the other.
        SettingsScreen second(*h.controller, h.client);
        second.show();
        QVERIFY(h.waitFor([&] { return !second.state().isLoading(); }));
        h.advance(Milliseconds(1000));
        const QString cleared = QStringLiteral("Sync service cleaned up");
        h.log.lines.clear();
        startDetached(h.state().handleLogout(), QStringLiteral("first sign-out"));
        QVERIFY(h.waitFor([&] { return h.log.mentions(cleared); }));
        h.advance(Milliseconds(1000));
        h.log.lines.clear();
        startDetached(second.state().handleLogout(), QStringLiteral("second sign-out"));
        QVERIFY(h.waitFor([&] { return h.log.mentions(cleared); }));
        // The first sign-out's guard would end 6 s after it began, the second's 7 s.
        h.advance(Milliseconds(5500));
        h.log.lines.clear();
        startDetached(h.state().checkLoginStatus(), QStringLiteral("check"));
        QVERIFY(h.log.mentions(QStringLiteral("Logout in progress, skipping login status check")));
        h.advance(Milliseconds(600));
        h.log.lines.clear();
        startDetached(h.state().checkLoginStatus(), QStringLiteral("check"));
        QVERIFY(!h.log.mentions(QStringLiteral("skipping")));
        QVERIFY(h.waitFor([&] { return !h.state().isLoading(); }));
    }

    void aSecondScreenSkipsItsCheckWhileTheFirstChecks() {
        // Every look-up stalls, the controller's own at start-up included.
        Harness h(true, {}, [](CloudTestBed& bed) {
            bed.signIn.fail(QStringLiteral(":lookup"), FakeCloudServer::stall(), -1);
        });
        // Again built by hand, because open() would wait for a check that stalls. The second
        // screen finds the global guard held: it logs the skip, shows no progress and stays signed
        // out. The first check is then run to its end, so nothing of it outlives the test.
        h.screen = std::make_unique<SettingsScreen>(*h.controller, h.client);
        h.screen->show();
        h.settle();
        QVERIFY(h.state().isLoading());
        SettingsScreen second(*h.controller, h.client);
        second.show();
        h.settle();
        QVERIFY(h.log.mentions(QStringLiteral("Login status check already in progress globally, skipping")));
        QVERIFY(!second.state().isLoading());
        QVERIFY(!second.state().isLoggedIn());
        // The first screen's check ends at the look-up's own limit, so
        // nothing of it is left running when the test ends.
        h.advance(FirebaseRestService::kLookUpLimit + SettingsScreenState::kGuardRelease);
        QVERIFY(h.log.mentions(QStringLiteral("Global login status check guard reset")));
        QVERIFY(h.state().isLoggedIn());
    }

    void initializeSyncWithoutAUserClosesSilently() {
        Harness h;
        SettingsScreen& screen = h.open();
        h.notifier.snackbars.clear();
        // With no user, the "Initializing Sync" dialog opens and closes with no snackbar and no
        // service made. The status stays at "Setting up sync data...".
        auto run = startTask(h.state().initializeSync());
        QVERIFY(h.waitFor([&] { return run->done; }));
        QCOMPARE(h.dialogs.requests.size(), 1);
        QCOMPARE(h.dialogs.requests.first().title, QStringLiteral("Initializing Sync"));
        QVERIFY(!h.dialogs.requests.first().dismissible);
        QCOMPARE(h.dialogs.openCount(), 0);
        QVERIFY(h.notifier.snackbars.isEmpty());
        QVERIFY(h.made.isEmpty());
        QCOMPARE(h.state().syncStatus(), QStringLiteral("Setting up sync data..."));
        Q_UNUSED(screen);
    }

    void syncNowDoesNothingWhileAPassRuns() {
        Harness h(true);
        SettingsScreen& screen = h.open();
        // A signed-in start makes a sync service, and the card shows it as active, with a
        // 15-minute interval in its help text. While the service reports syncing, a press on "Sync
        // now" adds no syncListsWithFeedback call. Once syncing stops, one press adds exactly one
        // call.
        QVERIFY(h.waitFor([&] { return !h.made.isEmpty(); }));
        h.settle();
        QVERIFY(named(&screen, QStringLiteral("syncContent"))->isVisible());
        RecordingListSyncService& sync = *h.made.last();
        QCOMPARE(named<QLabel>(&screen, QStringLiteral("syncStatusLabel"))
                     ->text()
                     .contains(QStringLiteral("Automatic Sync Active")),
                 true);
        QVERIFY(named<QLabel>(&screen, QStringLiteral("syncHelpText"))
                    ->text()
                    .contains(QStringLiteral("every 15 minutes")));
        sync.setSyncing(true);
        h.settle();
        QVERIFY(named<QLabel>(&screen, QStringLiteral("syncStatusLabel"))
                    ->text()
                    .contains(QStringLiteral("Syncing...")));
        // The busy button's grey text reads on its fill in every theme.
        QWidget* busyButton = named(&screen, QStringLiteral("syncNowButton"));
        QCOMPARE(faultsInEveryTheme([busyButton](const QString&) { return contrastFaults(busyButton); }),
                 QStringList());
        const int before = sync.count(QStringLiteral("syncListsWithFeedback"));
        QVERIFY(clickNamed(&screen, QStringLiteral("syncNowButton")));
        h.settle();
        QCOMPARE(sync.count(QStringLiteral("syncListsWithFeedback")), before);
        sync.setSyncing(false);
        h.settle();
        QVERIFY(clickNamed(&screen, QStringLiteral("syncNowButton")));
        h.settle();
        QCOMPARE(sync.count(QStringLiteral("syncListsWithFeedback")), before + 1);
    }

    void theSyncCardFollowsTheService() {
        Harness h(true);
        SettingsScreen& screen = h.open();
        QVERIFY(h.waitFor([&] { return !h.made.isEmpty(); }));
        h.settle();
        RecordingListSyncService& sync = *h.made.last();
        QVERIFY(!named(&screen, QStringLiteral("lastSyncedLabel"))->isVisible());
        const QString time = QStringLiteral("2026-12-15T01:02:03.000Z");
        // The last-synced line stays hidden until the service reports a status; it then shows
        // exactly what SettingsRules::lastSyncedText makes of it.
        sync.setLastSyncStatus(time);
        h.settle();
        QVERIFY(named(&screen, QStringLiteral("lastSyncedLabel"))->isVisible());
        QCOMPARE(named<QLabel>(&screen, QStringLiteral("lastSyncedLabel"))->text(),
                 *SettingsRules::lastSyncedText(time));
        auto* toggle = named<ToggleSwitch>(&screen, QStringLiteral("automaticSyncSwitch"));
        QVERIFY(toggle->isChecked());
        QVERIFY(clickWidget(toggle));
        h.settle();
        QCOMPARE(sync.count(QStringLiteral("setAutomaticSyncEnabled false")), 1);
        QVERIFY(!toggle->isChecked());
        QVERIFY(named<QLabel>(&screen, QStringLiteral("syncStatusLabel"))
                    ->text()
                    .contains(QStringLiteral("Automatic Sync Disabled")));
        // With the service set to fail the switch, turning automatic sync back on ends in an error
        // snackbar.
        sync.failAutomaticSwitch = true;
        QVERIFY(clickWidget(toggle));
        h.settle();
        QCOMPARE(h.notifier.snackbars.last().title, QStringLiteral("Error"));
    }

    void aServiceTheControllerHoldsIsRegisteredAgainWhenThePageBuilds() {
        Harness h(true);
        SettingsScreen& screen = h.open();
        QVERIFY(h.waitFor([&] { return !h.made.isEmpty(); }));
        h.settle();
        // The registration goes while the controller keeps its service.
        QVERIFY(ServiceRegistry::instance().remove<ListSyncService>(true));
        QVERIFY(h.controller->listSyncService() != nullptr);
        h.log.lines.clear();
        screen.hide();
        screen.show();
        h.settle();
        QVERIFY(h.log.mentions(QStringLiteral("Registering ListSyncService from AppController")));
        QVERIFY(!h.log.mentions(QStringLiteral("Forcing service initialization")));
        QCOMPARE(ServiceRegistry::instance().tryFind<ListSyncService>(), h.made.last().get());
        QCOMPARE(h.made.size(), 1);
        QVERIFY(named(&screen, QStringLiteral("syncContent"))->isVisible());
        // A registered service is left alone.
        h.log.lines.clear();
        screen.hide();
        screen.show();
        h.settle();
        QVERIFY(!h.log.mentions(QStringLiteral("Registering ListSyncService from AppController")));
        QVERIFY(!h.log.mentions(QStringLiteral("Checking sync service initialization status")));
    }

    void initializeSyncForASignedInUserRunsTheManualPass() {
        Harness h(true);
        SettingsScreen& screen = h.open();
        QVERIFY(h.waitFor([&] { return !h.made.isEmpty(); }));
        // After the clean-up the page shows the initialising panel. Its button makes a second
        // service and runs one manual pass, behind the "Initializing Sync" dialog, which is closed
        // again afterwards.
        h.controller->cleanupSyncService();
        h.settle();
        QVERIFY(named(&screen, QStringLiteral("syncInitializingPanel"))->isVisible());
        QVERIFY(clickNamed(&screen, QStringLiteral("initializeSyncButton")));
        QVERIFY(h.waitFor([&] {
            return h.made.size() == 2 && h.made.last()->count(QStringLiteral("syncListsWithFeedback")) == 1;
        }));
        h.settle();
        QCOMPARE(h.dialogs.requests.first().title, QStringLiteral("Initializing Sync"));
        QCOMPARE(h.dialogs.openCount(), 0);
        QCOMPARE(h.state().syncStatus(), QStringLiteral("Starting initial sync..."));
        QVERIFY(named(&screen, QStringLiteral("syncContent"))->isVisible());
    }

    void signingInWithAServiceShowsTheSyncingDialog() {
        Harness h;
        SettingsScreen& screen = h.open();
        auto existing = std::make_shared<RecordingListSyncService>();
        // A service registered before sign-in changes the dialog shown: "Syncing Lists & Folders"
        // instead of "Preparing Sync", and not dismissible either.
        ServiceRegistry::instance().put<ListSyncService>(existing);
        typeInto(named<QLineEdit>(&screen, QStringLiteral("email_field")), kAdaEmail);
        typeInto(named<QLineEdit>(&screen, QStringLiteral("password_field")), kAdaPassword);
        QVERIFY(clickNamed(&screen, QStringLiteral("loginButton")));
        QVERIFY(h.waitFor(
            [&] { return h.showed(QStringLiteral("Success"), QStringLiteral("Successfully logged in")); },
            20000));
        QCOMPARE(h.dialogs.requests.first().title, QStringLiteral("Syncing Lists & Folders"));
        QVERIFY(!h.dialogs.requests.first().dismissible);
        h.settle();
        QCOMPARE(h.dialogs.openCount(), 0);
    }

    void visitWebsiteOpensTheProductSiteOrSaysItCouldNot() {
        Harness h;
        SettingsScreen& screen = h.open();
        QVERIFY(clickNamed(&screen, QStringLiteral("visitWebsiteButton")));
        h.settle();
        // The opener records each call as "platform " followed by the URL from AppSettings. When
        // the platform reports failure, the snackbar is an error with the errorBackground colour.
        QCOMPARE(h.opener.calls,
                 QStringList{QStringLiteral("platform ") + AppSettings::value(Setting::ProductWebsite)});
        QVERIFY(h.notifier.snackbars.isEmpty());
        h.opener.platformResult = false;
        QVERIFY(clickNamed(&screen, QStringLiteral("visitWebsiteButton")));
        h.settle();
        QCOMPARE(h.snackbarTexts(), QStringList{QStringLiteral("Error / Could not launch website")});
        QCOMPARE(h.notifier.snackbars.first().backgroundColor, QStringLiteral("errorBackground"));
    }

    // ---- Overlay card -----------------------------------------------------------------------

    void aBusyPortTurnsTheSwitchBackAndKeepsTheStoredFlag() {
        Harness h;
        // A real listener on a free local port is stored as the overlay port. Starting the server
        // on it fails: the switch turns itself back off and the state says disabled, yet
        // overlayEnabled stays stored as true.
        QTcpServer busy;
        QVERIFY(busy.listen(QHostAddress::LocalHost));
        h.backend->values.insert(SecureStorageService::kDeviceSettings,
                                 QStringLiteral("{\"overlayPort\": %1}").arg(busy.serverPort()));
        SettingsScreen& screen = h.open();
        QCOMPARE(h.state().overlayPort(), int(busy.serverPort()));
        auto* toggle = named<ToggleSwitch>(&screen, QStringLiteral("overlayEnabledSwitch"));
        QVERIFY(!toggle->isChecked());
        QVERIFY(!named(&screen, QStringLiteral("overlayDetails"))->isVisible());
        QVERIFY(clickWidget(toggle));
        h.settle();
        QCOMPARE(h.snackbarTexts(),
                 QStringList{QStringLiteral("Error / Failed to start overlay server. Port may be in use.")});
        QVERIFY(!toggle->isChecked());
        QVERIFY(!h.state().overlayEnabled());
        QCOMPARE(h.deviceSetting(QStringLiteral("overlayEnabled")), Json(true));
    }

    void separateModeShowsSixAddressesAndCopies() {
        Harness h;
        h.backend->values.insert(SecureStorageService::kDeviceSettings,
                                 QStringLiteral("{\"overlayPort\": 0}"));
        SettingsScreen& screen = h.open();
        QVERIFY(clickNamed(&screen, QStringLiteral("overlayEnabledSwitch")));
        h.settle();
        QVERIFY(h.state().overlayRunning());
        // Every expected address is built from the running server's URL, not a fixed port, because
        // port 0 lets the server take any free one.
        const QString base = h.state().overlayService()->serverUrl();
        QCOMPARE(h.snackbarTexts(),
                 QStringList{QStringLiteral("Success / Overlay server started at ") + base});
        QVERIFY(named<QLabel>(&screen, QStringLiteral("overlayStatusLabel"))
                    ->text()
                    .contains(QStringLiteral("Server Running")));
        QWidget* single = named(&screen, QStringLiteral("overlayUrl:single"));
        QVERIFY(single->isVisible());
        QCOMPARE(named<QLineEdit>(single, QStringLiteral("urlText"))->text(),
                 base + QStringLiteral("/overlay.html"));

        QVERIFY(clickNamed(&screen, QStringLiteral("separateSourcesSwitch")));
        h.settle();
        QVERIFY(!single->isVisible());
        QVERIFY(h.state().overlayService()->settings().useSeparateSources);
        // Two sides times three sections give six rows, each with the address
        // overlay-<section>.html?side=<side>. Copying one puts exactly that address on the
        // clipboard and shows the "Copied" snackbar. Turning the switch off stops the server.
        int shown = 0;
        for (const QString& side : {QStringLiteral("player1"), QStringLiteral("player2")})
            for (const QString& section :
                 {QStringLiteral("title"), QStringLiteral("rules"), QStringLiteral("units")}) {
                QWidget* row =
                    named(&screen, QStringLiteral("overlayUrl:") + side + QLatin1Char('-') + section);
                QVERIFY(row->isVisible());
                QCOMPARE(named<QLineEdit>(row, QStringLiteral("urlText"))->text(),
                         base + QStringLiteral("/overlay-") + section + QStringLiteral(".html?side=") + side);
                ++shown;
            }
        QCOMPARE(shown, 6);
        QCOMPARE(named<QLabel>(named(&screen, QStringLiteral("overlayUrl:player2-units")),
                               QStringLiteral("urlCaption"))
                     ->text(),
                 QStringLiteral("Units (800x960)"));
        h.notifier.snackbars.clear();
        QVERIFY(clickNamed(named(&screen, QStringLiteral("overlayUrl:player2-rules")),
                           QStringLiteral("copyButton")));
        QCOMPARE(h.clipboard.texts, QStringList{base + QStringLiteral("/overlay-rules.html?side=player2")});
        QCOMPARE(h.snackbarTexts(), QStringList{QStringLiteral("Copied / URL copied to clipboard")});
        QVERIFY(clickNamed(&screen, QStringLiteral("overlayEnabledSwitch")));
        h.settle();
        QVERIFY(!h.state().overlayRunning());
        QVERIFY(h.showed(QStringLiteral("Success"), QStringLiteral("Overlay server stopped")));
    }

    void okOnAnUnchangedColourStoresNothingAndAPickStoresItsRgbaForm() {
        Harness h;
        h.backend->values.insert(SecureStorageService::kDeviceSettings,
                                 QStringLiteral("{\"overlayPort\": 0}"));
        SettingsScreen& screen = h.open();
        QVERIFY(clickNamed(&screen, QStringLiteral("overlayEnabledSwitch")));
        h.settle();
        auto* card = named<SettingsOverlayCard>(&screen, QStringLiteral("overlayCard"));
        const Json before = h.deviceSetting(QStringLiteral("overlaySettings"));
        const QString folder = QDir::currentPath() + QStringLiteral("/screenshots");
        QVERIFY(QDir().mkpath(folder));

        // White is in no palette: the picker opens on the wheel.
        QVERIFY(clickOn(named(&screen, QStringLiteral("colorRow:player1TextColor"))));
        // openColorDialog returns the dialog the card has open, or null once it has closed, which
        // is how the test checks that OK closed it.
        OverlayColorDialog* dialog = card->openColorDialog();
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Pick Text Color"));
        QCOMPARE(named<QLabel>(dialog, QStringLiteral("pickerHeading"))->text(), QStringLiteral("Select color"));
        QStringList types;
        for (QPushButton* button : dialog->findChildren<QPushButton*>())
            if (button->objectName().startsWith(QLatin1String("pickerType:")))
                types << button->text() + (button->isChecked() ? QStringLiteral("*") : QString());
        // The starting colour of this row matches no palette entry, so the picker opens with only
        // "Wheel" checked. OK on the unchanged colour leaves the stored overlay settings as they
        // were, and the row still shows "#FFFFFF".
        QCOMPARE(types, (QStringList{"Primary", "Accent", "Custom", "Wheel*"}));
        QCOMPARE(named<QLabel>(dialog, QStringLiteral("shadeHeading"))->text(),
                 QStringLiteral("Selected color and its shades"));
        QVERIFY(clickOn(named(dialog, QStringLiteral("okButton"))));
        h.settle();
        QVERIFY(!card->openColorDialog());
        QCOMPARE(h.deviceSetting(QStringLiteral("overlaySettings")), before);
        QCOMPARE(
            named(&screen, QStringLiteral("colorRow:player1TextColor"))->property("colorText").toString(),
            QStringLiteral("#FFFFFF"));

        // A palette colour, then one of its shades.
        QVERIFY(clickOn(named(&screen, QStringLiteral("colorRow:player2BackgroundColor"))));
        dialog = card->openColorDialog();
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Pick Background Color"));
        // The first Primary swatch and its eighth shade are stored in rgba form with two decimals
        // of alpha, both in the state and in the device settings. Reopening the row checks the
        // picker type, the palette swatch and the shade again.
        QVERIFY(clickOn(named(dialog, QStringLiteral("pickerType:Primary"))));
        QVERIFY(clickOn(named(dialog, QStringLiteral("paletteSwatch:0"))));
        QCOMPARE(named<QLabel>(dialog, QStringLiteral("shadeHeading"))->text(), QStringLiteral("Select color shade"));
        QVERIFY(clickOn(named(dialog, QStringLiteral("shadeSwatch:7"))));
        QVERIFY(dialog->grab().save(folder + QStringLiteral("/overlay_color_dialog_palette.png")));
        QVERIFY(clickOn(named(dialog, QStringLiteral("okButton"))));
        h.settle();
        QCOMPARE(h.state().overlaySettings().player2BackgroundColor, QStringLiteral("rgba(211, 47, 47, 1.00)"));
        QCOMPARE(h.deviceSetting(QStringLiteral("overlaySettings"))["player2BackgroundColor"],
                 Json("rgba(211, 47, 47, 1.00)"));

        // Opened again, it starts on that shade; a wheel pick then Cancel changes nothing.
        QVERIFY(clickOn(named(&screen, QStringLiteral("colorRow:player2BackgroundColor"))));
        dialog = card->openColorDialog();
        QVERIFY(dialog);
        QVERIFY(named<QAbstractButton>(dialog, QStringLiteral("pickerType:Primary"))->isChecked());
        QVERIFY(named<QAbstractButton>(dialog, QStringLiteral("paletteSwatch:0"))->isChecked());
        QVERIFY(named<QAbstractButton>(dialog, QStringLiteral("shadeSwatch:7"))->isChecked());
        QVERIFY(clickOn(named(dialog, QStringLiteral("pickerType:Wheel"))));
        ColorWheel* wheel = dialog->wheel();
        // The wheel pick is a point on the ring at 120 and a point near the far corner of the
        // square, giving a colour that is mostly green. Cancel then keeps the stored background,
        // and so does reject() after an Accent pick.
        QVERIFY(clickOn(wheel, wheel->ringPoint(120).toPoint()));
        QVERIFY(clickOn(wheel, wheel->squarePoint(0.98, 0.98).toPoint()));
        const SettingsRules::RgbaColor picked = dialog->model().chosen();
        QVERIFY2(picked.green > 240 && picked.red < 16 && picked.blue < 16,
                 qPrintable(SettingsRules::colorToRgbaString(picked)));
        QVERIFY(dialog->grab().save(folder + QStringLiteral("/overlay_color_dialog_wheel.png")));
        QVERIFY(clickOn(named(dialog, QStringLiteral("cancelButton"))));
        h.settle();
        QCOMPARE(h.state().overlaySettings().player2BackgroundColor, QStringLiteral("rgba(211, 47, 47, 1.00)"));

        // Closed any other way: no.
        QVERIFY(clickOn(named(&screen, QStringLiteral("colorRow:player1BackgroundColor"))));
        dialog = card->openColorDialog();
        QVERIFY(clickOn(named(dialog, QStringLiteral("pickerType:Accent"))));
        QVERIFY(clickOn(named(dialog, QStringLiteral("paletteSwatch:3"))));
        dialog->reject();
        h.settle();
        QCOMPARE(h.state().overlaySettings().player1BackgroundColor, QStringLiteral("rgba(0, 0, 0, 0.95)"));
    }

    void anUnreadableStoredColourShowsWhiteAndKeepsItsText() {
        Harness h;
        // A colour the picker cannot read keeps its text on the row and in the state. The
        // drop-down holds its 10 entries and shows the stored family name.
        h.backend->values.insert(
            SecureStorageService::kDeviceSettings,
            QStringLiteral("{\"overlayPort\": 0, \"overlaySettings\": {\"player1TextColor\": \"banana\", "
                           "\"fontFamily\": \"Comic Sans MS\"}}"));
        SettingsScreen& screen = h.open();
        QVERIFY(clickNamed(&screen, QStringLiteral("overlayEnabledSwitch")));
        h.settle();
        QCOMPARE(
            named(&screen, QStringLiteral("colorRow:player1TextColor"))->property("colorText").toString(),
            QStringLiteral("banana"));
        auto* family = named<QComboBox>(&screen, QStringLiteral("fontFamilyCombo"));
        QCOMPARE(family->count(), 10);
        QCOMPARE(family->currentText(), QStringLiteral("Comic Sans MS"));
        QCOMPARE(h.state().overlaySettings().player1TextColor, QStringLiteral("banana"));
    }

    void aDragFromHundredToHundredFiftyStoresOnePointFiveLast() {
        Harness h;
        h.backend->values.insert(SecureStorageService::kDeviceSettings,
                                 QStringLiteral("{\"overlayPort\": 0}"));
        SettingsScreen& screen = h.open();
        QVERIFY(clickNamed(&screen, QStringLiteral("overlayEnabledSwitch")));
        h.settle();
        auto* slider = named<QSlider>(&screen, QStringLiteral("overlayFontSizeSlider"));
        // The overlay slider starts at step 10, 100 %, with 5 % per step. Each step from 11 to 20
        // is stored before the next one is set, giving 105 % up to 150 %, and the stored
        // baseFontSize ends at 1.5.
        QCOMPARE(slider->value(), 10);
        QStringList stores;
        for (int step = 11; step <= 20; ++step) {
            slider->setValue(step);
            h.settle(2);
            stores.append(SettingsRules::percentText(
                h.deviceSetting(QStringLiteral("overlaySettings"))["baseFontSize"].get<double>()));
        }
        // Every step is stored as it comes, the last one last.
        QCOMPARE(stores, QStringList({"105%", "110%", "115%", "120%", "125%", "130%", "135%", "140%", "145%",
                                      "150%"}));
        QCOMPARE(h.deviceSetting(QStringLiteral("overlaySettings"))["baseFontSize"], Json(1.5));
        QCOMPARE(named<QLabel>(&screen, QStringLiteral("overlayFontSizeLabel"))->text(),
                 QStringLiteral("Font Size: 150%"));
    }

    // A wheel turn over a drop-down or slider the player has not clicked into
    // scrolls the page; it changes the control once the control has focus.
    void aWheelOverAnUnclickedControlScrollsThePage_data() {
        // Each row is one of the three controls that could swallow a wheel turn: the overlay's
        // size slider, the Font Family drop-down, and the display font-size slider.
        QTest::addColumn<QString>("control");
        QTest::newRow("overlay font size") << "overlayFontSizeSlider";
        QTest::newRow("font family") << "fontFamilyCombo";
        QTest::newRow("display font size") << "fontSizeSlider";
    }
    // The page is scrolled to the control, and must not be at its end, so a scroll is still
    // possible. Unfocused, a wheel turn leaves the value and the stored settings as they were and
    // moves the page down. After a mouse-reason focus, the same turn changes the value.
    void aWheelOverAnUnclickedControlScrollsThePage() {
        QFETCH(QString, control);
        Harness h;
        h.backend->values.insert(SecureStorageService::kDeviceSettings,
                                 QStringLiteral("{\"overlayPort\": 0}"));
        SettingsScreen& screen = h.open(900, 500);
        QVERIFY(clickNamed(&screen, QStringLiteral("overlayEnabledSwitch")));
        h.settle();
        const Json storedBefore = h.deviceSetting(QStringLiteral("overlaySettings"));
        auto* scroll = named<QScrollArea>(&screen, QStringLiteral("settingsScroll"));
        QWidget* widget = named(&screen, control);
        scroll->ensureWidgetVisible(widget);
        h.settle();
        const int scrolledTo = scroll->verticalScrollBar()->value();
        QVERIFY(scrolledTo < scroll->verticalScrollBar()->maximum());
        const auto valueOf = [widget] {
            if (auto* box = qobject_cast<QComboBox*>(widget))
                return box->currentIndex();
            return qobject_cast<QSlider*>(widget)->value();
        };
        const int before = valueOf();
        const auto turnWheel = [widget] { QCOMPARE(wheelOver(widget), widget); };

        QVERIFY(!widget->hasFocus());
        turnWheel();
        h.settle(2);
        QCOMPARE(valueOf(), before);
        QVERIFY(scroll->verticalScrollBar()->value() > scrolledTo);
        QCOMPARE(h.deviceSetting(QStringLiteral("overlaySettings")), storedBefore);

        widget->setFocus(Qt::MouseFocusReason);
        QVERIFY(widget->hasFocus());
        turnWheel();
        h.settle(2);
        QVERIFY(valueOf() != before);
    }

    // ---- Screenshots ---------------------------------------------------------------------------

    // Settings scrolled to the theme row just after a theme was picked there,
    // and the theme row at the text size of 165 %.
    void themeRowScreenshots_data() {
        QTest::addColumn<QString>("theme");
        QTest::addColumn<int>("step");
        // Step 10 is 100 %, and step 23 is 165 % (50 % + 5 % × 23).
        QTest::newRow("matrix") << "matrix" << 10;
        QTest::newRow("ocean at 165%") << "ocean" << 23;
    }
    // The size is saved through the controller, whose change signal restyles the app, and the
    // guards are released before scrolling. The swatch is tapped at its centre with a 20 ms store
    // delay, and 20 rounds of 10 ms let the check end. The swatch must still be at the tapped
    // point when the picture, named by theme and percent, is taken.
    void themeRowScreenshots() {
        QFETCH(QString, theme);
        QFETCH(int, step);
        const QString folder = QDir::currentPath() + QStringLiteral("/screenshots");
        QVERIFY(QDir().mkpath(folder));
        const auto restore = qScopeGuard([] {
            TextStyleHelpers::setFontSizeMultiplier(1.0);
            AppTheme::apply();
        });
        Harness h(true);
        QObject::connect(h.controller, &AppController::fontSizeMultiplierChanged, h.controller,
                         [](double value) {
                             TextStyleHelpers::setFontSizeMultiplier(value);
                             AppTheme::apply();
                         });
        SettingsScreen& screen = h.open(700, 560);
        awaitTask(h.controller->savePreference(QStringLiteral("fontSizeMultiplier"),
                                               Json(SettingsRules::fontSizeOfStep(step))));
        h.advance(SettingsScreenState::kGuardRelease);
        auto* scroll = named<QScrollArea>(&screen, QStringLiteral("settingsScroll"));
        ThemeSwatchButton* swatch = screen.themeSelector()->swatch(theme);
        scroll->ensureWidgetVisible(swatch, 0, 120);
        h.settle();
        const QPoint place = swatch->mapTo(&screen, swatch->rect().center());
        h.backend->delay = Milliseconds(20);
        QCOMPARE(clickAt(&screen, place), swatch);
        for (int round = 0; round < 20; ++round)
            h.advance(Milliseconds(10));
        QVERIFY(!h.state().isLoading());
        QCOMPARE(AppColors::currentThemeName(), theme);
        QCOMPARE(swatch->mapTo(&screen, swatch->rect().center()), place);
        const QString name =
            QStringLiteral("/settings_theme_row_%1_%2.png")
                .arg(theme, QString::number(qRound(SettingsRules::fontSizeOfStep(step) * 100)));
        QVERIFY(screen.grab().toImage().save(folder + name));
    }

    void screenshots_data() {
        QTest::addColumn<QString>("theme");
        QTest::newRow("dark") << "standard_dark";
        QTest::newRow("cream") << "cream";
    }
    void screenshots() {
        QFETCH(QString, theme);
        const QString folder = QDir::currentPath() + QStringLiteral("/screenshots");
        QVERIFY(QDir().mkpath(folder));
        AppColors::applyTheme(theme);
        {
            // The first block is signed out, the second signed in with a username, names, the
            // overlay on in separate mode, and a game system folder. Each page is resized to its
            // body's size hint plus 80 px, so the picture holds the whole page.
            Harness h;
            // The theme shown is the player's choice, so the selector marks it.
            PlainPreferences::setString(QStringLiteral("selected_theme"), theme);
            QVERIFY(QDir().mkpath(h.bed.data.filePath(QStringLiteral("BSData/wh40k-10e_main"))));
            SettingsScreen& screen = h.open(900, 1400);
            QCOMPARE(h.state().selectedTheme(), theme);
            h.settle();
            screen.resize(
                900, screen.findChild<QWidget*>(QStringLiteral("settingsBody"))->sizeHint().height() + 80);
            h.settle();
            const QImage image = screen.grab().toImage();
            QVERIFY(image.save(folder + QStringLiteral("/settings_signed_out_") + theme +
                               QStringLiteral(".png")));
            VERIFY_READABLE_IN_THEMES(&screen, QStringLiteral("settings_signed_out_") + theme);
            // A picture drawn in one flat colour fails: the corner pixel must differ from at least
            // one of two points inside the page.
            QVERIFY(image.pixel(10, 10) != image.pixel(450, 300) ||
                    image.pixel(10, 10) != image.pixel(450, 900));
        }
        {
            Harness h(true);
            PlainPreferences::setString(QStringLiteral("selected_theme"), theme);
            h.backend->values.insert(QStringLiteral("user_username"), QStringLiteral("ada_l"));
            h.backend->values.insert(
                SecureStorageService::kDeviceSettings,
                QStringLiteral(
                    "{\"overlayPort\": 0, \"playerName\": \"Ada\", \"teamName\": \"Analytical\"}"));
            QVERIFY(QDir().mkpath(h.bed.data.filePath(QStringLiteral("BSData/wh40k-10e_main"))));
            SettingsScreen& screen = h.open(900, 2600);
            QVERIFY(h.waitFor([&] { return !h.made.isEmpty(); }));
            QVERIFY(clickNamed(&screen, QStringLiteral("overlayEnabledSwitch")));
            h.settle();
            QVERIFY(clickNamed(&screen, QStringLiteral("separateSourcesSwitch")));
            h.settle();
            screen.resize(
                900, screen.findChild<QWidget*>(QStringLiteral("settingsBody"))->sizeHint().height() + 80);
            h.settle();
            const QImage image = screen.grab().toImage();
            QVERIFY(
                image.save(folder + QStringLiteral("/settings_signed_in_") + theme + QStringLiteral(".png")));
            // The sync status is among the texts checked.
            auto* status = named<QLabel>(&screen, QStringLiteral("syncStatusLabel"));
            QVERIFY(status->isVisible() && status->text().contains(QStringLiteral("Automatic Sync Active")));
            // Read in each theme switched to on the open page, each one saved
            // (settings_signed_in_<built>_seen_in_<theme>.png).
            const QStringList unreadable = faultsInThemes(themesToReadIn(), [&](const QString& seen) {
                h.settle();
                screen.grab().save(folder +
                                   QStringLiteral("/settings_signed_in_%1_seen_in_%2.png").arg(theme, seen));
                return contrastFaults(&screen);
            });
            QVERIFY2(unreadable.isEmpty(),
                     qPrintable(QStringLiteral("settings_signed_in_") + theme + QStringLiteral(":\n  ") +
                                unreadable.join(QStringLiteral("\n  "))));
        }
    }
};

// QTEST_MAIN builds the test runner's main. The moc include is needed because the Q_OBJECT class
// is declared in this source file.
QTEST_MAIN(TestSettingsScreen)
#include "tst_settings_screen.moc"
