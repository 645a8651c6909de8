#!/usr/bin/env bash
# Runs a command (a test executable and its test functions, say) on a real X
# server without a window manager: a fresh Xvfb on a free display, started by
# xvfb-run, and Qt on its xcb platform. Offscreen, every window that shows gets
# the keyboard; on X only the window the program activates does, so keyboard
# hand-overs between windows are seen only here. CTest runs the *_x11 tests
# through it (tests/CMakeLists.txt).
#
#   scripts/run_under_x11.sh build/tests/tst_widget_toolkit aDialogOverADialogTakesTheInput
#
# Exits with 77 (the tests' SKIP_RETURN_CODE) when xvfb-run or xauth is
# missing; scripts/setup.sh installs both (Debian packages xvfb and xauth).
set -euo pipefail

for tool in xvfb-run Xvfb xauth; do
    if ! command -v "$tool" >/dev/null; then
        echo "Skipped: $tool is not installed (Debian packages xvfb and xauth)"
        exit 77
    fi
done

export QT_QPA_PLATFORM=xcb
# The same plain platform on every machine: no desktop's platform theme (a
# native file window, say) and no Wayland display.
unset QT_QPA_PLATFORMTHEME XDG_CURRENT_DESKTOP XDG_SESSION_DESKTOP DESKTOP_SESSION KDE_FULL_SESSION \
    GNOME_DESKTOP_SESSION_ID WAYLAND_DISPLAY
exec xvfb-run -a -s "-screen 0 1600x1000x24" "$@"
