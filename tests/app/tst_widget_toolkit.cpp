/*
 * Drives the app's desktop widget layer through a screen test bed: snackbars, route-backed
 * dialogs, bottom sheets, expansion tiles, swipe rows, property and list bindings, the clipboard
 * and save-file seams, and the repeat-press guard. Before each slot, init gives a route stack
 * holding one root route and a fresh 800x600 window, and cleanup destroys that window before
 * ending the bed. Time only moves when a test advances the bed's clock. Answers that arrive later
 * are started with startTask and collected with waitUntilDone. Many tests end by checking that the
 * stack is back to one route, which shows that each dialog or sheet removed its own route when it
 * closed.
 */
#include "click_at.h"
#include "contrast_check.h"
#include "dialog_answers.h"
#include "modals/share_dialogs.h"
#include "platform/clipboard.h"
#include "platform/route_stack.h"
#include "rules/constraints_service.h"
#include "screen_test_bed.h"
#include "services/navigation_service.h"
#include "services/platform_service.h"
#include "test_support.h"
#include "theme/app_colors.h"
#include "theme/app_theme.h"
#include "utils/binding.h"
#include "utils/desktop_platform.h"
#include "utils/repeat_press_guard.h"
#include "widget_driver.h"
#include "widgets/bottom_sheet.h"
#include "widgets/expansion_tile.h"
#include "widgets/route_dialog.h"
#include "widgets/snackbar_host.h"
#include "widgets/swipe_row.h"
#include "widgets/widget_dialog_presenter.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QStyleHints>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QtTest>

