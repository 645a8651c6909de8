#pragma once

#include "platform/roster_dialogs.h"
#include "view_models/list_notes_editor.h"
#include "widgets/route_dialog.h"

#include <QList>
#include <QPointer>

class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;

// The "List Notes" dialog: one card per named note of the roster (a name
// field, a delete button while more than one note is left, a content field),
// "Add Note" below them, and "Cancel" and "Confirm". Every keystroke goes to
// the editor; a name another note has is refused with a message under the
// field. "Confirm" applies the notes through the editor and closes the
// dialog; when applying fails the dialog stays open with its notes.
class ListNotesModal : public RouteDialog {
    Q_OBJECT
public:
    static constexpr QLatin1String kTitle{"List Notes"};
    static constexpr int kEditorHeight = 400;
    static constexpr QLatin1String kDuplicateNameMessage{"A note with this name already exists"};

    explicit ListNotesModal(ListNotesEditor editor, QWidget* parent = nullptr,
                            RouteStack& stack = RouteStack::instance());

    // Opens a new dialog as a route over `parent`; it deletes itself when closed.
    static ListNotesModal* open(QWidget* parent, ListNotesEditor editor);

    const ListNotesEditor& editor() const { return m_editor; }

    // The cards' widgets, in card order.
    QList<QLineEdit*> nameFields() const;
    QList<QPlainTextEdit*> contentFields() const;
    QList<QToolButton*> deleteButtons() const;
    // The message under each name field ("" when none).
    QStringList nameMessages() const;
    QPushButton* addButton() const { return m_addButton; }
    QPushButton* cancelButton() const { return m_cancelButton; }
    QPushButton* confirmButton() const { return m_confirmButton; }

private:
    struct Card {
        QFrame* frame = nullptr;
        QLineEdit* name = nullptr;
        QToolButton* remove = nullptr;
        QLabel* message = nullptr;
        QPlainTextEdit* content = nullptr;
    };

    void appendCard(const QString& name, const QString& text);
    qsizetype indexOf(const QFrame* frame) const;
    void addNote();
    void updateNote(const QFrame* frame);
    void removeNote(const QFrame* frame);
    void showDeleteButtons();
    void confirm();

    ListNotesEditor m_editor;
    QList<Card> m_cards;
    QWidget* m_cardParent = nullptr;
    QVBoxLayout* m_cardColumn = nullptr;
    QPushButton* m_addButton = nullptr;
    QPushButton* m_cancelButton = nullptr;
    QPushButton* m_confirmButton = nullptr;
};

// The roster editor's dialogs as the application shows them: over `window`,
// on the registered controller's current roster.
class WidgetRosterDialogs final : public RosterDialogs {
public:
    explicit WidgetRosterDialogs(QWidget* window) : m_window(window) {}
    void showListNotesDialog() override;

private:
    QPointer<QWidget> m_window;
};
