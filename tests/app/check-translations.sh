#!/usr/bin/env bash
# Fails when a translation catalogue is not up to date with the program's texts (what
# scripts/update-translations.sh would change in it) or has an entry left unfinished.
# Usage: check-translations.sh SOURCE_FOLDER LUPDATE
set -euo pipefail
root=$1
export LUPDATE=$2
copies=$(mktemp -d)
trap 'rm -rf "$copies"' EXIT
status=0
for catalogue in "$root"/resources/translations/pulsimo_*.ts; do
  name=$(basename "$catalogue")
  cp "$catalogue" "$copies/$name"
  "$root/scripts/update-translations.sh" "$copies/$name"
  if ! cmp -s "$catalogue" "$copies/$name"; then
    echo "$name: not up to date with the sources (run scripts/update-translations.sh):" >&2
    diff "$catalogue" "$copies/$name" | grep '^[<>]' | head -n 10 >&2
    status=1
  fi
  unfinished=$(grep -c 'type="unfinished"' "$copies/$name" || true)
  if ((unfinished > 0)); then
    echo "$name: $unfinished unfinished entries:" >&2
    grep -B1 'type="unfinished"' "$copies/$name" | grep -o '<source>.*' | head -n 10 >&2
    status=1
  fi
done
((status == 0)) && echo "translations: complete and up to date"
exit $status
