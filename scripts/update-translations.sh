#!/usr/bin/env bash
# Brings the translation catalogues up to date with the program's texts (lupdate): a new text
# is added unfinished, a text gone from the sources is dropped, line numbers are not kept.
# Translate the unfinished entries with Qt Linguist (linguist-qt6) or any editor afterwards.
# Usage: scripts/update-translations.sh [CATALOGUE.ts]...   (default: resources/translations/*.ts)
# LUPDATE names another lupdate than Qt 6's.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
lupdate=${LUPDATE:-/usr/lib/qt6/bin/lupdate}
catalogues=("$@")
[[ ${#catalogues[@]} -gt 0 ]] || catalogues=("$root"/resources/translations/pulsimo_*.ts)
"$lupdate" -silent -locations none -no-obsolete -extensions cpp,h,ui \
  -tr-function-alias QT_TRANSLATE_NOOP+=PULSIMO_TRANSLATE_NOOP -I "$root" \
  "$root/app" "$root/resources/layouts" -ts "${catalogues[@]}"
