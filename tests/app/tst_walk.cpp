// The way a new player goes, offscreen, through the real window and the real
// widgets over the real game data: an empty data folder; the home screen opens
// the add-game-system dialog, which downloads wh40k-10e from the fake
// code-hosting service; a folder and a roster in it; a Captain and an
// Intercessor Squad through the add-entry dialog; the squad's selection
// editor, a wargear choice and too many models, with the points, the total
// and the violation list following; back home; then a new controller over the
// same folder reads everything back. Each main screen is saved as
// screenshots/walk_<n>_<screen>.png (dialogs drawn over the window).

#include "controller_services.h"
#include "controllers/app_controller.h"
#include "fake_github_server.h"
#include "fixed_connectivity.h"
#include "glyph_check.h"
#include "main_window.h"
#include "modals/add_game_system_modal.h"
#include "modals/name_input_dialog.h"
#include "models/army_list.h"
#include "my_app.h"
#include "parsers/army_list_parser.h"
#include "platform/app_settings.h"
#include "platform/route_stack.h"
#include "screen_test_bed.h"
#include "screens/create_roster_screen.h"
#include "screens/edit_roster_screen.h"
#include "screens/edit_selection_screen.h"
#include "screens/home_screen.h"
#include "services/update_service.h"
#include "test_support.h"
#include "theme/app_colors.h"
#include "theme/app_theme.h"
#include "theme/text_style_helpers.h"
#include "click_at.h"
#include "widget_driver.h"
#include "widgets/expansion_tile.h"
#include "widgets/folder_section.h"
#include "widgets/roster_tile.h"
#include "widgets/route_view.h"
#include "widgets/swipe_row.h"
#include "widgets/widget_dialog_presenter.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

