#pragma once

// A player's walk through the real window over the real game data (app tests
// only: this header uses Qt Widgets). AppWalk starts the controller and the
// main window over a data folder that the fake code-hosting service fills,
// downloads wh40k-10e through the add-game-system dialog, makes rosters
// through the create sheet and clicks where a player clicks:
//
//     AppWalk walk;
//     if (!walk.hasRealData()) QSKIP("...");
//     walk.startWithGameSystem();
//     EditRosterScreen* editor = walk.createRoster("Necrons", "Army Roster", "Dynasty");
//     walk.addThroughDialog(editor, "Character", "Overlord");
//
// Screenshots go to <tests>/screenshots/<prefix>_<n>_<screen>.png, dialogs
// drawn over the dimmed window.

#include "click_at.h"
#include "contrast_check.h"
#include "controller_services.h"
#include "controllers/app_controller.h"
#include "fake_github_server.h"
#include "fixed_connectivity.h"
#include "glyph_check.h"
#include "main_window.h"
#include "modals/add_game_system_modal.h"
#include "models/army_list.h"
#include "my_app.h"
#include "platform/app_settings.h"
#include "platform/route_stack.h"
#include "screen_test_bed.h"
#include "screens/create_roster_screen.h"
#include "screens/edit_roster_screen.h"
#include "screens/edit_selection_screen.h"
#include "screens/home_screen.h"
#include "services/update_service.h"
#include "theme/app_theme.h"
#include "theme/text_style_helpers.h"
#include "test_support.h"
#include "widget_driver.h"
#include "widgets/expansion_tile.h"
#include "widgets/route_view.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

namespace app_walk {

// No application update is ever looked for on the network.
class NoUpdates final : public UpdateChecker {
public:
    NoUpdates() { UpdateService::setChecker(this); }
    ~NoUpdates() override { UpdateService::setChecker(nullptr); }
    QCoro::Task<UpdateCheckResult> checkForUpdates() override {
        co_return UpdateCheckResult{QStringLiteral("up_to_date"), QStringLiteral("1.0.0"), QStringLiteral("1.0.0"),
                                    false};
    }
    QCoro::Task<> showUpdateDialog(QPointer<QObject>) override { co_return; }
};

// A player's tap on `widget`: at its centre, through whatever lies at that
// point of its window; whether the press reached the widget (or a part of it).
inline bool tap(QWidget* widget, const char* file = __builtin_FILE(), int line = __builtin_LINE()) {
    QWidget* reached = clickOn(widget, std::nullopt, file, line);
    return reached && (reached == widget || widget->isAncestorOf(reached));
}

// The visible widgets of type T under root whose object name starts with prefix.
template <typename T = QWidget> QList<T*> visibleWithPrefix(QWidget* root, const QString& prefix) {
    QList<T*> found;
    if (!root)
        return found;
    for (T* widget : root->findChildren<T*>()) {
        if (widget->objectName().startsWith(prefix) && widget->isVisible())
            found.append(widget);
    }
    return found;
}

// The text of the first label named `labelName` directly inside `unit`'s own
// content (not inside a nested unit of the same prefix).
inline QString labelText(QWidget* unit, const QString& labelName) {
    for (QLabel* label : unit->findChildren<QLabel*>(labelName)) {
        QWidget* owner = label->parentWidget();
        while (owner && owner != unit && !owner->objectName().contains(QLatin1Char(':')))
            owner = owner->parentWidget();
        if (owner == unit)
            return label->text();
    }
    return QString();
}

// The visible unit (name starting with prefix) whose own label `labelName` says `text`.
template <typename T = QWidget>
T* unitTitled(QWidget* root, const QString& prefix, const QString& labelName, const QString& text) {
    for (T* unit : visibleWithPrefix<T>(root, prefix)) {
        if (labelText(unit, labelName) == text)
            return unit;
    }
    return nullptr;
}

// The top-level selections of the roster named `name`, in stored order.
inline QList<Selection*> unitsNamed(const ArmyList& roster, const QString& name) {
    QList<Selection*> found;
    for (const auto& force : roster.forces()) {
        for (const auto& selection : force->selections()) {
            if (selection->name == name)
                found.append(selection.get());
        }
    }
    return found;
}

inline Selection* findUnit(const ArmyList& roster, const QString& name) {
    const QList<Selection*> found = unitsNamed(roster, name);
    return found.isEmpty() ? nullptr : found.first();
}

// Every selection below `selection`, as "name xN" lines in tree order.
inline void describe(const Selection& selection, int depth, QStringList& lines) {
    lines << QString(depth * 2, QLatin1Char(' ')) + selection.name + QStringLiteral(" x") +
                 QString::number(selection.number);
    for (const auto& child : selection.selections())
        describe(*child, depth + 1, lines);
}

inline QStringList describeUnits(const ArmyList& roster) {
    QStringList lines;
    for (const auto& force : roster.forces()) {
        for (const auto& selection : force->selections())
            describe(*selection, 0, lines);
    }
    return lines;
}

} // namespace app_walk

