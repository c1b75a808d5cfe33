#!/usr/bin/env bash
# Installs what is missing, builds, and starts the score site pulsimo-scores on
# http://127.0.0.1:8080/ with its SQLite database in ~/.local/share/pulsimo/. Its options
# (--listen, --database, ...) are passed on.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh pulsimo-scores
exec build/server/pulsimo-scores "$@"
