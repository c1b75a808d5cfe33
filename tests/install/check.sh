#!/usr/bin/env bash
# Installs the library from a build folder into a temporary prefix, then builds and runs a
# small program against the installed files twice: found by CMake, and by pkg-config.
# Usage: check.sh BUILD_FOLDER CXX_COMPILER
set -euo pipefail
build=$(realpath "$1")
cxx=$2
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

for component in library dev; do
  cmake --install "$build" --prefix "$prefix" --component "$component" >/dev/null
done

library=$(find "$prefix" -name 'libkvCpu40.so.*.*' -type f)
soname=$(readelf -d "$library" | sed -n 's/.*Library soname: \[\(.*\)\]/\1/p')
[[ "$soname" =~ ^libkvCpu40\.so\.[0-9]+$ ]] || { echo "unexpected SONAME '$soname' of $library" >&2; exit 1; }
[[ -L "$(dirname "$library")/$soname" && -L "$(dirname "$library")/libkvCpu40.so" ]] ||
  { echo "missing $soname or libkvCpu40.so link beside $library" >&2; exit 1; }
[[ -f "$prefix/include/kvCpu40/kvCpu.h" ]] || { echo "no include/kvCpu40/kvCpu.h in $prefix" >&2; exit 1; }

echo "-- CMake package"
cmake -S "$here" -B "$work/cmake-build" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/cmake-build" >/dev/null
"$work/cmake-build/vendor"

echo "-- pkg-config"
pcdir=$(dirname "$(find "$prefix" -name kvcpu40.pc)")
export PKG_CONFIG_PATH=$pcdir
libdir=$(pkg-config --variable=libdir kvcpu40)
# shellcheck disable=SC2046 # the flags are separate words
"$cxx" -std=c++20 "$here/vendor.cpp" -o "$work/vendor-pc" \
  $(pkg-config --cflags --libs kvcpu40) -Wl,-rpath,"$libdir"
"$work/vendor-pc"