namespace {

const QString kSystemId = QStringLiteral("wh40k-10e_main");
const QString kCatalogue = QStringLiteral("Imperium - Space Marines");
const QString kFolderName = QStringLiteral("Tuesday Games");
const QString kRosterName = QStringLiteral("Walk Strike Force");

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
bool tap(QWidget* widget, const char* file = __builtin_FILE(), int line = __builtin_LINE()) {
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
QString labelText(QWidget* unit, const QString& labelName) {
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

Selection* findUnit(ArmyList& roster, const QString& name) {
    for (const auto& force : roster.forces()) {
        for (const auto& selection : force->selections()) {
            if (selection->name == name)
                return selection.get();
        }
    }
    return nullptr;
}

// Every selection below `selection`, as "name xN" lines in tree order.
void describe(const Selection& selection, int depth, QStringList& lines) {
    lines << QString(depth * 2, QLatin1Char(' ')) + selection.name + QStringLiteral(" x") +
                 QString::number(selection.number);
    for (const auto& child : selection.selections())
        describe(*child, depth + 1, lines);
}

QStringList describeUnits(const ArmyList& roster) {
    QStringList lines;
    for (const auto& force : roster.forces()) {
        for (const auto& selection : force->selections())
            describe(*selection, 0, lines);
    }
    return lines;
}

} // namespace

class TestWalk : public QObject {
    Q_OBJECT

    std::unique_ptr<GitHubTestBed> bed;
    std::unique_ptr<FixedConnectivity> online;
    std::unique_ptr<NoUpdates> updates;
    std::unique_ptr<InstalledRouteStack> stack;
    std::unique_ptr<ControllerServices> services;
    std::unique_ptr<MainWindow> window;
    AppController* controller = nullptr;
    int shots = 0;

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

    HomeScreen* home() const { return window ? window->findChild<HomeScreen*>(QStringLiteral("homeScreen")) : nullptr; }
    QWidget* currentPage() const { return window->app()->routeView()->currentPage(); }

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
                labelText(dialog, QStringLiteral("dialogTitle")) == title)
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
    // centred over it on a dimmed window.
    void shot(const QString& screen) {
        settleWidgets();
        QCoreApplication::processEvents();
        QImage image = window->grab().toImage();
        QVERIFY(!image.isNull());
        const QList<QDialog*> dialogs = openDialogs();
        // Nothing the player sees draws a missing-glyph box.
        QCOMPARE(missingGlyphs(window.get()), QStringList());
        // No row is squashed below its content.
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
        // Not one flat colour.
        QVERIFY(image.pixel(5, 5) != image.pixel(image.width() / 2, image.height() / 3) ||
                image.pixel(5, 5) != image.pixel(image.width() / 3, image.height() / 2));
        const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
        QVERIFY(QDir().mkpath(folder));
        ++shots;
        QVERIFY(image.save(folder + QStringLiteral("/walk_%1_%2.png").arg(shots).arg(screen)));
    }

    // Clicks a presented dialog's button and waits until the dialog closed.
    void answer(const QString& title, const QString& button) {
        QDialog* dialog = nullptr;
        QVERIFY2(spinUntil([&] { return (dialog = presented(title)) != nullptr; }, 60000), qPrintable(title));
        QPushButton* press = buttonLabelled(dialog, button);
        QVERIFY2(press, qPrintable(button));
        QPointer<QDialog> guard(dialog);
        QVERIFY(tap(press));
        QVERIFY(spinUntil([&] { return guard.isNull() || !guard->isVisible(); }));
    }

    void choose(QComboBox* box, const QString& text) {
        QVERIFY(box);
        const int index = box->findText(text);
        QVERIFY2(index >= 0, qPrintable(text));
        box->setCurrentIndex(index);
        emit box->activated(index);
    }

    // Opens the add-entry dialog of the category card titled `category` and
    // adds the entry titled `entry` by tapping its tile.
    void addThroughDialog(EditRosterScreen* editor, const QString& category, const QString& entry,
                          const QString& screenshot = QString()) {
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
        const size_t before = describeUnits(controller->currentArmyList()).size();
        QPointer<QDialog> guard(dialog);
        // The player taps the entry's name.
        QVERIFY(tap(findNamed<QWidget>(tile, QStringLiteral("titleLabel"))));
        QVERIFY(spinUntil([&] { return guard.isNull() || !guard->isVisible(); }, 30000));
        QVERIFY(findUnit(controller->currentArmyList(), entry));
        QVERIFY(size_t(describeUnits(controller->currentArmyList()).size()) > before);
        settleWidgets();
    }

    EditSelectionScreen* selectionEditor() const { return qobject_cast<EditSelectionScreen*>(currentPage()); }

    // The option tile titled `title` under the selection editor, with its control.
    QWidget* option(const QString& title) const {
        return unitTitled(selectionEditor(), QStringLiteral("optionTile:"), QStringLiteral("optionTitle"), title);
    }

private slots:
    void initTestCase() {
        AppTheme::apply();
        TextStyleHelpers::setFontSizeMultiplier(1.0);
    }

    void cleanup() {
        stopApp();
        updates.reset();
        online.reset();
        bed.reset();
    }

    void theWholeWalk() {
        const QString source = sharedDataDir() + QStringLiteral("/wh40k-10e");
        if (sharedDataDir().isEmpty() || !QDir(source).exists())
            QSKIP("The real game data is not available");
        FailOnBindingErrors bindings;
        RecordingConsole quiet;
        bed = std::make_unique<GitHubTestBed>();
        QVERIFY(bed->isListening());
        bed->setRequestTimeout(20000);
        bed->server.setBranch(QStringLiteral("BSData"), QStringLiteral("wh40k-10e"), QStringLiteral("main"),
                              FakeGitHubServer::filesOf(source));
        AppSettings::setOverride(Setting::GameSystemListUrl,
                                 bed->server.baseUrl() + QStringLiteral("/config/game_system_links.json"));
        online = std::make_unique<FixedConnectivity>();
        updates = std::make_unique<NoUpdates>();
        QVERIFY(QDir(bed->data.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty() ||
                !QDir(bed->storePath()).exists());

        // ---- 1. An empty home; the add dialog opens by itself.
        startApp();
        QVERIFY(controller->armyListMetadata().isEmpty());
        AddGameSystemModal* modal = nullptr;
        QVERIFY(spinUntil([&] { return (modal = window->findChild<AddGameSystemModal*>()) && modal->isVisible(); }, 10000));
        QCOMPARE(window->findChildren<AddGameSystemModal*>().size(), 1);
        shot(QStringLiteral("add_game_system"));

        // ---- 2. The download.
        modal->linkField()->setText(QStringLiteral("https://github.com/BSData/wh40k-10e"));
        QVERIFY(tap(modal->addButton()));
        answer(QStringLiteral("Download Complete"), QStringLiteral("OK"));
        QVERIFY(QFile::exists(bed->storePath(kSystemId) + QStringLiteral("/") + kCatalogue + QStringLiteral(".cat")));
        QVERIFY(spinUntil([&] { return !controller->isLoading(); }, 30000));
        settleWidgets();
        QVERIFY(!window->findChild<AddGameSystemModal*>() || !window->findChild<AddGameSystemModal*>()->isVisible());
        shot(QStringLiteral("home_empty"));
        // A first-time player sees how to start, and the floating buttons stand out as buttons.
        QVERIFY(home()->emptyHint()->isVisible());
        for (const QString& name : {QStringLiteral("addGameSystemButton"), QStringLiteral("updateButton"),
                                    QStringLiteral("createButton")}) {
            auto* button = findNamed<QToolButton>(home(), name);
            QVERIFY(button);
            const QImage drawn = button->grab().toImage();
            const QColor inside = drawn.pixelColor(drawn.width() / 5, drawn.height() / 2);
            QVERIFY2(inside != home()->grab().toImage().pixelColor(home()->width() / 2, home()->height() - 30),
                     qPrintable(name));
        }

        // ---- 3. A new folder through the create sheet.
        QVERIFY(tap(findNamed<QWidget>(home(), QStringLiteral("createButton"))));
        QWidget* sheet = nullptr;
        QVERIFY(spinUntil([&] {
            const QList<QWidget*> shown = visibleWithPrefix(window.get(), QStringLiteral("createSheet"));
            sheet = shown.isEmpty() ? nullptr : shown.last();
            return sheet != nullptr;
        }));
        QVERIFY(tap(findNamed<QWidget>(sheet, QStringLiteral("createFolderOption"))));
        QDialog* nameDialog = nullptr;
        QVERIFY(spinUntil([&] { return (nameDialog = openDialog(QStringLiteral("nameInputDialog"))) != nullptr; }));
        findNamed<QLineEdit>(nameDialog, QStringLiteral("nameField"))->setText(kFolderName);
        QVERIFY(tap(findNamed<QWidget>(nameDialog, QStringLiteral("actionButton"))));
        QVERIFY(spinUntil([&] { return controller->folders().size() == 1; }));
        const QString folderId = controller->folders().first()->id;
        QCOMPARE(controller->folders().first()->name, kFolderName);

        // ---- 4. The roster, filed in that folder.
        QVERIFY(spinUntil([&] { return !openDialog(QStringLiteral("nameInputDialog")); }));
        settleWidgets(); // the first sheet is gone
        QVERIFY(tap(findNamed<QWidget>(home(), QStringLiteral("createButton"))));
        QVERIFY(spinUntil([&] {
            const QList<QWidget*> shown = visibleWithPrefix(window.get(), QStringLiteral("createSheet"));
            sheet = shown.isEmpty() ? nullptr : shown.last();
            return sheet != nullptr;
        }));
        QVERIFY(tap(findNamed<QWidget>(sheet, QStringLiteral("createRosterOption"))));
        CreateRosterScreen* form = nullptr;
        QVERIFY(spinUntil([&] { return (form = qobject_cast<CreateRosterScreen*>(currentPage())) != nullptr; }));
        QVERIFY(spinUntil([&] { return !controller->isLoading() && !form->form().catalogues().isEmpty(); }, 60000));
        QCOMPARE(form->form().chosenGameSystem().value_or(QString()), kSystemId);
        choose(findNamed<QComboBox>(form, QStringLiteral("catalogueDropDown")), kCatalogue);
        QVERIFY(spinUntil([&] { return !controller->isLoading() && !form->form().forceEntries().isEmpty(); }, 60000));
        choose(findNamed<QComboBox>(form, QStringLiteral("forceEntryDropDown")), QStringLiteral("Army Roster"));
        choose(findNamed<QComboBox>(form, QStringLiteral("folderDropDown")), kFolderName);
        findNamed<QLineEdit>(form, QStringLiteral("rosterNameField"))->setText(kRosterName);
        shot(QStringLiteral("create_roster"));
        QVERIFY(tap(findNamed<QWidget>(form, QStringLiteral("createRosterButton"))));
        EditRosterScreen* editor = nullptr;
        QVERIFY(spinUntil([&] {
            editor = qobject_cast<EditRosterScreen*>(currentPage());
            return editor && !editor->isShowingLoading() && !editor->isShowingBodyProgress();
        }, 60000));
        const QString rosterId = controller->currentArmyList().id;
        QVERIFY(!rosterId.isEmpty());
        QCOMPARE(controller->currentArmyList().name, kRosterName);
        QCOMPARE(controller->currentArmyList().catalogue, kCatalogue);
        QVERIFY(controller->folders().first()->armyListIds.contains(rosterId));
        settleWidgets();
        shot(QStringLiteral("roster_editor_new"));

        // ---- 5. A Captain and an Intercessor Squad through the add-entry dialog.
        addThroughDialog(editor, QStringLiteral("Character"), QStringLiteral("Captain"), QStringLiteral("add_entry"));
        addThroughDialog(editor, QStringLiteral("Battleline"), QStringLiteral("Intercessor Squad"));
        settleWidgets();
        auto* squadTile = unitTitled<SwipeRow>(editor, QStringLiteral("unitTile:"), QStringLiteral("nameLabel"),
                                               QStringLiteral("Intercessor Squad"));
        QVERIFY(squadTile);
        QVERIFY(unitTitled<SwipeRow>(editor, QStringLiteral("unitTile:"), QStringLiteral("nameLabel"),
                                     QStringLiteral("Captain")));
        shot(QStringLiteral("roster_editor"));
        // A unit's "⋮" opens its menu without a stray drop-down arrow beside it.
        {
            auto* menuButton = findNamed<QToolButton>(squadTile, QStringLiteral("menuButton"));
            QVERIFY(menuButton && menuButton->menu());
            QToolButton plain;
            plain.setText(menuButton->text());
            plain.setAutoRaise(true);
            plain.setFont(menuButton->font());
            plain.ensurePolished();
            QCOMPARE(menuButton->sizeHint().width(), plain.sizeHint().width());
        }

        // ---- 6. The squad's selection editor.
        Selection* squad = findUnit(controller->currentArmyList(), QStringLiteral("Intercessor Squad"));
        QVERIFY(squad);
        const QString squadId = squad->id;
        // On the unit's name, as a player taps it.
        QVERIFY(tap(findNamed<QWidget>(squadTile, QStringLiteral("nameLabel"))));
        QVERIFY(spinUntil([&] { return selectionEditor() && !selectionEditor()->isLoading(); }, 30000));
        settleWidgets();
        EditSelectionScreen* page = selectionEditor();
        auto* card = findNamed<ExpansionTile>(page, QStringLiteral("unitCard"));
        QVERIFY(card);
        QLabel* badge = findNamed<QLabel>(card, QStringLiteral("pointsBadge"));
        QLabel* total = findNamed<QLabel>(page, QStringLiteral("totalCostLabel"));
        QVERIFY(badge && total);
        const QString badgeBefore = badge->text();
        const QString totalBefore = total->text();
        const QStringList violationsBefore = controller->getViolationMessages();
        // Close the unit card so the options show, as a player would.
        QVERIFY(tap(card->header()));
        settleWidgets();
        {
            QStringList tree;
            for (QWidget* tile : visibleWithPrefix(page, QStringLiteral("optionTile:"))) {
                QCheckBox* box = tile->findChild<QCheckBox*>(QStringLiteral("optionCheckBox"));
                QLabel* count = tile->findChild<QLabel*>(QStringLiteral("countLabel"));
                tree << labelText(tile, QStringLiteral("optionTitle")) +
                            (box ? QStringLiteral(" [%1]").arg(box->isChecked() ? 'x' : ' ')
                                 : count ? QStringLiteral(" (%1)").arg(count->text())
                                         : QString());
            }
            // The squad's models, each with its stepper; their weapons wait inside.
            QCOMPARE(tree, (QStringList{QStringLiteral("Intercessor Sergeant (1)"), QStringLiteral("Intercessor (4)"),
                                        QStringLiteral("Intercessor w/ Grenade Launcher (0)")}));
        }
        shot(QStringLiteral("edit_selection"));

        // ---- 7. A wargear choice: the sergeant's second weapon becomes a power fist.
        auto* sergeant = qobject_cast<ExpansionTile*>(option(QStringLiteral("Intercessor Sergeant")));
        QVERIFY(sergeant);
        if (!sergeant->isExpanded())
            QVERIFY(tap(sergeant->header()));
        settleWidgets();
        QWidget* fist = option(QStringLiteral("Power fist"));
        QVERIFY(fist);
        auto* fistBox = findNamed<QCheckBox>(fist, QStringLiteral("optionCheckBox"));
        QVERIFY(fistBox && !fistBox->isChecked());
        QVERIFY(tap(fistBox));
        QVERIFY(spinUntil([&] {
            QWidget* shown = option(QStringLiteral("Power fist"));
            auto* box = shown ? shown->findChild<QCheckBox*>(QStringLiteral("optionCheckBox")) : nullptr;
            return box && box->isChecked();
        }));
        squad = findUnit(controller->currentArmyList(), QStringLiteral("Intercessor Squad"));
        QVERIFY(squad);
        // The weapon's profile is made when the player first opens its tile.
        {
            auto* fistTile = qobject_cast<ExpansionTile*>(option(QStringLiteral("Power fist")));
            QVERIFY(fistTile && !fistTile->isExpanded() && !fistTile->isBodyBuilt());
            QVERIFY(!fistTile->findChild<QWidget*>(QStringLiteral("profileSection")));
            QVERIFY(tap(fistTile->header()));
            QVERIFY(spinUntil([&] {
                auto* shown = qobject_cast<ExpansionTile*>(option(QStringLiteral("Power fist")));
                return shown && shown->isExpanded() && shown->findChild<QWidget*>(QStringLiteral("profileSection"));
            }));
            settleWidgets();
        }
        QVERIFY2(describeUnits(controller->currentArmyList()).join(QLatin1Char('\n')).contains(QStringLiteral("Power fist x1")),
                 qPrintable(describeUnits(controller->currentArmyList()).join(QLatin1Char('\n'))));

        // ---- 8. Intercessors raised past their maximum of 9.
        auto countOf = [&]() -> int {
            QWidget* tile = option(QStringLiteral("Intercessor"));
            QLabel* count = tile ? tile->findChild<QLabel*>(QStringLiteral("countLabel")) : nullptr;
            return count ? count->text().toInt() : -1;
        };
        const int startCount = countOf();
        QVERIFY2(startCount >= 4 && startCount <= 9, qPrintable(QString::number(startCount)));
        for (int count = startCount; count < 10; ++count) {
            QWidget* tile = option(QStringLiteral("Intercessor"));
            QVERIFY(tile);
            QVERIFY(tap(findNamed<QWidget>(tile, QStringLiteral("plusButton"))));
            QVERIFY(spinUntil([&] { return countOf() == count + 1; }));
        }
        QCOMPARE(countOf(), 10);
        settleWidgets();
        page = selectionEditor();
        card = findNamed<ExpansionTile>(page, QStringLiteral("unitCard"));
        badge = findNamed<QLabel>(card, QStringLiteral("pointsBadge"));
        total = findNamed<QLabel>(page, QStringLiteral("totalCostLabel"));
        QVERIFY2(badge->text() != badgeBefore, qPrintable(badge->text()));
        QVERIFY2(total->text() != totalBefore, qPrintable(total->text()));
        QStringList added;
        for (const QString& message : controller->getViolationMessages()) {
            if (!violationsBefore.contains(message))
                added << message;
        }
        QVERIFY2(!added.isEmpty(), qPrintable(controller->getViolationMessages().join(QLatin1Char('\n'))));
        QVERIFY2(added.contains(QStringLiteral("Intercessor Squad > Intercessor: requires max of 9, but has 10")),
                 qPrintable(added.join(QLatin1Char('\n'))));
        auto* status = findNamed<QToolButton>(page, QStringLiteral("constraintStatusButton"));
        QCOMPARE(status->property("status").toString(), QStringLiteral("error"));
        // The warning shows in the error colour, as in the roster editor.
        {
            const QImage drawn = status->grab().toImage();
            bool coloured = false;
            const QColor error = AppColors::color(AppColors::Role::errorText);
            for (int y = 0; y < drawn.height() && !coloured; ++y) {
                for (int x = 0; x < drawn.width() && !coloured; ++x) {
                    const QColor c = drawn.pixelColor(x, y);
                    coloured = std::abs(c.red() - error.red()) + std::abs(c.green() - error.green()) +
                                   std::abs(c.blue() - error.blue()) < 40;
                }
            }
            QVERIFY2(coloured, qPrintable(error.name()));
        }
        shot(QStringLiteral("edit_selection_changed"));

        // ---- 9. The violation dialog lists the new message.
        QVERIFY(tap(status));
        QDialog* violations = nullptr;
        QVERIFY(spinUntil([&] { return (violations = presented(QStringLiteral("Constraint Violations"))) != nullptr; }));
        QStringList items;
        for (QLabel* item : violations->findChildren<QLabel*>(QStringLiteral("dialogItem")))
            items << item->text();
        bool listed = false;
        for (const QString& message : std::as_const(added))
            listed = listed || items.contains(QStringLiteral("• ") + message);
        QVERIFY2(listed, qPrintable(items.join(QLatin1Char('\n'))));
        shot(QStringLiteral("constraint_violations"));
        answer(QStringLiteral("Constraint Violations"), QStringLiteral("Close"));

        // ---- 10. Back to the roster, then home.
        QVERIFY(tap(findNamed<QWidget>(page, QStringLiteral("backButton"))));
        QVERIFY(spinUntil([&] { return qobject_cast<EditRosterScreen*>(currentPage()) != nullptr; }));
        editor = qobject_cast<EditRosterScreen*>(currentPage());
        settleWidgets();
        squadTile = unitTitled<SwipeRow>(editor, QStringLiteral("unitTile:"), QStringLiteral("nameLabel"),
                                         QStringLiteral("Intercessor Squad"));
        QVERIFY(squadTile);
        shot(QStringLiteral("roster_editor_after"));
        const QString expected = ArmyListParser::generateXml(controller->currentArmyList());
        const QStringList expectedUnits = describeUnits(controller->currentArmyList());
        QVERIFY(tap(findNamed<QWidget>(editor, QStringLiteral("backButton"))));
        QVERIFY(spinUntil([&] { return home() && home()->isVisible() && stack->size() == 1; }, 30000));
        QVERIFY(spinUntil([&] { return !controller->isLoading(); }, 30000));
        FolderSection* folder = nullptr;
        QVERIFY(spinUntil([&] {
            home()->refreshNow();
            folder = home()->section(QStringLiteral("folder_") + folderId);
            return folder != nullptr;
        }));
        if (!folder->isExpanded())
            QVERIFY(tap(folder->header()));
        settleWidgets();
        QVERIFY(folder->tile(rosterId));
        QVERIFY(home()->emptyHint()->isHidden());
        shot(QStringLiteral("home"));

        // ---- 11. A new controller over the same folder reads it all back.
        stopApp();
        startApp();
        QVERIFY(spinUntil([&] { return controller->armyListMetadata().size() == 1 && controller->folders().size() == 1; },
                          30000));
        QCOMPARE(controller->armyListMetadata().first().id, rosterId);
        QCOMPARE(controller->armyListMetadata().first().name, kRosterName);
        QCOMPARE(controller->folders().first()->name, kFolderName);
        QCOMPARE(controller->folders().first()->armyListIds, QStringList{rosterId});
        auto loaded = startTask(controller->loadFullArmyList(rosterId));
        QVERIFY(waitUntilDone(loaded, 30000));
        QVERIFY(!loaded->error);
        const std::shared_ptr<ArmyList> reread = loaded->value.value();
        QVERIFY(reread);
        QCOMPARE(describeUnits(*reread), expectedUnits);
        QCOMPARE(ArmyListParser::generateXml(*reread), expected);
        QVERIFY(spinUntil([&] {
            home()->refreshNow();
            folder = home()->section(QStringLiteral("folder_") + folderId);
            return folder != nullptr;
        }));
        if (!folder->isExpanded())
            QVERIFY(tap(folder->header()));
        settleWidgets();
        QVERIFY(folder->tile(rosterId));
        shot(QStringLiteral("home_reopened"));
    }
};

QTEST_MAIN(TestWalk)
#include "tst_walk.moc"
