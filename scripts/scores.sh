#!/usr/bin/env bash
# Installs what is missing, builds, and starts the score site pulsimo-scores on
# http://127.0.0.1:8080/ with its SQLite database in ~/.local/share/pulsimo/. Its options
# (--listen, --database, ...) are passed on.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
# The same options as scripts/run.sh, for the same folder.
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DPULSIMO_BUILD_APP=ON -DPULSIMO_BUILD_TESTS=OFF -DPULSIMO_BUILD_BENCH=OFF \
  -DPULSIMO_BUILD_FUZZ=OFF -DPULSIMO_SANITIZE=OFF >/dev/null
cmake --build build -j"$(nproc)" --target pulsimo-scores >/dev/null
exec build/server/pulsimo-scores "$@"