// The application, its window and the fake services of one walk.
class AppWalk {
    // For the whole walk, the start and the end of the application included:
    // a binding error fails the test, and console lines stay out of its output.
    FailOnBindingErrors m_bindings;
    RecordingConsole m_console;

public:
    // The theme `theme` (one of AppColors::themeIds(), not stored) at its normal font size.
    explicit AppWalk(QString shotPrefix, const QString& theme = QStringLiteral("standard_dark"))
        : m_prefix(theme == QStringLiteral("standard_dark") ? shotPrefix : QString(shotPrefix + QLatin1Char('_') + theme)) {
        useTheme(theme);
        TextStyleHelpers::setFontSizeMultiplier(1.0);
    }
    ~AppWalk() {
        stopApp();
        useTheme(QStringLiteral("standard_dark"));
    }

    // A walk runs in the standard dark theme and in the light cream one (each
    // shot switches its screen through themesToReadIn()).
    static void addThemeRows() { addReadableThemeRows(); }

    static QString realDataSource() { return sharedDataDir() + QStringLiteral("/wh40k-10e"); }
    static bool hasRealData() { return !sharedDataDir().isEmpty() && QDir(realDataSource()).exists(); }

    std::unique_ptr<GitHubTestBed> bed;
    std::unique_ptr<FixedConnectivity> online;
    std::unique_ptr<app_walk::NoUpdates> updates;
    std::unique_ptr<InstalledRouteStack> stack;
    std::unique_ptr<ControllerServices> services;
    std::unique_ptr<MainWindow> window;
    AppController* controller = nullptr;

    // The fake code-hosting service with the real data, and the settings that point at it.
    void serveRealData() {
        bed = std::make_unique<GitHubTestBed>();
        QVERIFY(bed->isListening());
        bed->setRequestTimeout(20000);
        bed->server.setBranch(QStringLiteral("BSData"), QStringLiteral("wh40k-10e"), QStringLiteral("main"),
                              FakeGitHubServer::filesOf(realDataSource()));
        AppSettings::setOverride(Setting::GameSystemListUrl,
                                 bed->server.baseUrl() + QStringLiteral("/config/game_system_links.json"));
        online = std::make_unique<FixedConnectivity>();
        updates = std::make_unique<app_walk::NoUpdates>();
    }

    // A new controller over the data folder and a new window with its home screen.
    void startApp() {
        stack = std::make_unique<InstalledRouteStack>();
        services = std::make_unique<ControllerServices>(nullptr, bed->cloud);
        controller = &services->startController();
        QVERIFY(spinUntil([this] { return controller->isDataReady() && !controller->isLoading(); }, 30000));
        window = std::make_unique<MainWindow>();
        auto configured = startTask(window->configureDesktopWindow());
        QVERIFY(waitUntilDone(configured, 10000));
        window->startInterface(*stack);
        QVERIFY(spinUntil([this] { return home() && home()->isVisible(); }, 10000));
    }

