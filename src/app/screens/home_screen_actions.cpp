// The home screen's actions: opening a roster, the roster menu and swipes,
// the roster and folder dialogs, the create sheet and the game-data update.

#include "screens/home_screen.h"

#include "controllers/app_controller.h"
#include "modals/home_dialogs.h"
#include "modals/name_input_dialog.h"
#include "modals/update_status_modal.h"
#include "platform/app_exception.h"
#include "platform/app_settings.h"
#include "platform/async.h"
#include "platform/connectivity.h"
#include "platform/dialog_presenter.h"
#include "platform/notifier.h"
#include "platform/route_stack.h"
#include "services/game_system_service.h"
#include "services/logging_service.h"
#include "services/navigation_service.h"
#include "services/route_arguments.h"
#include "theme/app_colors.h"
#include "theme/app_icons.h"
#include "theme/app_theme.h"
#include "utils/theme_follower.h"
#include "view_models/shared_list_import.h"
#include "widgets/bottom_sheet.h"

#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Builds a Snackbar from its arguments and hands it to the Notifier. Calls that pass only a title
// and a message get an error bar shown for 3000 ms; the "No Updates" report is the one call here
// that passes isError false and its own duration.
void snackbar(const QString& title, const QString& message, bool isError = true,
              Milliseconds duration = Milliseconds(3000)) {
    Snackbar bar;
    bar.title = title;
    bar.message = message;
    bar.isError = isError;
    bar.duration = duration;
    Notifier::instance().showSnackbar(bar);
}

// The error's own text ("Failed to load army list: ..."), without the
// "Exception: " that logs put before it.
QString messageOf(const std::exception& error) {
    // An AppException gives its own message() with no prefix, and every other exception goes
    // through errorText. Only openRoster's snackbar uses this; the other reports in this file put
    // a fixed prefix before errorText instead.
    if (const auto* app = dynamic_cast<const AppException*>(&error))
        return app->message();
    return errorText(error);
}

// Takes the route and argument by value so the coroutine frame owns them. The callers pass
// temporaries and hand the task to startDetached, so those temporaries are gone before the
// navigation finishes.
QCoro::Task<> navigateWith(QString route, QVariant argument) {
    co_await NavigationService::toNamed(std::move(route), std::move(argument));
}

// Clears a flag however the coroutine that holds it ends, unless the screen is gone.
class FlagGuard {
public:
    // The flag is set when the guard is made and cleared when the coroutine frame that holds it is
    // destroyed, whether by co_return or by an exception. The QPointer check stops a write into a
    // HomeScreen that has already been deleted. Copying is deleted, so only one guard ever clears
    // a given flag.
    FlagGuard(QPointer<HomeScreen> screen, bool& flag) : m_screen(std::move(screen)), m_flag(&flag) { flag = true; }
    ~FlagGuard() {
        if (m_screen)
            *m_flag = false;
    }
    FlagGuard(const FlagGuard&) = delete;
    FlagGuard& operator=(const FlagGuard&) = delete;

private:
    QPointer<HomeScreen> m_screen;
    bool* m_flag;
};

} // namespace

// ---- Opening a roster

QCoro::Task<bool> HomeScreen::checkGameSystemForList(ArmyListMetadata roster) {
    // The screen can be deleted while getDownloadedGameSystems is awaited, so self is taken before
    // the first co_await. Every failure, a missing controller included, is logged and gives false,
    // and no snackbar is shown.
    QPointer<HomeScreen> self(this);
    try {
        if (!m_controller)
            throw AppException(QStringLiteral("No controller"));
        const QStringList systems = co_await m_controller->gameSystemService().getDownloadedGameSystems();
        if (systems.contains(roster.gameSystemName))
            co_return true;
        // The question is started detached, so false comes back at once without waiting for an
        // answer. openRoster therefore stops, and any download happens separately through the add
        // dialog.
        if (self)
            startDetached(askGameSystemDownload(roster.gameSystemName),
                          QStringLiteral("Error asking for the game system"));
        co_return false;
    } catch (const std::exception& e) {
        LoggingService::error(QStringLiteral("Error checking game system for list: ") + errorText(e));
        co_return false;
    }
}

