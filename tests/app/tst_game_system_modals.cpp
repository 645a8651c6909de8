// The add-game-system dialog against the fake code-hosting service, and the
// update-result dialog.

#include "controller_services.h"
#include "contrast_check.h"
#include "controllers/app_controller.h"
#include "dialog_answers.h"
#include "fake_github_server.h"
#include "widget_driver.h"
#include "modals/add_game_system_modal.h"
#include "modals/update_status_modal.h"
#include "platform/app_settings.h"
#include "recording_platform.h"
#include "screen_test_bed.h"
#include "services/catalogue_service.h"
#include "test_support.h"
#include "text_size.h"
#include "theme/app_theme.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QToolButton>
#include <QtTest>

using Level = LoggingService::Level;

namespace {

// Owner and repository that init serves on the fake host. Every link in these tests names them,
// and downloads land in a store folder named repository_branch, such as "fixture_main" or
// "fixture_dev".
const QString kOwner = QStringLiteral("BSData");
const QString kRepo = QStringLiteral("fixture");
// Path on the fake server that init points the predefined-list setting at. Tests that need a
// particular list reply override it with failPath on this path.
const QString kListPath = QStringLiteral("/config/game_system_links.json");

// The branch content served for both branches: exactly one game system file and one catalogue. The
// download test counts on these two files when it expects "Downloaded 2 of 2 files (100.0%)".
QMap<QString, QByteArray> smallFiles() {
    return {{QStringLiteral("Game.gst"), "<gameSystem id=\"g\" name=\"Game\"/>"},
            {QStringLiteral("Faction A.cat"), "<catalogue id=\"a\" name=\"Faction A\"/>"}};
}

// Builds a reply with the given status and body and a JSON content type. It is used to serve good
// and bad predefined lists alike, including error statuses with a body.
FakeGitHubServer::Reply jsonReply(int status, const QByteArray& body) {
    FakeGitHubServer::Reply reply;
    reply.status = status;
    reply.body = body;
    reply.headers = {{"content-type", "application/json"}};
    return reply;
}

// Collects the texts of all labels with this object name, in findChildren order. An empty list
// means no such label exists, which lets tests compare headings and titles as whole lists.
QStringList labelsOf(QWidget* parent, const QString& objectName) {
    QStringList texts;
    for (QLabel* label : parent->findChildren<QLabel*>(objectName))
        texts << label->text();
    return texts;
}

} // namespace

// Each slot runs between init and cleanup, so every test gets a fresh fake server, fresh
// controller services, a new window and a route stack holding only "/home".
class TestGameSystemModals : public QObject, private ScreenTestBed {
    Q_OBJECT
private:
    // Built per test, in this order (the screen test bed after the services)
    // and torn down in reverse.
    std::unique_ptr<GitHubTestBed> bed;
    // Owns the controller. It is reset in cleanup after the screen bed has ended and after c has
    // been cleared, because c points into it.
    std::unique_ptr<ControllerServices> services;
    // Parent of every dialog opened here. Deleting it in cleanup also deletes any dialog a test
    // left open.
    std::unique_ptr<QWidget> window;
    // Controller started in init and owned by services. Tests read its loading flag to check that
    // a dialog never leaves the app busy.
    AppController* c = nullptr;
    // Counts calls of the completion callback passed to openModal. It stays 0 unless a download
    // finished and the Add dialog closed.
    int completions = 0;

    // Opens an Add dialog as a route over "/home", so the stack holds 2 entries while it is open
    // and 1 after it closes. Its completion callback only bumps completions. The caller never
    // deletes the returned dialog: it closes through finish, Cancel or its own flow.
    AddGameSystemModal* openModal() {
        auto* modal = new AddGameSystemModal([this] { ++completions; }, window.get(), *stack);
        modal->openAsRoute(QString(AddGameSystemModal::kTitle));
        return modal;
    }

    // Presses Add and waits until the result dialog (if any) is open or the action ended.
    void pressAdd(AddGameSystemModal* modal, const QString& link) {
        // The link is set directly, with no typing, so the field's content is exactly this text,
        // blanks included.
        modal->linkField()->setText(link);
        // The result-dialog count is taken before the press, so only a dialog opened by this press
        // ends the wait.
        const qsizetype before = dialogs->requests.size();
        // The spy is created before the click so that a finish emitted synchronously inside
        // click() is still recorded.
        QSignalSpy finished(modal, &AddGameSystemModal::addActionFinished);
        modal->addButton()->click();
        // The wait ends on whichever comes first: a new result dialog, or the end of the add
        // action without any dialog. The limit is 30 s.
        QVERIFY(spinUntil([&] { return dialogs->requests.size() > before || !finished.isEmpty(); }, 30000));
    }

    // Counts requests to the game-data API paths under "/repos/". The predefined list lives under
    // "/config", so loading it never counts here. A result of 0 proves that no repository was
    // contacted.
    int gameDataRequests() const { return bed->server.countRequests(QStringLiteral("/repos/")); }

private slots:
    // The theme is applied once for the whole run, since the contrast checks and size measurements
    // depend on its colours and metrics.
    void initTestCase() { AppTheme::apply(); }

    // Runs before each test. The server must be listening before its base URL is used for the list
    // setting, and the controller needs the services and the route stack before it starts.
    void init() {
        bed = std::make_unique<GitHubTestBed>();
        QVERIFY(bed->isListening());
        // Points the predefined-list URL at the fake server, so each opened dialog fetches its
        // list from kListPath.
        AppSettings::setOverride(Setting::GameSystemListUrl, bed->server.baseUrl() + kListPath);
        services = std::make_unique<ControllerServices>(nullptr, bed->cloud);
        // The GitHub bed brings the data folder, the log and the snackbars.
        startBed(WithDialogs | WithRoutes);
        // "/home" is the bottom route, so a stack size of 1 means every dialog has closed.
        stack->push(QStringLiteral("/home"));
        c = &services->startController();
        // Waits until the controller has its data and is idle. Otherwise its own startup load
        // would set the loading flag that the tests inspect.
        QVERIFY(spinUntil([this] { return c->isDataReady() && !c->isLoading(); }));
        window = std::make_unique<QWidget>();
        window->resize(800, 600);
        window->show();
        completions = 0;
        // Both branches carry the same two files, so links to either main or dev can download.
        bed->server.setBranch(kOwner, kRepo, QStringLiteral("main"), smallFiles());
        bed->server.setBranch(kOwner, kRepo, QStringLiteral("dev"), smallFiles());
    }

    // Teardown runs in the reverse order of init. The window and its dialogs go first. Deferred
    // deletions are then flushed so that no dialog scheduled with deleteLater outlives the
    // services it uses.
    void cleanup() {
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        endBed();
        c = nullptr;
        services.reset();
        bed.reset();
    }

    // ---- Add dialog: layout and the busy flag

