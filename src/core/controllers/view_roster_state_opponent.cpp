#include "controllers/view_roster_state.h"

// The opponent's list of the game-day view: the hooks the page calls. Until
// the opponent can be set they do nothing: no opponent is loaded at opening,
// "VS" sets nothing and there is no opponent list to clear.

QCoro::Task<> ViewRosterState::_loadOpponentList() {
    co_return;
}

void ViewRosterState::_toggleOpponentView() {}

void ViewRosterState::_clearOpponentList() {}