// Cancel, a dismissed dialog (nullopt) and a screen deleted while the question was open all end
// here without effect.
QCoro::Task<> HomeScreen::askGameSystemDownload(QString gameSystemId) {
    QPointer<HomeScreen> self(this);
    DialogRequest request;
    request.title = QStringLiteral("Game System Required");
    request.message = HomeList::gameSystemRequiredText(gameSystemId);
    request.actions = {{QStringLiteral("Cancel"), {}}, {QStringLiteral("Download"), {}}};
    const std::optional<QString> answer = co_await DialogPresenter::instance().show(request);
    if (!self || answer != QStringLiteral("Download"))
        co_return;
    // The link is built only from plain names; otherwise the dialog opens empty.
    const std::optional<QString> link =
        HomeList::repositoryLink(gameSystemId, AppSettings::value(Setting::GitHubWebBase));
    // When repositoryLink gives nullopt, the add dialog opens with an empty field.
    co_await showAddGameSystemModal(link);
}

QCoro::Task<> HomeScreen::openRoster(ArmyListMetadata roster, OpenMode mode) {
    // One opening at a time, and none once a page lies over the home page:
    // a double click opens once.
    const RouteEntry* top = RouteStack::instance().top();
    // An empty route stack counts as home being on top. For example, with "/edit-roster" on top, a
    // second tap that arrives late returns at once.
    const bool homeOnTop = !top || top->name == QLatin1String("/") || top->name == QLatin1String("/home");
    if (m_opening || !homeOnTop)
        co_return;
    QPointer<HomeScreen> self(this);
    // The flag is set before the first co_await. A second click that arrives during the
    // game-system check therefore sees m_opening as true and is ignored.
    FlagGuard opening(self, m_opening);
    const bool available = co_await checkGameSystemForList(roster);
    if (!self || !available || !m_controller)
        co_return;
    try {
        // A failed load is caught below, where it is logged and shown through messageOf as a
        // snackbar titled "Error".
        std::shared_ptr<ArmyList> armyList = co_await m_controller->loadFullArmyList(roster.id);
        if (!self || !m_controller)
            co_return;
        QString route = QStringLiteral("/edit-roster");
        // Tap and Edit both go to "/edit-roster" but prepare the controller in different ways,
        // loadArmyList or setCurrentArmyList. View changes only the route and leaves the
        // controller's current list alone.
        if (mode == OpenMode::Tap)
            m_controller->loadArmyList(armyList);
        else if (mode == OpenMode::Edit)
            m_controller->setCurrentArmyList(armyList);
        else
            route = QStringLiteral("/view-roster");
        // The navigation runs detached, so this coroutine returns and its FlagGuard clears
        // m_opening without waiting for the navigation to end. A navigation failure is reported
        // under the message "Error opening <route>".
        startDetached(navigateWith(route, rosterArgument(armyList)), QStringLiteral("Error opening ") + route);
    } catch (const std::exception& e) {
        LoggingService::error(QStringLiteral("Error opening list: ") + errorText(e));
        if (self)
            snackbar(QStringLiteral("Error"), messageOf(e));
    }
}