    // The drop-down arrow beside the link field grows and shrinks with the
    // text (in a 16-pixel square, 12 pixels wide at 100 %), enabled and
    // disabled, when the size changes while the dialog is open and when the
    // dialog opens at a text size; at 165 % the dialog cuts no text and is
    // saved as a screenshot.
    void theDropDownArrowFollowsTheTextSize_data() { addTextSizeRows(); }
    // Runs one pass per text-size row: first the size is changed while the dialog is already open,
    // then the dialog is opened at that size.
    void theDropDownArrowFollowsTheTextSize() {
        QFETCH(double, multiplier);
        // Checks the menu button's icon square (16 px scaled) and the arrow actually drawn inside
        // it (12 px scaled), allowing 1 px for rounding. At 100 % that is a 16x16 icon and an
        // arrow 11 to 13 px wide, in both enabled states.
        const auto expectSized = [multiplier](AddGameSystemModal* modal) {
            QToolButton* button = modal->systemMenuButton();
            QCOMPARE(button->iconSize(), QSize(scaledBy(16, multiplier), scaledBy(16, multiplier)));
            for (bool enabled : {true, false}) {
                button->setEnabled(enabled);
                // The measured area is inset by 2 px on each side, so the button's own frame is
                // not counted as part of the arrow.
                const int arrow = drawnWidth(button, button->rect().adjusted(2, 2, -2, -2));
                QVERIFY2(std::abs(arrow - scaledBy(12, multiplier)) <= 1,
                         qPrintable(QStringLiteral("the arrow is %1 px wide").arg(arrow)));
            }
            // The button is re-enabled so the dialog is left in its normal state for the next
            // pass.
            button->setEnabled(true);
        };
        {
            // First phase: the dialog is open before the text size changes. The TextSize guard
            // lives only in this block, and finish closes the dialog before the second phase.
            AddGameSystemModal* modal = openModal();
            TextSize size(multiplier);
            QCoreApplication::processEvents();
            expectSized(modal);
            modal->finish();
        }
        // Second phase: the text size is set first and the dialog is built under it. Exposure is
        // awaited so that the measurements see laid-out widgets.
        TextSize size(multiplier);
        AddGameSystemModal* modal = openModal();
        QVERIFY(QTest::qWaitForWindowExposed(modal));
        QCoreApplication::processEvents();
        expectSized(modal);
        // Only the largest row, 165 %, also checks for cut text and saves a screenshot.
        if (multiplier > 1.5) {
            QVERIFY2(cutTexts(modal).isEmpty(), qPrintable(cutTexts(modal).join(QLatin1Char('\n'))));
            const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
            QVERIFY(QDir().mkpath(folder));
            QVERIFY(modal->grab().save(folder + QStringLiteral("/add_game_system_165.png")));
        }
        modal->finish();
    }

    void theDialogShowsItsFieldsAndFollowsTheBusyFlag() {
        AddGameSystemModal* modal = openModal();
        QCOMPARE(labelsOf(modal, QStringLiteral("dialogTitle")), QStringList{"Add Game System"});
        QCOMPARE(labelsOf(modal, QStringLiteral("downloadNote")),
                 QStringList{"\nPlease keep the app open during download to prevent errors."});
        QCOMPARE(modal->cancelButton()->text(), QStringLiteral("Cancel"));
        QCOMPARE(modal->addButton()->text(), QStringLiteral("Add"));
        QVERIFY(modal->systemMenuButton()->toolTip().contains(QStringLiteral("Select predefined system")));
        // The dialog cannot be dismissed by clicking outside it. Only Cancel, or the end of an
        // add, closes it.
        QVERIFY(!modal->isDismissible());
        QVERIFY(!modal->findChild<QProgressBar*>()->isVisible());

        {
            // The guard sets the controller's loading flag for this block. The dialog reacts to
            // that flag even though it did not start the load itself.
            AppController::LoadingScope busy(*c); // a load of the controller disables the dialog too
            QVERIFY(!modal->linkField()->isEnabled());
            QVERIFY(!modal->systemMenuButton()->isEnabled());
            QVERIFY(!modal->addButton()->isEnabled() && !modal->cancelButton()->isEnabled());
            QVERIFY(modal->findChild<QProgressBar*>()->isVisible());
        }
        // Leaving the block clears the flag, and the controls are usable again without any further
        // call.
        QVERIFY(modal->linkField()->isEnabled() && modal->addButton()->isEnabled());

        modal->cancelButton()->click();
        // Cancel pops the dialog's route and leaves only "/home".
        QCOMPARE(stack->size(), 1);
    }

    // The link field shows where it is when the keyboard is elsewhere: its
    // edge stands out 3:1 from the dialog in every theme, and everything in
    // the dialog reads, busy (disabled) too. Saved unfocused in each theme
    // (screenshots/add_game_system_<theme>.png).
    void theAddDialogsFieldShowsItsEdgeInEveryTheme() {
        AddGameSystemModal* modal = openModal();
        QVERIFY(QTest::qWaitForWindowExposed(modal));
        // Focus is moved to Cancel so the link field is judged in its unfocused state. Its border
        // alone must then show where it is.
        modal->cancelButton()->setFocus(Qt::OtherFocusReason);
        QCoreApplication::processEvents();
        const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
        QVERIFY(QDir().mkpath(folder));
        // The lambda runs once per theme and returns that theme's faults, each prefixed by the
        // helper. An empty overall list means every theme passed.
        const QStringList faults = faultsInEveryTheme([&](const QString& theme) {
            QStringList found = contrast_check_detail::fieldEdgeFaults(modal->linkField());
            found << contrastFaults(modal) << dialogEdgeFaults(modal);
            if (!modal->grab().save(folder + QStringLiteral("/add_game_system_%1.png").arg(theme)))
                found << QStringLiteral("cannot save the dialog");
            // Inside each theme the dialog is also checked while busy. The guard ends when the
            // lambda returns, so the next theme starts idle.
            AppController::LoadingScope busy(*c);
            QCoreApplication::processEvents();
            for (const QString& fault : contrastFaults(modal))
                found << QStringLiteral("busy: ") + fault;
            return found;
        });
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
        modal->cancelButton()->click();
    }

