#include "view_models/list_notes_editor.h"

#include "controllers/app_controller.h"
#include "platform/notifier.h"
#include "platform/service_registry.h"
#include "services/list_sync_service.h"
#include "services/logging_service.h"
#include "utils/text_sanitization_utils.h"

#include <stdexcept>

namespace {

// `base`, else "<base> 1", "<base> 2", ... whichever `taken` does not hold.
QString freeName(const QString& base, const std::function<bool(const QString&)>& taken) {
    QString candidate = base;
    for (int number = 1; taken(candidate); ++number)
        candidate = base + QStringLiteral(" %1").arg(number);
    return candidate;
}

} // namespace

ListNotesEditor::ListNotesEditor(std::shared_ptr<ArmyList> roster, UpdateArmyList updateArmyList,
                                 CurrentRoster currentRoster)
    : m_roster(std::move(roster)), m_updateArmyList(std::move(updateArmyList)),
      m_currentRoster(std::move(currentRoster)) {
    if (m_roster->notes) {
        for (const auto& [name, text] : *m_roster->notes)
            m_notes.append(Entry(name, text));
    }
}

ListNotesEditor::ListNotesEditor(AppController& controller)
    : ListNotesEditor(controller.currentArmyListPtr(),
                      [&controller](std::shared_ptr<ArmyList> roster) {
                          // A failed update saves nothing: the confirm fails too.
                          if (!controller.updateArmyList(std::move(roster)))
                              throw std::runtime_error(
                                  controller.errorMessage()
                                      .value_or(QStringLiteral("Failed to update army list"))
                                      .toStdString());
                      },
                      [&controller] { return controller.currentArmyListPtr(); }) {}

QString ListNotesEditor::cleanName(const QString& name) {
    return TextSanitizationUtils::sanitizeText(name, kMaxNameLength);
}

QString ListNotesEditor::cleanText(const QString& text) {
    // A note's text is the player's own words, shown as plain text and
    // escaped wherever it is written: only the ends are trimmed.
    return text.trimmed();
}

bool ListNotesEditor::nameTakenByOther(const QString& cleanedName, qsizetype index) const {
    for (qsizetype i = 0; i < m_notes.size(); ++i) {
        if (i != index && cleanName(m_notes[i].first) == cleanedName)
            return true;
    }
    return false;
}

qsizetype ListNotesEditor::addNote() {
    const QString name = freeName(QString(kNewNoteName), [this](const QString& candidate) {
        return nameTakenByOther(cleanName(candidate), -1);
    });
    m_notes.append(Entry(name, QString()));
    return m_notes.size() - 1;
}

ListNotesEditor::Edit ListNotesEditor::updateNote(qsizetype index, const QString& name, const QString& text) {
    if (index < 0 || index >= m_notes.size())
        return Edit::Unchanged;
    Entry& note = m_notes[index];
    const QString newName = name.trimmed();
    const QString newText = text.trimmed();
    // A refused name still takes the text, so nothing typed into the content
    // field is lost while the name field holds no usable name.
    std::optional<Edit> refused;
    if (cleanName(newName).isEmpty())
        refused = Edit::EmptyName;
    else if (nameTakenByOther(cleanName(newName), index))
        refused = Edit::DuplicateName;
    if (refused) {
        note.second = newText;
        return *refused;
    }
    if (note.first == newName && note.second == newText)
        return Edit::Unchanged;
    note = Entry(newName, newText);
    return Edit::Changed;
}

bool ListNotesEditor::removeNote(qsizetype index) {
    if (!canRemove() || index < 0 || index >= m_notes.size())
        return false;
    m_notes.removeAt(index);
    return true;
}

std::optional<NoteMap> ListNotesEditor::cleanedNotes(const QList<Entry>& notes, const NoteMap* stored) {
    if (notes.isEmpty())
        return std::nullopt;
    NoteMap cleaned;
    for (const auto& [name, text] : notes) {
        // A name the roster already holds stays as stored (one read from
        // another tool may hold characters a new name drops).
        const bool kept = stored && stored->contains(name) && !cleaned.contains(name);
        const QString key = kept ? name : freeName(cleanName(name), [&cleaned](const QString& candidate) {
            return cleaned.contains(candidate);
        });
        cleaned.insert(key, cleanText(text));
    }
    return cleaned;
}

bool ListNotesEditor::confirm() {
    // The roster open now: a reload since the dialog opened put a newer copy
    // of the same roster in its place, and that copy is the one kept.
    const std::shared_ptr<ArmyList> target = m_currentRoster ? m_currentRoster() : m_roster;
    const bool sameRoster = target && target->id == m_roster->id;
    std::optional<NoteMap> previous = sameRoster ? target->notes : std::nullopt;
    try {
        if (!sameRoster)
            throw std::runtime_error("the roster is no longer open");
        target->notes = cleanedNotes(m_notes, previous ? &*previous : nullptr);
        m_updateArmyList(target);
        m_roster = target;
    } catch (const std::exception& e) {
        if (sameRoster)
            target->notes = std::move(previous);
        LoggingService::error(QStringLiteral("Error saving list notes"), e);
        Snackbar snackbar;
        snackbar.title = QStringLiteral("Error");
        snackbar.message = QStringLiteral("Failed to save notes: ") + errorText(e);
        snackbar.isError = true;
        Notifier::instance().showSnackbar(snackbar);
        return false;
    }
    if (auto* sync = ServiceRegistry::instance().tryFind<ListSyncService>())
        sync->debouncedSyncSingleList(m_roster->id);
    return true;
}
