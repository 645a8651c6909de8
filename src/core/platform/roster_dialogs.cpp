/*
 * Keeps the installed dialogs as an unowned pointer; with none installed, every request goes to
 * dialogs that do nothing.
 */
#include "platform/roster_dialogs.h"

namespace {
class SilentRosterDialogs final : public RosterDialogs {
public:
    void showListNotesDialog() override {}
};
SilentRosterDialogs g_silent;
RosterDialogs* g_dialogs = nullptr;
} // namespace

RosterDialogs& RosterDialogs::instance() {
    return g_dialogs ? *g_dialogs : g_silent;
}
void RosterDialogs::setInstance(RosterDialogs* dialogs) {
    g_dialogs = dialogs;
}
