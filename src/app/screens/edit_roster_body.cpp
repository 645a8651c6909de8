// The roster editor's body: what the page shows under its title bar once the
// roster's game data are loaded. The forces, categories and unit tiles are
// built here from the controller's current roster.
#include "screens/edit_roster_screen.h"

#include "utils/binding.h"

#include <QVBoxLayout>

void EditRosterScreen::buildBody() {
    // Nothing is drawn yet: the layout is cleared so a rebuild starts empty.
    rebuildLayout(m_bodyLayout, [] { return QList<QWidget*>(); });
}