// Maps a roster menu value to its action. View and edit go through openRoster, so its
// one-at-a-time rule applies to them. Any value not listed here is ignored.
void HomeScreen::handleMenuSelection(const QString& value, const ArmyListMetadata& roster, const QString& folderId) {
    if (value == QLatin1String("view")) {
        startDetached(openRoster(roster, OpenMode::View), QStringLiteral("Error viewing list"));
    } else if (value == QLatin1String("duplicate")) {
        showDuplicateListDialog(roster, folderId);
    } else if (value == QLatin1String("rename")) {
        showRenameListDialog(roster);
    } else if (value == QLatin1String("edit")) {
        startDetached(openRoster(roster, OpenMode::Edit), QStringLiteral("Error editing list"));
    } else if (value == QLatin1String("move")) {
        showMoveFolderDialog(roster);
    } else if (value == QLatin1String("remove_from_folder")) {
        // Removing a roster from the All Lists entry is not a folder removal, so that id and a
        // missing controller both do nothing.
        if (m_controller && folderId != Folder::kAllId)
            startDetached(m_controller->removeArmyListFromFolder(roster.id, folderId),
                          QStringLiteral("Error removing list from folder"));
    } else if (value == QLatin1String("delete")) {
        showDeleteConfirmationDialog(roster);
    }
}

// A Right swipe views the roster. Every other direction asks to delete it.
void HomeScreen::handleSwipe(SwipeRow::Direction direction, const ArmyListMetadata& roster) {
    if (direction == SwipeRow::Direction::Right)
        startDetached(openRoster(roster, OpenMode::View), QStringLiteral("Error viewing list"));
    else
        showDeleteConfirmationDialog(roster);
}

// ---- Roster dialogs

NameInputDialog* HomeScreen::showDuplicateListDialog(const ArmyListMetadata& roster, const QString& folderId) {
    // The proposal is checked against every roster's metadata. Without a controller it is checked
    // against an empty list.
    const QString proposal = HomeList::proposeDuplicateName(
        roster.name, m_controller ? m_controller->armyListMetadata() : QList<ArmyListMetadata>{});
    NameAction action;
    action.logPrefix = QStringLiteral("Error duplicating list: ");
    action.failurePrefix = QStringLiteral("Failed to duplicate list: ");
    // The id and folderId are captured by value, so the stored action does not refer to the
    // caller's roster after this function returns.
    action.work = [id = roster.id, folderId](AppController& controller, QString text) {
        return controller.duplicateArmyList(id, std::move(text), folderId);
    };
    action.reload = [](AppController& controller) { return controller.loadArmyLists(); };
    NameInputDialog* dialog = openNameDialog(QStringLiteral("Duplicate List"), proposal,
                                             QStringLiteral("Enter new list name"), QStringLiteral("Duplicate"),
                                             std::move(action));
    // The busy texts are set on the dialog only after openNameDialog has returned it.
    dialog->setBusyTexts(QStringLiteral("Duplicating list..."), QStringLiteral("Duplicating..."));
    return dialog;
}

NameInputDialog* HomeScreen::showRenameListDialog(const ArmyListMetadata& roster) {
    NameAction action;
    action.logPrefix = QStringLiteral("Error renaming list: ");
    action.failurePrefix = QStringLiteral("Failed to rename list: ");
    // Stored as typed.
    action.work = [id = roster.id](AppController& controller, QString text) {
        return controller.renameArmyList(id, std::move(text));
    };
    action.reload = [](AppController& controller) { return controller.loadArmyLists(); };
    return openNameDialog(QStringLiteral("Rename List"), roster.name, QStringLiteral("Enter new list name"),
                          QStringLiteral("Rename"), std::move(action));
}

// Each submission starts its own runNameAction, and all of them share one immutable NameAction
// through the shared_ptr. The dialog's busy state is what keeps a second press from running the
// action again.
NameInputDialog* HomeScreen::openNameDialog(const QString& title, const QString& text, const QString& hint,
                                            const QString& actionLabel, NameAction action) {
    NameInputDialog* dialog = NameInputDialog::open(window(), title, text, hint, actionLabel);
    QPointer<NameInputDialog> guard(dialog);
    auto shared = std::make_shared<const NameAction>(std::move(action));
    connect(dialog, &NameInputDialog::submitted, this, [this, guard, shared](const QString& typed) {
        startDetached(runNameAction(guard, shared, typed), QStringLiteral("Error in ") + guard->title());
    });
    return dialog;
}

