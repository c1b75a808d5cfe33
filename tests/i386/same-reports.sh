#!/usr/bin/env bash
# Runs two builds of pulsimo-info (the amd64 one and the i386 one) on every dump under
# tests/data/, in every report form, and fails on the first byte that differs.
# Usage: same-reports.sh REFERENCE_PULSIMO_INFO OTHER_PULSIMO_INFO DATA_FOLDER
set -euo pipefail
reference=$1 other=$2 data=$3
export LC_ALL=C
outputs=$(mktemp -d)
trap 'rm -rf "$outputs"' EXIT

mapfile -t dumps < <(find "$data" -type f \( -path '*/dumps/*.txt' -o -name '*.test' \) | sort)
((${#dumps[@]} > 0)) || { echo "same-reports: no dump under $data" >&2; exit 1; }
forms=("" --all --json --raw --raw=cpuid)
for dump in "${dumps[@]}"; do
  for form in "${forms[@]}"; do
    for build in reference other; do
      # shellcheck disable=SC2086 # an empty form is no argument
      "${!build}" --dump "$dump" $form >"$outputs/$build" 2>&1 ||
        { echo "same-reports: $build build failed on $dump ${form:-(text)}: $(head -n1 "$outputs/$build")" >&2; exit 1; }
    done
    if ! cmp -s "$outputs/reference" "$outputs/other"; then
      echo "same-reports: $dump ${form:-(text)} differs:" >&2
      diff "$outputs/reference" "$outputs/other" | head -n 10 >&2
      exit 1
    fi
  done
done
echo "same-reports: ${#dumps[@]} dumps, ${#forms[@]} forms each: identical"