    void stopApp() {
        window.reset();
        settleWidgets();
        stack.reset();
        controller = nullptr;
        services.reset();
    }

    // The real data served (unless serveRealData ran already), the application started, and wh40k-10e
    // downloaded through the dialog that opens by itself on an empty home.
    void startWithGameSystem() {
        if (!bed)
            serveRealData();
        if (QTest::currentTestFailed())
            return;
        startApp();
        if (QTest::currentTestFailed())
            return;
        AddGameSystemModal* modal = nullptr;
        QVERIFY(spinUntil([&] { return (modal = window->findChild<AddGameSystemModal*>()) && modal->isVisible(); },
                          10000));
        modal->linkField()->setText(QStringLiteral("https://github.com/BSData/wh40k-10e"));
        QVERIFY(app_walk::tap(modal->addButton()));
        answer(QStringLiteral("Download Complete"), QStringLiteral("OK"));
        QVERIFY(spinUntil([&] { return !controller->isLoading(); }, 30000));
        settleWidgets();
    }

    HomeScreen* home() const { return window ? window->findChild<HomeScreen*>(QStringLiteral("homeScreen")) : nullptr; }
    QWidget* currentPage() const { return window->app()->routeView()->currentPage(); }
    EditRosterScreen* rosterEditor() const { return qobject_cast<EditRosterScreen*>(currentPage()); }
    EditSelectionScreen* selectionEditor() const { return qobject_cast<EditSelectionScreen*>(currentPage()); }

    // The open dialogs over the window, oldest first.
    QList<QDialog*> openDialogs() const {
        QList<QDialog*> open;
        for (QDialog* dialog : window->findChildren<QDialog*>()) {
            if (dialog->isVisible())
                open.append(dialog);
        }
        return open;
    }

    // The one open dialog named `name` (the newest when several).
    QDialog* openDialog(const QString& name) const {
        QDialog* newest = nullptr;
        for (QDialog* dialog : openDialogs()) {
            if (dialog->objectName() == name)
                newest = dialog;
        }
        return newest;
    }

    // The presented dialog titled `title`.
    QDialog* presented(const QString& title) const {
        for (QDialog* dialog : openDialogs()) {
            if (dialog->objectName() == QLatin1String("presentedDialog") &&
                app_walk::labelText(dialog, QStringLiteral("dialogTitle")) == title)
                return dialog;
        }
        return nullptr;
    }

    static QPushButton* buttonLabelled(QWidget* root, const QString& text) {
        for (QPushButton* button : root->findChildren<QPushButton*>()) {
            if (button->text() == text && button->isVisible())
                return button;
        }
        return nullptr;
    }