QCoro::Task<> HomeScreen::runNameAction(QPointer<NameInputDialog> dialog, std::shared_ptr<const NameAction> action,
                                        QString text) {
    // Validation runs first, so a refused name shows "Invalid Name" even when the dialog is
    // already busy. Empty text that passes validation is dropped without a message.
    if (const auto error = AppController::getListNameValidationError(text)) {
        snackbar(QStringLiteral("Invalid Name"), *error);
        co_return;
    }
    // A busy dialog means an earlier submission is still running, so this press does nothing.
    if (text.isEmpty() || !dialog || dialog->isBusy() || !m_controller)
        co_return;
    // m_controller is copied here because `this` may be destroyed during the awaits below. After
    // this point only the copied controller, the dialog pointer and the action are used.
    QPointer<AppController> controller = m_controller;
    dialog->setBusy(true);
    try {
        // When work throws, control goes to the catch. The dialog keeps its text, and its busy
        // state is cleared at the end.
        co_await action->work(*controller, text);
        // Closed: it stays busy, so a press that reaches it before it is gone does nothing.
        if (dialog)
            dialog->finish();
        // reload is optional. Adding a folder sets none, so in that case nothing is awaited after
        // the dialog closes.
        if (controller && action->reload)
            co_await action->reload(*controller);
        // Returning here skips the setBusy(false) at the end, which keeps the finished dialog
        // busy.
        co_return;
    } catch (const std::exception& e) {
        // Without a log prefix the controller has logged the failure itself.
        if (!action->logPrefix.isEmpty())
            LoggingService::error(action->logPrefix + errorText(e));
        // The message the player sees always carries failurePrefix, even when the log line was
        // left to the controller.
        snackbar(QStringLiteral("Error"), action->failurePrefix + errorText(e));
    }
    if (dialog)
        dialog->setBusy(false);
}

// The dialog lists only HomeList::userFolders of the controller's folders. Without a controller
// the list is empty.
void HomeScreen::showMoveFolderDialog(const ArmyListMetadata& roster) {
    const FolderList folders = m_controller ? HomeList::userFolders(m_controller->folders()) : FolderList{};
    MoveFolderDialog* dialog = MoveFolderDialog::open(window(), folders);
    QPointer<QWidget> guard(dialog);
    // The roster is captured by copy, so the move still knows which roster to move after the
    // caller's reference is gone.
    connect(dialog, &MoveFolderDialog::folderChosen, this, [this, guard, roster](std::shared_ptr<Folder> folder) {
        startDetached(runMoveToFolder(guard, roster, std::move(folder)), QStringLiteral("Error moving list"));
    });
}

QCoro::Task<> HomeScreen::runMoveToFolder(QPointer<QWidget> dialog, ArmyListMetadata roster,
                                          std::shared_ptr<Folder> folder) {
    // The guard is a plain QWidget pointer, so the busy state lives in a dynamic "busy" property.
    // A second choice made while a move runs is ignored.
    if (!m_controller || !dialog || dialog->property("busy").toBool())
        co_return;
    QPointer<AppController> controller = m_controller;
    dialog->setProperty("busy", true);
    try {
        co_await controller->moveArmyListToFolder(roster, folder);
        // Only a dialog that is a RouteDialog gets finish(). Any other kind of widget stays open
        // after a successful move.
        if (auto* route = qobject_cast<RouteDialog*>(dialog.data()))
            route->finish();
        if (controller) {
            // The folders are reloaded before the army lists. Both loads run only if the
            // controller survived the move.
            co_await controller->loadFolders();
            co_await controller->loadArmyLists();
        }
        co_return;
    } catch (const std::exception& e) {
        LoggingService::error(QStringLiteral("Error moving list: ") + errorText(e));
        snackbar(QStringLiteral("Error"), QStringLiteral("Failed to move list: ") + errorText(e));
    }
    if (dialog)
        dialog->setProperty("busy", false);
}