    // While it downloads the dialog shows its progress below the note and
    // grows with it: nothing scrolls where the window has room; in a low
    // window it stays inside the window and its content scrolls.
    void whileItDownloadsTheAddDialogGrowsWithItsProgress_data() {
        // The room column tells whether the window is tall enough for the grown dialog. At 260 px
        // high it is not, and scrolling is allowed there.
        QTest::addColumn<QSize>("windowSize");
        QTest::addColumn<bool>("room");
        QTest::newRow("800x600") << QSize(800, 600) << true;
        QTest::newRow("1280x600") << QSize(1280, 600) << true;
        QTest::newRow("800x260") << QSize(800, 260) << false;
    }
    void whileItDownloadsTheAddDialogGrowsWithItsProgress() {
        QFETCH(QSize, windowSize);
        QFETCH(bool, room);
        window->resize(windowSize);
        QCoreApplication::processEvents();
        // A short 1.5 s request timeout makes the stalled download fail quickly. That failure is
        // what ends the test in its message dialog.
        bed->setRequestTimeout(1500);
        FakeGitHubServer::Reply stall;
        stall.action = FakeGitHubServer::Reply::Action::Stall;
        // Every game-data request stalls, so the download stays in progress while the dialog is
        // measured.
        bed->server.failPath(QStringLiteral("/repos/"), stall);
        ShownDialogs shown(window.get(), *stack);
        // A guarded pointer is used because a failed download closes the Add dialog, which may
        // delete it.
        QPointer<AddGameSystemModal> modal = openModal();
        QCoreApplication::processEvents();
        auto* scroll = modal->findChild<QScrollArea*>();
        QVERIFY(scroll);
        QTest::keyClicks(modal->linkField(), QStringLiteral("https://github.com/BSData/fixture"));
        // clickOn returns the widget that received the click. Getting Add back proves the button
        // was on top and reachable.
        QVERIFY(clickOn(modal->addButton()) == modal->addButton());
        auto* spinner = modal->findChild<QProgressBar*>(QStringLiteral("downloadSpinner"));
        QVERIFY(spinUntil([&] { return spinner->isVisible(); }, 5000));
        settleWidgets();
        QCoreApplication::processEvents();

        // The window's area in global coordinates. The dialog's frame, title bar included, must
        // lie entirely within it.
        const QRect area(window->mapToGlobal(QPoint(0, 0)), window->size());
        QVERIFY2(area.contains(modal->frameGeometry()), "the dialog stands outside the window");
        // The content only counts as scrolling when the bar is visible and also has a range. A
        // visible bar with a maximum of 0 scrolls nothing.
        const bool scrolls =
            scroll->verticalScrollBar()->isVisible() && scroll->verticalScrollBar()->maximum() > 0;
        if (room) {
            QVERIFY2(!scrolls,
                     qPrintable(QStringLiteral("the content scrolls by %1 px in a dialog %2 px high")
                                    .arg(scroll->verticalScrollBar()->maximum())
                                    .arg(modal->height())));
            // The content has the height it asks for (nothing squeezed or cut)
            // and the progress shows whole.
            QWidget* content = scroll->widget();
            QVERIFY2(content->height() >= content->sizeHint().height(),
                     qPrintable(QStringLiteral("the content asks for %1 px and has %2 px")
                                    .arg(content->sizeHint().height())
                                    .arg(content->height())));
            // The spinner's rectangle, mapped into viewport coordinates. It must lie wholly inside
            // the viewport, with no part scrolled off or clipped.
            const QRect shown(spinner->mapTo(scroll->viewport(), QPoint(0, 0)), spinner->size());
            QVERIFY(scroll->viewport()->rect().contains(shown));
            const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
            QVERIFY(QDir().mkpath(folder));
            QVERIFY(modal->grab().save(folder + QStringLiteral("/add_game_system_downloading_%1x%2.png")
                                                    .arg(windowSize.width())
                                                    .arg(windowSize.height())));
        }
        // The stalled download ends in its message; then nothing is busy.
        QVERIFY(spinUntil([&] { return shown.top() != nullptr; }, 30000));
        QVERIFY(answerDialog(shown.top(), DialogAnswer::Enter));
        QVERIFY(spinUntil([&] { return !c->isLoading(); }));
        settleWidgets();
    }

    // A player types the link as soon as the dialog opens and presses Enter,
    // all on the keyboard: the link goes into its field, Enter adds it, and
    // the message about it ("Game System Exists") takes Enter in turn. Enter
    // on an empty field shows the field's message, and the dialog grows
    // with it.
    void theKeyboardAloneAddsALink() {
        // The store folder already exists, so the repository link hits "Game System Exists"
        // without any download. That is why the request count at the end is 0.
        QDir().mkpath(bed->storePath(QStringLiteral("fixture_main")));
        ShownDialogs shown(window.get(), *stack);
        QPointer<AddGameSystemModal> modal = openModal();
        QCoreApplication::processEvents();
        VERIFY_KEYBOARD_AT(modal);
        const auto press = [](Qt::Key key) {
            QCoreApplication::processEvents();
            // Keys go to whichever window has focus, just as a real keyboard would, so they reach
            // the right field only if focus was placed there.
            QTest::keyClick(QGuiApplication::focusWindow(), key);
        };
        // Enter on the empty field shows the validation message.
        press(Qt::Key_Return);
        settleWidgets();
        QVERIFY(modal->validationLabel()->isVisible());
        auto* scroll = modal->findChild<QScrollArea*>();
        // The content keeps its full requested height once the message appears: the dialog grows
        // rather than squeezing the content or scrolling.
        QVERIFY(scroll->widget()->height() >= scroll->widget()->sizeHint().height());
        QVERIFY(!scroll->verticalScrollBar()->isVisible() || scroll->verticalScrollBar()->maximum() == 0);

        const auto type = [](const QString& text) {
            for (const QChar key : text) {
                QCoreApplication::processEvents();
                // toLatin1 is enough here because the typed link is plain ASCII.
                QTest::keyClick(QGuiApplication::focusWindow(), key.toLatin1());
            }
        };
        const QString link = QStringLiteral("https://github.com/BSData/fixture");
        type(link);
        QCOMPARE(modal->linkField()->text(), link);
        press(Qt::Key_Return);
        QVERIFY(spinUntil([&] { return shown.top() != nullptr; }, 30000));
        QCOMPARE(shown.topTitle(), QStringLiteral("Game System Exists"));
        QVERIFY(answerDialog(shown.top(), DialogAnswer::Enter));
        // Waits until the result dialog has closed and the loading flag has cleared. Only then is
        // the Add dialog expected to be usable again.
        QVERIFY(spinUntil([&] { return !c->isLoading() && !shown.top(); }));
        QVERIFY(modal && modal->isVisible());
        QCoreApplication::processEvents();
        VERIFY_KEYBOARD_AT(modal);
        // The keyboard is back in the link field: what the player types next
        // goes on into it, with no click or Tab first.
        QCOMPARE(modal->focusWidget(), modal->linkField());
        // The typed text is appended, because focus returned to the field with the cursor after
        // the existing text.
        type(QStringLiteral("/tree/dev"));
        QCOMPARE(modal->linkField()->text(), link + QStringLiteral("/tree/dev"));
        QVERIFY(answerDialog(modal, DialogAnswer::Click, QStringLiteral("Cancel")));
        settleWidgets();
        QCOMPARE(stack->size(), 1);
        // The existence check runs before any request, so nothing reaches "/repos/".
        QCOMPARE(gameDataRequests(), 0);
    }

    void anEmptyLinkShowsTheFieldMessageAndNothingElse() {
        AddGameSystemModal* modal = openModal();
        // A field holding only blanks counts as empty, because the link is trimmed before it is
        // checked.
        modal->linkField()->setText(QStringLiteral("   "));
        modal->addButton()->click();
        QVERIFY(!modal->validationLabel()->isHidden());
        QCOMPARE(modal->validationLabel()->text(),
                 QStringLiteral("Please enter a GitHub link or select a predefined system"));
        // The validation message is the only response: no result dialog, no busy flag, and the
        // dialog stays open with a stack size of 2.
        QVERIFY(dialogs->requests.isEmpty());
        QVERIFY(!c->isLoading());
        QCOMPARE(stack->size(), 2);
    }

