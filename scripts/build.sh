#!/usr/bin/env bash
# Installs what is missing and builds the given targets in build/, with every option set as
# scripts/test.sh sets them for the same folder (the same build type too, so that going from
# one script to the other rebuilds nothing that was built).
# Usage: scripts/build.sh TARGET...
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DPULSIMO_BUILD_APP=ON -DPULSIMO_BUILD_TESTS=OFF -DPULSIMO_BUILD_BENCH=OFF \
  -DPULSIMO_BUILD_FUZZ=OFF -DPULSIMO_SANITIZE=OFF >/dev/null
cmake --build build -j"$(nproc)" --target "$@" >/dev/null
