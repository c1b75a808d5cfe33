#!/usr/bin/env bash
# Checks the program's desktop entry and its AppStream metainfo as a software centre reads
# them: both validate without a remark, the metainfo launches the desktop entry that is
# installed, its newest release is the project's version, and each screenshot is one of docs/.
# Usage: check-desktop-data.sh SOURCE_FOLDER PROJECT_VERSION
set -euo pipefail
source=$1 version=$2
desktop=$source/resources/pulsimo.desktop
metainfo=$source/resources/com.brixelsoft.pulsimo.metainfo.xml
fail() { echo "desktop data: $*" >&2; exit 1; }

remarks=$(desktop-file-validate "$desktop" 2>&1) || fail "desktop-file-validate: $remarks"
[[ -z "$remarks" ]] || fail "desktop-file-validate: $remarks"
remarks=$(appstreamcli validate --no-net --pedantic --strict "$metainfo" 2>&1) ||
  fail "appstreamcli validate: $remarks"
grep -q '^[EWIP]:' <<<"$remarks" && fail "appstreamcli validate: $remarks"

launches=$(grep -oP '<launchable type="desktop-id">\K[^<]+' "$metainfo")
[[ "$launches" == "$(basename "$desktop")" ]] || fail "the metainfo launches '$launches', not $(basename "$desktop")"
newest=$(grep -oP '<release [^>]*version="\K[^"]+' "$metainfo" | head -n1)
[[ "$newest" == "$version" ]] || fail "the newest release in the metainfo is '$newest', the project's version $version"
while read -r url; do
  [[ -f "$source/docs/$(basename "$url")" ]] || fail "screenshot $url is none of docs/"
done < <(grep -oP '<image[^>]*>\K[^<]+' "$metainfo")
echo "desktop data: ok"
