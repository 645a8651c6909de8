/*
 * Drives the create-roster form as plain state over the application controller, keeping the game
 * system, catalogue, force entry and folder choices as optionals. Lists are read live from the
 * controller and filtered. Catalogues and force entries are offered only once the controller holds
 * them for the chosen game system. After start() runs, controller signals fill in any list that
 * has exactly one option and no choice yet. create() validates, sets the creating flag and hands
 * copies of its inputs to createSteps, a static coroutine that holds a guarded pointer to the form
 * so it can finish after the form is gone.
 */
#include "view_models/create_roster_form.h"

#include "controllers/app_controller.h"
#include "models/army_list.h"
#include "platform/app_exception.h"
#include "platform/async.h"
#include "platform/notifier.h"
#include "platform/route_stack.h"
#include "services/logging_service.h"
#include "services/route_arguments.h"

#include <algorithm>

namespace {

// Every snackbar this form raises is marked as an error.
void showSnackbar(const QString& title, const QString& message) {
    Snackbar snackbar;
    snackbar.title = title;
    snackbar.message = message;
    snackbar.isError = true;
    Notifier::instance().showSnackbar(snackbar);
}

// A refusal whose text is shown as it is.
class CreateRefusal : public std::runtime_error {
public:
    // Keeps the QString text next to the std::string of what(), so the catch block can show it
    // unchanged instead of passing it through errorText.
    explicit CreateRefusal(const QString& text) : std::runtime_error(text.toStdString()), message(text) {}
    QString message;
};

} // namespace

CreateRosterForm::CreateRosterForm(AppController& controller, RouteStack& stack, QObject* parent)
    : QObject(parent), m_controller(&controller), m_stack(&stack) {
    // Every list the drop-downs read.
    connect(&controller, &AppController::downloadedGameSystemsChanged, this, &CreateRosterForm::changed);
    connect(&controller, &AppController::catalogueNamesChanged, this, &CreateRosterForm::changed);
    connect(&controller, &AppController::currentGameSystemChanged, this, &CreateRosterForm::changed);
    connect(&controller, &AppController::foldersChanged, this, &CreateRosterForm::changed);
}

QStringList CreateRosterForm::catalogueOptions(const QStringList& catalogueNames) {
    QStringList options;
    for (const QString& name : catalogueNames) {
        // Substrings are matched case-sensitively, so a name holding "library" in lower case stays
        // listed.
        if (name.contains(QLatin1String("Library")) || name.contains(QLatin1String("Unaligned")) ||
            name.contains(QLatin1String("Ynnari")))
            continue;
        options.append(name);
    }
    // By character codes, not by locale.
    std::sort(options.begin(), options.end());
    return options;
}

QList<ForceEntry> CreateRosterForm::forceEntryOptions(const GameSystem* gameSystem, const QString& gameSystemId) {
    QList<ForceEntry> options;
    if (!gameSystem)
        return options;
    // "VT" is matched as a case-sensitive substring anywhere in the id.
    const bool vt = gameSystemId.contains(QLatin1String("VT"));
    for (const ForceEntry& entry : gameSystem->forceEntries) {
        if (entry.name.contains(QLatin1String("Boarding")))
            continue;
        if (vt && entry.name.contains(QLatin1String("Crusade")))
            continue;
        options.append(entry);
    }
    return options;
}

FolderList CreateRosterForm::folderOptions(const FolderList& folders) {
    FolderList options;
    for (const auto& folder : folders) {
        // Null folders are dropped along with the all folder.
        if (folder && folder->id != Folder::kAllId)
            options.append(folder);
    }
    return options;
}

QStringList CreateRosterForm::gameSystems() const {
    return m_controller->downloadedGameSystems();
}

QStringList CreateRosterForm::catalogues() const {
    // Only the chosen game system's: the names listed for another one (a
    // roster made earlier) are never offered.
    if (!m_gameSystem || m_controller->catalogueNamesGameSystem() != m_gameSystem)
        return {};
    return catalogueOptions(m_controller->catalogueNames());
}

QList<ForceEntry> CreateRosterForm::forceEntries() const {
    // The same for the loaded game system: an opponent's or another
    // roster's is not the chosen one.
    if (!m_gameSystem || m_controller->currentGameSystemSource() != m_gameSystem)
        return {};
    return forceEntryOptions(m_controller->currentGameSystem().get(), *m_gameSystem);
}

FolderList CreateRosterForm::folders() const {
    return folderOptions(m_controller->folders());
}

void CreateRosterForm::chooseGameSystem(const QString& gameSystemId) {
    m_gameSystem = gameSystemId;
    // Catalogue and force entry belong to the previous game system, so they are cleared before the
    // change is announced. The controller is asked to select only after the emit, so the screen
    // first redraws with empty choices.
    m_catalogue.reset();
    m_forceEntry.reset();
    emit changed();
    m_controller->selectGameSystem(gameSystemId);
}

void CreateRosterForm::chooseCatalogue(const QString& catalogueName) {
    m_catalogue = catalogueName;
    emit changed();
}

void CreateRosterForm::chooseForceEntry(const QString& forceEntryId) {
    m_forceEntry.reset();
    // Searches forceEntries(), so an id is accepted only while the controller holds the chosen
    // game system. The choice is cleared first, so a miss leaves nothing chosen.
    for (const ForceEntry& entry : forceEntries()) {
        if (entry.id == forceEntryId) {
            m_forceEntry = entry;
            break;
        }
    }
    emit changed();
}

void CreateRosterForm::chooseFolder(const QString& folderId) {
    m_folder.reset();
    // Matches against folderOptions, so neither the all folder nor a null entry can be chosen.
    for (const auto& folder : folders()) {
        if (folder->id == folderId) {
            m_folder = folder;
            break;
        }
    }
    emit changed();
}

