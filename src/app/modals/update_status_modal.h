#pragma once

#include "services/github_service.h"
#include "widgets/route_dialog.h"

// Shows the outcome of an update of all game systems: one section per group
// of the update result ("Updated", "Already Up To Date", "Removed Branches",
// in that order), each name exactly as the result holds it; an empty group
// shows nothing. "Close" closes this dialog and every dialog still open
// beneath it, back to the screen that opened them.
class UpdateStatusModal : public RouteDialog {
    Q_OBJECT
public:
    static constexpr QLatin1String kTitle{"Update Status"};
    static constexpr int kMaxContentHeight = 400;

    explicit UpdateStatusModal(const UpdateResult& result, QWidget* parent = nullptr,
                               RouteStack& stack = RouteStack::instance());

    // Opens a new dialog as a route over `parent`; it deletes itself when closed.
    static UpdateStatusModal* open(QWidget* parent, const UpdateResult& result);

    // Closes this dialog and the dialogs and sheets beneath it, down to the
    // top-most page.
    void closeWithDialogsBeneath();

private:
    RouteStack& m_routes;
};
