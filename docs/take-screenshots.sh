#!/bin/sh
# Photographs the three windows on a private X server (Xvfb) with ImageMagick's import and
# puts them in docs/. Needs a build in build/ (or BUILD=...).
set -eu
for tool in Xvfb:xvfb import:imagemagick; do
  command -v "${tool%%:*}" >/dev/null 2>&1 ||
    { echo "docs/take-screenshots.sh: ${tool%%:*} is missing: apt-get install ${tool#*:}" >&2; exit 1; }
done
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$top/build}
display=${SHOT_DISPLAY:-:97}
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb' EXIT
sleep 1
DISPLAY=$display "$build/tests/app/pulsimo_window_tour" "$top/docs"
ls -l "$top/docs"/*.png
