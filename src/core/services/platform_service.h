#pragma once

// Sharing on the desktop: files through a save-as dialog, text through a
// dialog with a copy button. (Stand-in until sharing lands.)
class PlatformService {
public:
    PlatformService() = default;
};