    // ---- Add dialog: links that are refused before any request

    void aRefusedLinkShowsDownloadFailedAndMakesNoRequest_data() {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("message");
        // Every refusal message begins with this prefix, followed by the reason for the refusal.
        const QString prefix = QStringLiteral("Failed to download game system: Exception: ");
        // The opening bracket without a closing one makes the URL unparseable.
        QTest::newRow("unreadable") << "https://[github.com/BSData/x" << prefix + "Invalid URL format";
        QTest::newRow("another host")
            << "https://gitlab.com/BSData/fixture"
            << prefix + "Not a GitHub URL. Please enter a valid GitHub repository URL";
        // The host must be github.com exactly. A host that merely begins with that name is
        // refused.
        QTest::newRow("host with a longer name")
            << "https://github.com.evil.example/BSData/fixture"
            << prefix + "Not a GitHub URL. Please enter a valid GitHub repository URL";
        QTest::newRow("missing scheme")
            << "github.com/BSData/fixture"
            << prefix + "Not a GitHub URL. Please enter a valid GitHub repository URL";
        // Both an owner and a repository are required. The empty segments of "//" do not count as
        // either.
        QTest::newRow("one segment") << "https://github.com/BSData"
                                     << prefix + "Invalid GitHub URL format. Expected format: "
                                                 "https://github.com/owner/repository";
        QTest::newRow("no segment") << "https://github.com//"
                                    << prefix + "Invalid GitHub URL format. Expected format: "
                                                "https://github.com/owner/repository";
        QTest::newRow("owner walks up")
            << "https://github.com/../fixture" << prefix + "Invalid repository or owner name format";
        // An encoded slash is refused in the owner, so a name cannot smuggle in a path separator.
        QTest::newRow("owner with an encoded slash")
            << "https://github.com/..%2F..%2Fx/fixture" << prefix + "Invalid repository or owner name format";
        QTest::newRow("repository with a blank")
            << "https://github.com/BSData/fix%20ture" << prefix + "Invalid repository or owner name format";
        QTest::newRow("repository only .git")
            << "https://github.com/BSData/.git" << prefix + "Invalid repository or owner name format";
        const QString branchMessage = prefix +
                                      "Invalid branch name format. Branch names may only contain letters, "
                                      "digits, \".\", \"_\" and \"-\"";
        // Branch names may contain only letters, digits, ".", "_" and "-". This refuses slashes,
        // including encoded ones, and also "..".
        QTest::newRow("branch with a slash")
            << "https://github.com/BSData/fixture/tree/feature/x" << branchMessage;
        QTest::newRow("branch walks up") << "https://github.com/BSData/fixture/tree/.." << branchMessage;
        QTest::newRow("branch with an encoded slash")
            << "https://github.com/BSData/fixture/tree/a%2F..%2F..%2Fb" << branchMessage;
        const QString temporary =
            prefix + "Branches named \"temp\" or ending in \"_temp\" cannot be downloaded";
        // Temporary branches are refused by name: exactly "temp", or any name ending in "_temp".
        QTest::newRow("branch named temp") << "https://github.com/BSData/fixture/tree/temp" << temporary;
        QTest::newRow("branch ending in _temp") << "https://github.com/BSData/fixture/tree/x_temp" << temporary;
    }
    void aRefusedLinkShowsDownloadFailedAndMakesNoRequest() {
        QFETCH(QString, link);
        QFETCH(QString, message);
        // Captures the log for the duration of the test, so the failure record can be checked.
        RecordingLog log;
        AddGameSystemModal* modal = openModal();
        QSignalSpy finished(modal, &AddGameSystemModal::addActionFinished);
        pressAdd(modal, link);

        // The refused link yields exactly one dialog.
        QCOMPARE(dialogs->openCount(), 1);
        QCOMPARE(dialogs->top().title, QStringLiteral("Download Failed"));
        QCOMPARE(dialogs->top().message, message);
        QVERIFY2(c->isLoading(), "the flag stays set while the result dialog is open");
        // The log entry drops the user-facing prefix. For the "unreadable" row the message is
        // "Failed to download game system: Exception: Invalid URL format", and the log holds
        // "Download failed: Exception: Invalid URL format".
        QVERIFY(log.messages(Level::Severe)
                    .contains(QStringLiteral("Download failed: ") +
                              message.mid(QStringLiteral("Failed to download game system: ").size())));

        QVERIFY(dialogs->press(QStringLiteral("OK")));
        QVERIFY(spinUntil([&] { return !finished.isEmpty(); }));
        QVERIFY(!c->isLoading());
        // After OK the add action finishes, the flag clears and the Add dialog has closed.
        QCOMPARE(stack->size(), 1); // the Add dialog closed after the message
        QCOMPARE(gameDataRequests(), 0);
        // Not even the store root folder was created.
        QVERIFY(!QDir(bed->storePath()).exists());
    }

    // ---- Add dialog: downloads

    void aLinkDownloadsItsBranchAndClosesAfterHalfASecond_data() {
        // The id column is the expected store folder, repository_branch. A link without a branch
        // gets "main".
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("id");
        QTest::newRow("branch link") << "https://github.com/BSData/fixture/tree/dev"
                                     << "fixture_dev";
        QTest::newRow("repository link") << "https://github.com/BSData/fixture"
                                         << "fixture_main";
        // Surrounding blanks are trimmed and a trailing ".git" is stripped from the repository
        // name.
        QTest::newRow(".git and blanks") << "  https://github.com/BSData/fixture.git  "
                                         << "fixture_main";
        // The host is matched without regard to case, and doubled or trailing slashes are ignored.
        QTest::newRow("doubled and trailing slashes") << "https://GitHub.com//BSData//fixture/"
                                                      << "fixture_main";
        // Only a third segment of "tree" names a branch. Any other segment is ignored, so the
        // download falls back to main.
        QTest::newRow("third segment not tree") << "https://github.com/BSData/fixture/blob/x"
                                                << "fixture_main";
    }
    void aLinkDownloadsItsBranchAndClosesAfterHalfASecond() {
        QFETCH(QString, link);
        QFETCH(QString, id);
        // Timers run on a virtual clock that advances only when told to, so the 500 ms close delay
        // can be tested to the millisecond.
        VirtualTime time;
        AddGameSystemModal* modal = openModal();
        QStringList statuses;
        QLabel* status = modal->findChild<QLabel*>(QStringLiteral("downloadStatus"));
        modal->linkField()->setText(link);
        modal->addButton()->click();
        QVERIFY(spinUntil([&] {
            if (!modal->statusText().isEmpty() && !statuses.contains(modal->statusText()))
                statuses << modal->statusText();
            return QDir(bed->storePath(id)).exists();
        }));
        // The two files from smallFiles give "2 of 2", and 100.0 % is printed with one decimal.
        QCOMPARE(modal->statusText(), QStringLiteral("Downloaded 2 of 2 files (100.0%)"));
        QVERIFY(status->isVisible());
        // The download is done when its final record is written; then only the close delay runs.
        QVERIFY(spinUntil([&] {
            return readTextFile(bed->recordsPath()).contains(QStringLiteral("/tree/")) &&
                   time.clock.activeTimerCount() == 1;
        }));

        // Still open until 500 ms have passed.
        time.advance(Milliseconds(499));
        QCOMPARE(stack->size(), 2);
        QCOMPARE(completions, 0);
        time.advance(Milliseconds(1));
        QVERIFY(spinUntil([&] { return dialogs->openCount() == 1; }));
        QCOMPARE(stack->size(), 1);
        QCOMPARE(completions, 1);
        QCOMPARE(dialogs->top().title, QStringLiteral("Download Complete"));
        QCOMPARE(dialogs->top().message, QStringLiteral("Game system has been successfully downloaded."));
        // The loading flag stays set while "Download Complete" is open, and clears only after OK.
        QVERIFY(c->isLoading());
        QVERIFY(dialogs->press(QStringLiteral("OK")));
        QVERIFY(spinUntil([&] { return !c->isLoading(); }));
        QVERIFY(QFile::exists(bed->storePath(id) + QStringLiteral("/Game.gst")));
        // None of the recorded status texts contains "Found".
        QVERIFY(statuses.filter(QStringLiteral("Found")).isEmpty()); // only "Downloaded" texts show
    }

