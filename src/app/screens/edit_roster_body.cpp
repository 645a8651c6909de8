// The roster editor's body: what the page shows under its title bar once the
// roster's game data are loaded. The forces, categories and unit tiles are
// drawn by RosterEditorBody from the controller's current roster; the view
// button, the constraint status and the export button join the title bar.
#include "screens/edit_roster_screen.h"

#include "view_models/roster_editor_state.h"
#include "widgets/roster_editor_actions.h"
#include "widgets/roster_editor_body.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

void EditRosterScreen::buildBody() {
    auto* body = m_bodyContent->findChild<RosterEditorBody*>(QStringLiteral("rosterEditorBody"));
    if (body) {
        body->rebuildNow();
        return;
    }
    auto* state = new RosterEditorState(*m_controller, this);
    state->setObjectName(QStringLiteral("rosterEditorState"));
    m_actions->addWidget(new RosterEditorActions(*m_controller, *state, m_actions->parentWidget()));
    m_bodyLayout->addWidget(new RosterEditorBody(*m_controller, *state, m_bodyContent));
}
