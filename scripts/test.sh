#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the normal build, the same suite
# under AddressSanitizer and UndefinedBehaviorSanitizer, and a short run of the fuzz target.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

scripts/install-deps.sh --test

export QT_QPA_PLATFORM=offscreen

echo "== build and test" >&2
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$jobs"
# inside a throwaway PostgreSQL cluster, so that the score site's tests run on it too
pg_virtualenv -t ctest --test-dir build --output-on-failure -j"$jobs"

echo "== sanitizers (address, undefined, leak)" >&2
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DPULSIMO_SANITIZE=ON -DPULSIMO_BUILD_BENCH=OFF >/dev/null
cmake --build build-asan -j"$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j"$jobs"

if [[ -f fuzz/CMakeLists.txt ]]; then
  echo "== fuzz target (short run)" >&2
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -DPULSIMO_BUILD_FUZZ=ON -DPULSIMO_BUILD_APP=OFF \
    -DPULSIMO_BUILD_TESTS=OFF -DPULSIMO_BUILD_BENCH=OFF >/dev/null
  cmake --build build-fuzz -j"$jobs"
  fuzz/run-short.sh build-fuzz
fi
