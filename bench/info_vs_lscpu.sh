#!/bin/sh
# The full report of this machine against lscpu's, side by side: the median wall time of
# `pulsimo-info --json` and of `lscpu -J` over many runs, each less the median of starting
# /bin/true the same way, and their ratio. The three are run in rounds, one run of each
# per round, so that a change in the machine's load falls on all of them alike.
# bench/run_times times them from spawn to exit, counts their page faults, shuffles the
# order of every round, pauses before each run and starts each round on the next processor
# (see there why each matters on a virtual machine); without it the shell times them in a
# fixed order with date, which adds its own start-up to every run. Then what one report
# costs: CPUID executions and platform calls (bench/info_counts, when built) and system
# calls (strace -c -f, when installed).
# Usage: bench/info_vs_lscpu.sh [runs]   (BUILD=... for another build directory)
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$top/build}
info=$build/app/pulsimo-info
runs=${1:-300}
times=$(mktemp -d)
trap 'rm -rf "$times"' EXIT

# time_us NAME COMMAND...: appends the wall time of one run, in microseconds, to NAME's list.
time_us() {
  name=$1
  shift
  start=$(date +%s%N)
  "$@" >/dev/null
  end=$(date +%s%N)
  echo $(( (end - start) / 1000 )) >>"$times/$name"
}

median() { sort -n "$times/$1" | awk '{ t[NR] = $1 } END { print t[int((NR + 1) / 2)] }'; }

if [ -x "$build/bench/run_times" ]; then
  "$build/bench/run_times" "$runs" /bin/true "$info --json" "lscpu -J" >"$times/table"
  cat "$times/table"
  base=$(awk 'NR == 1 { print $1 }' "$times/table")
  ours=$(( $(awk 'NR == 2 { print $1 }' "$times/table") - base ))
  theirs=$(( $(awk 'NR == 3 { print $1 }' "$times/table") - base ))
  how="shuffled rounds, a round per processor"
else
  i=0
  while [ "$i" -lt "$runs" ]; do
    time_us base /bin/true
    time_us ours "$info" --json
    time_us theirs lscpu -J
    i=$((i + 1))
  done
  base=$(median base)
  ours=$(( $(median ours) - base ))
  theirs=$(( $(median theirs) - base ))
  how="alternating"
fi
echo "pulsimo-info --json: $ours us   lscpu -J: $theirs us   (start-up of /bin/true, $base us, taken off; $runs runs each, $how)"
awk -v a="$ours" -v b="$theirs" 'BEGIN { printf "ratio of median wall times: %.2f\n", a / b }'

if [ -x "$build/bench/info_counts" ]; then
  "$build/bench/info_counts"
fi
if command -v strace >/dev/null 2>&1; then
  for command in "$info --json" "lscpu -J"; do
    # shellcheck disable=SC2086  # the command is split into its words on purpose
    strace -f -c -o "$times/strace" $command >/dev/null 2>&1
    calls=$(awk '$NF == "total" { print $(NF - 2) }' "$times/strace")
    echo "system calls of $command: ${calls:-?}"
  done
fi