// Asks before deleting. The controller is taken into a QPointer now, so the answer is checked
// against a controller that may have gone away in the meantime.
void HomeScreen::showDeleteConfirmationDialog(const ArmyListMetadata& roster) {
    DialogRequest request;
    request.title = QStringLiteral("Delete Army List");
    request.message = HomeList::deleteRosterText(roster.name);
    QPointer<AppController> controller = m_controller;
    const QString id = roster.id;
    request.actions = {{QStringLiteral("Cancel"), {}}, {QStringLiteral("Delete"), {}}};
    // The coroutine lambda has no captures and takes its data as parameters. A coroutine frame
    // keeps copies of its parameters but not the lambda object, which here is a temporary.
    auto ask = [](DialogRequest request, QPointer<AppController> controller, QString id) -> QCoro::Task<> {
        const auto answer = co_await DialogPresenter::instance().show(std::move(request));
        if (answer == QStringLiteral("Delete") && controller)
            startDetached(controller->deleteArmyList(id), QStringLiteral("Error deleting list"));
    };
    startDetached(ask(std::move(request), controller, id), QStringLiteral("Error deleting list"));
}

// ---- Folders

std::shared_ptr<Folder> HomeScreen::userFolder(const QString& folderId) const {
    // Searches HomeList::userFolders for the id. An id that is not among the user folders, or a
    // missing controller, gives null, and every caller treats null as nothing to act on.
    if (!m_controller)
        return nullptr;
    for (const auto& folder : HomeList::userFolders(m_controller->folders())) {
        if (folder->id == folderId)
            return folder;
    }
    return nullptr;
}

QCoro::Task<> HomeScreen::moveFolder(QString folderId, bool up) {
    if (!m_controller)
        co_return;
    QPointer<AppController> controller = m_controller;
    // The new order is applied to the controller at once, so the screen moves before the save.
    // saveOrder puts the stored order back if the save fails.
    controller->setFolderOrder(HomeList::movedFolder(controller->folders(), folderId, up));
    co_await saveOrder(controller);
}

// from and to are positions in the shown rosters, which can be fewer than the ids stored in
// folder->armyListIds. reorderedIds therefore gets both lists. An order that comes out unchanged
// returns without a save.
void HomeScreen::reorderInFolder(const QString& folderId, int from, int to) {
    const std::shared_ptr<Folder> folder = userFolder(folderId);
    if (!folder || !m_controller)
        return;
    QStringList shownIds;
    const QList<ArmyListMetadata> rosters = HomeList::userFolderRosters(*folder, m_controller->armyListMetadata());
    for (const ArmyListMetadata& roster : rosters)
        shownIds.append(roster.id);
    const QStringList reordered = HomeList::reorderedIds(folder->armyListIds, shownIds, from, to);
    if (reordered == folder->armyListIds)
        return;
    // The change is written through the Folder that userFolder found. Passing the controller's own
    // folder list back to setFolderOrder then publishes it.
    folder->armyListIds = reordered;
    m_controller->setFolderOrder(m_controller->folders()); // publishes the new roster order
    startDetached(saveOrder(m_controller), QStringLiteral("Error saving folders"));
}

// Static, so the save does not depend on the screen staying alive. Only the QPointer copy of the
// controller is kept.
QCoro::Task<> HomeScreen::saveOrder(QPointer<AppController> controller) {
    try {
        // When the folder file cannot take it, the folders (and the screen)
        // go back to the stored order, which a restart would show, and the
        // player reads why (the controller has logged "Error saving
        // folders: ..." and keeps the same text as its error).
        co_await controller->saveFolderEdit();
    } catch (const std::exception& e) {
        // After a failure the method returns before _ensureFolderSync, so a reverted order is not
        // synced.
        snackbar(QStringLiteral("Error"), QStringLiteral("Failed to save folders: ") + errorText(e));
        co_return;
    }
    if (controller)
        controller->_ensureFolderSync();
}

