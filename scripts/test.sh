#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the normal build with the library
# installed and used from outside and the Debian packages checked, the library's tests built
# with fused multiply-add available, the suite under AddressSanitizer and
# UndefinedBehaviorSanitizer, the library's interface under ThreadSanitizer, a short run of the
# fuzz target, and the library and pulsimo-info built for 32-bit x86.
# Every build is configured by a preset of CMakePresets.json (default, v3, asan, tsan, fuzz, i386), each of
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

# The library's interface for other programs called from eight threads at once.
echo "== ThreadSanitizer (the library's interface)" >&2
start=$SECONDS
cmake --preset tsan >/dev/null
cmake --build build-tsan -j"$jobs" --target kv_api_tests
TSAN_OPTIONS=halt_on_error=1 ctest_run build-tsan -L api
seconds "tsan" $start

echo "== fuzz target (short run)" >&2
start=$SECONDS
cmake --preset fuzz >/dev/null
cmake --build build-fuzz -j"$jobs" --target dump_reader_fuzz
fuzz/run-short.sh build-fuzz
seconds "fuzz" $start

# 32-bit x86: the library, pulsimo-info and their tests built with -m32 against Debian's i386
# libraries and run, then every dump's reports compared byte for byte with the amd64 build's.
# A kernel without IA32 emulation runs the i386 programs through qemu-i386 (qemu-user)
# (scripts/enable-i386.sh); only where neither works is the stage skipped. Natively, this
# machine's own CPUID dump is read by both builds too (an emulator answers CPUID itself).
echo "== i386 build and test" >&2
start=$SECONDS
if ! i386_runs=$(scripts/enable-i386.sh); then
  echo "== i386 build and test: skipped, $i386_runs" >&2
else
  echo "== i386 programs run $i386_runs" >&2
  cmake --preset i386 >/dev/null
  cmake --build build-i386 -j"$jobs" --target kvcpu_tests pulsimo_info_tests pulsimo-info
  # An emulator answers CPUID with a model of its own: the two tests that hold live CPUID
  # against the kernel's flags and the cpuid tool's own reading can only pass natively.
  host_cpuid=()
  [[ "$i386_runs" == native ]] || host_cpuid=(-E 'ModernFlagsOnThisMachine|TheCpuidToolReadsTheRawDumpAsThisMachine')
  ctest_run build-i386 -L 'library|info' "${host_cpuid[@]}"
  tests/i386/same-reports.sh build/app/pulsimo-info build-i386/app/pulsimo-info tests/data
  if [[ "$i386_runs" == native ]]; then
    cmp <(build/app/pulsimo-info --raw) <(build-i386/app/pulsimo-info --raw) ||
      { echo "i386: this machine's CPUID dump differs from the amd64 build's" >&2; exit 1; }
  fi
  seconds "i386" $start
fi
