#!/usr/bin/env bash
# Installs what is missing, builds, and starts Vantrel.
#   VANTREL_DATA_DIR   run against a prepared data folder instead of the user's own
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export BUILD_DIR="${BUILD_DIR:-$ROOT/build}"
"$ROOT/scripts/setup.sh"
exec "$BUILD_DIR/src/app/vantrel" "$@"
