#!/bin/sh
# The full report of this machine against lscpu's, side by side: the median wall time of
# `pulsimo-info --json` and of `lscpu -J` over many runs, each less the median of starting
# /bin/true the same way, and their ratio.
# Usage: bench/info_vs_lscpu.sh [runs]   (BUILD=... for another build directory)
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
info=${BUILD:-$top/build}/app/pulsimo-info
runs=${1:-300}

# median_us COMMAND...: the median wall time of the command, in microseconds.
median_us() {
  i=0
  while [ "$i" -lt "$runs" ]; do
    start=$(date +%s%N)
    "$@" >/dev/null
    end=$(date +%s%N)
    echo $(( (end - start) / 1000 ))
    i=$((i + 1))
  done | sort -n | awk '{ t[NR] = $1 } END { print t[int((NR + 1) / 2)] }'
}

base=$(median_us /bin/true)
ours=$(( $(median_us "$info" --json) - base ))
theirs=$(( $(median_us lscpu -J) - base ))
echo "pulsimo-info --json: $ours us   lscpu -J: $theirs us   (start-up of /bin/true, $base us, taken off)"
awk -v a="$ours" -v b="$theirs" 'BEGIN { printf "ratio of median wall times: %.2f\n", a / b }'
