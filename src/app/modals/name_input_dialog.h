#pragma once

#include "widgets/route_dialog.h"

#include <QString>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QWidget;

// A dialog with one name field and the buttons "Cancel" and an action: the
// home screen's Duplicate List, Rename List, Add New Folder and Rename Folder
// dialogs. The action only reports the field's text as typed; the screen
// validates, works and closes the dialog (a failure leaves it open with its
// text). While busy, a spinner with a text shows under the field and the
// action button shows its busy label.
class NameInputDialog : public RouteDialog {
    Q_OBJECT
public:
    NameInputDialog(const QString& title, const QString& text, const QString& hint, const QString& actionLabel,
                    QWidget* parent = nullptr, RouteStack& stack = RouteStack::instance());

    // Opens a new dialog as a route over `parent`; it deletes itself when closed.
    static NameInputDialog* open(QWidget* parent, const QString& title, const QString& text, const QString& hint,
                                 const QString& actionLabel);

    // The texts shown while busy (spinner text and action label).
    void setBusyTexts(const QString& spinnerText, const QString& busyActionLabel);
    void setBusy(bool busy);
    // A plain help text under the field (none when empty).
    void setHelpText(const QString& text);
    bool isBusy() const { return m_busy; }

    QLineEdit* field() const { return m_field; }
    QPushButton* actionButton() const { return m_action; }
    QPushButton* cancelButton() const { return m_cancel; }
    QString title() const { return m_title; }

signals:
    void submitted(const QString& text);

private:
    QString m_title;
    QString m_actionLabel;
    QString m_busyActionLabel;
    bool m_busy = false;
    QLineEdit* m_field = nullptr;
    QLabel* m_help = nullptr;
    QWidget* m_busyRow = nullptr;
    QLabel* m_busyLabel = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_action = nullptr;
};
