#!/usr/bin/env bash
# Installs what is missing and builds the given targets in build/, configured by the preset
# "run" (CMakePresets.json): every option set as the preset "default" of scripts/test.sh sets
# them for the same folder, the same build type too, so that going from one script to the
# other rebuilds nothing that was built.
# Usage: scripts/build.sh TARGET...
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset run >/dev/null
cmake --build build -j"$(nproc)" --target "$@" >/dev/null
