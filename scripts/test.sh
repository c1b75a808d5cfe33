#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the normal build with the library
# installed and used from outside and the Debian packages checked, the library's tests built
# with fused multiply-add available, the suite under AddressSanitizer and
# UndefinedBehaviorSanitizer, and a short run of the fuzz target.
# Every build is configured by a preset of CMakePresets.json (default, v3, asan, fuzz), each of
# which sets all of the project's options, so a folder configured by scripts/run.sh (which
# shares build/) cannot switch tests off here; warnings are errors in all of them.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

scripts/install-deps.sh --test

export QT_QPA_PLATFORM=offscreen
# a pass that finds no test fails
ctest_run() { ctest --test-dir "$@" --output-on-failure --no-tests=error -j"$jobs"; }
seconds() { echo "== ($1: $((SECONDS - $2)) s)" >&2; }

echo "== build and test" >&2
start=$SECONDS
cmake --preset default >/dev/null
cmake --build build -j"$jobs"
# inside a throwaway PostgreSQL cluster, so that the score site's tests run on it too
pg_virtualenv -t ctest --test-dir build --output-on-failure --no-tests=error -j"$jobs"
seconds "build and test" $start

echo "== Debian packages" >&2
start=$SECONDS
scripts/check-packages.sh build
seconds "packages" $start

# A build for x86-64-v3 may fuse a multiplication and an addition into one instruction,
# which the library's floating-point checks must not let happen. Only where this processor
# runs such code.
if /lib64/ld-linux-x86-64.so.2 --help 2>/dev/null | grep -q 'x86-64-v3 (supported'; then
  echo "== library tests built for x86-64-v3" >&2
  start=$SECONDS
  cmake --preset v3 >/dev/null
  cmake --build build-v3 -j"$jobs" --target kvcpu_tests
  ctest_run build-v3 -L library
  seconds "x86-64-v3" $start
else
  echo "== library tests built for x86-64-v3: skipped, this processor does not run such code" >&2
fi

echo "== sanitizers (address, undefined, leak)" >&2
start=$SECONDS
cmake --preset asan >/dev/null
cmake --build build-asan -j"$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp \
  ctest_run build-asan
seconds "sanitizers" $start

echo "== fuzz target (short run)" >&2
start=$SECONDS
cmake --preset fuzz >/dev/null
cmake --build build-fuzz -j"$jobs" --target dump_reader_fuzz
fuzz/run-short.sh build-fuzz
seconds "fuzz" $start
