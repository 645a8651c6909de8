#pragma once

#include <QByteArray>

class MyApp;

// The first-frame measurement of the real executable: with the environment
// variable VANTREL_EXIT_AFTER_FIRST_FRAME set, the application prints
//   first-frame: process start to first paint <ms> ms
// to standard output once the shell has painted its first frame, and quits.
// The variable may hold the CLOCK_MONOTONIC time in nanoseconds at which a
// launcher started the process (bench/first_frame does); any other value
// counts from the process's start time as the kernel keeps it (clock-tick
// resolution).
namespace FirstFrameExit {

inline constexpr const char* kVariable = "VANTREL_EXIT_AFTER_FIRST_FRAME";

bool isAsked();
// Prints the line and quits when `app` has painted its first frame.
void watch(MyApp* app);
// Milliseconds from the process's start to now, by `value` as above;
// negative when unknown.
double millisecondsSinceStart(const QByteArray& value);

} // namespace FirstFrameExit