    void anAlreadyDownloadedGameSystemKeepsTheDialogOpen() {
        // The branch folder already exists, so adding its link must not download it again.
        QDir().mkpath(bed->storePath(QStringLiteral("fixture_dev")));
        AddGameSystemModal* modal = openModal();
        QSignalSpy finished(modal, &AddGameSystemModal::addActionFinished);
        pressAdd(modal, QStringLiteral("https://github.com/BSData/fixture/tree/dev"));

        QCOMPARE(dialogs->top().title, QStringLiteral("Game System Exists"));
        QCOMPARE(
            dialogs->top().message,
            QStringLiteral("The game system \"fixture_dev\" is already downloaded. Please use the update "
                           "functionality in the settings menu to update it."));
        QVERIFY(c->isLoading());
        QVERIFY(dialogs->press(QStringLiteral("OK")));
        QVERIFY(spinUntil([&] { return !finished.isEmpty(); }));
        QVERIFY(!c->isLoading());
        // Unlike a failure, "Game System Exists" leaves the Add dialog open so that another link
        // can be entered.
        QCOMPARE(stack->size(), 2); // the Add dialog stays
        QCOMPARE(gameDataRequests(), 0);
        // The completion callback runs only after a real download, so it did not run here.
        QCOMPARE(completions, 0);
    }

    // What the dialog shows for a while (the download's progress, the
    // request for a link) gives its room back when it goes: after "Game
    // System Exists" the dialog has the size it opened with, without an
    // empty gap (screenshot add_game_system_after_exists.png).
    void theAddDialogGivesBackItsRoomAfterGameSystemExists_data() {
        QTest::addColumn<bool>("askedForALinkFirst");
        QTest::newRow("a link pasted") << false;
        QTest::newRow("Add pressed without a link first") << true;
    }
    void theAddDialogGivesBackItsRoomAfterGameSystemExists() {
        QFETCH(bool, askedForALinkFirst);
        QDir().mkpath(bed->storePath(QStringLiteral("fixture_dev")));
        AddGameSystemModal* modal = openModal();
        QVERIFY(spinUntil([&] { return modal->isVisible(); }));
        // Pending layout requests are flushed so the recorded size is the settled size at opening.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        const QSize opened = modal->size();
        // In one row the validation message is shown first, so the test also checks that its room
        // is given back.
        if (askedForALinkFirst) {
            QVERIFY(clickOn(modal->addButton()) == modal->addButton());
            QVERIFY(modal->validationLabel()->isVisible());
        }
        QSignalSpy finished(modal, &AddGameSystemModal::addActionFinished);
        QTest::keyClicks(modal->linkField(), QStringLiteral("https://github.com/BSData/fixture/tree/dev"));
        QVERIFY(clickOn(modal->addButton()) == modal->addButton());
        QVERIFY(spinUntil([&] { return !dialogs->requests.isEmpty(); }, 30000));
        QCOMPARE(dialogs->top().title, QStringLiteral("Game System Exists"));
        // The dialog is taller while the progress area is visible behind the result dialog.
        QVERIFY(modal->height() > opened.height()); // the progress shows meanwhile
        QVERIFY(dialogs->press(QStringLiteral("OK")));
        QVERIFY(spinUntil([&] { return !finished.isEmpty(); }));
        // Layouts are flushed again after the add finishes, so the size comparison sees the shrunk
        // dialog.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QVERIFY(!modal->validationLabel()->isVisible());
        // The size is exactly the opening size: no gap is left by the progress area or the
        // message.
        QCOMPARE(modal->size(), opened);
        if (!askedForALinkFirst) {
            const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
            QDir().mkpath(folder);
            QVERIFY(modal->grab().save(folder + QStringLiteral("/add_game_system_after_exists.png")));
        }
    }

