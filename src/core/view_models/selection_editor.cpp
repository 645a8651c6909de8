/*
 * Implements the static helpers of SelectionEditor: the keys and predicates the edit screen draws
 * from, the lookup of a selection's catalogue entry with a shared hidden placeholder as fallback,
 * the unwrapping of route arguments, and two coroutines. ensureDataLoaded reloads the game system,
 * the catalogue and the roster named by the route argument whenever the controller lacks any of
 * them, then points the selected selection at the reloaded roster. navigateToReference resolves
 * the selection's entry and asks the reference service for a matching unit before pushing the
 * reference page. Both coroutines ask the caller's `stillOpen` after each wait and catch
 * std::exception, reporting through logging, navigation and snackbars.
 */
#include "view_models/selection_editor.h"

#include "controllers/app_controller.h"
#include "platform/app_exception.h"
#include "platform/async.h"
#include "platform/notifier.h"
#include "platform/stack_trace.h"
#include "rules/rules_engine.h"
#include "services/logging_service.h"
#include "services/navigation_service.h"
#include "services/reference_service.h"
#include "services/route_arguments.h"

QString SelectionEditor::unitCardKey(const Selection& selection) {
    // The whole entry path is used, not its last segment, and the id appears twice: entryId "a/b"
    // with id "x" gives "a/b_x_x".
    return selection.entryId + QLatin1Char('_') + selection.id + QLatin1Char('_') + selection.id;
}

bool SelectionEditor::unitCardStartsExpanded(const Selection* selection, bool unitCardsStartExpanded) {
    // A null selection, or one with an empty id, never starts expanded, even with the setting on.
    return unitCardsStartExpanded && selection && !selection->id.isEmpty();
}

bool SelectionEditor::showsUnitCard(const QString& entryName) {
    // Built once; the match is exact and case-sensitive, so "detachment" still shows a card.
    static const QStringList kWithoutCard{QStringLiteral("Detachment"), QStringLiteral("Detachments"),
                                          QStringLiteral("Detachment Choice"), QStringLiteral("Show/Hide Options"),
                                          QStringLiteral("Battle Size")};
    return !kWithoutCard.contains(entryName);
}

bool SelectionEditor::showsReferenceButton(const Selection* selection) {
    if (!selection)
        return false;
    // A selection without a type counts as the empty string, so it shows no button.
    const QString type = selection->type.value_or(QString());
    return type == QLatin1String("unit") || type == QLatin1String("model");
}

Shared<SelectionEntry> SelectionEditor::placeholderUnitEntry() {
    // The lambda runs once, on the first call, and every caller then receives the same shared
    // object, so a change made to it reaches every fallback.
    static const Shared<SelectionEntry> placeholder = [] {
        auto entry = std::make_shared<SelectionEntry>();
        entry->name = QStringLiteral("Default Entry");
        entry->hidden = true;
        return Shared<SelectionEntry>(std::move(entry));
    }();
    return placeholder;
}

Shared<SelectionEntry> SelectionEditor::unitEntry(const SharedEntryIndex& index, const Selection& selection) {
    // Only the last path segment is looked up; an empty segment skips the lookup and goes straight
    // to the placeholder.
    const QString id = EntryPath::lastSegment(selection.entryId);
    if (!id.isEmpty()) {
        if (Shared<SelectionEntry> found = index.findSelectionEntry(id))
            return found;
    }
    return placeholderUnitEntry();
}

std::shared_ptr<ArmyList> SelectionEditor::rosterFromArgument(const QVariant& argument) {
    // The `::` qualifier calls the free function rather than this member, which avoids recursing
    // into it; a direct roster is tried first, then a map's "armyList" member.
    if (ArmyListPtr roster = ::rosterFromArgument(argument))
        return roster;
    if (RouteArguments::isKind(argument, RouteArguments::map()))
        return ::rosterFromArgument(argument.toMap().value(QStringLiteral("armyList")));
    return nullptr;
}

