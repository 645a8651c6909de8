#pragma once

#include "platform/route_stack.h"
#include "view_models/roster_editor_session.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class AppController;
class QHBoxLayout;
class QLabel;
class QStackedLayout;
class QStackedWidget;
class QVBoxLayout;

// The roster editor, route "/edit-roster". The screen draws what its
// RosterEditorSession (core) decides: while loading a centred progress
// indicator only; once loaded a title bar (back arrow, the current roster's
// name over its total cost text, the action buttons) and the body.
//
// Extension points for the editor's layout:
//  - bodyContent(): the widget "editRosterBodyContent" (with a QVBoxLayout)
//    shown under the title bar once the roster's game data are loaded; while
//    they are not, the body shows its own progress indicator instead.
//  - buildBody() (edit_roster_body.cpp) fills it; it runs once the body can
//    first be drawn and again whenever the session asks for a rebuild (a
//    reload replaced the roster).
//  - titleBarActions(): the row "editRosterActions" at the end of the title
//    bar, for the synchronisation icon and the action buttons.
class EditRosterScreen : public QWidget {
    Q_OBJECT
public:
    // Builds the page for the route `entry` with the roster the route resolves.
    EditRosterScreen(AppController& controller, const RouteEntry& entry, RouteStack& stack,
                     QWidget* parent = nullptr);
    ~EditRosterScreen() override;

    // The roster the route's arguments give: the argument, the "armyList"
    // member of a map, else the controller's current roster; the placeholder
    // named "Error" (empty id) when none. Never fails.
    static std::shared_ptr<ArmyList> _validateAndGetArmyList(const QVariant& arguments,
                                                             bool* argumentWasArmyList = nullptr);

    RosterEditorSession& session() const { return *m_session; }
    AppController& controller() const { return *m_controller; }

    QWidget* bodyContent() const { return m_bodyContent; }
    QVBoxLayout* bodyLayout() const { return m_bodyLayout; }
    QHBoxLayout* titleBarActions() const { return m_actions; }
    bool isShowingLoading() const;
    bool isShowingBodyProgress() const;

    // The body built from the current roster (edit_roster_body.cpp).
    void buildBody();

private:
    void showState();
    void updateTitle();

    AppController* m_controller;
    RosterEditorSession* m_session = nullptr;
    QStackedLayout* m_pages = nullptr;
    QWidget* m_loadingPage = nullptr;
    QWidget* m_loadedPage = nullptr;
    QLabel* m_nameLabel = nullptr;
    QLabel* m_costLabel = nullptr;
    QHBoxLayout* m_actions = nullptr;
    QStackedWidget* m_body = nullptr;
    QWidget* m_bodyProgress = nullptr;
    QWidget* m_bodyContent = nullptr;
    QVBoxLayout* m_bodyLayout = nullptr;
    bool m_bodyBuilt = false;
};
