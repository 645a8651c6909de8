#pragma once

// Haptic feedback of the platform. The desktop has none, so the default
// does nothing; tests install a counting fake.
class Haptics {
public:
    virtual ~Haptics() = default;
    // A light tap (a button that leads somewhere was pressed).
    virtual void lightImpact() = 0;

    // The haptics everyone uses; until one is installed, one that does nothing.
    static Haptics& instance();
    // Installs haptics (nullptr restores the default). The caller keeps ownership.
    static void setInstance(Haptics* haptics);
};
