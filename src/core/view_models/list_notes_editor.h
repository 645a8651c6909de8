#pragma once

#include "models/army_list.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

class AppController;

// The working state of the roster notes dialog: the roster's named notes as
// the dialog edits them, one entry per card, in the roster's order. Nothing
// reaches the roster before confirm(); dropping the editor discards the edits.
//
// Two notes never share a name: a name that another note has (as it would be
// stored, after cleaning) is refused and the note keeps its name, and "Add
// Note" picks the first free name of "New Note", "New Note 1", ...
class ListNotesEditor {
public:
    static constexpr int kMaxNameLength = 50;
    static constexpr QLatin1String kNewNoteName{"New Note"};

    using Entry = std::pair<QString, QString>; // name, text
    // Applies the confirmed roster (recalculation, summary, validation, save).
    using UpdateArmyList = std::function<void(std::shared_ptr<ArmyList>)>;
    // The roster open now (a synchronisation pass may have reloaded it
    // since the dialog opened).
    using CurrentRoster = std::function<std::shared_ptr<ArmyList>()>;

    enum class Edit {
        Changed,       // the note took the name and the text
        Unchanged,     // the note already held both
        EmptyName,     // no usable name: the note keeps its name, takes the text
        DuplicateName, // another note has that name: the note keeps its name, takes the text
    };

    // Without `currentRoster`, confirm() writes onto `roster` itself.
    ListNotesEditor(std::shared_ptr<ArmyList> roster, UpdateArmyList updateArmyList,
                    CurrentRoster currentRoster = {});
    // On the controller's current roster, applied through its updateArmyList.
    explicit ListNotesEditor(AppController& controller);

    const QList<Entry>& notes() const { return m_notes; }
    qsizetype size() const { return m_notes.size(); }
    // A note can be removed while more than one is left.
    bool canRemove() const { return m_notes.size() > 1; }
    const ArmyList& roster() const { return *m_roster; }

    // Appends a note with an empty text under the first free new-note name;
    // returns its index.
    qsizetype addNote();
    // Sets note `index` from its two fields: both trimmed; an empty name (or
    // one that cleaning empties) or another note's name keeps the old name.
    Edit updateNote(qsizetype index, const QString& name, const QString& text);
    // Removes note `index` while more than one note is left; false otherwise.
    bool removeNote(qsizetype index);

    // Stores the notes in the roster open now (cleaned; absent when there are
    // none), applies the roster through updateArmyList, then asks the
    // registered synchronisation service, if any, for a pass over the roster.
    // When the roster open now is another roster (or none), nothing is
    // written. A failure is logged and shown as the snackbar "Error"; the
    // roster keeps its previous notes, this editor keeps its own, and false
    // is returned.
    bool confirm();

    // The notes as the roster stores them: texts trimmed, nothing else; a
    // name that `stored` holds as it is, any other name cleaned (50
    // characters, no line feeds); a cleaned name that an earlier note took
    // gets the first free " 1", " 2", ... suffix, so no note is lost. Absent
    // when there are no notes.
    static std::optional<NoteMap> cleanedNotes(const QList<Entry>& notes, const NoteMap* stored = nullptr);
    static QString cleanName(const QString& name);
    static QString cleanText(const QString& text);

private:
    bool nameTakenByOther(const QString& cleanedName, qsizetype index) const;

    std::shared_ptr<ArmyList> m_roster;
    UpdateArmyList m_updateArmyList;
    CurrentRoster m_currentRoster;
    QList<Entry> m_notes;
};