// Only "rename" and "delete" act. Every other folder menu value is ignored.
void HomeScreen::handleFolderMenuSelection(const QString& value, const QString& folderId) {
    if (value == QLatin1String("rename"))
        showRenameFolderDialog(folderId);
    else if (value == QLatin1String("delete"))
        showDeleteFolderConfirmationDialog(folderId);
}

// The dialog starts empty, and the action has no reload step.
NameInputDialog* HomeScreen::showAddFolderDialog() {
    NameAction action;
    action.logPrefix = QStringLiteral("Error adding folder: ");
    action.failurePrefix = QStringLiteral("Failed to add folder: ");
    action.work = [](AppController& controller, QString text) { return controller.addFolder(std::move(text)); };
    return openNameDialog(QStringLiteral("Add New Folder"), QString(), QStringLiteral("Enter folder name"),
                          QStringLiteral("Add"), std::move(action));
}

// An id that is not a user folder opens no dialog and gives null. The action has no logPrefix, so
// runNameAction leaves the log line to the controller.
NameInputDialog* HomeScreen::showRenameFolderDialog(const QString& folderId) {
    const std::shared_ptr<Folder> folder = userFolder(folderId);
    if (!folder)
        return nullptr;
    NameAction action;
    // The controller logs it ("Error renaming folder: ...").
    action.failurePrefix = QStringLiteral("Failed to rename folder: ");
    action.work = [folderId](AppController& controller, QString text) {
        return controller.renameFolder(folderId, std::move(text));
    };
    // This reload takes the controller as a parameter and captures nothing. The guard checks that
    // the controller survived loadFolders before loadArmyLists is called.
    action.reload = [](AppController& controller) -> QCoro::Task<> {
        QPointer<AppController> guard(&controller);
        co_await controller.loadFolders();
        if (guard)
            co_await guard->loadArmyLists();
    };
    return openNameDialog(QStringLiteral("Rename Folder"), folder->name, QStringLiteral("Enter new folder name"),
                          QStringLiteral("Rename"), std::move(action));
}

// An unknown id shows no question. Unlike a roster delete, this delete is awaited inside the
// question's coroutine, so its failure is logged and shown as a snackbar.
void HomeScreen::showDeleteFolderConfirmationDialog(const QString& folderId) {
    const std::shared_ptr<Folder> folder = userFolder(folderId);
    if (!folder)
        return;
    DialogRequest request;
    request.title = QStringLiteral("Delete Folder");
    request.message = HomeList::deleteFolderText(folder->name);
    request.actions = {{QStringLiteral("Cancel"), {}}, {QStringLiteral("Delete"), {}}};
    auto ask = [](DialogRequest request, QPointer<AppController> controller, QString id) -> QCoro::Task<> {
        const auto answer = co_await DialogPresenter::instance().show(std::move(request));
        if (answer != QStringLiteral("Delete") || !controller)
            co_return;
        try {
            co_await controller->deleteFolder(id);
        } catch (const std::exception& e) {
            LoggingService::error(QStringLiteral("Error deleting folder: ") + errorText(e));
            snackbar(QStringLiteral("Error"), QStringLiteral("Failed to delete folder: ") + errorText(e));
        }
    };
    startDetached(ask(std::move(request), m_controller, folderId), QStringLiteral("Error deleting folder"));
}

