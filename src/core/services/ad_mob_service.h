#pragma once

#include "platform/service_registry.h"

// The advertising placeholder: on the desktop it only reports itself ready.
class AdMobService : public RegistryLifecycle {
public:
    void onInit() override;
    bool isReady() const { return m_ready; }

private:
    bool m_ready = false;
};
