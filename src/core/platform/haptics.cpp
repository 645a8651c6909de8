/*
 * Routes haptic feedback through one replaceable instance that defaults to a do-nothing
 * implementation.
 */
#include "platform/haptics.h"

namespace {
class NoHaptics final : public Haptics {
public:
    void lightImpact() override {}
};
NoHaptics g_none;
Haptics* g_haptics = nullptr;
} // namespace

Haptics& Haptics::instance() { return g_haptics ? *g_haptics : g_none; }

void Haptics::setInstance(Haptics* haptics) { g_haptics = haptics; }
