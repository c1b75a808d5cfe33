#!/usr/bin/env bash
# Runs the dump-reader fuzz target briefly on a copy of the sample dumps and of one dump of
# each further format.
# Usage: fuzz/run-short.sh BUILDDIR [RUNS]   (a crash input is kept in BUILDDIR/fuzz/)
set -euo pipefail
build=${1:?usage: fuzz/run-short.sh BUILDDIR [RUNS]}
runs=${2:-20000}
here=$(cd "$(dirname "$0")" && pwd)
target="$build/fuzz/dump_reader_fuzz"
[[ -x "$target" ]] || { echo "run-short.sh: no fuzz target at $target" >&2; exit 2; }

corpus=$(mktemp -d)
trap 'rm -rf "$corpus"' EXIT
cp "$here/../tests/data/dumps/"*.txt "$corpus/"
library="$here/../tests/data/libcpuid"
for dump in amd/k10/amd-phenom-ii-x2-b55-processor.test amd/k10/amd-processor-model-unknown.test \
    amd/k10/amd-athlon-x2-250-processor.test intel/x86-64/nehalem/intel-core-i5-cpu-750.test \
    intel/x86-64/haswell/intel-core-i7-4500u-cpu.test; do
  cp "$library/$dump" "$corpus/$(basename "$dump")"
done

"$target" -runs="$runs" -max_len=65536 -timeout=10 -dict="$here/dump.dict" \
  -artifact_prefix="$build/fuzz/" -print_final_stats=1 "$corpus"