QCoro::Task<bool> SelectionEditor::ensureDataLoaded(AppController& controller, QVariant argument,
                                                    std::function<bool()> stillOpen) {
    // Returns to the root only while the page is still open; the error is logged either way.
    auto fail = [&stillOpen](const QString& message) {
        LoggingService::error(message);
        if (stillOpen())
            NavigationService::offAllNamed();
    };
    try {
        const Selection* selected = controller.selectedSelection();
        // Any single missing piece triggers the whole reload; with everything present the call
        // answers true without waiting.
        const bool missing = controller.currentArmyList().id.isEmpty() || !selected || selected->id.isEmpty() ||
                             !controller.currentGameSystem() || !controller.currentCatalogue();
        if (!missing)
            co_return true;
        // The selection to edit once the roster is loaded again.
        const QString selectedId = selected ? selected->id : QString();

        LoggingService::warning(QStringLiteral("EditSelectionScreen: Missing required data, attempting to load..."));
        if (!argument.isValid()) {
            fail(QStringLiteral("EditSelectionScreen: No arguments provided"));
            co_return false;
        }
        std::shared_ptr<ArmyList> roster = rosterFromArgument(argument);
        if (!roster || roster->id.isEmpty()) {
            fail(QStringLiteral("EditSelectionScreen: Invalid or missing army list in arguments"));
            co_return false;
        }
        LoggingService::info(QStringLiteral("EditSelectionScreen: Loading data for army list: ") + roster->name);

        // After each wait a closed page ends the call with false, without logging or navigating.
        co_await controller.loadGameSystem(roster->gameSystemName);
        if (!stillOpen())
            co_return false;
        const bool catalogueLoaded =
            co_await controller.loadCatalogueReporting(roster->gameSystemName, roster->catalogue);
        if (!stillOpen())
            co_return false;
        // Never recalculate the roster against another catalogue: the load
        // must have made the roster's own catalogue current.
        const Shared<Catalogue> catalogue = controller.currentCatalogue();
        // Throwing sends this case through the same catch as the load errors, so it is logged and
        // leads back to the root.
        if (!catalogue || !catalogueLoaded ||
            !controller.isCurrentCatalogue(roster->gameSystemName, roster->catalogue))
            throw AppException(QStringLiteral("catalogue ") + roster->catalogue + QStringLiteral(" not loaded"));

        std::shared_ptr<ArmyList> loaded = co_await controller.loadFullArmyList(roster->id);
        if (!stillOpen())
            co_return false;
        controller.updateArmyList(loaded, {.isReload = true, .reassessHidden = true});
        controller.populateSharedSelectionEntries();

        // Edits go to the reloaded roster's own selection, never to a copy.
        Selection* again = nullptr;
        if (!selectedId.isEmpty()) {
            // Only the top-level selections of each force are searched, so a nested selected
            // selection, or an empty saved id, ends in the "selection not found" throw.
            for (const auto& force : loaded->forces()) {
                for (const auto& unit : force->selections()) {
                    if (unit->id == selectedId) {
                        again = unit.get();
                        break;
                    }
                }
                if (again)
                    break;
            }
        }
        if (!again)
            throw AppException(QStringLiteral("selection not found"));
        controller.setSelectedSelection(again);
        LoggingService::info(QStringLiteral("EditSelectionScreen: Data loading completed"));
        co_return true;
    } catch (const std::exception& e) {
        fail(QStringLiteral("EditSelectionScreen: Error loading data: ") + errorText(e));
    }
    co_return false;
}

QCoro::Task<> SelectionEditor::navigateToReference(AppController& controller, ReferenceService& references,
                                                   Selection* selection, std::function<bool()> stillOpen) {
    if (!selection)
        co_return;
    const QString name = selection->name;
    // `name` was copied before the first wait, so the message never reads `selection` after the
    // awaits.
    auto notFound = [&] {
        if (stillOpen())
        {
            Snackbar snackbar;
            snackbar.message = QStringLiteral("No reference found for ") + name;
            snackbar.duration = std::chrono::seconds(2);
            Notifier::instance().showSnackbar(snackbar);
        }
    };
    try {
        const QString entryId = EntryPath::lastSegment(selection->entryId);
        Shared<SelectionEntry> entry =
            entryId.isEmpty() ? nullptr : controller.rulesContext().index.findSelectionEntry(entryId);
        if (!entry) {
            notFound();
            co_return;
        }
        const QString catalogueName = controller.currentArmyList().catalogue;
        UnitPtr unit =
            co_await references.findMatchingUnit(entry->name, catalogueName, controller.libraryCatalogues());
        if (!unit) {
            notFound();
            co_return;
        }
        // The push is started detached, so this coroutine ends without waiting for it. The unit is
        // passed as a parameter rather than captured, because parameters are stored in the
        // coroutine frame while a lambda's captures are not.
        startDetached(
            [](UnitPtr found) -> QCoro::Task<> {
                co_await NavigationService::toNamed(QStringLiteral("/reference-unit"), QVariant::fromValue(found));
            }(unit),
            QStringLiteral("Opening the reference unit failed"));
    } catch (const std::exception& e) {
        // The error and the stack trace are logged even when the page has already closed; only the
        // snackbar depends on `stillOpen`.
        LoggingService::error(QStringLiteral("[Reference] Error navigating to reference: ") + errorText(e));
        LoggingService::error(QStringLiteral("[Reference] Stack trace: ") + currentStackTrace());
        if (stillOpen()) {
            Snackbar snackbar;
            snackbar.message = QStringLiteral("Error loading reference");
            snackbar.duration = std::chrono::seconds(2);
            snackbar.isError = true;
            Notifier::instance().showSnackbar(snackbar);
        }
    }
}