// ---------------------------------------------------------------------------
// Automatic choices

void CreateRosterForm::checkGameSystems() {
    const QStringList ids = gameSystems();
    // Chooses only when exactly one game system is downloaded and none is chosen, so a choice the
    // user made is never overwritten.
    if (ids.size() == 1 && !m_gameSystem)
        chooseGameSystem(ids.first());
}

void CreateRosterForm::checkCatalogues() {
    const QStringList options = catalogues();
    // Goes through chooseCatalogue, so changed is emitted.
    if (options.size() == 1 && !m_catalogue)
        chooseCatalogue(options.first());
}

void CreateRosterForm::checkForceEntries() {
    const QList<ForceEntry> options = forceEntries();
    if (options.size() == 1 && !m_forceEntry) {
        // Sets the field directly rather than through chooseForceEntry, which would search
        // forceEntries() again. An entry already chosen is kept, even if it is no longer offered.
        m_forceEntry = options.first();
        emit changed();
    }
}

QCoro::Task<> CreateRosterForm::start() {
    // m_watching keeps a second start() from connecting the watchers again, which would run each
    // check twice per signal.
    if (!m_watching) {
        m_watching = true;
        // Later changes only: the values held now choose nothing.
        connect(m_controller, &AppController::downloadedGameSystemsChanged, this, &CreateRosterForm::checkGameSystems);
        connect(m_controller, &AppController::catalogueNamesChanged, this, &CreateRosterForm::checkCatalogues);
        connect(m_controller, &AppController::currentGameSystemChanged, this, &CreateRosterForm::checkForceEntries);
        // A reload that gives the same list is a change too: when the loads
        // end, the choices are checked again.
        connect(m_controller, &AppController::isLoadingChanged, this, [this](bool loading) {
            if (loading)
                return;
            checkCatalogues();
            checkForceEntries();
        });
    }
    // The form may be destroyed while the load is awaited. The controller pointer is copied into
    // the coroutine frame, and after the resume the form is reached only through the guarded
    // pointer.
    QPointer<CreateRosterForm> self(this);
    AppController* controller = m_controller;
    co_await controller->loadGameSystems();
    if (self)
        self->checkGameSystems();
}

// ---------------------------------------------------------------------------
// Create Roster

void CreateRosterForm::setCreating(bool creating) {
    // Emits only on a real change, so a repeated call with the same value does not redraw.
    if (m_creating == creating)
        return;
    m_creating = creating;
    emit changed();
}

QCoro::Task<> CreateRosterForm::create(QString name) {
    // A second submit while one runs returns at once. The flag is set only after validation
    // passes, so an invalid name or a missing field leaves it clear.
    if (m_creating)
        co_return;
    if (const std::optional<QString> problem = AppController::getListNameValidationError(name)) {
        showSnackbar(QStringLiteral("Invalid Name"), *problem);
        co_return;
    }
    if (!m_gameSystem || !m_catalogue || !m_forceEntry) {
        showSnackbar(QStringLiteral("Error"), QStringLiteral("Please fill in all fields"));
        co_return;
    }
    setCreating(true);
    // Choices are passed by value to a static coroutine, so the steps keep their own copies even
    // if the form's fields change or the form is destroyed while they run.
    co_await createSteps(QPointer<CreateRosterForm>(this), m_controller, name, *m_gameSystem, *m_catalogue,
                         *m_forceEntry, m_folder);
}

QCoro::Task<> CreateRosterForm::createSteps(QPointer<CreateRosterForm> self, AppController* controller,
                                            QString name, QString gameSystem, QString catalogue,
                                            ForceEntry forceEntry, std::shared_ptr<Folder> folder) {
    // Declared outside the try so the code after it can use the saved roster.
    std::shared_ptr<ArmyList> roster;
    try {
        co_await controller->loadGameSystem(gameSystem);
        co_await controller->loadCatalogue(gameSystem, catalogue);
        // A roster is never built against another catalogue than the chosen one.
        if (!controller->isCurrentCatalogue(gameSystem, catalogue))
            throw CreateRefusal(QStringLiteral("could not load catalogue ") + catalogue);
        controller->populateSharedSelectionEntries();
        roster = co_await controller->createRoster(name, gameSystem, catalogue, forceEntry);
        controller->loadArmyList(roster);
    } catch (const std::exception& e) {
        // A CreateRefusal shows its own text; any other exception goes through errorText.
        const auto* refusal = dynamic_cast<const CreateRefusal*>(&e);
        const QString text = refusal ? refusal->message : errorText(e);
        LoggingService::error(QStringLiteral("Failed to create roster: ") + text);
        // The creating flag is cleared only on failure. On success it stays set, so the form
        // ignores further submits while the editor opens above it.
        if (self)
            self->setCreating(false);
        showSnackbar(QStringLiteral("Error"), QStringLiteral("Failed to create roster: ") + text);
        co_return;
    }

    // The roster is saved: whatever happens now, the editor opens on it, so
    // submitting the form again never makes a second roster.
    if (folder) {
        try {
            co_await controller->moveArmyListToFolder(ArmyListMetadata::fromArmyList(*roster), folder);
        } catch (const std::exception& e) {
            // A failed move is reported and the steps go on, because the roster already exists.
            showSnackbar(QStringLiteral("Error"), QStringLiteral("Failed to move list: ") + errorText(e));
        }
    }
    // The push needs both the form and its stack alive; the QPointer m_stack reads as null once
    // the stack is destroyed.
    if (!self || !self->m_stack)
        co_return;
    self->m_stack->push(QStringLiteral("/edit-roster"), rosterArgument(roster));
}
