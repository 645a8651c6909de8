#pragma once

// Validates rosters against the constraints of the game data.
// (Stand-in until the rules engine's validation lands.)
class ConstraintsService {
public:
    ConstraintsService() = default;
};
