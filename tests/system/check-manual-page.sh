#!/usr/bin/env bash
# Checks a manual page against its program: man renders it without a warning (as lintian reads
# it), it has the sections a manual page is expected to have, every option of --help is
# described under OPTIONS, and every option described there is one that --help lists.
# Usage: check-manual-page.sh PAGE PROGRAM
set -euo pipefail
page=$1 program=$2
source "$(dirname "$0")/options.sh"
fail() { echo "$(basename "$page"): $*" >&2; exit 1; }

warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null) ||
  fail "man could not render it"
[[ -z "$warnings" ]] || fail "man warns: $warnings"

text=$(LC_ALL=C.UTF-8 MANWIDTH=200 man -E UTF-8 -l "$page" 2>/dev/null | col -b)
for section in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" ENVIRONMENT FILES EXAMPLES "SEE ALSO"; do
  grep -qx "$section" <<<"$text" || fail "no section $section"
done

# the options that the entries (.TP headings) describe, against those of --help both ways
described=$(awk 'tp { print; tp = 0 } /^\.TP/ { tp = 1 }' "$page" |
  sed 's/\\-/-/g' | grep -oE -- '(^|[ "])--?[[:alnum:]][[:alnum:]-]*' | tr -d ' "' | sort -u)
listed=$(help_options "$program")
missing=$(comm -23 <(echo "$listed") <(echo "$described") | tr '\n' ' ')
[[ -z "$missing" ]] || fail "OPTIONS describes no $missing"
extra=$(comm -13 <(echo "$listed") <(echo "$described") | tr '\n' ' ')
[[ -z "$extra" ]] || fail "describes $extra which $(basename "$program") --help does not list"
echo "$(basename "$page"): ok"
