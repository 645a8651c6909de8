#pragma once

#include "view_models/mathhammer_screen_state.h"

#include <QCoroTask>
#include <QVariant>

#include <functional>
#include <memory>

class SecureStorageService;

// The calculator screen's start-up and closing, without widgets: reading the
// hand-over from the route arguments or from the stored copy, the loads of
// the stored settings and targets, storing the hand-over, and removing it at
// closing. Every step logs the calculator's lines ("MathHammer: …").
//
// The screen owns the state through a shared pointer; the start-up holds the
// state and the store the same way and asks `stillOpen` before each step
// after a wait, so a start-up whose screen has closed stops without touching
// anything.
class MathHammerStartup {
public:
    enum class Outcome {
        Ready,   // the state holds the hand-over and the loads have run
        GoBack,  // logged; the screen closes its route
        Stopped, // the screen closed while the start-up waited
    };

    // Steps 1 to 7 of the start-up: `arguments` is invalid when the route was
    // opened without arguments. Never throws: every failure is logged and
    // gives GoBack. On Ready `_isLoading` is still true (the screen clears it
    // when it shows the page).
    static QCoro::Task<Outcome> run(std::shared_ptr<MathHammerScreenState> state, QVariant arguments,
                                    std::shared_ptr<SecureStorageService> store, std::function<bool()> stillOpen);

    // Stores the hand-over ("mathhammer_data") when the unit has an id and
    // weapon profiles; nothing otherwise. Logs its failures; never throws.
    static QCoro::Task<> saveHandOver(std::shared_ptr<MathHammerScreenState> state,
                                      std::shared_ptr<SecureStorageService> store, std::function<bool()> stillOpen);

    // Starts removing the stored hand-over without waiting and logs it.
    static void clearHandOver(std::shared_ptr<SecureStorageService> store);

    // Text forms for the log lines.
    static QString describeArguments(const QVariant& arguments);
};
