#!/usr/bin/env bash
# Installs what is missing, builds, and starts Pulsimo. Without a display it prints the
# processor report and runs the speed test in the terminal.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DPULSIMO_BUILD_TESTS=OFF -DPULSIMO_BUILD_BENCH=OFF >/dev/null
cmake --build build -j"$(nproc)" >/dev/null
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  build/app/pulsimo-info
  echo
  exec build/app/pulsimo --terminal
fi
exec build/app/pulsimo "$@"
