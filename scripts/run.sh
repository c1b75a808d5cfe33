#!/usr/bin/env bash
# Installs what is missing, builds, and starts Pulsimo. Without a display it prints the
# processor report and runs the speed test in the terminal.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh pulsimo pulsimo-info
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  build/app/pulsimo-info
  echo
  exec build/app/pulsimo --terminal
fi
exec build/app/pulsimo "$@"