void HomeScreen::showCreateOptions() {
    auto* content = new QWidget();
    content->setObjectName(QStringLiteral("createSheet"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(8);
    auto* sheet = new BottomSheet(window(), content);
    QPointer<BottomSheet> sheetGuard(sheet);
    // entry captures by reference only because it runs during this call. Each button's slot keeps
    // sheetGuard and its action by value, since the slot runs after this function has returned.
    auto entry = [&](const QString& name, AppIcons::Kind icon, const QString& text,
                     std::function<void()> action) {
        auto* button = new QPushButton(text, content);
        button->setObjectName(name);
        // An icon that ships with us (symbol characters need fonts not every
        // machine has), in the button's own text colour.
        // 22 pixels at the base text size, grown and shrunk with the text.
        ThemeFollower::sizedIcon(button, 22,
                                 [icon](int size) { return AppIcons::icon(icon, AppTheme::textOnPrimary(), size); });
        // Gives each entry a minimum height of 44 pixels.
        button->setMinimumHeight(44);
        button->setStyleSheet(QStringLiteral("text-align: left; padding-left: 12px;"));
        connect(button, &QPushButton::clicked, this, [sheetGuard, action = std::move(action)] {
            // The sheet closes before its entry's action begins.
            if (sheetGuard)
                sheetGuard->finish();
            action();
        });
        column->addWidget(button);
    };
    entry(QStringLiteral("createRosterOption"), AppIcons::Kind::Add, QStringLiteral("Create Roster"), [] {
        startDetached(navigateWith(QStringLiteral("/create-roster"), QVariant()),
                      QStringLiteral("Error opening /create-roster"));
    });
    // The folder and import entries go through self, so a click that arrives after the screen is
    // deleted does nothing.
    QPointer<HomeScreen> self(this);
    entry(QStringLiteral("createFolderOption"), AppIcons::Kind::CreateFolder, QStringLiteral("Create Folder"),
          [self] {
              if (self)
                  self->showAddFolderDialog();
          });
    entry(QStringLiteral("importListOption"), AppIcons::Kind::Import, QStringLiteral("Import List"), [self] {
        if (self)
            self->showImportListDialog();
    });
    // The sheet opens only after all three entries are in its column.
    sheet->open();
}

namespace {
// The import owns itself for its whole run: the reload after a stored roster
// lets the dialog (and with it the submit connection) go while the import
// still runs.
QCoro::Task<> runImport(std::shared_ptr<SharedListImport> importer, QPointer<NameInputDialog> dialog,
                        QString text) {
    // The dialog closes once the roster is stored; any other ending leaves it open with its text.
    std::function<void()> closeDialog = [dialog] {
        // importList decides when to call this. Per the comment above, only a stored roster closes
        // the dialog.
        if (dialog)
            dialog->finish();
    };
    co_await importer->importList(std::move(text), std::move(closeDialog));
}
} // namespace

void HomeScreen::showImportListDialog() {
    NameInputDialog* dialog = NameInputDialog::open(window(), QStringLiteral("Import List"), QString(),
                                                    QStringLiteral("Enter list ID"), QStringLiteral("Import"));
    dialog->setObjectName(QStringLiteral("importListDialog"));
    dialog->setHelpText(QStringLiteral("Find the list ID using the copy code\nbutton on the shared list page"));
    dialog->setBusyTexts(QStringLiteral("Importing list..."), QStringLiteral("Import"));
    // The importer gets the raw controller pointer as it is now, which is null when there is no
    // controller.
    auto importer = std::make_shared<SharedListImport>(m_controller.data());
    QPointer<NameInputDialog> guard(dialog);
    // This connection has the dialog as its context, so it ends when the dialog is destroyed. The
    // guard still covers a dialog that is already being torn down.
    connect(importer.get(), &SharedListImport::importingChanged, dialog, [guard](bool importing) {
        if (!guard)
            return;
        guard->setBusy(importing);
        // One import per press: "Import" waits for the running one.
        guard->actionButton()->setEnabled(!importing);
    });
    // The importer is captured by this slot, which lives as long as the dialog, and by each
    // running runImport. Whichever of these lasts longest keeps it alive.
    connect(dialog, &NameInputDialog::submitted, dialog, [importer, guard](const QString& text) {
        startDetached(runImport(importer, guard, text), QStringLiteral("Import list error"));
    });
    // The player sees what came in: All Lists opens on the new roster's tile.
    connect(importer.get(), &SharedListImport::imported, this, &HomeScreen::revealRoster);
}

// ---- Game-data update

QCoro::Task<> HomeScreen::showUpdateStatusPopup() {
    // The screen can be deleted while connectivity is checked or while the question is open, so
    // self is checked after each await.
    QPointer<HomeScreen> self(this);
    const bool online = co_await ConnectivityProbe::instance().isOnline();
    if (!self)
        co_return;
    if (!online) {
        snackbar(QStringLiteral("No Internet"), QStringLiteral("Please connect to the internet to check for updates."));
        co_return;
    }
    DialogRequest request;
    request.title = QStringLiteral("Check for Updates");
    request.message = QStringLiteral("This process may take a few minutes (depending on connection speed and number "
                                     "of updates). Would you like to continue?");
    request.actions = {{QStringLiteral("Cancel"), {}}, {QStringLiteral("Continue"), {}}};
    const auto answer = co_await DialogPresenter::instance().show(request);
    if (!self || answer != QStringLiteral("Continue"))
        co_return;
    // On the next turn of the event loop.
    runAfter(Milliseconds(0), this,
             [this] { startDetached(startUpdateProcess(), QStringLiteral("Error during update process")); });
}

QCoro::Task<> HomeScreen::startUpdateProcess() {
    // A second request while an update runs returns at once, and no updateProcessFinished is
    // emitted for it.
    if (m_updating)
        co_return;
    QPointer<HomeScreen> self(this);
    FlagGuard updating(self, m_updating);
    m_updateProgress.clear();
    // The progress dialog is held through a QPointer. closeDialog, the catch and onProgress all
    // check that it still exists before they use it.
    QPointer<UpdateProgressDialog> dialog = UpdateProgressDialog::open(window());
    auto closeDialog = [&dialog] {
        if (dialog)
            dialog->finish();
    };
    try {
        // A runner set through setUpdateRunner takes precedence. Otherwise the controller's
        // checkAllGameSystemsForUpdates is wrapped, and a missing controller goes to the catch as
        // "No controller".
        UpdateRunner runner = m_updateRunner;
        if (!runner) {
            QPointer<AppController> controller = m_controller;
            if (!controller)
                throw AppException(QStringLiteral("No controller"));
            runner = [controller](std::function<void(const QString&)> onProgress) {
                return controller->checkAllGameSystemsForUpdates(std::move(onProgress));
            };
        }
        // Progress is kept on the screen for updateProgressText and shown in the dialog. Each part
        // is dropped once its object is gone.
        auto onProgress = [self, dialog](const QString& text) {
            if (self)
                self->m_updateProgress = text;
            if (dialog)
                dialog->setProgressText(text);
        };
        const UpdateResult result = co_await runner(onProgress);
        closeDialog();
        // Waits one turn of the event loop after closing the progress dialog, then checks that the
        // screen still exists before showing the result.
        co_await sleepFor(Milliseconds(0));
        if (!self)
            co_return;
        // Any one of the three lists being non-empty opens the modal. For example, nothing updated
        // but one system already up to date still shows it. The snackbar appears only when all
        // three lists are empty.
        const bool anything =
            !result.updated.isEmpty() || !result.alreadyUpToDate.isEmpty() || !result.removedBranches.isEmpty();
        if (anything) {
            UpdateStatusModal::open(window(), result);
        } else {
            snackbar(QStringLiteral("No Updates"),
                     QStringLiteral("No updates could be checked or an error may have occurred. Please check your "
                                    "internet connection."),
                     false, kUpdateSnackbarDuration);
        }
    } catch (const std::exception& e) {
        LoggingService::error(QStringLiteral("Error during update process: ") + errorText(e));
        snackbar(QStringLiteral("Error"), QStringLiteral("Failed to check for updates: ") + errorText(e));
        // The progress dialog is closed on failure as well, after the error snackbar.
        closeDialog();
    }
    // Emitted after a result, after an empty result and after a failure alike. It is not emitted
    // when the screen was deleted during the run.
    if (self)
        emit updateProcessFinished();
}
