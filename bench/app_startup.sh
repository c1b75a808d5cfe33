#!/bin/sh
# Start-up of the program: time from launch until the main window is shown, and peak
# memory. Each run starts pulsimo with PULSIMO_STARTUP_PROBE=1, which makes it leave as
# soon as the main window is up; the launch-to-exit wall time is an upper bound of the
# time to the window. Runs on a private Xvfb server unless DISPLAY is given.
# Usage: bench/app_startup.sh [runs]   (BUILD=... for another build directory)
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
program=${BUILD:-$top/build}/app/pulsimo
runs=${1:-9}
if [ -z "${DISPLAY:-}" ]; then
  DISPLAY=:96
  Xvfb "$DISPLAY" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb=$!
  trap 'kill $xvfb' EXIT
  sleep 1
fi
export DISPLAY PULSIMO_STARTUP_PROBE=1
log=$(mktemp)
walls="" shown="" rss=""
i=0
while [ "$i" -lt "$runs" ]; do
  start=$(date +%s%N)
  /usr/bin/time -v "$program" 2>"$log" >/dev/null
  end=$(date +%s%N)
  walls="$walls $(( (end - start) / 1000000 ))"
  shown="$shown $(sed -n 's/^pulsimo: main window shown after \([0-9]*\) ms$/\1/p' "$log")"
  rss="$rss $(sed -n 's/^[[:space:]]*Maximum resident set size (kbytes): //p' "$log")"
  i=$((i + 1))
done
rm -f "$log"
median() { printf '%s\n' $* | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
echo "runs: $runs"
echo "launch to exit after first show, ms:   median $(median $walls)   (all:$walls)"
echo "main() to first show (program's own), ms: median $(median $shown)"
echo "peak memory (max RSS), MiB:             median $(median $rss | awk '{ printf "%.1f", $1 / 1024 }')"
