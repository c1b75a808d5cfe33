#!/usr/bin/env bash
# Installs the library from a build folder into a temporary prefix, checks that it exports
# only what its installed headers declare, then builds and runs programs against the installed
# files twice, found by CMake and by pkg-config: a small one of the classic interface, and the
# three of examples/, which include kv.h alone.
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

[[ -f "$prefix/include/kvCpu40/kv.h" ]] || { echo "no include/kvCpu40/kv.h in $prefix" >&2; exit 1; }
examples=$here/../../examples
dump=$here/../data/dumps/intel-pentium3-katmai-dual-0673.txt

echo "-- exported symbols"
# Every symbol the library exports is of its namespace and named in an installed header: the
# last name before the arguments (kv::TkvCpu::GetProcessor(unsigned char): GetProcessor).
unexported=0
while IFS= read -r symbol; do
  case "$symbol" in
    "kv::"* | "typeinfo for kv::"* | "typeinfo name for kv::"* | "vtable for kv::"* | "non-virtual thunk to kv::"*) ;;
    *) echo "exported, not of the library: $symbol" >&2; unexported=1; continue ;;
  esac
  name=$(sed -E 's/^(typeinfo name for |typeinfo for |vtable for |non-virtual thunk to )//; s/\[abi:[^]]*\]//g; s/\(.*//; s/<.*//; s/.*:://; s/^~//' <<<"$symbol")
  grep -rqw -- "$name" "$prefix/include/kvCpu40" || { echo "exported, in no installed header: $symbol" >&2; unexported=1; }
done < <(nm -D --defined-only -C "$library" | sed -E 's/^[0-9a-f]+ [A-Za-z] //')
[[ $unexported == 0 ]] || exit 1
exported=$(nm -D --defined-only -C "$library")
for wanted in "kv::ThisMachine()" "kv::ReadDump(" "kv::MeasureClocks(" "kv::kvCpu()"; do
  grep -qF -- "$wanted" <<<"$exported" || { echo "$library does not export $wanted" >&2; exit 1; }
done

run_examples() {  # the folder the three examples were built in
  "$1/print_machine" >/dev/null
  "$1/choose_code_path" >/dev/null
  "$1/read_dump" "$dump" | grep -q "2 processor(s)" || { echo "read_dump did not read $dump" >&2; exit 1; }
  if "$1/read_dump" "$work/no-such-dump" 2>"$work/error"; then echo "read_dump read a missing dump" >&2; exit 1; fi
  [[ $(wc -l <"$work/error") == 1 ]] || { echo "read_dump's error is not one line" >&2; exit 1; }
}

echo "-- CMake package"
cmake -S "$here" -B "$work/cmake-build" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/cmake-build" >/dev/null
"$work/cmake-build/vendor"
cmake -S "$examples" -B "$work/examples-build" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/examples-build" >/dev/null
run_examples "$work/examples-build"

echo "-- pkg-config"
pcdir=$(dirname "$(find "$prefix" -name kvcpu40.pc)")
export PKG_CONFIG_PATH=$pcdir
libdir=$(pkg-config --variable=libdir kvcpu40)
# shellcheck disable=SC2046 # the flags are separate words
"$cxx" -std=c++20 "$here/vendor.cpp" -o "$work/vendor-pc" \
  $(pkg-config --cflags --libs kvcpu40) -Wl,-rpath,"$libdir"
"$work/vendor-pc"
mkdir "$work/examples-pc"
for example in print_machine choose_code_path read_dump; do
  # shellcheck disable=SC2046 # the flags are separate words
  "$cxx" -std=c++20 "$examples/$example.cpp" -o "$work/examples-pc/$example" \
    $(pkg-config --cflags --libs kvcpu40) -Wl,-rpath,"$libdir"
done
run_examples "$work/examples-pc"