    // Saves what the player sees: the window, and every open dialog drawn
    // centred over it on a dimmed window. Nothing draws a missing glyph, no
    // row is squashed below its content, and in each theme switched to in
    // place (themesToReadIn(): all eight from the dark walk, the dark one
    // from the cream walk; dialogs open) every text reads on its background
    // and every dialog stands out from the page beneath it.
    void shot(const QString& screen) {
        settleWidgets();
        QCoreApplication::processEvents();
        QImage image = window->grab().toImage();
        QVERIFY(!image.isNull());
        const QList<QDialog*> dialogs = openDialogs();
        QCOMPARE(missingGlyphs(window.get()), QStringList());
        {
            const QStringList squashed = squashedWidgets(window.get());
            QVERIFY2(squashed.isEmpty(), qPrintable(screen + QStringLiteral(": ") + squashed.join(QStringLiteral(", "))));
        }
        for (QDialog* dialog : dialogs)
            QCOMPARE(missingGlyphs(dialog), QStringList());
        if (!dialogs.isEmpty()) {
            QPainter painter(&image);
            painter.fillRect(image.rect(), QColor(0, 0, 0, 110));
            for (QDialog* dialog : dialogs) {
                const QImage drawn = dialog->grab().toImage();
                painter.drawImage((image.width() - drawn.width()) / 2, (image.height() - drawn.height()) / 2, drawn);
            }
        }
        // Not one flat colour: somewhere over the window (a grid of points, the
        // two middle ones among them) it draws other than the app bar's corner.
        // (Two points alone may both fall on boxes of the app bar's colour.)
        {
            const QRgb corner = image.pixel(5, 5);
            bool drawn = image.pixel(image.width() / 2, image.height() / 3) != corner ||
                         image.pixel(image.width() / 3, image.height() / 2) != corner;
            for (int y = 1; y < 8 && !drawn; ++y) {
                for (int x = 1; x < 8 && !drawn; ++x)
                    drawn = image.pixel(image.width() * x / 8, image.height() * y / 8) != corner;
            }
            QVERIFY2(drawn, qPrintable(screen + QStringLiteral(": the window is one flat colour")));
        }
        const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
        QVERIFY(QDir().mkpath(folder));
        ++m_shots;
        QVERIFY(image.save(folder + QStringLiteral("/%1_%2_%3.png").arg(m_prefix).arg(m_shots).arg(screen)));
        // Read in the themes switched to in place, the dialogs open.
        const QStringList unreadable = faultsInThemes(themesToReadIn(), [&](const QString&) {
            QStringList faults = contrastFaults(window.get());
            for (QDialog* dialog : dialogs)
                faults << dialogEdgeFaults(dialog);
            return faults;
        });
        QVERIFY2(unreadable.isEmpty(),
                 qPrintable(screen + QStringLiteral(" (built in ") + AppColors::currentThemeName() +
                            QStringLiteral("):\n  ") + unreadable.join(QStringLiteral("\n  "))));
    }

    // Clicks a presented dialog's button and waits until the dialog closed.
    void answer(const QString& title, const QString& button) {
        QDialog* dialog = nullptr;
        QVERIFY2(spinUntil([&] { return (dialog = presented(title)) != nullptr; }, 60000), qPrintable(title));
        QPushButton* press = buttonLabelled(dialog, button);
        QVERIFY2(press, qPrintable(button));
        QPointer<QDialog> guard(dialog);
        QVERIFY(app_walk::tap(press));
        QVERIFY(spinUntil([&] { return guard.isNull() || !guard->isVisible(); }));
    }

    static void choose(QComboBox* box, const QString& text) {
        QVERIFY(box);
        const int index = box->findText(text);
        QVERIFY2(index >= 0, qPrintable(text));
        box->setCurrentIndex(index);
        emit box->activated(index);
    }

    // A new roster of the catalogue, through the create sheet and the form;
    // the roster editor once it has loaded (null on a failure).
    EditRosterScreen* createRoster(const QString& catalogue, const QString& forceEntry, const QString& name) {
        EditRosterScreen* editor = nullptr;
        createRosterInto(catalogue, forceEntry, name, editor);
        return editor;
    }