namespace {

// A minimal observable source for the binding tests. count has a notify signal. unobserved reads
// the same value but is CONSTANT, so it has no notify signal. items is a plain list that is
// announced through itemsChanged.
class Observable : public QObject {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(int unobserved READ count CONSTANT)
public:
    int count() const { return m_count; }
    // Emits on every call, even when the value is unchanged, so a binding sees one notification
    // per setCount call.
    void setCount(int value) {
        m_count = value;
        emit countChanged();
    }
    // Public so a test can fill it without emitting anything, as aListBindingRebuildsItsRows does
    // before it binds.
    QStringList items;
    // Takes the list by value and moves it in, then tells listeners to rebuild from items.
    void setItems(QStringList value) {
        items = std::move(value);
        emit itemsChanged();
    }
signals:
    void countChanged();
    void itemsChanged();

private:
    int m_count = 0;
};

// Searches every descendant push button, because findChildren is recursive by default, and returns
// the first whose text matches the label exactly. It returns null when none matches, so a caller
// that clicks the result straight away relies on the label being present.
QPushButton* buttonLabelled(QWidget* parent, const QString& label) {
    for (QPushButton* button : parent->findChildren<QPushButton*>()) {
        if (button->text() == label)
            return button;
    }
    return nullptr;
}

void sendMouse(QWidget* target, QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
    // The changing button is always LeftButton, and buttons is the held state after the event: a
    // press or move passes LeftButton, a release passes NoButton. sendEvent delivers the event
    // synchronously, so the row reacts before this returns and no event loop is needed.
    QMouseEvent event(type, at, target->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

// Encodes a 4x4 red image as PNG in memory, giving real image bytes for the clipboard to accept.
QByteArray pngBytes() {
    QImage image(4, 4, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace

// The slots reach the route stack and the clock through stack and time, which this class does not
// declare and which it takes from the privately inherited bed.
class TestWidgetToolkit : public QObject, private ScreenTestBed {
    Q_OBJECT
private:
    // Owned here and rebuilt for every slot. One slot resets it itself to test the window going
    // away, and cleanup's reset then does nothing.
    std::unique_ptr<QWidget> window;

private slots:
    // Runs once for the whole run. Slots that switch theme put back standard_dark through scope
    // guards, so later slots start from the same look.
    void initTestCase() { AppTheme::apply(); }

    void init() {
        // After the bed starts, the root route "/" is pushed. Every later "stack->size() == 1"
        // check compares against this single route.
        startBed(WithTime | WithRoutes);
        stack->push(QStringLiteral("/"));
        window = std::make_unique<QWidget>();
        // The snackbar geometry checks are worked against these numbers: x = (800 - kMaxWidth) /
        // 2, and bottom = 600 - 1 - kMargin.
        window->resize(800, 600);
        window->show();
    }

    // The window goes first, so its dialogs and sheets are torn down while the bed and its route
    // stack still exist.
    void cleanup() {
        window.reset();
        endBed();
    }

    // Snackbars

    void snackbarsShowOneAfterTheOtherForTheirDuration() {
        // The host is a child of the window, so it places itself inside the window's 800x600 area.
        SnackbarHost host(window.get());
        Snackbar first;
        first.title = QStringLiteral("Copied");
        first.message = QStringLiteral("Content copied to clipboard");
        // The first bar lasts 2000 ms at the top. The second sets neither, so it uses the host's
        // default duration, and the test expects it at the bottom.
        first.duration = Milliseconds(2000);
        first.position = Snackbar::Position::Top;
        Snackbar second;
        second.title = QStringLiteral("Error");
        second.message = QStringLiteral("Failed to save file: <b>disk full</b>");
        second.isError = true;
        // The second showSnackbar call queues behind the open one, so waitingCount reads 1 while
        // "Copied" is shown.
        host.showSnackbar(first);
        host.showSnackbar(second);

        QVERIFY(host.isVisible());
        QCOMPARE(host.titleLabel()->text(), QStringLiteral("Copied"));
        QCOMPARE(host.waitingCount(), 1);
        // The Top position puts the host kMargin pixels below the window's top edge. The width is
        // capped at kMaxWidth and centred, so in the 800-wide window x is (800 - kMaxWidth) / 2.
        QCOMPARE(host.y(), SnackbarHost::kMargin);
        QCOMPARE(host.width(), SnackbarHost::kMaxWidth);
        QCOMPARE(host.x(), (800 - SnackbarHost::kMaxWidth) / 2);

        // At 1999 ms the first bar is still up. The single further millisecond reaches its 2000 ms
        // duration exactly and brings up the queued error bar.
        time->advance(Milliseconds(1999));
        QCOMPARE(host.titleLabel()->text(), QStringLiteral("Copied"));
        time->advance(Milliseconds(1));
        QCOMPARE(host.titleLabel()->text(), QStringLiteral("Error"));
        // The message is shown as plain text, so "<b>disk full</b>" appears literally instead of
        // as bold markup.
        QCOMPARE(host.messageLabel()->textFormat(), Qt::PlainText);
        QCOMPARE(host.messageLabel()->text(), second.message);
        // QRect::bottom is inclusive, so a bottom of 600 - 1 - kMargin leaves exactly kMargin
        // pixels between the bar and the window's lower edge.
        QCOMPARE(host.geometry().bottom(), 600 - 1 - SnackbarHost::kMargin);
        // isError switches both the message text and the host background to the theme's error
        // colours.
        QCOMPARE(host.messageLabel()->palette().color(QPalette::WindowText), AppColors::errorText());
        QCOMPARE(host.palette().color(host.backgroundRole()), AppColors::errorBackground());
        QVERIFY(host.isSnackbarOpen());

        // The test expects 3000 ms to outlast the second bar's default duration. With nothing left
        // in the queue, the host hides and reports no open bar.
        time->advance(Milliseconds(3000));
        QVERIFY(!host.isVisible());
        QVERIFY(!host.isSnackbarOpen());
    }

    // The colours a bar names are resolved by the host: backgroundColor takes a theme colour name,
    // and textColor takes "#ffffff". A bar with no title hides the title label. isVisibleTo is
    // checked against the host so that the window's own visibility does not matter.
    void aSnackbarCanNameItsColours() {
        SnackbarHost host(window.get());
        Snackbar copied;
        copied.message = QStringLiteral("Image copied to clipboard");
        copied.backgroundColor = QStringLiteral("cardBackground");
        copied.textColor = QStringLiteral("#ffffff");
        host.showSnackbar(copied);
        QCOMPARE(host.palette().color(host.backgroundRole()), AppColors::cardBackground());
        QCOMPARE(host.messageLabel()->palette().color(QPalette::WindowText), QColor(Qt::white));
        QVERIFY(!host.titleLabel()->isVisibleTo(&host));
        // A colour that is the same in every theme, by its name.
        copied.textColor = QStringLiteral("white");
        // The current bar is closed first, so the next showSnackbar call displays at once instead
        // of waiting in the queue.
        host.closeCurrentSnackbar();
        host.showSnackbar(copied);
        QCOMPARE(host.messageLabel()->palette().color(QPalette::WindowText), QColor(Qt::white));
    }

    // Every kind of snackbar the system shows reads in every theme: text that
    // would not read on its background (white on the cream card) takes a
    // theme text colour that does. Screenshots of each kind in the cream and
    // the dark theme.
    void everySnackbarReadsInEveryTheme_data() {
        // One row per theme and kind, named "<theme> <kind>", so a failure names both.
        QTest::addColumn<QString>("theme");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("background");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("isError");
        // Each kind with a title and message of the kind the system shows.
        struct Kind {
            QString kind, background, text;
            bool isError;
        };
        // An empty string names no colour, which leaves the choice to the host. Several kinds pair
        // white text with a light or coloured background on purpose, to check that the host swaps
        // such text for a readable theme colour.
        const QList<Kind> kinds = {
            {QStringLiteral("plain"), QString(), QString(), false},
            {QStringLiteral("on_card"), QStringLiteral("cardBackground"), QStringLiteral("primaryText"),
             false},
            {QStringLiteral("error"), QStringLiteral("errorBackground"), QStringLiteral("errorText"), true},
            {QStringLiteral("success"), QStringLiteral("cardBackground"), QStringLiteral("white"), false},
            {QStringLiteral("no_updates"), QStringLiteral("eitherPlayerStratagem"), QStringLiteral("white"),
             false},
            {QStringLiteral("editor_error"), QStringLiteral("errorBackground"), QStringLiteral("white"),
             true},
            {QStringLiteral("list_error"), QStringLiteral("errorBackground"), QStringLiteral("primaryText"),
             true},
            {QStringLiteral("sync_failed"), QStringLiteral("errorBackground"), QString(), true},
        };
        // themeIds decides how many themes there are, so the row count is that number times the
        // eight kinds.
        for (const QString& theme : AppColors::themeIds()) {
            for (const Kind& k : kinds)
                QTest::newRow(qPrintable(theme + QLatin1Char(' ') + k.kind))
                    << theme << k.kind << k.background << k.text << k.isError;
        }
    }
    void everySnackbarReadsInEveryTheme() {
        QFETCH(QString, theme);
        QFETCH(QString, kind);
        QFETCH(QString, background);
        QFETCH(QString, text);
        QFETCH(bool, isError);
        // Sets the theme's colours and then applies the app theme built from them. The guard
        // undoes both, even when a QCOMPARE or QVERIFY returns early on failure.
        AppColors::applyTheme(theme);
        const auto restore = qScopeGuard([] {
            AppColors::applyTheme(QStringLiteral("standard_dark"));
            AppTheme::apply();
        });
        AppTheme::apply();
        // A small window keeps each saved screenshot close around the bar.
        window->resize(560, 160);
        SnackbarHost host(window.get());
        Snackbar bar;
        // What a player reads on a snackbar of this kind.
        if (kind == QLatin1String("no_updates")) {
            bar.title = QStringLiteral("No Updates");
            bar.message = QStringLiteral("You are running the latest version of Vantrel");
        } else if (kind == QLatin1String("sync_failed")) {
            bar.title = QStringLiteral("Sync Error");
            bar.message = QStringLiteral("An unexpected error occurred during sync. Please try again.");
        } else if (isError) {
            bar.title = QStringLiteral("Error");
            bar.message = QStringLiteral("Failed to save preferences: No space left on device");
        } else {
            bar.title = QStringLiteral("Success");
            bar.message = QStringLiteral("Roster copied to the clipboard");
        }
        bar.backgroundColor = background;
        bar.textColor = text;
        bar.isError = isError;
        host.showSnackbar(bar);
        // Lets the pending palette and style updates land before any colour is read back.
        QCoreApplication::processEvents();
        const QColor shown = host.messageLabel()->palette().color(QPalette::WindowText);
        // The host reports the colours it chose as textShown and backgroundShown. The test first
        // checks that the labels and the background really use them, and only then measures their
        // contrast.
        QCOMPARE(shown, host.textShown());
        QCOMPARE(host.titleLabel()->palette().color(QPalette::WindowText), host.textShown());
        QCOMPARE(host.palette().color(host.backgroundRole()), host.backgroundShown());
        // The contrast must reach kReadableContrast. The failure text gives both colours and the
        // measured ratio.
        QVERIFY2(AppTheme::contrast(host.backgroundShown(), shown) >= AppTheme::kReadableContrast,
                 qPrintable(QStringLiteral("%1 on %2: %3")
                                .arg(shown.name(), host.backgroundShown().name())
                                .arg(AppTheme::contrast(host.backgroundShown(), shown))));
        // Only the cream and standard_dark themes are saved, as snackbar_<theme>_<kind>.png in a
        // screenshots folder beside the test binary. mkpath creates the folder if it is missing.
        if (theme == QLatin1String("cream") || theme == QLatin1String("standard_dark")) {
            const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
            QVERIFY(QDir().mkpath(folder));
            QVERIFY(window->grab().toImage().save(folder +
                                                  QStringLiteral("/snackbar_%1_%2.png").arg(theme, kind)));
        }
    }

    // Text that already reads keeps its colour; other text takes the theme's.
    void readableTextKeepsItsColour() {
        // Only the colours are switched here, because readableOn and contrast are read straight
        // from AppColors. The guard restores standard_dark.
        AppColors::applyTheme(QStringLiteral("cream"));
        const auto restore = qScopeGuard([] { AppColors::applyTheme(QStringLiteral("standard_dark")); });
        // readableOn keeps a text colour that already reads on the background. White on the cream
        // card is expected to become primaryText instead.
        QCOMPARE(AppTheme::readableOn(AppColors::errorBackground(), AppColors::errorText()),
                 AppColors::errorText());
        const QColor onCard = AppTheme::readableOn(AppColors::cardBackground(), QColor(Qt::white));
        QVERIFY(onCard != QColor(Qt::white));
        QCOMPARE(onCard, AppColors::primaryText());
        // The ratio runs from exactly 1.0 for two identical colours up to just over 20.9 for black
        // against white.
        QVERIFY(AppTheme::contrast(QColor(Qt::black), QColor(Qt::white)) > 20.9);
        QCOMPARE(AppTheme::contrast(QColor(Qt::gray), QColor(Qt::gray)), 1.0);
    }

    void closingTheCurrentSnackbarShowsTheNext() {
        SnackbarHost host(window.get());
        // Registers the host as the app-wide notifier, so that NavigationService::back reaches the
        // open bar.
        Notifier::setInstance(&host);
        Snackbar one;
        one.title = QStringLiteral("One");
        Snackbar two;
        two.title = QStringLiteral("Two");
        host.showSnackbar(one);
        host.showSnackbar(two);
        // Back closes the bar that is showing, and the queued "Two" takes its place. The root
        // route stays untouched, as the final size check shows.
        NavigationService::back();
        QCOMPARE(host.titleLabel()->text(), QStringLiteral("Two"));
        // closeCurrentSnackbar reports whether it closed anything: true for "Two", then false once
        // nothing is open or queued.
        QVERIFY(host.closeCurrentSnackbar());
        QVERIFY(!host.closeCurrentSnackbar());
        QVERIFY(!host.isSnackbarOpen());
        QCOMPARE(stack->size(), 1);
    }

    // Dialogs

    void aDialogIsARouteAnsweredByItsButtons() {
        // The presenter opens its dialogs over the window and records each one as a route on the
        // bed's stack.
        WidgetDialogPresenter presenter(window.get(), *stack);
        DialogRequest request;
        request.title = QStringLiteral("Remove Unit");
        request.message = QStringLiteral("Are you sure you want to remove \"<b>Intercessors</b>\"?");
        // Actions with empty handlers close the dialog and answer with their own label.
        request.actions = {{QStringLiteral("Cancel"), {}}, {QStringLiteral("Remove"), {}}};
        // startTask starts the asynchronous show and returns an outcome, which holds done and the
        // optional answer once the dialog ends.
        auto answer = startTask(presenter.show(request));

        QCOMPARE(presenter.openDialogs().size(), 1);
        RouteDialog* dialog = presenter.openDialogs().first();
        QVERIFY(dialog->isVisible());
        // An open dialog is the top route, of kind Dialog.
        QCOMPARE(stack->top()->kind, RouteKind::Dialog);
        auto* message = dialog->findChild<QLabel*>(QStringLiteral("dialogMessage"));
        // The message is plain text, so the quotes and the <b> markup around the unit name show as
        // typed.
        QCOMPARE(message->textFormat(), Qt::PlainText);
        QCOMPARE(message->text(), request.message);

        buttonLabelled(dialog, QStringLiteral("Remove"))->click();
        QVERIFY(waitUntilDone(answer));
        // The button's label is the answer. The dialog's route is gone, leaving only the root.
        QCOMPARE(*answer->value, std::optional<QString>(QStringLiteral("Remove")));
        QCOMPARE(stack->size(), 1);
        QVERIFY(presenter.openDialogs().isEmpty());
    }

    // Whether an action destroys is read from its label alone, so every
    // question gets the rule without saying so: its destroying action is
    // never the default, Enter never presses it (not even with the focus on
    // it: Enter answers "Cancel"), and it is the theme's danger button, a
    // red with white text that reads in all eight themes. Other actions stay
    // what Enter answers.
    void aQuestionsDestroyingActionIsNeverWhatEnterTakes_data() {
        // Seven labels count as destroying and seven do not. "Deleted items" starts with a
        // destroying word yet is expected not to count, so the classification rests on more than a
        // prefix.
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("destroys");
        for (const char* label : {"Delete", "Remove", "Reset", "Clear", "Remove Target", "Clear Logs", "Discard"})
            QTest::newRow(label) << QString::fromUtf8(label) << true;
        for (const char* label : {"OK", "Download", "Continue", "Open", "Update Now", "Rename", "Deleted items"})
            QTest::newRow(label) << QString::fromUtf8(label) << false;
    }
    void aQuestionsDestroyingActionIsNeverWhatEnterTakes() {
        QFETCH(QString, label);
        QFETCH(bool, destroys);
        // The classifier is checked on the label alone before any dialog is built.
        QCOMPARE(DialogAction::destroys(label), destroys);
        WidgetDialogPresenter presenter(window.get(), *stack);
        DialogRequest request;
        request.title = QStringLiteral("Question");
        request.actions = {{QStringLiteral("Cancel"), {}}, {label, {}}};
        auto answer = startTask(presenter.show(request));
        RouteDialog* dialog = presenter.openDialogs().value(0);
        QVERIFY(dialog);
        QPushButton* cancel = buttonLabelled(dialog, QStringLiteral("Cancel"));
        QPushButton* action = buttonLabelled(dialog, label);
        QVERIFY(cancel && action);
        // The button that should be the default and hold the focus is Cancel when the action
        // destroys, and the action itself otherwise.
        QPushButton* takesEnter = destroys ? cancel : action;
        QVERIFY(takesEnter->isDefault());
        QCOMPARE(action->isDefault(), !destroys);
        // A destroying action carries the "danger" dynamic property, which its styling keys on.
        QCOMPARE(action->property("danger").toBool(), destroys);
        QCOMPARE(dialog->focusWidget(), takesEnter);
        if (destroys) {
            // The danger fill, with white text that reads on it, in every theme.
            const auto restore = qScopeGuard([] { useTheme(QStringLiteral("standard_dark")); });
            // Every theme is checked, and the guard set just above returns to standard_dark
            // afterwards.
            for (const QString& theme : AppColors::themeIds()) {
                useTheme(theme);
                QCoreApplication::processEvents();
                // Samples one pixel at the button's horizontal middle, 3 px below its top, so it
                // lands in the fill and not on the label text.
                const QColor fill = action->grab().toImage().pixelColor(action->width() / 2, 3);
                const int hue = fill.hsvHue();
                // A fill counts as red when its hue is 340 to 359 or 0 to 15 and its saturation,
                // on a 0 to 255 scale, is at least 100. hsvHue returns -1 for a grey, and the hue
                // >= 0 test rejects that.
                QVERIFY2((hue >= 340 || (hue >= 0 && hue <= 15)) && fill.hsvSaturation() >= 100,
                         qPrintable(theme + QStringLiteral(": ") + fill.name()));
                QVERIFY2(AppTheme::contrast(fill, QColor(Qt::white)) >= AppTheme::kReadableContrast,
                         qPrintable(theme + QStringLiteral(": ") + fill.name()));
            }
            // With the focus on it, Enter still answers Cancel.
            action->setFocus();
        }
        // Enter is pressed with the focus still on the destroying action when it destroys. The
        // expected answer is Cancel for destroying labels and the label itself otherwise.
        QVERIFY(answerDialog(dialog, DialogAnswer::Enter));
        QVERIFY(waitUntilDone(answer));
        QCOMPARE(*answer->value, std::optional<QString>(destroys ? QStringLiteral("Cancel") : label));
    }

    // A question shows where the keyboard is: the focused button has a
    // ring round its fill that stands 3:1 from the dialog and from the fill
    // (Cancel's on opening, Delete's after Tab), the other has none, and the
    // ring takes no room (the buttons keep their size). In every theme; the
    // contrast check finds the same. Each theme's question is saved with
    // Cancel focused (screenshots/question_<theme>.png).
    void aQuestionShowsWhichButtonHasTheKeyboard() {
        WidgetDialogPresenter presenter(window.get(), *stack);
        DialogRequest request;
        request.title = QStringLiteral("Delete Army List");
        request.actions = {{QStringLiteral("Cancel"), {}}, {QStringLiteral("Delete"), {}}};
        auto answer = startTask(presenter.show(request));
        RouteDialog* dialog = presenter.openDialogs().value(0);
        QVERIFY(dialog);
        // The dialog must be the active window before focus changes and the Tab key can be relied
        // on.
        QVERIFY(QTest::qWaitForWindowActive(dialog));
        QPushButton* cancel = buttonLabelled(dialog, QStringLiteral("Cancel"));
        QPushButton* remove = buttonLabelled(dialog, QStringLiteral("Delete"));
        QVERIFY(cancel && remove);
        // The edge (inside the button, halfway down), the fill, and what
        // lies just outside the button.
        struct Look {
            QColor edge, fill, outside;
        };
        // Grabs the whole dialog and maps button-local points into it. The edge is sampled at x =
        // 1 halfway down, the fill at the middle 3 px from the top, and the outside at x = -1,
        // which is dialog background just left of the button.
        const auto look = [dialog](QPushButton* button) {
            const QImage shot = dialog->grab().toImage();
            const auto at = [&](int x, int y) { return shot.pixelColor(button->mapTo(dialog, QPoint(x, y))); };
            return Look{at(1, button->height() / 2), at(button->width() / 2, 3), at(-1, button->height() / 2)};
        };
        // The sizes are taken once, before any theme or focus change, so the later checks can show
        // that drawing the ring never resizes a button.
        const QSize cancelSize = cancel->size();
        const QSize removeSize = remove->size();
        const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
        QVERIFY(QDir().mkpath(folder));
        const auto restore = qScopeGuard([] { useTheme(QStringLiteral("standard_dark")); });
        for (const QString& theme : AppColors::themeIds()) {
            useTheme(theme);
            // For each theme, Cancel is focused directly first. Tab pressed on Cancel then moves
            // the focus to Delete.
            for (QPushButton* focused : {cancel, remove}) {
                QPushButton* other = focused == cancel ? remove : cancel;
                if (focused == cancel)
                    cancel->setFocus();
                else
                    QTest::keyClick(cancel, Qt::Key_Tab);
                QCoreApplication::processEvents();
                QVERIFY2(focused->hasFocus(), qPrintable(theme));
                const Look shown = look(focused);
                const QString seen = QStringLiteral("%1, %2 focused: ring %3 on %4")
                                         .arg(theme, focused->text(), shown.edge.name(), shown.fill.name());
                // The ring has to stand kEdgeContrast apart both from the button's fill and from
                // the dialog around it.
                QVERIFY2(AppTheme::contrast(shown.edge, shown.fill) >= AppTheme::kEdgeContrast, qPrintable(seen));
                QVERIFY2(AppTheme::contrast(shown.edge, shown.outside) >= AppTheme::kEdgeContrast,
                         qPrintable(seen + QStringLiteral(" beside the dialog's ") + shown.outside.name()));
                // QColor::rgb returns the colour with alpha forced opaque, so the pixel is
                // compared with modalBackground on red, green and blue alone.
                QCOMPARE(shown.outside.rgb(), AppColors::modalBackground().rgb());
                // The separate contrast checker must find nothing wrong in the whole dialog
                // either.
                QCOMPARE(contrastFaults(dialog), QStringList());
                // The screenshot is saved only in the pass where Cancel is focused, so there is
                // one question_<theme>.png per theme.
                if (focused == cancel)
                    QVERIFY(dialog->grab().save(folder + QStringLiteral("/question_%1.png").arg(theme)));
                const Look unfocused = look(other);
                // The unfocused button has no ring when its edge pixel matches either its own fill
                // or the dialog outside it.
                QVERIFY2(unfocused.edge == unfocused.fill || unfocused.edge == unfocused.outside,
                         qPrintable(seen + QStringLiteral("; the other has a ring too: ") + unfocused.edge.name()));
                QCOMPARE(cancel->size(), cancelSize);
                QCOMPARE(remove->size(), removeSize);
            }
        }
        // After the loop the focus ends on Delete, from the last Tab. Enter still answers Cancel,
        // which follows the rule for destroying actions.
        QVERIFY(answerDialog(dialog, DialogAnswer::Enter));
        QVERIFY(waitUntilDone(answer));
        QCOMPARE(*answer->value, std::optional<QString>(QStringLiteral("Cancel")));
    }

    // A progress dialog shows a progress bar, no buttons and a centred message, and it cannot be
    // dismissed. Only the shared closer handed in with the request can end it.
    void aProgressDialogHasNoButtonsAndClosesThroughItsCloser() {
        WidgetDialogPresenter presenter(window.get(), *stack);
        DialogRequest request;
        request.message = QStringLiteral("Downloading update...");
        request.showsProgress = true;
        request.dismissible = false;
        request.closer = std::make_shared<DialogCloser>();
        auto answer = startTask(presenter.show(request));
        QCOMPARE(presenter.openDialogs().size(), 1);
        RouteDialog* dialog = presenter.openDialogs().first();
        QVERIFY(dialog->findChild<QProgressBar*>(QStringLiteral("dialogProgress")));
        QVERIFY(dialog->findChildren<QPushButton*>().isEmpty());
        QCOMPARE(dialog->findChild<QLabel*>(QStringLiteral("dialogMessage"))->alignment() & Qt::AlignHCenter,
                 Qt::AlignHCenter);
        // Back is ignored because the request is not dismissible, so the dialog stays open.
        NavigationService::back(); // not dismissible
        QCOMPARE(presenter.openDialogs().size(), 1);
        (*request.closer)();
        // Closing through the closer ends the wait with no answer and removes the dialog's route.
        QVERIFY(waitUntilDone(answer));
        QVERIFY(!answer->value->has_value());
        QVERIFY(presenter.openDialogs().isEmpty());
        QCOMPARE(stack->size(), 1);
        (*request.closer)(); // a second close does nothing
    }

    // List items are shown as one label each, named dialogItem, with "• " put before the text as
    // given. The same request is shown twice, so the two ways of dismissing are checked on equal
    // dialogs.
    void backAndEscapeDismissADialog() {
        WidgetDialogPresenter presenter(window.get(), *stack);
        DialogRequest request;
        request.title = QStringLiteral("Constraint Violations");
        request.items = {QStringLiteral("Warlord: needs 1"), QStringLiteral("<i>Troops</i>: at most 6")};
        auto viaBack = startTask(presenter.show(request));
        const QList<QLabel*> items =
            presenter.openDialogs().first()->findChildren<QLabel*>(QStringLiteral("dialogItem"));
        QCOMPARE(items.size(), 2);
        QCOMPARE(items[1]->text(), QStringLiteral("• <i>Troops</i>: at most 6"));
        // Back dismisses a dismissible dialog, and the caller resumes with an empty optional.
        NavigationService::back();
        QVERIFY(waitUntilDone(viaBack));
        QVERIFY(!viaBack->value->has_value());

        auto viaEscape = startTask(presenter.show(request));
        // reject, the path that Escape takes, dismisses it in the same way, without an answer.
        presenter.openDialogs().first()->reject();
        QVERIFY(waitUntilDone(viaEscape));
        QVERIFY(!viaEscape->value->has_value());
        QCOMPARE(stack->size(), 1);
    }

    void theConstraintViolationsDialogShowsOneBulletPerMessage() {
        WidgetDialogPresenter presenter(window.get(), *stack);
        // Registered as the app-wide presenter, so ConstraintsService can show its dialog through
        // it. The guard clears the registration.
        DialogPresenter::setInstance(&presenter);
        const auto restore = qScopeGuard([] { DialogPresenter::setInstance(nullptr); });
        ConstraintsService().showConstraintViolations(
            {QStringLiteral("Squad > Leader: requires max of 1, but has 2"),
             QStringLiteral("Force must have exactly one Warlord, but has none")});
        QCOMPARE(presenter.openDialogs().size(), 1);
        QStringList lines;
        for (const QLabel* item :
             presenter.openDialogs().first()->findChildren<QLabel*>(QStringLiteral("dialogItem")))
            lines << item->text();
        // Each violation message becomes one bulleted item, in the order it was given.
        QCOMPARE(lines, QStringList({QStringLiteral("• Squad > Leader: requires max of 1, but has 2"),
                                     QStringLiteral("• Force must have exactly one Warlord, but has none")}));
        // Dismissed here so the dialog's route is gone before cleanup.
        presenter.openDialogs().first()->reject();
    }

    // A progress dialog's line under its message is centred, without a bullet.
    void aProgressDialogsLineHasNoBullet() {
        // In a progress dialog the item line under the message keeps its text unchanged, with no
        // bullet, and is centred.
        WidgetDialogPresenter presenter(window.get(), *stack);
        DialogRequest request;
        request.message = QStringLiteral("Generating shareable link...");
        request.items = {QStringLiteral("Preparing army list: Strike Force")};
        request.showsProgress = true;
        request.dismissible = false;
        request.closer = std::make_shared<DialogCloser>();
        auto shown = startTask(presenter.show(request));
        const QList<QLabel*> items =
            presenter.openDialogs().first()->findChildren<QLabel*>(QStringLiteral("dialogItem"));
        QCOMPARE(items.size(), 1);
        QCOMPARE(items[0]->text(), QStringLiteral("Preparing army list: Strike Force"));
        QVERIFY(items[0]->alignment() & Qt::AlignHCenter);
        (*request.closer)();
        QVERIFY(waitUntilDone(shown));
    }

    // A dialog that cannot be dismissed ignores both back and reject. Only clearing the route
    // stack with offAllNamed ends it, and its caller then resumes.
    void aDialogThatCannotBeDismissedRefusesBackUntilTheStackIsCleared() {
        WidgetDialogPresenter presenter(window.get(), *stack);
        DialogRequest request;
        request.title = QStringLiteral("Initializing Sync");
        request.dismissible = false;
        auto answer = startTask(presenter.show(request));
        NavigationService::back();
        presenter.openDialogs().first()->reject();
        QCOMPARE(presenter.openDialogs().size(), 1);
        // The answer is still pending after both attempts to close it.
        QVERIFY(!answer->done);
        NavigationService::offAllNamed();
        QVERIFY(waitUntilDone(answer));
        QVERIFY(presenter.openDialogs().isEmpty());
    }

    // An action with its own handler only runs that handler. The dialog stays open across repeated
    // clicks. The Close action's handler pops the dialog's route through back, and that ends the
    // wait.
    void anActionWithItsOwnHandlerKeepsTheDialogOpen() {
        WidgetDialogPresenter presenter(window.get(), *stack);
        int copies = 0;
        DialogRequest request;
        request.title = QStringLiteral("Share Content");
        request.message = QStringLiteral("line one\nline two");
        // messageAsTextBlock shows the message in a read-only QPlainTextEdit, so its line breaks
        // are kept and the text can be selected.
        request.messageAsTextBlock = true;
        request.actions = {{QStringLiteral("Copy to Clipboard"), [&copies] { ++copies; }},
                           {QStringLiteral("Close"), [] { NavigationService::back(); }}};
        auto answer = startTask(presenter.show(request));
        RouteDialog* dialog = presenter.openDialogs().first();
        auto* block = dialog->findChild<QPlainTextEdit*>(QStringLiteral("textBlock"));
        QVERIFY(block && block->isReadOnly());
        QCOMPARE(block->toPlainText(), request.message);
        buttonLabelled(dialog, QStringLiteral("Copy to Clipboard"))->click();
        buttonLabelled(dialog, QStringLiteral("Copy to Clipboard"))->click();
        QCOMPARE(copies, 2);
        QCOMPARE(presenter.openDialogs().size(), 1);
        buttonLabelled(dialog, QStringLiteral("Close"))->click();
        QVERIFY(waitUntilDone(answer));
        QVERIFY(presenter.openDialogs().isEmpty());
    }

    // A dialog that closes with a click outside it closes with a click on
    // the window beneath (which does not react to it); a window-modal one
    // keeps the window from every click and stays open.
    void aClickOutsideClosesOnlyTheDialogsThatSaySo_data() {
        // Only a dismissible dialog is expected to close on a click outside it. The other kind is
        // modal and stays open.
        QTest::addColumn<bool>("dismissible");
        QTest::addColumn<bool>("closes");
        QTest::newRow("a dismissible dialog") << true << true;
        QTest::newRow("one that cannot be dismissed") << false << false;
    }
    void aClickOutsideClosesOnlyTheDialogsThatSaySo() {
        QFETCH(bool, dismissible);
        QFETCH(bool, closes);
        // The point (30, 30) falls on this button. The spy counts any click that gets through to
        // the window beneath.
        auto* beneath = new QPushButton(QStringLiteral("Beneath"), window.get());
        beneath->setGeometry(10, 10, 120, 40);
        beneath->show();
        QSignalSpy pressed(beneath, &QPushButton::clicked);
        WidgetDialogPresenter presenter(window.get(), *stack);
        DialogRequest request;
        request.title = QStringLiteral("Constraint Violations");
        request.items = {QStringLiteral("Warlord: needs 1")};
        request.dismissible = dismissible;
        auto answer = startTask(presenter.show(request));
        QCOMPARE(presenter.openDialogs().size(), 1);
        QPointer<RouteDialog> dialog = presenter.openDialogs().first();
        // Closing on a click outside follows dismissible. A non-dismissible dialog is modal,
        // either through isModal or through a window modality.
        QCOMPARE(dialog->closesOnTapOutside(), dismissible);
        QCOMPARE(dialog->isModal() || dialog->windowModality() != Qt::NonModal, !dismissible);

        // clickAt returns the widget that took the click, or null when the click was blocked.
        QWidget* reached = clickAt(window.get(), QPoint(30, 30));
        // Read now: once the dialog has closed, the barrier is deleted.
        const QString reachedName = reached ? reached->objectName() : QString();
        settleWidgets();
        QCOMPARE(pressed.size(), 0); // the window beneath never reacts
        if (closes) {
            // A dismissible dialog puts a barrier widget named tapOutsideBarrier over the window.
            // The click lands there, the dialog closes without an answer, and its route goes.
            QCOMPARE(reachedName, QStringLiteral("tapOutsideBarrier"));
            QVERIFY(waitUntilDone(answer));
            QVERIFY(!answer->value->has_value());
            QVERIFY(presenter.openDialogs().isEmpty());
            QCOMPARE(stack->size(), 1);
            QVERIFY(!window->findChild<QWidget*>(QStringLiteral("tapOutsideBarrier")) ||
                    !window->findChild<QWidget*>(QStringLiteral("tapOutsideBarrier"))->isVisible());
            // The window takes clicks again.
            QVERIFY(clickAt(window.get(), QPoint(30, 30)) == beneath);
            // With the barrier gone or hidden, the same point reaches the button beneath, which
            // now counts one click.
            QCOMPARE(pressed.size(), 1);
        } else {
            // A modal dialog blocks the click completely, so no widget receives it.
            QCOMPARE(reached, nullptr); // blocked, as on a desktop
            QVERIFY(!answer->done);
            QCOMPARE(presenter.openDialogs().size(), 1);
            // Clearing the routes ends the modal dialog, so the slot does not finish with a dialog
            // still open.
            NavigationService::offAllNamed();
            QVERIFY(waitUntilDone(answer));
        }
        delete beneath;
    }

    // A dialog opened while another is open is the top one and takes the
    // input, whatever the dialog beneath: a window-modal dialog, one that
    // closes on a click outside, or one of the presenter's own (that may or
    // may not be dismissed). Its buttons answer at their place in the window,
    // Enter answers with the action that destroys nothing, Escape dismisses
    // it; then the dialog beneath takes clicks again.
    void aDialogOverADialogTakesTheInput_data() {
        // Four kinds of dialog beneath, times seven ways of answering the top one. A dismissible
        // top dialog is a Cancel/Remove question. A locked top dialog gives no actions, and the
        // test expects it to offer "OK".
        QTest::addColumn<QString>("beneath");
        QTest::addColumn<bool>("topDismissible");
        QTest::addColumn<DialogAnswer>("how");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("answer"); // empty: dismissed; "open": still open
        for (const QString& beneath : {QStringLiteral("window-modal"), QStringLiteral("closes on a click outside"),
                                      QStringLiteral("a question"), QStringLiteral("a locked message")}) {
            // Returns a pointer to the new row, so each line below can chain its values onto it
            // with *row(...).
            const auto row = [&](const char* name) {
                return &QTest::newRow(qPrintable(beneath + QStringLiteral(", ") + QLatin1String(name)));
            };
            *row("Remove clicked") << beneath << true << DialogAnswer::Click << "Remove" << "Remove";
            *row("Cancel clicked") << beneath << true << DialogAnswer::Click << "Cancel" << "Cancel";
            *row("Enter") << beneath << true << DialogAnswer::Enter << QString() << "Cancel";
            *row("Escape") << beneath << true << DialogAnswer::Escape << QString() << QString();
            *row("locked, OK clicked") << beneath << false << DialogAnswer::Click << "OK" << "OK";
            *row("locked, Enter") << beneath << false << DialogAnswer::Enter << QString() << "OK";
            *row("locked, Escape") << beneath << false << DialogAnswer::Escape << QString() << "open";
        }
    }
    void aDialogOverADialogTakesTheInput() {
        QFETCH(QString, beneath);
        QFETCH(bool, topDismissible);
        QFETCH(DialogAnswer, how);
        QFETCH(QString, label);
        QFETCH(QString, answer);
        WidgetDialogPresenter presenter(window.get(), *stack);

        // The dialog beneath, with a button of its own.
        QPointer<RouteDialog> below;
        // Filled only for dialogs the presenter opens. A RouteDialog built by hand reports no
        // answer outcome.
        std::shared_ptr<TaskOutcome<std::optional<QString>>> belowAnswer;
        int belowPresses = 0;
        // A hand-built RouteDialog with one counting button, opened as its own route. It closes on
        // a click outside only in the "closes on a click outside" case.
        if (beneath == QStringLiteral("window-modal") || beneath == QStringLiteral("closes on a click outside")) {
            below = new RouteDialog(window.get(), *stack);
            below->setClosesOnTapOutside(beneath != QStringLiteral("window-modal"));
            auto* layout = new QVBoxLayout(below);
            auto* press = new QPushButton(QStringLiteral("Below"), below);
            layout->addWidget(press);
            connect(press, &QPushButton::clicked, below, [&belowPresses] { ++belowPresses; });
            below->resize(400, 300);
            below->openAsRoute(QStringLiteral("Below"));
        } else {
            DialogRequest request;
            request.title = QStringLiteral("Below");
            request.actions = {{QStringLiteral("Below"), [&belowPresses] { ++belowPresses; }},
                               {QStringLiteral("Done"), {}}};
            // "a question" may be dismissed and "a locked message" may not. Both offer a counting
            // "Below" action and a plain "Done".
            request.dismissible = beneath == QStringLiteral("a question");
            belowAnswer = startTask(presenter.show(request));
            // openDialogs lists the newest dialog last.
            below = presenter.openDialogs().last();
        }
        QVERIFY(below && below->isVisible());

        DialogRequest question;
        question.title = QStringLiteral("Remove Counter");
        question.message = QStringLiteral("Are you sure you want to remove \"Wounds\"?");
        if (topDismissible) {
            question.actions = {{QStringLiteral("Cancel"), {}}, {QStringLiteral("Remove"), {}}};
        } else {
            // A locked top dialog lists no actions, so the presenter's own OK button is what it
            // shows.
            question.dismissible = false;
        }
        auto top = startTask(presenter.show(question));
        QPointer<RouteDialog> dialog = presenter.openDialogs().last();
        QVERIFY(dialog != below);
        QVERIFY(dialog->isVisible());
        // The new dialog is the top one over the window, and its host window is still the window.
        // It is parented to the dialog beneath, not to the window.
        QCOMPARE(RouteDialog::topDialogOver(window.get()), dialog.data());
        QCOMPARE(dialog->hostWindow(), window.get());
        // It stands on the dialog beneath: the window system keeps it in front.
        QCOMPARE(dialog->parentWidget(), below.data());

        QVERIFY2(answerDialog(dialog, how, label), qPrintable(dialogAnswerName(how)));
        settleWidgets();
        // Escape on a locked dialog leaves it open. It is then answered by clicking OK, and the
        // expected answer is rewritten to "OK".
        if (answer == QStringLiteral("open")) {
            QVERIFY(!top->done);
            QVERIFY(dialog && dialog->isVisible());
            QVERIFY(answerDialog(dialog, DialogAnswer::Click, QStringLiteral("OK")));
            settleWidgets();
            answer = QStringLiteral("OK");
        }
        QVERIFY(waitUntilDone(top));
        // An empty expected answer means the dialog was dismissed, which matches an empty
        // optional.
        QCOMPARE(*top->value, answer.isEmpty() ? std::optional<QString>() : std::optional<QString>(answer));

        // The dialog beneath is open, has the keyboard back and answers again.
        QVERIFY(below && below->isVisible());
        QCOMPARE(RouteDialog::topDialogOver(window.get()), below.data());
        VERIFY_KEYBOARD_AT(below);
        QVERIFY(answerDialog(below, DialogAnswer::Click, QStringLiteral("Below")));
        QCOMPARE(belowPresses, 1);
        // The dialog beneath is closed by Escape when it may be dismissed, and by finish, from
        // code, when it may not.
        if (below->isDismissible())
            QVERIFY(answerDialog(below, DialogAnswer::Escape));
        else
            below->finish();
        // Only a presenter-made dialog beneath has an answer to wait for.
        if (belowAnswer)
            QVERIFY(waitUntilDone(belowAnswer));
        settleWidgets();
        // Every route opened in the slot is gone again, and the keyboard returns to the window.
        QCOMPARE(stack->size(), 1);
        // Then the window has it.
        VERIFY_KEYBOARD_AT(window.get());
    }

    // A dialog that closes takes the dialogs standing on it along at once
    // (their waiting code resumes with no answer, whether they may be
    // dismissed or not), so a dialog opened in that same turn stands on what
    // is really open: it stays, has the keyboard and answers to a click,
    // Enter and Escape. The dialog beneath ends three ways: finished by code
    // (and the next one opened right after, as the add dialog opens "Download
    // Complete"), deleted (the next one opened by code that hears of its
    // route closing), and the route stack cleared.
    void aDialogOpenedAsTheOneBeneathClosesStaysAndAnswers_data() {
        // Three endings for the dialog beneath, times a dismissible or locked dialog standing on
        // it, times three answers, make 18 rows.
        QTest::addColumn<QString>("ending");
        QTest::addColumn<bool>("standingDismissible");
        QTest::addColumn<DialogAnswer>("how");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("answer"); // empty: dismissed
        for (const QString& ending :
             {QStringLiteral("finished"), QStringLiteral("deleted"), QStringLiteral("stack cleared")}) {
            for (const bool dismissible : {true, false}) {
                const QString standing =
                    dismissible ? QStringLiteral("a question") : QStringLiteral("a locked message");
                const auto row = [&](const char* name) {
                    return &QTest::newRow(qPrintable(ending + QStringLiteral(", ") + standing +
                                                     QStringLiteral(" on it, ") + name));
                };
                *row("Remove clicked") << ending << dismissible << DialogAnswer::Click << "Remove"
                                       << "Remove";
                *row("Enter") << ending << dismissible << DialogAnswer::Enter << QString() << "Cancel";
                *row("Escape") << ending << dismissible << DialogAnswer::Escape << QString() << QString();
            }
        }
    }
    void aDialogOpenedAsTheOneBeneathClosesStaysAndAnswers() {
        QFETCH(QString, ending);
        QFETCH(bool, standingDismissible);
        QFETCH(DialogAnswer, how);
        QFETCH(QString, label);
        QFETCH(QString, answer);
        WidgetDialogPresenter presenter(window.get(), *stack);

        // A window-modal dialog with a dialog standing on it.
        QPointer<RouteDialog> beneath = new RouteDialog(window.get(), *stack);
        auto* layout = new QVBoxLayout(beneath);
        layout->addWidget(new QPushButton(QStringLiteral("Work"), beneath));
        beneath->resize(400, 300);
        // The route handle's id is what tells the closed-signal listener below that this
        // particular route has closed.
        const RouteHandle beneathRoute = beneath->openAsRoute(QStringLiteral("beneath"));
        DialogRequest standing;
        standing.title = QStringLiteral("Please Wait");
        standing.message = QStringLiteral("Working on it.");
        standing.dismissible = standingDismissible;
        auto standingAnswer = startTask(presenter.show(standing));
        QPointer<RouteDialog> onIt = presenter.openDialogs().last();
        // The presenter's dialog stands on the window-modal one, which makes it that dialog's
        // child.
        QCOMPARE(onIt->parentWidget(), beneath.data());

        DialogRequest next;
        next.title = QStringLiteral("Remove Counter");
        next.message = QStringLiteral("Are you sure you want to remove \"Wounds\"?");
        next.actions = {{QStringLiteral("Cancel"), {}}, {QStringLiteral("Remove"), {}}};
        std::shared_ptr<TaskOutcome<std::optional<QString>>> nextAnswer;
        // finish closes the dialog beneath, and the next dialog opens straight after in the same
        // turn, before any deferred deletion has run.
        if (ending == QStringLiteral("finished")) {
            beneath->finish();
            nextAnswer = startTask(presenter.show(next));
        } else if (ending == QStringLiteral("deleted")) {
            // Opens the next dialog from inside RouteStack::closed when the route of the dialog
            // beneath closes. delete triggers that signal synchronously, so nextAnswer is set by
            // the time delete returns, and the connection is then dropped.
            const QMetaObject::Connection heard =
                connect(stack.get(), &RouteStack::closed, this, [&](quint64 id) {
                    if (id == beneathRoute.id)
                        nextAnswer = startTask(presenter.show(next));
                });
            delete beneath;
            disconnect(heard);
            QVERIFY(nextAnswer);
        } else {
            // Clearing the stack ends every route. The root is pushed back so the stack returns to
            // its one-route baseline before the next dialog opens.
            stack->clear();
            stack->push(QStringLiteral("/"));
            nextAnswer = startTask(presenter.show(next));
        }
        // Taken before any deferred event runs, to show that the standing dialog closed at once
        // and not only when deletions ran at the end of the turn.
        const bool standingClosedAtOnce = !onIt || !onIt->isVisible();
        // Deletions due at the end of the turn take the new dialog along
        // when it stood on that one.
        settleWidgets();
        // After the deferred deletions, exactly one dialog must remain: the new one, still waiting
        // for its answer.
        QVERIFY2(!nextAnswer->done && presenter.openDialogs().size() == 1, "the new dialog vanished");
        QPointer<RouteDialog> dialog = presenter.openDialogs().last();
        QVERIFY(dialog && dialog->isVisible());
        // The dialog that stood on the one beneath closed at once, unanswered.
        QVERIFY(standingClosedAtOnce);
        QVERIFY(waitUntilDone(standingAnswer));
        QVERIFY(!standingAnswer->value->has_value());
        QCOMPARE(RouteDialog::topDialogOver(window.get()), dialog.data());
        // The new dialog is parented to the window, not to the dialog beneath that has closed, so
        // that dialog's deletion cannot take it along.
        QCOMPARE(dialog->parentWidget(), window.get());

        // Answered with no click first.
        QVERIFY2(answerDialog(dialog, how, label), qPrintable(dialogAnswerName(how)));
        // The expected answer is Remove, Cancel or nothing, depending on how the row answered.
        QVERIFY(waitUntilDone(nextAnswer));
        QCOMPARE(*nextAnswer->value,
                 answer.isEmpty() ? std::optional<QString>() : std::optional<QString>(answer));
        settleWidgets();
        QCOMPARE(stack->size(), 1);
        QVERIFY(presenter.openDialogs().isEmpty());
    }

    // The window going with dialogs stacked on it (a window-modal dialog, a
    // question on it, a message that cannot be dismissed on that) ends them
    // all: every waiting caller resumes with no answer and no route is left.
    void theWindowGoingEndsEveryDialogStackedOnIt() {
        // Held on the heap so that it can be handed to the window further down, instead of being
        // destroyed at the end of the scope.
        auto presenter = std::make_unique<WidgetDialogPresenter>(window.get(), *stack);
        auto* beneath = new RouteDialog(window.get(), *stack);
        beneath->resize(300, 200);
        // RouteResult::wait turns the route's result into an outcome whose value is a QVariant. It
        // stays invalid when the route ends without a result.
        auto beneathAnswer =
            startTask(RouteResult::wait(beneath->openAsRoute(QStringLiteral("beneath")).result));
        DialogRequest question;
        question.title = QStringLiteral("Remove Counter");
        question.actions = {{QStringLiteral("Cancel"), {}}, {QStringLiteral("Remove"), {}}};
        auto questionAnswer = startTask(presenter->show(question));
        DialogRequest locked;
        locked.title = QStringLiteral("Initializing Sync");
        locked.dismissible = false;
        auto lockedAnswer = startTask(presenter->show(locked));
        // Four routes: the root, the hand-built dialog, the question and the locked message.
        QCOMPARE(stack->size(), 4);
        presenter.release(); // a child of the window: it goes with it
        // Destroying the window destroys every dialog stacked on it.
        window.reset();
        for (const auto& answer : {questionAnswer, lockedAnswer}) {
            QVERIFY(waitUntilDone(answer));
            QVERIFY(!answer->value->has_value());
        }
        QVERIFY(waitUntilDone(beneathAnswer));
        // The hand-built dialog's route ended without a result, so its QVariant is invalid.
        QVERIFY(!beneathAnswer->value->isValid());
        QCOMPARE(stack->size(), 1);
    }

    // A dialog built for a page that comes to stand on a dialog of the window
    // closes when its page goes; the window's dialog stays.
    void aDialogOfAPageClosesWithItsPage() {
        WidgetDialogPresenter presenter(window.get(), *stack);
        // A page that covers the whole window, standing in for a screen that owns its own dialog.
        auto* page = new QWidget(window.get());
        page->setGeometry(window->rect());
        page->show();
        DialogRequest message;
        message.title = QStringLiteral("Download Complete");
        message.message = QStringLiteral("Game system has been successfully downloaded.");
        auto messageAnswer = startTask(presenter.show(message));
        QPointer<RouteDialog> windowDialog = presenter.openDialogs().last();

        QPointer<RouteDialog> pageDialog = new RouteDialog(page, *stack);
        // The page's dialog cannot be dismissed, so only its page going away can close it.
        pageDialog->setDismissible(false);
        pageDialog->resize(300, 200);
        const RouteHandle handle = pageDialog->openAsRoute(QStringLiteral("page dialog"));
        // Although it was built for the page, the page's dialog is parented to the top dialog,
        // which is the window's message.
        QCOMPARE(pageDialog->parentWidget(), windowDialog.data());
        auto pageAnswer = startTask(RouteResult::wait(handle.result));

        // Deleting the page ends its dialog: the caller resumes with an invalid result and the
        // dialog's route is removed.
        delete page;
        QVERIFY(waitUntilDone(pageAnswer));
        QVERIFY(!pageAnswer->value->isValid());
        QVERIFY(!pageDialog || !pageDialog->isVisible());
        QVERIFY(!stack->contains(handle.id));
        settleWidgets();
        // The window's own message dialog is untouched. It takes the keyboard back and answers
        // Enter with its OK action.
        QVERIFY(!messageAnswer->done);
        QVERIFY(windowDialog && windowDialog->isVisible());
        VERIFY_KEYBOARD_AT(windowDialog);
        QVERIFY(answerDialog(windowDialog, DialogAnswer::Enter));
        QVERIFY(waitUntilDone(messageAnswer));
        QCOMPARE(*messageAnswer->value, std::optional<QString>(QStringLiteral("OK")));
    }

    // The file window that "Share" of the share result opens stands on the
    // share dialog and has the keyboard; once it closes (cancelled with
    // Escape, or a file chosen) the share dialog has the keyboard again and
    // answers Escape. Closing the share dialog closes the file window with it.
    void theShareDialogHasTheKeyboardBackAfterTheFileWindow_data() {
        // Three ways the file window ends: cancelled with Escape, a file chosen, or closed
        // together with the share dialog when code finishes that dialog.
        QTest::addColumn<QString>("how");
        QTest::newRow("file window cancelled with Escape") << "Escape";
        QTest::newRow("a file chosen") << "chosen";
        QTest::newRow("share dialog closed by code") << "share closed";
    }
    void theShareDialogHasTheKeyboardBackAfterTheFileWindow() {
        QFETCH(QString, how);
        // The file dialog seam, parented to the window. Its getSaveFileName call opens a
        // QFileDialog and answers asynchronously.
        DesktopFileDialog files(window.get());
        std::shared_ptr<TaskOutcome<std::optional<QString>>> saved;
        ShareDialogs::WebShareResult result;
        result.rosterName = QStringLiteral("Strike Force");
        result.link = QStringLiteral("https://example.org/list/abc");
        // The share action asks where to save a PNG and keeps the pending outcome in saved, so the
        // test can wait on it.
        result.share = [&] {
            saved = startTask(files.getSaveFileName({QStringLiteral("Save"),
                                                     QStringLiteral("qr.png"),
                                                     QStringLiteral("Files"),
                                                     {QStringLiteral("png")}}));
        };
        // QPointer, because the share dialog can be deleted once it closes.
        QPointer<WebShareResultDialog> share = WebShareResultDialog::open(window.get(), result);
        QCoreApplication::processEvents();
        VERIFY_KEYBOARD_AT(share);
        // Clicking Share runs the share callback synchronously, so saved is already set when the
        // click returns.
        QVERIFY(answerDialog(share, DialogAnswer::Click, QStringLiteral("Share")));
        QVERIFY(saved);
        // The file window is found as a child of the share dialog, and it takes the keyboard.
        QPointer<QFileDialog> fileWindow = share->findChild<QFileDialog*>();
        QVERIFY(fileWindow && fileWindow->isVisible());
        QCoreApplication::processEvents();
        VERIFY_KEYBOARD_AT(fileWindow);

        // Finishing the share dialog from code also ends the file window. The save answers with no
        // path, and the keyboard goes back to the window.
        if (how == QStringLiteral("share closed")) {
            share->finish();
            QVERIFY(waitUntilDone(saved));
            QVERIFY(!saved->value->has_value());
            QVERIFY(!fileWindow || !fileWindow->isVisible());
            settleWidgets();
            QCOMPARE(stack->size(), 1);
            VERIFY_KEYBOARD_AT(window.get());
            return;
        }
        if (how == QStringLiteral("Escape")) {
            // Escape is sent to whichever window has the focus, which at this point is the file
            // window.
            QTest::keyClick(QGuiApplication::focusWindow(), Qt::Key_Escape);
        } else {
            fileWindow->selectFile(QDir::temp().filePath(QStringLiteral("qr.png")));
            // QFileDialog declares accept protected, so the call goes through QDialog's public
            // slot, which still reaches the file dialog's override virtually.
            static_cast<QDialog*>(fileWindow.data())->accept();
        }
        QVERIFY(waitUntilDone(saved));
        // Only choosing a file produces a path.
        QCOMPARE(saved->value->has_value(), how == QStringLiteral("chosen"));
        QVERIFY(!fileWindow || !fileWindow->isVisible());
        QVERIFY(share && share->isVisible());
        // The share dialog still has the keyboard after the file window closes, and Escape closes
        // it.
        QVERIFY(answerDialog(share, DialogAnswer::Escape));
        settleWidgets();
        QVERIFY(!share || !share->isVisible());
        QCOMPARE(stack->size(), 1);
    }

    // "Close" of the "Share Content" dialog closes it with one click, also
    // right after "Copy to Clipboard" showed "Copied".
    void shareContentClosesWithOneClickAfterCopying() {
        // The presenter, snackbar host and clipboard are registered app-wide, so that the platform
        // service reaches them. The guard clears all three registrations.
        WidgetDialogPresenter presenter(window.get(), *stack);
        DialogPresenter::setInstance(&presenter);
        SnackbarHost host(window.get());
        Notifier::setInstance(&host);
        DesktopClipboard clipboard;
        Clipboard::setInstance(&clipboard);
        const auto restore = qScopeGuard([] {
            DialogPresenter::setInstance(nullptr);
            Notifier::setInstance(nullptr);
            Clipboard::setInstance(nullptr);
        });
        PlatformService service;
        // Sharing text opens a "Share Content" dialog through the registered presenter. The test
        // expects exactly one.
        startTask(service.shareText(QStringLiteral("Intercessors x5")));
        QCOMPARE(presenter.openDialogs().size(), 1);
        QPointer<RouteDialog> dialog = presenter.openDialogs().first();
        // clickOn delivers a real click. "Copy to Clipboard" shows a "Copied" snackbar while the
        // dialog stays open.
        QVERIFY(clickOn(buttonLabelled(dialog, QStringLiteral("Copy to Clipboard"))));
        QVERIFY(host.isSnackbarOpen());
        QCOMPARE(host.titleLabel()->text(), QStringLiteral("Copied"));
        // One click on Close must be enough, even with the snackbar showing. The dialog's route
        // goes, leaving only the root.
        QVERIFY(clickOn(buttonLabelled(dialog, QStringLiteral("Close"))));
        settleWidgets();
        QVERIFY(presenter.openDialogs().isEmpty());
        QVERIFY(dialog.isNull() || !dialog->isVisible());
        QCOMPARE(stack->size(), 1);
    }

    // Bottom sheet

    void aBottomSheetIsARouteClosedByItsResultTheScrimOrBack() {
        // Sheets presented without a host go to this window. The default is cleared at the end of
        // the slot.
        BottomSheet::setDefaultHost(window.get());
        auto* content = new QLabel(QStringLiteral("Create a roster"));
        auto picked = startTask(BottomSheet::present(content));
        // Finds the sheet that hosts the content widget.
        BottomSheet* sheet = BottomSheet::of(content);
        QVERIFY(sheet && sheet->isVisible());
        QCOMPARE(stack->top()->kind, RouteKind::Sheet);
        // The sheet covers the whole window, and its panel sits at the bottom. QRect::bottom is
        // inclusive, hence height - 1.
        QCOMPARE(sheet->geometry(), window->rect());
        QCOMPARE(sheet->panel()->geometry().bottom(), window->height() - 1);
        // finish ends the sheet with a QVariant result, which the waiting caller receives as the
        // string "folder".
        sheet->finish(QStringLiteral("folder"));
        QVERIFY(waitUntilDone(picked));
        QCOMPARE(picked->value->toString(), QStringLiteral("folder"));

        auto scrim = startTask(BottomSheet::present(new QLabel(QStringLiteral("again"))));
        // The newest sheet is the last BottomSheet child of the window.
        BottomSheet* second = window->findChildren<BottomSheet*>().last();
        // A click at (10, 10) lands on the scrim above the panel and dismisses the sheet, giving
        // an invalid result.
        QTest::mouseClick(second, Qt::LeftButton, {}, QPoint(10, 10));
        QVERIFY(waitUntilDone(scrim));
        QVERIFY(!scrim->value->isValid());

        auto viaBack = startTask(BottomSheet::present(new QLabel(QStringLiteral("third"))));
        // Back also dismisses a sheet, since each sheet is a route of kind Sheet.
        NavigationService::back();
        QVERIFY(waitUntilDone(viaBack));
        QCOMPARE(stack->size(), 1);
        BottomSheet::setDefaultHost(nullptr);
    }

    // Expansion tiles

    void tilesFollowTheirKeysInTheSharedSet() {
        // The expanded state lives in one shared set of keys. A tile's body is visible exactly
        // when its key is in the set.
        ExpansionState state;
        state.setKeys({QStringLiteral("a")});
        ExpansionTile a(QStringLiteral("a"), &state, QStringLiteral("Alpha"), window.get());
        ExpansionTile b(QStringLiteral("b"), &state, QStringLiteral("<b>Bravo</b>"), window.get());
        a.show();
        b.show();
        QVERIFY(a.body()->isVisible());
        QVERIFY(!b.body()->isVisible());
        // The title label is plain text, so "<b>Bravo</b>" is not rendered as bold.
        QCOMPARE(b.header()->findChild<QLabel*>(QStringLiteral("expansionTitle"))->textFormat(),
                 Qt::PlainText);

        QSignalSpy bChanged(&b, &ExpansionTile::expandedChanged);
        // Clicking the header adds "b" to the shared set, opens its body and emits expandedChanged
        // once.
        QTest::mouseClick(b.header(), Qt::LeftButton);
        QVERIFY(state.isExpanded(QStringLiteral("b")));
        QVERIFY(b.body()->isVisible());
        QCOMPARE(bChanged.size(), 1);

        // Emptying the set collapses both tiles. b emits again, bringing the count to 2.
        state.setKeys({});
        QVERIFY(!a.body()->isVisible());
        QVERIFY(!b.body()->isVisible());
        QCOMPARE(bChanged.size(), 2);
    }

    // Swipe rows

    void aRowSwipesWhenDraggedPastTheThreshold_data() {
        // dx is the horizontal drag. The rows expect a swipe at -180 and 170 but none at -100, so
        // the swipe threshold lies between 100 and 170 pixels. A 3 px move is a click.
        QTest::addColumn<int>("dx");
        QTest::addColumn<int>("swipes");
        QTest::addColumn<int>("direction");
        QTest::newRow("far to the left") << -180 << 1 << int(SwipeRow::Direction::Left);
        QTest::newRow("far to the right") << 170 << 1 << int(SwipeRow::Direction::Right);
        QTest::newRow("short drag snaps back") << -100 << 0 << 0;
        QTest::newRow("a click is no swipe") << 3 << 0 << 0;
    }

    void aRowSwipesWhenDraggedPastTheThreshold() {
        QFETCH(int, dx);
        QFETCH(int, swipes);
        QFETCH(int, direction);
        SwipeRow row(new QLabel(QStringLiteral("Intercessors")), window.get());
        // Each direction gets a colour role and a label, shown underneath the content while the
        // row is dragged that way.
        row.setBackground(SwipeRow::Direction::Left, AppColors::Role::opponentTurnStratagem,
                          QStringLiteral("Remove"));
        row.setBackground(SwipeRow::Direction::Right, AppColors::Role::yourTurnStratagem,
                          QStringLiteral("Copy"));
        row.setGeometry(0, 0, 400, 40);
        row.show();
        QSignalSpy swiped(&row, &SwipeRow::swiped);

        // Press at the row's middle, (200, 20), then move by dx with the button held, all
        // delivered synchronously.
        sendMouse(&row, QEvent::MouseButtonPress, QPoint(200, 20), Qt::LeftButton);
        sendMouse(&row, QEvent::MouseMove, QPoint(200 + dx, 20), Qt::LeftButton);
        // Once a drag passes kDragStart, the content follows the pointer by dx. The background of
        // the side being uncovered shows in its role colour: swipeLeftBackground when dx < 0,
        // swipeRightBackground otherwise.
        if (std::abs(dx) >= SwipeRow::kDragStart) {
            QCOMPARE(row.dragOffset(), dx);
            auto* under = row.findChild<QLabel*>(dx < 0 ? QStringLiteral("swipeLeftBackground")
                                                        : QStringLiteral("swipeRightBackground"));
            QVERIFY(under->isVisible());
            const AppColors::Role expected =
                dx < 0 ? AppColors::Role::opponentTurnStratagem : AppColors::Role::yourTurnStratagem;
            QCOMPARE(under->palette().color(under->backgroundRole()), AppColors::color(expected));
        }
        // The release carries NoButton as its held state, since the button has just been let go.
        sendMouse(&row, QEvent::MouseButtonRelease, QPoint(200 + dx, 20), Qt::NoButton);

        // After the release the content is back in place whether or not a swipe fired. swiped
        // carries the direction as its first argument.
        QCOMPARE(row.dragOffset(), 0);
        QCOMPARE(row.content()->pos(), QPoint(0, 0));
        QCOMPARE(swiped.size(), swipes);
        if (swipes)
            QCOMPARE(int(swiped.first().first().value<SwipeRow::Direction>()), direction);
    }

    void aRowSwipesProgrammaticallyOnlyInEnabledDirections() {
        // Both directions start enabled. Disabling Right makes a programmatic swipe in that
        // direction do nothing, while Left still emits once.
        SwipeRow row(new QLabel(QStringLiteral("Note")), window.get());
        QSignalSpy swiped(&row, &SwipeRow::swiped);
        row.setDirectionEnabled(SwipeRow::Direction::Right, false);
        row.swipe(SwipeRow::Direction::Right);
        QCOMPARE(swiped.size(), 0);
        row.swipe(SwipeRow::Direction::Left);
        QCOMPARE(swiped.size(), 1);
        QCOMPARE(swiped.first().first().value<SwipeRow::Direction>(), SwipeRow::Direction::Left);
    }

    // Bindings

    void aPropertyBindingFollowsTheValueUntilTheWidgetGoes() {
        // bindProperty pushes the current value at once, so the label shows "3" before any change.
        Observable source;
        source.setCount(3);
        auto* label = new QLabel(window.get());
        QVERIFY(bindProperty(&source, "count", label,
                             [label](const QVariant& value) { label->setText(value.toString()); }));
        QCOMPARE(label->text(), QStringLiteral("3"));
        source.setCount(4);
        QCOMPARE(label->text(), QStringLiteral("4"));
        // The binding is tied to the label's lifetime, so the next change must not call the setter
        // that captured the deleted label.
        delete label;
        source.setCount(5); // must not touch the deleted label

        // An unknown property is refused before the setter is ever called, so the QFAIL in it must
        // never run.
        QVERIFY(!bindProperty(&source, "missing", window.get(),
                              [](const QVariant&) { QFAIL("bound a missing property"); }));
        // A property without a notify signal cannot be followed, so binding it is refused as well.
        QVERIFY(!bindProperty(&source, "unobserved", window.get(), [](const QVariant&) {}));
    }

    void aListBindingRebuildsItsRows() {
        Observable source;
        source.items = {QStringLiteral("a"), QStringLiteral("b")};
        // The layout is installed on the window. bindList fills it at once, with 2 rows for "a"
        // and "b".
        auto* column = new QVBoxLayout(window.get());
        bindList(&source, &Observable::itemsChanged, column, [&source] {
            QList<QWidget*> rows;
            for (const QString& item : source.items)
                rows.append(new QLabel(item));
            return rows;
        });
        QCOMPARE(column->count(), 2);
        // itemsChanged makes the list rebuild all its rows from the factory, giving 3 rows in
        // order, with "e" at index 2.
        source.setItems({QStringLiteral("c"), QStringLiteral("d"), QStringLiteral("e")});
        QCOMPARE(column->count(), 3);
        QCOMPARE(qobject_cast<QLabel*>(column->itemAt(2)->widget())->text(), QStringLiteral("e"));
        // Deferred deletions are flushed first, so rows removed with deleteLater no longer count.
        // Only the three new labels remain as children of the window.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(window->findChildren<QLabel*>().size(), 3);
    }

    // Desktop seams

    void theClipboardHoldsTextOrAPng() {
        DesktopClipboard clipboard;
        // Plain text goes in and comes back unchanged.
        clipboard.setText(QStringLiteral("++ Army Roster ++"));
        QCOMPARE(clipboard.text(), QStringLiteral("++ Army Roster ++"));
        const QByteArray png = pngBytes();
        // PNG bytes are placed on the system clipboard under the image/png MIME type, unchanged.
        clipboard.setPng(png);
        QCOMPARE(QGuiApplication::clipboard()->mimeData()->data(QStringLiteral("image/png")), png);
        // Bytes that are not an image throw AppException and leave the PNG already on the
        // clipboard in place.
        QVERIFY_THROWS_EXCEPTION(AppException, clipboard.setPng(QByteArray("not an image")));
        QCOMPARE(QGuiApplication::clipboard()->mimeData()->data(QStringLiteral("image/png")), png);
    }

    void theSaveDialogAnswersTheChosenPathOrNothing() {
        DesktopFileDialog dialog(window.get());
        // A title, a suggested file name, a filter label and the allowed extensions. The filter
        // label and extension are combined into "Files (*.rosz)".
        SaveFileRequest request{QStringLiteral("Save"),
                                QStringLiteral("roster.rosz"),
                                QStringLiteral("Files"),
                                {QStringLiteral("rosz")}};
        auto chosen = startTask(dialog.getSaveFileName(request));
        auto* shown = window->findChild<QFileDialog*>();
        QVERIFY(shown && shown->isVisible());
        QCOMPARE(shown->acceptMode(), QFileDialog::AcceptSave);
        QCOMPARE(shown->nameFilters(), QStringList{QStringLiteral("Files (*.rosz)")});
        const QString target = QDir::temp().filePath(QStringLiteral("roster.rosz"));
        shown->selectFile(target);
        // The same protected-accept route as in the share test: QDialog's public slot reaches the
        // file dialog's override.
        static_cast<QDialog*>(shown)->accept();
        QVERIFY(waitUntilDone(chosen));
        QCOMPARE(chosen->value->value_or(QString()), target);

        auto cancelled = startTask(dialog.getSaveFileName(request));
        // Flushes deferred deletions so the first file dialog is gone, and findChild then finds
        // only the new one.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        window->findChild<QFileDialog*>()->reject();
        QVERIFY(waitUntilDone(cancelled));
        // Rejecting the file dialog answers with no path.
        QVERIFY(!cancelled->value->has_value());
    }

    // A press that repeats the one before at the same point of the window
    // (the second of a double click) and reaches another target than the
    // first is dropped with its release: here the first click takes its
    // button away and the one below comes under the point. A button that
    // stays takes both clicks; a press after the double-click time is a
    // press of its own.
    void aDoubleClickKeepsToOneTarget_data() {
        // The second action is a real double click, a quick second press, or a press after the
        // double-click time. staysPut keeps each button visible after its click. clicked lists, in
        // order, the buttons that reported a click.
        QTest::addColumn<QString>("second"); // "double click", "quick press", "later press"
        QTest::addColumn<bool>("staysPut");
        QTest::addColumn<QString>("clicked");
        QTest::newRow("a double click's second press on the next button") << "double click" << false << "a";
        QTest::newRow("a quick second press on the next button") << "quick press" << false << "a";
        QTest::newRow("a press after the double-click time") << "later press" << false << "a b";
        QTest::newRow("a double click on a button that stays") << "double click" << true << "a a";
    }
    void aDoubleClickKeepsToOneTarget() {
        QFETCH(QString, second);
        QFETCH(bool, staysPut);
        QFETCH(QString, clicked);
        // The "later press" row needs the system's double-click time to be shorter than the delay
        // between the test's clicks. Otherwise the second press would count as a repeat, so the
        // row is skipped.
        if (second == QLatin1String("later press") &&
            QGuiApplication::styleHints()->mouseDoubleClickInterval() >= QTest::mouseDoubleClickInterval)
            QSKIP("The test's clicks come quicker than this system's double-click time");
        QStringList seen;
        auto* column = new QVBoxLayout(window.get());
        // With no spacing, and a stretch after the buttons, hiding "a" moves "b" up to exactly the
        // point that was pressed.
        column->setSpacing(0);
        for (const QString& name : {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}) {
            auto* button = new QPushButton(name, window.get());
            button->setObjectName(name);
            column->addWidget(button);
            // Records the name and, unless staysPut, hides the button, which takes it out from
            // under the pointer.
            connect(button, &QPushButton::clicked, button, [&seen, button, name, staysPut] {
                seen << name;
                if (!staysPut)
                    button->hide();
            });
            button->show();
        }
        column->addStretch(1);
        // The guard names what a press reached by the widget's objectName. That is how it tells
        // the second press of a pair reaching a different button.
        RepeatPressGuard guard([](QWidget* pressed) { return pressed->objectName(); });
        // Lets the layout place the buttons before the centre of "a" is measured.
        settleWidgets();
        QWidget* first = findNamed(window.get(), QStringLiteral("a"));
        const QPoint at = first->mapTo(window.get(), first->rect().center());
        if (second == QLatin1String("later press")) {
            QCOMPARE(clickAt(window.get(), at), first);
            settleWidgets();
            QCOMPARE(clickAt(window.get(), at), findNamed(window.get(), QStringLiteral("b")));
        } else {
            // Settles between the two presses so the layout reflows after "a" hides. The last
            // argument picks a plain quick press over a double-click event.
            QWidget* reached = doubleClickAt(window.get(), at, [] { settleWidgets(); },
                                             second == QLatin1String("quick press"));
            // The second press reaches "b" when "a" has hidden, and "a" again when it stays.
            QCOMPARE(reached, findNamed(window.get(), staysPut ? QStringLiteral("a") : QStringLiteral("b")));
        }
        settleWidgets();
        QCOMPARE(seen.join(QLatin1Char(' ')), clicked);
        // Only the rows where the second press reached a different button within the double-click
        // time drop a press. The "later press" and "stays" rows drop none.
        QCOMPARE(guard.droppedCount(), clicked == QLatin1String("a") ? 1 : 0);
    }
};

// QTEST_MAIN creates the QApplication that widgets need and runs every private slot. The moc
// include is required because Q_OBJECT classes are defined in this .cpp.
QTEST_MAIN(TestWidgetToolkit)
#include "tst_widget_toolkit.moc"
