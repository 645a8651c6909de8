#!/usr/bin/env bash
# Builds and runs, with AddressSanitizer and UndefinedBehaviorSanitizer, the
# tests that the "asan" test preset selects (by label). Only those test executables (and
# the libraries they link) are built, not the whole tree. Run after setup.sh
# (which installs the packages). Extra arguments go to ctest.
#   SANITIZE_BUILD_DIR   build folder (default: build-asan)
#   JOBS                 parallel jobs (default: the number of processors)
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${SANITIZE_BUILD_DIR:-$ROOT/build-asan}"
JOBS="${JOBS:-$(nproc)}"

export CCACHE_BASEDIR="$ROOT"
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-5G}"
export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}"
# Builds with debug information would otherwise key every object on its build folder, so a
# second checkout (or CI's fresh clone) would compile everything again.
export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"

cmake --preset asan -S "$ROOT" -B "$BUILD_DIR" >/dev/null
# The preset selects tests by label (tests/CMakeLists.txt gives the label).
filter="$(cmake -DPRESETS="$ROOT/CMakePresets.json" -DPRESET=asan -DFIELD=label -P "$ROOT/cmake/TestPresetFilter.cmake" 2>&1)"
# Test names are the names of their executables (cmake/VantrelTest.cmake).
# The runs of a test on a real X server (<test>_x11) are left out: they are no targets of their own.
mapfile -t targets < <(cd "$BUILD_DIR" && ctest -N -L "$filter" -E '_x11$' | sed -n 's/^ *Test *#[0-9]*: *//p')
if ((${#targets[@]} == 0)); then
    echo "No test has a label matching the sanitizer filter $filter" >&2
    exit 1
fi
echo "Sanitizer build of ${#targets[@]} tests: ${targets[*]}"
cmake --build "$BUILD_DIR" --parallel "$JOBS" --target "${targets[@]}"
export QT_QPA_PLATFORM=offscreen
cd "$BUILD_DIR"
ctest --output-on-failure --parallel "$JOBS" -L "$filter" -E '_x11$' "$@"
