#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite through CTest.
# Extra arguments go to ctest (for example: -R tst_logging).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export BUILD_DIR="${BUILD_DIR:-$ROOT/build}"
"$ROOT/scripts/setup.sh"
export QT_QPA_PLATFORM=offscreen
cd "$BUILD_DIR"
status=0
ctest --output-on-failure --parallel "${JOBS:-$(nproc)}" "$@" || status=$?
# The *_x11 tests skip without Xvfb: said last, where it is read.
if ! reason="$("$ROOT/scripts/run_under_x11.sh" --check 2>&1)"; then
    printf '\nWARNING: %s\n' "$reason" >&2
fi
exit "$status"