    // Opens the add-entry dialog of the category card titled `category` and
    // adds the entry titled `entry` by tapping its tile's name.
    void addThroughDialog(EditRosterScreen* editor, const QString& category, const QString& entry,
                          const QString& screenshot = QString()) {
        using namespace app_walk;
        auto* card = unitTitled<ExpansionTile>(editor, QStringLiteral("categoryCard:"), QStringLiteral("expansionTitle"),
                                               category);
        QVERIFY2(card, qPrintable(category));
        QVERIFY(tap(findNamed<QWidget>(card->header(), QStringLiteral("addButton"))));
        QDialog* dialog = nullptr;
        QVERIFY(spinUntil([&] { return (dialog = openDialog(QStringLiteral("addEntryDialog"))) != nullptr; }));
        QCOMPARE(labelText(dialog, QStringLiteral("dialogTitle")), QStringLiteral("Available Selections for ") + category);
        auto* tile = unitTitled<QFrame>(dialog, QStringLiteral("entryTile:"), QStringLiteral("titleLabel"), entry);
        QVERIFY2(tile, qPrintable(entry));
        if (!screenshot.isEmpty())
            shot(screenshot);
        const qsizetype before = unitsNamed(controller->currentArmyList(), entry).size();
        QPointer<QDialog> guard(dialog);
        QVERIFY(tap(findNamed<QWidget>(tile, QStringLiteral("titleLabel"))));
        QVERIFY(spinUntil([&] { return guard.isNull() || !guard->isVisible(); }, 30000));
        QVERIFY(spinUntil([&] { return unitsNamed(controller->currentArmyList(), entry).size() == before + 1; }));
        settleWidgets();
    }

    // The visible unit tile of the selection.
    QWidget* unitTile(const QString& selectionId) const {
        QWidget* editor = rosterEditor();
        if (!editor)
            return nullptr;
        for (QWidget* tile : app_walk::visibleWithPrefix(editor, QStringLiteral("unitTile:") + selectionId)) {
            if (tile->objectName() == QStringLiteral("unitTile:") + selectionId)
                return tile;
        }
        return nullptr;
    }

    // Opens the "⋮" menu of the unit tile and clicks the entry labelled
    // `label` in the menu that pops up, as a player does.
    void chooseFromUnitMenu(const QString& selectionId, const QString& label) {
        QWidget* tile = unitTile(selectionId);
        QVERIFY2(tile, qPrintable(selectionId));
        chooseFromMenu(tile, label);
    }

