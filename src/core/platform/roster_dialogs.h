#pragma once

// Dialogs of the roster editor that core operations open: the roster's notes
// dialog, raised when the user adds the "list-notes-artificial" entry. The
// application installs the real dialogs; until then (and in tests that
// install nothing) a request does nothing.
class RosterDialogs {
public:
    virtual ~RosterDialogs() = default;
    // Opens the notes dialog on the controller's current roster and returns
    // at once; the dialog applies or discards the notes itself.
    virtual void showListNotesDialog() = 0;

    static RosterDialogs& instance();
    // Installs the dialogs (nullptr restores the silent one). The caller keeps ownership.
    static void setInstance(RosterDialogs* dialogs);
};