    // The result dialog opens over the Add dialog as real dialogs do, takes
    // the keyboard, and a player answers it with its button, Enter or Escape
    // (keys with no click first): a game system already downloaded leaves the
    // Add dialog usable, with the keyboard back, every failure closes it
    // after the message, giving the keyboard back to the window; nothing stays
    // busy.
    void theResultDialogOverTheAddDialogAnswers_data() {
        QTest::addColumn<QString>("link");
        // The server column is read in the test body. "downloaded" pre-creates the store folder,
        // "stalls" blocks every game-data request, "rate limit" answers them with 403, and
        // "answers" leaves the fake server as set up in init.
        QTest::addColumn<QString>("server"); // what the fake service does
        QTest::addColumn<DialogAnswer>("how");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("addDialogStays");
        // No repository by this name is served, so the fake server answers 404.
        const QString missing = QStringLiteral("https://github.com/BSData/nonexistent");
        const QString fixture = QStringLiteral("https://github.com/BSData/fixture");
        // The two main cases are each run with all three ways of answering: click, Enter and
        // Escape.
        for (const DialogAnswer how : {DialogAnswer::Click, DialogAnswer::Enter, DialogAnswer::Escape}) {
            const QString way = QStringLiteral(", ") + dialogAnswerName(how);
            QTest::newRow(qPrintable(QStringLiteral("already downloaded") + way))
                << fixture << "downloaded" << how << "Game System Exists" << true;
            QTest::newRow(qPrintable(QStringLiteral("no such repository (404)") + way))
                << missing << "answers" << how << "Download Failed" << false;
        }
        QTest::newRow("garbled link") << "https://[github.com/BSData/x" << "answers" << DialogAnswer::Click
                                      << "Download Failed" << false;
        QTest::newRow("names no repository") << "https://github.com/BSData" << "answers" << DialogAnswer::Enter
                                             << "Download Failed" << false;
        QTest::newRow("never answers") << fixture << "stalls" << DialogAnswer::Escape << "Download Failed" << false;
        QTest::newRow("rate limited") << fixture << "rate limit" << DialogAnswer::Click
                                      << "GitHub Rate Limit Exceeded" << false;
    }
    void theResultDialogOverTheAddDialogAnswers() {
        QFETCH(QString, link);
        QFETCH(QString, server);
        QFETCH(DialogAnswer, how);
        QFETCH(QString, title);
        QFETCH(bool, addDialogStays);
        if (server == QStringLiteral("downloaded"))
            QDir().mkpath(bed->storePath(QStringLiteral("fixture_main")));
        if (server == QStringLiteral("stalls")) {
            bed->setRequestTimeout(1500);
            FakeGitHubServer::Reply stall;
            stall.action = FakeGitHubServer::Reply::Action::Stall;
            bed->server.failPath(QStringLiteral("/repos/"), stall);
        }
        if (server == QStringLiteral("rate limit")) {
            FakeGitHubServer::Reply limited =
                FakeGitHubServer::statusReply(403, "{\"message\":\"API rate limit exceeded\"}");
            // A remaining count of 0 marks the 403 as a rate limit rather than some other refusal.
            limited.headers = {{"x-ratelimit-remaining", "0"}, {"x-ratelimit-reset", "1740837909"}};
            bed->server.failPath(QStringLiteral("/repos/"), limited);
        }
        ShownDialogs shown(window.get(), *stack);
        QPointer<AddGameSystemModal> modal = openModal();
        // The spy needs the raw pointer. The guarded pointer only tracks whether the dialog is
        // deleted later.
        QSignalSpy finished(modal.data(), &AddGameSystemModal::addActionFinished);
        QTest::keyClicks(modal->linkField(), link);
        QVERIFY(clickOn(modal->addButton()) == modal->addButton());
        QVERIFY(spinUntil([&] { return shown.top() != nullptr; }, 30000));
        QCOMPARE(shown.topTitle(), title);
        QVERIFY(c->isLoading());

        // For a click, "OK" names the button to press. Enter and Escape need no name.
        QVERIFY(answerDialog(shown.top(), how, QStringLiteral("OK")));
        QVERIFY(spinUntil([&] { return !finished.isEmpty(); }));
        settleWidgets();
        QVERIFY(!shown.top());
        QVERIFY(!c->isLoading());
        // In no row does a download finish, so the completion callback never runs.
        QCOMPARE(completions, 0);
        if (!addDialogStays) {
            QCOMPARE(stack->size(), 1);
            QVERIFY(!modal || !modal->isVisible());
            // Once the Add dialog has closed, keyboard focus returns to the window beneath it.
            VERIFY_KEYBOARD_AT(window.get());
            return;
        }
        // The Add dialog is usable again: a second Add asks again, and Cancel closes it.
        QCOMPARE(stack->size(), 2);
        QVERIFY(modal && modal->isVisible());
        VERIFY_KEYBOARD_AT(modal);
        QCOMPARE(modal->focusWidget(), modal->linkField());
        QVERIFY(modal->linkField()->isEnabled() && modal->addButton()->isEnabled());
        // The Add dialog is again the top dialog over the window, with no leftover result dialog
        // above it.
        QCOMPARE(RouteDialog::topDialogOver(window.get()), modal.data());
        // The link is still in the field, so pressing Add again without retyping gives the same
        // result.
        QVERIFY(clickOn(modal->addButton()) == modal->addButton());
        QVERIFY(spinUntil([&] { return shown.top() != nullptr; }, 30000));
        QCOMPARE(shown.topTitle(), title);
        QVERIFY(answerDialog(shown.top(), DialogAnswer::Escape));
        QVERIFY(spinUntil([&] { return !c->isLoading() && !shown.top(); }));
        QVERIFY(answerDialog(modal, DialogAnswer::Click, QStringLiteral("Cancel")));
        settleWidgets();
        QCOMPARE(stack->size(), 1);
        // Even with two presses, the existence check stopped both before any repository request.
        QCOMPARE(gameDataRequests(), 0);
    }

