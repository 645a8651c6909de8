#!/usr/bin/env bash
# Shared set-up for run.sh and test.sh: installs the Debian packages that are
# missing (quick when all are present), then configures and builds.
#   BUILD_DIR   build folder (default: build)
#   PRESET      CMake configure preset (default: "default"; CI uses "ci")
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build}"
PRESET="${PRESET:-default}"

PACKAGES=(
    build-essential cmake ninja-build ccache pkg-config
    qt6-base-dev qt6-base-dev-tools libqt6opengl6-dev libxkbcommon-dev libgl-dev qt6-svg-dev qt6-charts-dev qt6-httpserver-dev qt6-websockets-dev
    qcoro-qt6-dev libpugixml-dev qtkeychain-qt6-dev libqrencode-dev libzip-dev zlib1g-dev
    nlohmann-json3-dev fonts-dejavu-core fonts-roboto-unhinted poppler-utils chromium
    dbus gnome-keyring libsecret-tools
    openssl zbar-tools
    xvfb xauth
)

missing=()
for pkg in "${PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$pkg")
    fi
done

if ((${#missing[@]})); then
    echo "Installing missing packages: ${missing[*]}"
    SUDO=""
    if [ "$(id -u)" -ne 0 ]; then
        SUDO="sudo"
    fi
    export DEBIAN_FRONTEND=noninteractive
    if ! $SUDO apt-get install -y --no-install-recommends "${missing[@]}"; then
        $SUDO apt-get update
        $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
    fi
fi

export CCACHE_BASEDIR="$ROOT"
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-5G}"
export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}"
# Builds with debug information would otherwise key every object on its build folder, so a
# second checkout (or CI's fresh clone) would compile everything again.
export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"

cmake --preset "$PRESET" -S "$ROOT" -B "$BUILD_DIR" >/dev/null
cmake --build "$BUILD_DIR" --parallel "${JOBS:-$(nproc)}"
