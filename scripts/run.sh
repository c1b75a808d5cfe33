#!/usr/bin/env bash
# Installs what is missing, builds, and starts Pulsimo. Without a display it prints the
# processor report and runs the speed test in the terminal.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
# Every option is set, as scripts/test.sh sets them for the same folder; the build type is
# the same too, so that going from one script to the other rebuilds nothing that was built.
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DPULSIMO_BUILD_APP=ON -DPULSIMO_BUILD_TESTS=OFF -DPULSIMO_BUILD_BENCH=OFF \
  -DPULSIMO_BUILD_FUZZ=OFF -DPULSIMO_SANITIZE=OFF >/dev/null
cmake --build build -j"$(nproc)" --target pulsimo pulsimo-info >/dev/null
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  build/app/pulsimo-info
  echo
  exec build/app/pulsimo --terminal
fi
exec build/app/pulsimo "$@"
