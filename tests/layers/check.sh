#!/usr/bin/env bash
# The layer check on small trees: each include that runs up the layers, in either form, from
# any kind of source file, is named; a path that climbs with ../ is refused; a tree whose
# includes point down passes. With a build folder and a compiler, the compiler refuses too: a
# file compiled as the CPUID vocabulary's finds its own headers, not the machine's, and one
# compiled as pulsimo-info's finds the library's and its own, not the program's.
# Usage: check.sh PROJECT_ROOT [BUILD_FOLDER CXX_COMPILER]
set -euo pipefail
check=$1/cmake/CheckLayers.cmake
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

write() {  # FILE INCLUDE-LINE
  mkdir -p "$(dirname "$work/$1")"
  printf '#pragma once\n%s\n' "$2" >"$work/$1"
}
write kvCpu40/cpuid/Angle.h '#include <kvCpu40/machine/Machine.h>'
write kvCpu40/cpuid/Quoted.hpp '#include "kvCpu40/modern/Modern.h"'
write kvCpu40/modern/Climbs.inl '#include "../cpuid/Fields.h"'
write app/info/Sibling.cpp '#include "app/MainWindow.h"'
write kvCpu40/Classic.cpp '#include "kvCpu40/kv.h"'
write kvCpu40/machine/Down.cpp '#include <kvCpu40/cpuid/Fields.h>'
write app/Down.cpp '#include "kvCpu40/kv.h"'

if output=$(cmake -DROOT="$work" -P "$check" 2>&1); then
  echo "the layer check passed a tree whose includes run up" >&2
  exit 1
fi
for fault in \
  "kvCpu40/cpuid/Angle.h (cpuid) includes kvCpu40/machine/Machine.h (machine)" \
  "kvCpu40/cpuid/Quoted.hpp (cpuid) includes kvCpu40/modern/Modern.h (modern)" \
  "kvCpu40/modern/Climbs.inl includes ../cpuid/Fields.h: a path that climbs with ../" \
  "app/info/Sibling.cpp (info) includes app/MainWindow.h (app)" \
  "kvCpu40/Classic.cpp (classic) includes kvCpu40/kv.h (api)"; do
  grep -qF -- "$fault" <<<"$output" || { echo "not named: $fault"$'\n'"$output" >&2; exit 1; }
done
if grep -q "Down.cpp" <<<"$output"; then
  echo "an include that points down was named:"$'\n'"$output" >&2
  exit 1
fi

rm -rf "$work"/*
write kvCpu40/machine/Down.cpp '#include <kvCpu40/cpuid/Fields.h>'
write server/Down.cpp '#include "common/CommandLine.h"'
cmake -DROOT="$work" -P "$check"

if [[ $# -ge 3 ]]; then
  cpuid=(-std=c++20 -fsyntax-only -I "$2/layers/kvCpu40_cpuid" -x c++ -)
  "$3" "${cpuid[@]}" <<<'#include "kvCpu40/cpuid/Fields.h"' ||
    { echo "the CPUID vocabulary's own header did not compile" >&2; exit 1; }
  if "$3" "${cpuid[@]}" <<<'#include "kvCpu40/machine/Machine.h"' 2>/dev/null; then
    echo "the CPUID vocabulary's files may include the machine's headers" >&2
    exit 1
  fi
  # pulsimo-info's files see the library and what the programs share, not the program's.
  library=()
  for tree in "$2"/layers/kvCpu40_*; do library+=(-I "$tree"); done
  info=(-std=c++20 -fsyntax-only "${library[@]}" -I "$2/layers/pulsimo_common" -I "$2/layers/pulsimo_info_core" -x c++ -)
  "$3" "${info[@]}" <<<$'#include "app/info/Options.h"\n#include "kvCpu40/kv.h"' ||
    { echo "pulsimo-info's own headers and the library's did not compile" >&2; exit 1; }
  if "$3" "${info[@]}" <<<'#include "app/Addresses.h"' 2>/dev/null; then
    echo "pulsimo-info's files may include the program's headers" >&2
    exit 1
  fi
fi
