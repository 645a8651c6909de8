/*
 * Holds the installed notifier as an unowned pointer; until one is set, every call goes to a
 * notifier that does nothing.
 */
#include "platform/notifier.h"

namespace {
class SilentNotifier final : public Notifier {
public:
    void showSnackbar(const Snackbar&) override {}
};
SilentNotifier g_silent;
Notifier* g_notifier = nullptr;
} // namespace

Notifier& Notifier::instance() { return g_notifier ? *g_notifier : g_silent; }
void Notifier::setInstance(Notifier* notifier) { g_notifier = notifier; }
