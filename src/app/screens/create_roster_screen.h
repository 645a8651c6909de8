#pragma once

#include "platform/route_stack.h"
#include "view_models/create_roster_form.h"
#include "widgets/page.h"

class AppController;
class QComboBox;
class QLineEdit;
class QProgressBar;
class QPushButton;

// The create-roster form, route "/create-roster": the name field, the four
// drop-downs and "Create Roster". Its CreateRosterForm (core) holds the lists,
// the choices and the creation; the page draws them and forwards the user's
// choices. The back arrow returns to "/"; the platform's back does not leave.
class CreateRosterScreen : public Page {
    Q_OBJECT
public:
    CreateRosterScreen(AppController& controller, const RouteEntry& entry, RouteStack& stack,
                       QWidget* parent = nullptr);

    CreateRosterForm& form() const { return *m_form; }

private:
    void refresh();
    void submit();

    AppController* m_controller;
    CreateRosterForm* m_form = nullptr;
    QLineEdit* m_name = nullptr;
    QComboBox* m_gameSystem = nullptr;
    QComboBox* m_catalogue = nullptr;
    QComboBox* m_forceEntry = nullptr;
    QComboBox* m_folder = nullptr;
    QPushButton* m_create = nullptr;
    QProgressBar* m_progress = nullptr;
};
