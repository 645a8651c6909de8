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
# Exits with 77 (the tests' SKIP_RETURN_CODE) when xvfb-run, Xvfb or xauth is
# missing, saying on the error output which one and that what only these
# tests check goes unchecked; scripts/setup.sh installs them (Debian packages
# xvfb and xauth). With `--check` alone it only says whether they can run
# here: nothing printed and 0 when they can, else the same line and 77.
# The configuration and scripts/test.sh ask it, so a run that skips them
# says so where it is read, never passes silently.
set -euo pipefail

for tool in xvfb-run Xvfb xauth; do
    if ! command -v "$tool" >/dev/null; then
        echo "Skipped: $tool is not installed (Debian packages xvfb and xauth), so the *_x11 tests" \
            "do not run and the keyboard hand-overs between windows that only they see are not checked" >&2
        exit 77
    fi
done
if [[ "${1:-}" == "--check" && $# -eq 1 ]]; then
    exit 0
fi

export QT_QPA_PLATFORM=xcb
# The same plain platform on every machine: no desktop's platform theme (a
# native file window, say) and no Wayland display.
unset QT_QPA_PLATFORMTHEME XDG_CURRENT_DESKTOP XDG_SESSION_DESKTOP DESKTOP_SESSION KDE_FULL_SESSION \
    GNOME_DESKTOP_SESSION_ID WAYLAND_DISPLAY
exec xvfb-run -a -s "-screen 0 1600x1000x24" "$@"
