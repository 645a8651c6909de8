// Where dialogs stand and how they close: a click outside closes only the
// dialogs that say so (and nothing beneath reacts to it); every dialog opens
// inside the window, and one taller than the window is cut to it and scrolls
// inside itself. Screenshots of the tall dialogs at 1280 x 720 under the
// build folder, drawn where they stand over the window.

#include "calculator_fixtures.h"
#include "click_at.h"
#include "controller_services.h"
#include "controllers/app_controller.h"
#include "dialog_answers.h"
#include "fake_monte_carlo_runner.h"
#include "modals/add_game_system_modal.h"
#include "modals/custom_target_dialog.h"
#include "modals/share_dialogs.h"
#include "modals/summary_dialogs.h"
#include "models/profile_grouping.h"
#include "platform/app_settings.h"
#include "platform/route_stack.h"
#include "platform/service_registry.h"
#include "route_table.h"
#include "screen_test_bed.h"
#include "screens/mathhammer_screen.h"
#include "secure_store_fakes.h"
#include "services/navigation_service.h"
#include "test_support.h"
#include "theme/app_theme.h"
#include "view_models/mathhammer_hand_over.h"
#include "view_models/mathhammer_screen_state.h"
#include "widget_driver.h"
#include "widgets/route_dialog.h"
#include "widgets/route_view.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QtTest>

namespace {

QVariant handOver() {
    const auto rifle = boltRifle();
    return QVariantMap{{QStringLiteral("selection"),
                        QVariant::fromValue(HandOverSelection{"unit-1", "Hellblasters", "e::1", 5})},
                       {QStringLiteral("weaponProfiles"), QVariant::fromValue(ProfileList{rifle})},
                       {QStringLiteral("profileCounts"), QVariantMap{{profileKey(*rifle), 5}}}};
}

// The dialog's frame (title bar included) in global coordinates.
QRect frameOnScreen(const QWidget* dialog) {
    return dialog->frameGeometry();
}

QRect windowOnScreen(const QWidget* window) {
    return QRect(window->mapToGlobal(QPoint(0, 0)), window->size());
}

// The scroll areas of `dialog` that hold more than they show.
int scrollingAreas(QWidget* dialog) {
    int count = 0;
    for (QScrollArea* area : dialog->findChildren<QScrollArea*>())
        if (area->isVisible() && area->verticalScrollBar()->maximum() > 0)
            ++count;
    return count;
}

} // namespace

class TestDialogPlacement : public QObject, private ScreenTestBed {
    Q_OBJECT
private:
    std::shared_ptr<ScriptedSecureStoreBackend> backend;
    std::unique_ptr<ControllerServices> services;
    std::unique_ptr<RouteView> view;

    void settle() {
        for (int i = 0; i < 4; ++i) {
            time->settle();
            QCoreApplication::processEvents();
        }
    }

    MathHammerScreen* openCalculator() {
        stack->push(QStringLiteral("/mathhammer"), handOver());
        auto* screen = qobject_cast<MathHammerScreen*>(view->currentPage());
        settle();
        return screen;
    }

    // Opens the dialog a row names over the calculator screen.
    RouteDialog* openNamed(const QString& name, MathHammerScreen* screen) {
        if (name == QStringLiteral("calculator help"))
            return screen->showHelpDialog();
        if (name == QStringLiteral("Edit Custom Target")) {
            screen->addNewCustomTarget();
            settle();
            for (auto* dialog : screen->findChildren<CustomTargetDialog*>())
                if (dialog->isVisible())
                    return dialog;
            return nullptr;
        }
        if (name == QStringLiteral("calculator summary"))
            return CalculatorSummaryDialog::open(screen, screen->state(), QStringLiteral("Hellblasters"));
        if (name == QStringLiteral("simulation summary")) {
            MathHammerScreenState& state = screen->state();
            if (!state._openMonteCarloDetail(builtInTarget(QStringLiteral("Heavy Infantry"))))
                return nullptr;
            const MonteCarloInputs inputs = state.monteCarloInputs(QStringLiteral("Hellblasters")).value();
            return SimulationSummaryDialog::open(screen, inputs, resultsWithValues({0, 1, 1, 2, 3, 4, 5}, 0.25));
        }
        if (name == QStringLiteral("share result")) {
            ShareDialogs::WebShareResult result;
            result.rosterName = QStringLiteral("Strike Force");
            result.link = QStringLiteral("https://example.org/list/abc");
            result.closed = [this] { ++shareClosed; };
            return WebShareResultDialog::open(screen, result);
        }
        if (name == QStringLiteral("army-import code")) {
            ShareDialogs::ImportCode code;
            code.code = QStringLiteral("ABC123");
            return ImportCodeDialog::open(screen, code);
        }
        if (name == QStringLiteral("add game system")) {
            if (!ServiceRegistry::instance().isRegistered<AppController>())
                services->startController();
            return AddGameSystemModal::open(screen, {});
        }
        return nullptr;
    }