    // Opens the menu of the row (its "menuButton") and clicks the entry
    // labelled `label` in the menu that pops up.
    void chooseFromMenu(QWidget* row, const QString& label) {
        auto* button = findNamed<QWidget>(row, QStringLiteral("menuButton"));
        QVERIFY(button);
        bool clicked = false;
        QStringList seen;
        // The menu runs its own loop while it is open: the click comes from a timer.
        std::function<void(int)> clickWhenShown = [&](int tries) {
            QMenu* menu = nullptr;
            for (QWidget* top : QApplication::topLevelWidgets()) {
                if (auto* shown = qobject_cast<QMenu*>(top); shown && shown->isVisible())
                    menu = shown;
            }
            if (!menu) {
                if (tries > 0)
                    QTimer::singleShot(20, [&, tries] { clickWhenShown(tries - 1); });
                return;
            }
            for (QAction* action : menu->actions()) {
                seen << action->text();
                if (action->text() == label && !clicked) {
                    clicked = true;
                    QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(action).center());
                }
            }
            if (!clicked)
                menu->close();
        };
        QTimer::singleShot(0, [&] { clickWhenShown(100); });
        QVERIFY(app_walk::tap(button));
        QVERIFY(spinUntil([&] { return clicked || !seen.isEmpty(); }, 5000));
        QVERIFY2(clicked, qPrintable(label + QStringLiteral(" not among ") + seen.join(QStringLiteral(", "))));
        settleWidgets();
    }

    // Clicks into the field, selects what it holds and types `text` over it.
    static void typeInto(QWidget* field, const QString& text) {
        QVERIFY(field);
        QVERIFY(app_walk::tap(field));
        field->setFocus();
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        const QStringList lines = text.split(QLatin1Char('\n'));
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (i > 0)
                QTest::keyClick(field, Qt::Key_Return);
            QTest::keyClicks(field, lines[i]);
        }
    }

    // Taps the Configuration card's add button, then the add-entry dialog's
    // tile named `tile` ("entryTile:notes", "entryTile:counters"); the
    // dialog named `dialogName` that opens then.
    QDialog* addFromConfiguration(const QString& tile, const QString& dialogName) {
        using namespace app_walk;
        auto* card = unitTitled<ExpansionTile>(rosterEditor(), QStringLiteral("categoryCard:"),
                                               QStringLiteral("expansionTitle"), QStringLiteral("Configuration"));
        if (!card || !tap(findNamed<QWidget>(card->header(), QStringLiteral("addButton"))))
            return nullptr;
        QDialog* entries = waitForDialog(QStringLiteral("addEntryDialog"));
        if (!entries || !tap(findNamed<QWidget>(findNamed<QWidget>(entries, tile), QStringLiteral("titleLabel"))))
            return nullptr;
        return waitForDialog(dialogName);
    }

    // A roster counter added through the Configuration card.
    void addRosterCounter(const QString& name, int64_t value) {
        QDialog* counter = addFromConfiguration(QStringLiteral("entryTile:counters"), QStringLiteral("rosterCounterDialog"));
        QVERIFY(counter);
        typeInto(findNamed<QWidget>(counter, QStringLiteral("counterNameField")), name);
        typeInto(findNamed<QWidget>(counter, QStringLiteral("counterValueField")), QString::number(value));
        pressAndWaitClosed(counter, QStringLiteral("saveButton"));
    }

    // Waits for the open dialog named `name`.
    QDialog* waitForDialog(const QString& name) {
        QDialog* dialog = nullptr;
        spinUntil([&] { return (dialog = openDialog(name)) != nullptr; }, 10000);
        if (!dialog)
            QTest::qFail(qPrintable(QStringLiteral("no dialog ") + name), __FILE__, __LINE__);
        return dialog;
    }

    // Presses the dialog's button named `buttonName` and waits until it closed.
    void pressAndWaitClosed(QDialog* dialog, const QString& buttonName) {
        QVERIFY(dialog);
        QPointer<QDialog> guard(dialog);
        QVERIFY(app_walk::tap(findNamed<QWidget>(dialog, buttonName)));
        QVERIFY(spinUntil([&] { return guard.isNull() || !guard->isVisible(); }));
        settleWidgets();
    }

    // Drags the unit tile by its name most of its width to the left or to
    // the right with the mouse, as a player swipes it.
    void swipeUnit(const QString& selectionId, bool left) {
        QWidget* tile = unitTile(selectionId);
        QVERIFY2(tile, qPrintable(selectionId));
        auto* name = findNamed<QWidget>(tile, QStringLiteral("nameLabel"));
        QVERIFY(name);
        QVERIFY(dragAcross(tile, left ? -0.6 : 0.6,
                           name->mapTo(tile, QPoint(std::min(20, name->width() / 2), name->height() / 2))));
        settleWidgets();
    }

    // Opens the unit's selection editor by tapping its tile's name.
    void openSelectionEditor(const QString& selectionId) {
        QWidget* tile = unitTile(selectionId);
        QVERIFY2(tile, qPrintable(selectionId));
        QVERIFY(app_walk::tap(findNamed<QWidget>(tile, QStringLiteral("nameLabel"))));
        QVERIFY(spinUntil([&] { return selectionEditor() && !selectionEditor()->isLoading(); }, 30000));
        settleWidgets();
        // Close the unit card (a unit without profiles has none) so the
        // options show, as a player would.
        auto* card = selectionEditor()->findChild<ExpansionTile*>(QStringLiteral("unitCard"));
        if (card && card->isExpanded())
            QVERIFY(app_walk::tap(card->header()));
        settleWidgets();
    }

    // In the open selection editor: opens every group whose title holds
    // `groupText` (any group when empty) and ticks the option titled
    // `optionTitle` there (the first one that can be ticked when empty);
    // gives the title ticked, empty when none was (ticked already, missing
    // or disabled; `seen` lists what was there).
    QString tickOption(const QString& groupText, const QString& optionTitle, QStringList* seen = nullptr) {
        EditSelectionScreen* page = selectionEditor();
        if (!page)
            return QString();
        for (int round = 0; round < 3 && !groupText.isEmpty(); ++round) {
            for (auto* group : page->findChildren<ExpansionTile*>()) {
                if (group->objectName().startsWith(QStringLiteral("groupTile:")) && group->isVisible() &&
                    group->title().contains(groupText) && !group->isExpanded())
                    clickOn(group->header());
            }
            settleWidgets();
        }
        for (QWidget* option : app_walk::visibleWithPrefix(page, QStringLiteral("optionTile:"))) {
            auto* box = option->findChild<QCheckBox*>(QStringLiteral("optionCheckBox"));
            const QString title = app_walk::labelText(option, QStringLiteral("optionTitle"));
            bool inGroup = groupText.isEmpty();
            for (QWidget* w = option->parentWidget(); w && !inGroup; w = w->parentWidget()) {
                if (auto* group = qobject_cast<ExpansionTile*>(w))
                    inGroup = group->objectName().startsWith(QStringLiteral("groupTile:")) &&
                              group->title().contains(groupText);
            }
            if (!inGroup || !box)
                continue;
            if (seen)
                *seen << title + (box->isChecked() ? QStringLiteral(" [x]") : QStringLiteral(" [ ]")) +
                             (box->isEnabled() ? QString() : QStringLiteral(" disabled"));
            if ((!optionTitle.isEmpty() && title != optionTitle) || box->isChecked() || !box->isEnabled())
                continue;
            if (!app_walk::tap(box))
                return QString();
            settleWidgets();
            return title;
        }
        return QString();
    }

    // Leaves the selection editor for the roster editor.
    void backToRosterEditor() {
        EditSelectionScreen* page = selectionEditor();
        QVERIFY(page);
        QVERIFY(app_walk::tap(findNamed<QWidget>(page, QStringLiteral("backButton"))));
        QVERIFY(spinUntil([&] { return rosterEditor() != nullptr; }));
        settleWidgets();
    }

