#pragma once

#include <QString>

// The current call stack as text, one frame a line (the "Stack trace: "
// lines of failure logs). Frames are as the platform can name them.
QString currentStackTrace();