    // Saves the window with its open dialogs drawn where they stand.
    void shot(const QString& name) {
        settle();
        QImage image = view->grab().toImage();
        QPainter painter(&image);
        const QPoint origin = view->mapToGlobal(QPoint(0, 0));
        bool dimmed = false;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<RouteDialog*>(widget);
            if (!dialog || !dialog->isVisible())
                continue;
            if (!dimmed) {
                painter.fillRect(image.rect(), QColor(0, 0, 0, 110));
                dimmed = true;
            }
            painter.drawImage(dialog->geometry().topLeft() - origin, dialog->grab().toImage());
        }
        painter.end();
        const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(image.save(folder + QStringLiteral("/dialog_") + name + QStringLiteral(".png")));
    }

    int shareClosed = 0;

private slots:
    void initTestCase() { AppTheme::apply(); }

    void init() {
        startBed(WithTime | WithDataDir | WithLog | WithNotifier | WithRoutes);
        // The predefined game-system list is asked of a port that refuses.
        AppSettings::setOverride(Setting::GameSystemListUrl, QStringLiteral("http://127.0.0.1:1/list.json"));
        backend = std::make_shared<ScriptedSecureStoreBackend>();
        services = std::make_unique<ControllerServices>(backend);
        view = std::make_unique<RouteView>(*stack, [](const RouteEntry& entry) { return RouteTable::build(entry); });
        view->resize(1280, 720);
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
        stack->push(QStringLiteral("/"));
        shareClosed = 0;
    }

    void cleanup() {
        stack->clear();
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        view.reset();
        services.reset();
        backend.reset();
        AppSettings::clearOverrides();
        endBed();
    }

    // A click on the window outside a dialog closes the dialogs that close on
    // a click outside, and only them; the screen beneath never reacts.
    void aClickOutsideClosesOnlyTheDialogsThatSaySo_data() {
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<bool>("closes");
        QTest::newRow("calculator help") << "calculator help" << true;
        QTest::newRow("share result") << "share result" << true;
        QTest::newRow("army-import code") << "army-import code" << true;
        QTest::newRow("a dismissible message") << "message" << true;
        QTest::newRow("a message that cannot be dismissed") << "locked message" << false;
        QTest::newRow("add game system") << "add game system" << false;
        QTest::newRow("calculator summary") << "calculator summary" << false;
        QTest::newRow("simulation summary") << "simulation summary" << false;
        QTest::newRow("Edit Custom Target") << "Edit Custom Target" << false;
    }
    void aClickOutsideClosesOnlyTheDialogsThatSaySo() {
        QFETCH(QString, dialog);
        QFETCH(bool, closes);
        MathHammerScreen* screen = openCalculator();
        QVERIFY(screen);
        ShownDialogs shown(view.get(), *stack);
        QPointer<RouteDialog> opened;
        std::shared_ptr<TaskOutcome<std::optional<QString>>> answer;
        if (dialog.endsWith(QStringLiteral("message"))) {
            DialogRequest request;
            request.title = QStringLiteral("Constraint Violations");
            request.items = {QStringLiteral("Warlord: needs 1")};
            request.dismissible = dialog == QStringLiteral("message");
            answer = startTask(shown.presenter.show(request));
            opened = shown.top();
        } else {
            opened = openNamed(dialog, screen);
        }
        QVERIFY(opened);
        settle();
        QVERIFY(opened->isVisible());
        const qsizetype routes = stack->size();
        QCOMPARE(opened->closesOnTapOutside(), closes);

        // A point of the window beside the dialog: its bottom-left corner.
        const QPoint outside(4, view->height() - 4);
        QVERIFY(!windowOnScreen(opened).contains(view->mapToGlobal(outside)));
        QWidget* reached = clickAt(view.get(), outside);
        const QString reachedName = reached ? reached->objectName() : QString();
        settle();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (closes) {
            QCOMPARE(reachedName, QStringLiteral("tapOutsideBarrier"));
            QVERIFY(opened.isNull() || !opened->isVisible());
            QCOMPARE(stack->size(), routes - 1);
            QCOMPARE(stack->top()->name, QStringLiteral("/mathhammer"));
            if (dialog == QStringLiteral("share result"))
                QCOMPARE(shareClosed, 1);
            if (answer) {
                QVERIFY(waitUntilDone(answer));
                QVERIFY(!answer->value->has_value());
            }
            return;
        }
        QCOMPARE(reached, nullptr); // a modal dialog keeps the window from the click
        QVERIFY(opened && opened->isVisible());
        QCOMPARE(stack->size(), routes);
        NavigationService::offAllNamed();
        settle();
    }

    // Every dialog opens wholly inside the window; one taller than the window
    // is cut to it and scrolls inside itself.
    void dialogsOpenInsideTheWindow_data() {
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<QSize>("window");
        QTest::addColumn<bool>("scrolls");
        for (const QString& name : {QStringLiteral("Edit Custom Target"), QStringLiteral("calculator help"),
                                   QStringLiteral("simulation summary")}) {
            QTest::newRow(qPrintable(name + QStringLiteral(" at 1280x720"))) << name << QSize(1280, 720) << false;
            QTest::newRow(qPrintable(name + QStringLiteral(" at 1280x600")))
                << name << QSize(1280, 600) << (name != QStringLiteral("calculator help"));
            QTest::newRow(qPrintable(name + QStringLiteral(" at 900x420"))) << name << QSize(900, 420) << true;
        }
        QTest::newRow("calculator summary at 1280x600") << "calculator summary" << QSize(1280, 600) << false;
        QTest::newRow("share result at 1280x600") << "share result" << QSize(1280, 600) << false;
        QTest::newRow("add game system at 900x420") << "add game system" << QSize(900, 420) << false;
    }
    void dialogsOpenInsideTheWindow() {
        QFETCH(QString, dialog);
        QFETCH(QSize, window);
        QFETCH(bool, scrolls);
        view->resize(window);
        MathHammerScreen* screen = openCalculator();
        QVERIFY(screen);
        QPointer<RouteDialog> opened = openNamed(dialog, screen);
        QVERIFY(opened);
        settle();
        QVERIFY(opened->isVisible());
        const QRect room = windowOnScreen(view.get());
        const QRect frame = frameOnScreen(opened);
        QVERIFY2(room.contains(frame), qPrintable(QStringLiteral("the dialog stands at %1,%2 %3x%4, the window at "
                                                                 "%5,%6 %7x%8")
                                                      .arg(frame.x())
                                                      .arg(frame.y())
                                                      .arg(frame.width())
                                                      .arg(frame.height())
                                                      .arg(room.x())
                                                      .arg(room.y())
                                                      .arg(room.width())
                                                      .arg(room.height())));
        QVERIFY(frame.top() - room.top() >= RouteDialog::kWindowMargin);
        if (scrolls)
            QVERIFY2(scrollingAreas(opened) > 0, "cut to the window, the dialog's content does not scroll");
        // Nothing inside is pressed out of the dialog.
        for (QWidget* child : opened->findChildren<QWidget*>()) {
            if (child->isVisible() && child->parentWidget() == opened)
                QVERIFY2(opened->rect().contains(child->geometry()), qPrintable(child->objectName()));
        }
        if (window == QSize(1280, 720))
            shot(QString(dialog).replace(QLatin1Char(' '), QLatin1Char('_')).toLower() + QStringLiteral("_1280x720"));
        if (window == QSize(900, 420))
            shot(QString(dialog).replace(QLatin1Char(' '), QLatin1Char('_')).toLower() + QStringLiteral("_900x420"));
        NavigationService::offAllNamed();
        settle();
    }
};

QTEST_MAIN(TestDialogPlacement)
#include "tst_dialog_placement.moc"
