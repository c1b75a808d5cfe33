#!/bin/sh
# Draws the machine pictures of docs/ with pulsimo-info --svg: a hybrid, the Core Ultra 5 125H of
# tests/data, and a two-socket server of 384 threads that tests/support/ServerDump.h makes from
# the Ryzen 7 9800X3D's recorded answers (one complex of 8 cores, repeated as 12 complexes a
# package and 2 packages). Needs a build in build/ (or BUILD=...).
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$top/build}
info=$build/app/pulsimo-info
"$info" --svg --dump "$top/tests/data/libcpuid/intel/x86-64/redwood-cove/intel-core-ultra-5-125h.test" \
  >"$top/docs/machine-hybrid.svg"
dump=$(mktemp)
trap 'rm -f "$dump"' EXIT
"$build/tests/info/pulsimo_server_dump" >"$dump"
"$info" --svg --dump "$dump" >"$top/docs/machine-server.svg"
ls -l "$top/docs"/machine-*.svg