private:
    void createRosterInto(const QString& catalogue, const QString& forceEntry, const QString& name,
                          EditRosterScreen*& editor) {
        using namespace app_walk;
        settleWidgets();
        QVERIFY(tap(findNamed<QWidget>(home(), QStringLiteral("createButton"))));
        QWidget* sheet = nullptr;
        QVERIFY(spinUntil([&] {
            const QList<QWidget*> shown = visibleWithPrefix(window.get(), QStringLiteral("createSheet"));
            sheet = shown.isEmpty() ? nullptr : shown.last();
            return sheet != nullptr;
        }));
        QVERIFY(tap(findNamed<QWidget>(sheet, QStringLiteral("createRosterOption"))));
        CreateRosterScreen* form = nullptr;
        QVERIFY(spinUntil([&] { return (form = qobject_cast<CreateRosterScreen*>(currentPage())) != nullptr; }));
        QVERIFY(spinUntil([&] { return !controller->isLoading() && !form->form().catalogues().isEmpty(); }, 60000));
        choose(findNamed<QComboBox>(form, QStringLiteral("catalogueDropDown")), catalogue);
        QVERIFY(spinUntil([&] { return !controller->isLoading() && !form->form().forceEntries().isEmpty(); }, 60000));
        choose(findNamed<QComboBox>(form, QStringLiteral("forceEntryDropDown")), forceEntry);
        findNamed<QLineEdit>(form, QStringLiteral("rosterNameField"))->setText(name);
        QVERIFY(tap(findNamed<QWidget>(form, QStringLiteral("createRosterButton"))));
        QVERIFY(spinUntil([&] {
            editor = rosterEditor();
            return editor && !editor->isShowingLoading() && !editor->isShowingBodyProgress();
        }, 60000));
        QCOMPARE(controller->currentArmyList().name, name);
        settleWidgets();
    }

    QString m_prefix;
    int m_shots = 0;
};
