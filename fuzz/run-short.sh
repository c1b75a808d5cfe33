#!/usr/bin/env bash
# Runs the dump-reader fuzz target briefly on a copy of the sample dumps.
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

"$target" -runs="$runs" -max_len=65536 -timeout=10 -dict="$here/dump.dict" \
  -artifact_prefix="$build/fuzz/" -print_final_stats=1 "$corpus"