    void rateLimitWaitMinutes_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("minutes");
        // A text with only a reset time and no waiting period gives 60 minutes.
        QTest::newRow("reset time only")
            << "Exception: GitHub rate limit exceeded. Resets at: 2025-03-01 14:05:09.000" << 60;
        // 120 seconds divide evenly into 2 minutes.
        QTest::newRow("whole seconds") << "Rate limit exceeded. Waiting for 120 seconds" << 2;
        // 61.5 s is rounded up to 2 minutes, not down to 1. The short "s" form and lower-case text
        // are also understood.
        QTest::newRow("rounded up") << "rate limit exceeded, Waiting for 61.5s" << 2;
        // A wait shorter than a minute still reports 1 minute, never 0.
        QTest::newRow("under a minute") << "rate limit exceeded. Waiting for 1 second" << 1;
    }
    void rateLimitWaitMinutes() {
        QFETCH(QString, text);
        QFETCH(int, minutes);
        QCOMPARE(AddGameSystemModal::rateLimitWaitMinutes(text), minutes);
    }

    void aRateLimitedDownloadShowsTheMinutesToWait() {
        FakeGitHubServer::Reply limited =
            FakeGitHubServer::statusReply(403, "{\"message\":\"API rate limit exceeded\"}");
        limited.headers = {{"x-ratelimit-remaining", "0"}, {"x-ratelimit-reset", "1740837909"}};
        bed->server.failPath(QStringLiteral("/repos/"), limited);
        AddGameSystemModal* modal = openModal();
        QSignalSpy finished(modal, &AddGameSystemModal::addActionFinished);
        pressAdd(modal, QStringLiteral("https://github.com/BSData/fixture"));

        QCOMPARE(dialogs->top().title, QStringLiteral("GitHub Rate Limit Exceeded"));
        // The dialog states 60 minutes for this reply.
        QCOMPARE(dialogs->top().message,
                 QStringLiteral(
                     "You have exceeded GitHub's API rate limit. This usually happens when downloading "
                     "multiple game systems in a short time.\n\nPlease wait approximately 60 minutes "
                     "before trying again.\n\nYou can still use any previously downloaded game systems."));
        QVERIFY(dialogs->press(QStringLiteral("OK")));
        QVERIFY(spinUntil([&] { return !finished.isEmpty(); }));
        QCOMPARE(stack->size(), 1);
        QVERIFY(!c->isLoading());
        // A rate-limited download leaves no store folder behind.
        QVERIFY(!QDir(bed->storePath(QStringLiteral("fixture_main"))).exists());
    }

    void aFailedDownloadShowsItsTextAndLosesNothing() {
        // A branch downloaded before stays whole when its next download fails.
        QDir().mkpath(bed->storePath(QStringLiteral("other_main")));
        // With the repository removed, the download fails on the server side rather than being
        // refused up front.
        bed->server.removeRepository(kOwner, kRepo);
        AddGameSystemModal* modal = openModal();
        pressAdd(modal, QStringLiteral("https://github.com/BSData/fixture"));
        QCOMPARE(dialogs->top().title, QStringLiteral("Download Failed"));
        QVERIFY2(
            dialogs->top().message.startsWith(QStringLiteral("Failed to download game system: Exception: ")),
            qPrintable(dialogs->top().message));
        QVERIFY(dialogs->press(QStringLiteral("OK")));
        QVERIFY(spinUntil([&] { return stack->size() == 1 && !c->isLoading(); }));
        QVERIFY(QDir(bed->storePath(QStringLiteral("other_main"))).exists());
        QCOMPARE(completions, 0);
    }

    // ---- Add dialog: the predefined list

    void thePredefinedListFillsTheMenuInOrder() {
        // failPath here serves a successful reply: a list of two entries, the second with markup
        // in its name.
        bed->server.failPath(
            kListPath,
            jsonReply(200, "{\"game_systems\":[{\"name\":\"Warhammer 40,000 10th Edition\","
                           "\"url\":\"https://github.com/BSData/wh40k-10e\"},"
                           "{\"name\":\"<b>Fixture</b>\",\"url\":\"https://github.com/BSData/fixture\"}]}"));
        AddGameSystemModal* modal = openModal();
        QSignalSpy loaded(modal, &AddGameSystemModal::predefinedSystemsChanged);
        // Waits for the list to load. The dialog fetches the list on its own when it opens.
        QVERIFY(loaded.wait(10000));
        QCOMPARE(bed->server.countRequests(kListPath), 1);

        QMenu* menu = modal->systemMenuButton()->menu();
        QCOMPARE(menu->actions().size(), 2);
        QCOMPARE(menu->actions().at(0)->text(), QStringLiteral("Warhammer 40,000 10th Edition"));
        // The name is shown as literal text, so the markup stays visible rather than being
        // rendered.
        QCOMPARE(menu->actions().at(1)->text(), QStringLiteral("<b>Fixture</b>"));
        // Choosing an entry replaces whatever was typed with that entry's URL.
        modal->linkField()->setText(QStringLiteral("typed text"));
        menu->actions().at(1)->trigger();
        QCOMPARE(modal->linkField()->text(), QStringLiteral("https://github.com/BSData/fixture"));
    }

    // The drop-down of predefined systems looks like any other button once
    // its menu has closed: the menu held the pointer, so the button heard
    // nothing of it leaving and would stay lit.
    void thePredefinedDropDownIsUnlitOnceItsMenuCloses() {
        AddGameSystemModal* modal = openModal();
        QToolButton* button = modal->systemMenuButton();
        // The pointer is moved outside the window, so the button is really not under it.
        QCursor::setPos(window->mapToGlobal(QPoint(-20, -20)));
        QVERIFY(!button->rect().contains(button->mapFromGlobal(QCursor::pos())));
        // Marks the button as hovered, the state it would keep after its menu took the pointer.
        button->setAttribute(Qt::WA_UnderMouse, true);
        // Emitting the menu's closing signal is what makes the button re-check the pointer's
        // position.
        emit button->menu()->aboutToHide();
        // The hover state must clear within 2 s of the menu closing.
        QVERIFY(spinUntil([button] { return !button->underMouse(); }, 2000));
    }

    void aBadPredefinedListLeavesTheMenuEmpty_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        // The logged column is true only for 200 replies with a broken body or broken entries.
        // Error statuses, a null list and a missing list leave the menu empty without logging.
        QTest::addColumn<bool>("logged");
        QTest::newRow("server error") << 500 << QByteArray("{\"game_systems\":[]}") << false;
        QTest::newRow("not found") << 404 << QByteArray() << false;
        QTest::newRow("garbled JSON") << 200 << QByteArray("{\"game_systems\":[{\"name\"") << true;
        QTest::newRow("entry without url")
            << 200 << QByteArray("{\"game_systems\":[{\"name\":\"A\"}]}") << true;
        QTest::newRow("url not a text")
            << 200 << QByteArray("{\"game_systems\":[{\"name\":\"A\",\"url\":3}]}") << true;
        QTest::newRow("list is null") << 200 << QByteArray("{\"game_systems\":null}") << false;
        QTest::newRow("no list") << 200 << QByteArray("{}") << false;
    }
    void aBadPredefinedListLeavesTheMenuEmpty() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, logged);
        bed->server.failPath(kListPath, jsonReply(status, body));
        RecordingLog log;
        // The dialog is built but never opened, and the list load is run directly as a task so its
        // outcome can be awaited.
        auto* modal = new AddGameSystemModal([] {}, window.get(), *stack);
        auto outcome = startTask(modal->_loadPredefinedSystems());
        QVERIFY(waitUntilDone(outcome));
        // A bad list never surfaces as a task error. The load ends normally with an empty list.
        QVERIFY(!outcome->error);
        QVERIFY(modal->predefinedSystems().isEmpty());
        QVERIFY(modal->systemMenuButton()->menu()->actions().isEmpty());
        // Only the list's own errors: the test bed's controller may still be
        // starting up (and logging) on a busy machine.
        const QStringList errors =
            log.messages(Level::Severe).filter(QRegularExpression(QStringLiteral("^Failed to load predefined")));
        QCOMPARE(errors.size(), logged ? 1 : 0);
        if (logged)
            QVERIFY(errors.first().startsWith(QStringLiteral("Failed to load predefined systems: ")));
        // The dialog was never routed, so the test deletes it itself.
        delete modal;
    }

    void anUnreachableListIsLoggedAndLinksCanStillBePasted() {
        // A loopback port the test treats as unreachable, so the list request fails at the
        // connection.
        AppSettings::setOverride(Setting::GameSystemListUrl, QStringLiteral("http://127.0.0.1:1/list.json"));
        RecordingLog log;
        auto* modal = new AddGameSystemModal([] {}, window.get(), *stack);
        auto outcome = startTask(modal->_loadPredefinedSystems());
        QVERIFY(waitUntilDone(outcome));
        QVERIFY(modal->predefinedSystems().isEmpty());
        QVERIFY(log.messages(Level::Severe)
                    .first()
                    .startsWith(QStringLiteral("Failed to load predefined systems: ")));
        // A failed list leaves the link field usable, so links can still be pasted.
        QVERIFY(modal->linkField()->isEnabled());
        delete modal;
    }

    // A dialog closed while its list is still loading leaves no error behind
    // when the load then fails: nobody waits for that list any more.
    void aLoadThatOutlivesItsDialogEndsQuietly() {
        AppSettings::setOverride(Setting::GameSystemListUrl, QStringLiteral("http://127.0.0.1:1/list.json"));
        RecordingLog log;
        auto* modal = new AddGameSystemModal([] {}, window.get(), *stack);
        auto outcome = startTask(modal->_loadPredefinedSystems());
        // The dialog is deleted straight after the load starts and before its request fails.
        delete modal;
        QVERIFY(waitUntilDone(outcome));
        // The load ends without error and without logging, even though the connection failed.
        QVERIFY(!outcome->error);
        QVERIFY(log.messages(Level::Severe)
                    .filter(QRegularExpression(QStringLiteral("^Failed to load predefined")))
                    .isEmpty());
    }

    // ---- End to end

    void theRealDataDownloadsAndLoadsIntoTheController() {
        const QString source = sharedDataDir() + QStringLiteral("/wh40k-10e");
        // The test is skipped unless the shared data folder holds this repository's files.
        if (sharedDataDir().isEmpty() || !QDir(source).exists())
            QSKIP("real game data is absent");
        // 38 MB served by this same busy process: the short time-out of the
        // small cases would cut a transfer that is merely slow.
        bed->setRequestTimeout(20000);
        bed->server.setBranch(kOwner, QStringLiteral("wh40k-10e"), QStringLiteral("main"),
                              FakeGitHubServer::filesOf(source));
        QVERIFY(c->downloadedGameSystems().isEmpty());

        // The completion callback loads the downloaded game systems into the controller, so its
        // list shows the new download.
        auto* modal = new AddGameSystemModal(
            [this] { startDetached(c->loadGameSystems(), QStringLiteral("test")); }, window.get(), *stack);
        modal->openAsRoute(QString(AddGameSystemModal::kTitle));
        modal->linkField()->setText(QStringLiteral("https://github.com/BSData/wh40k-10e"));
        modal->addButton()->click();
        // One result dialog, with up to 60 s allowed for the large transfer.
        QVERIFY(spinUntil([&] { return dialogs->openCount() == 1; }, 60000));
        QCOMPARE(dialogs->top().title, QStringLiteral("Download Complete"));
        QVERIFY(dialogs->press(QStringLiteral("OK")));
        QVERIFY(spinUntil([&] { return !c->isLoading(); }));
        // Following the repository_branch rule, a link without a branch gives "wh40k-10e_main".
        QCOMPARE(c->downloadedGameSystems(), QStringList{"wh40k-10e_main"});

        const QString id = c->downloadedGameSystems().first();
        // Loads the downloaded game system by its id and waits up to 60 s.
        auto gameSystem = startTask(c->loadGameSystem(id));
        QVERIFY(waitUntilDone(gameSystem, 60000));
        QVERIFY2(!gameSystem->error, qPrintable(gameSystem->errorMessage()));
        QCOMPARE(c->currentGameSystem()->name, QStringLiteral("Warhammer 40,000 10th Edition"));
        auto catalogue = startTask(c->loadCatalogue(id, QStringLiteral("Imperium - Space Marines")));
        QVERIFY(waitUntilDone(catalogue, 60000));
        QVERIFY2(!c->errorMessage(), qPrintable(c->errorMessageText()));
        QCOMPARE(c->currentCatalogue()->name, QStringLiteral("Imperium - Adeptus Astartes - Space Marines"));
        QStringList libraries;
        // Collects the names of the libraries linked from the loaded catalogue.
        for (const auto& library : c->libraryCatalogues().value())
            libraries << library->name;
        QVERIFY(!libraries.contains(QString())); // every library was found
        for (const char* linked :
             {"Imperium - Agents of the Imperium", "Library - Titans",
              "Imperium - Imperial Knights - Library", "Library - Astartes Heresy Legends"})
            QVERIFY2(libraries.contains(QString::fromLatin1(linked)), qPrintable(libraries.join(", ")));
        // The controller's libraries equal the catalogue service's own list.
        QCOMPARE(c->libraryCatalogues(), std::optional(c->catalogueService().libraries()));
    }

    // ---- Update-result dialog

    void theUpdateResultShowsOnlyTheGroupsWithNames_data() {
        QTest::addColumn<QStringList>("updated");
        QTest::addColumn<QStringList>("upToDate");
        QTest::addColumn<QStringList>("removed");
        // The headings column lists only the non-empty groups, in the fixed order Updated, Already
        // Up To Date, Removed Branches.
        QTest::addColumn<QStringList>("headings");
        QTest::newRow("only up to date") << QStringList() << QStringList{"wh40k-10e"} << QStringList()
                                         << QStringList{"Already Up To Date"};
        QTest::newRow("all three") << QStringList{"wh40k-10e", "horus-heresy_dev"} << QStringList{"aos"}
                                   << QStringList{"wh40k-10e_beta"}
                                   << QStringList{"Updated", "Already Up To Date", "Removed Branches"};
        // With all three groups empty, no headings are shown at all.
        QTest::newRow("none") << QStringList() << QStringList() << QStringList() << QStringList();
    }
    void theUpdateResultShowsOnlyTheGroupsWithNames() {
        QFETCH(QStringList, updated);
        QFETCH(QStringList, upToDate);
        QFETCH(QStringList, removed);
        QFETCH(QStringList, headings);
        UpdateResult result;
        result.updated = updated;
        result.alreadyUpToDate = upToDate;
        result.removedBranches = removed;
        auto* modal = new UpdateStatusModal(result, window.get(), *stack);
        modal->openAsRoute(QString(UpdateStatusModal::kTitle));
        QCOMPARE(labelsOf(modal, QStringLiteral("dialogTitle")), QStringList{"Update Status"});
        QCOMPARE(labelsOf(modal, QStringLiteral("updateStatusHeading")), headings);
        QStringList names;
        for (QFrame* box : modal->findChildren<QFrame*>(QStringLiteral("updateStatusName")))
            names << box->findChild<QLabel*>()->text();
        // Names appear in group order and unchanged: "horus-heresy_dev" keeps its underscore.
        QCOMPARE(names, updated + upToDate + removed); // raw names, in order
        modal->finish();
    }

    void closeReturnsToTheScreenBeneathAllDialogs() {
        // A route dialog beneath the update status dialog, as the update's progress dialog would
        // be.
        auto* progress = new RouteDialog(window.get(), *stack); // the update's progress dialog beneath
        progress->openAsRoute(QStringLiteral("Checking for Updates"));
        UpdateResult result;
        result.updated = {QStringLiteral("fixture")};
        auto* modal = new UpdateStatusModal(result, window.get(), *stack);
        modal->openAsRoute(QString(UpdateStatusModal::kTitle));
        // The stack holds "/home", the progress dialog and the status dialog.
        QCOMPARE(stack->size(), 3);
        QPushButton* close = nullptr;
        // The Close button is found by its text. If several matched, the last one found would be
        // used.
        for (QPushButton* button : modal->findChildren<QPushButton*>())
            if (button->text() == QLatin1String("Close"))
                close = button;
        QVERIFY(close);
        close->click();
        // Close pops both dialogs at once, leaving "/home" on top.
        QCOMPARE(stack->size(), 1);
        QCOMPARE(stack->top()->name, QStringLiteral("/home"));
    }
};

// Creates the application object the widgets need and runs every private slot as a test.
QTEST_MAIN(TestGameSystemModals)
#include "tst_game_system_modals.moc"
