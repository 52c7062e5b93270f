#!/usr/bin/env bash
# Installs what is missing, builds ORVSCAN, starts it once on this machine
# (one section to standard output) and runs every test: the unit and program
# tests (once more in a shuffled order), ORVSCAN.EXE on every bundled profile
# under the DOS harness against the Linux build, the DOS program in DOSBox, the
# Debian package and what it installs, host mode in QEMU guests, the same tests
# under AddressSanitizer and UndefinedBehaviorSanitizer, and a short run of
# every fuzz target.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --test
jobs=$(nproc)
passed=0
# Each stage's heading carries the seconds spent so far, so a slow stage shows.
stage() { echo "== [$SECONDS s] $*"; }

# Runs ctest in build dir $1 and adds the number of tests it ran to $passed.
# ctest --output-junit writes one <testcase> per test that ran.
run_ctest() {
  local dir=$1 timeout=$2 junit
  junit=$(mktemp)
  (cd "$dir" && ctest --output-on-failure -j"$jobs" --timeout "$timeout" --output-junit "$junit")
  passed=$((passed + $(grep -c '<testcase ' "$junit")))
  rm -f "$junit"
}

stage "build"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVSCAN_WERROR=ON -DORVSCAN_TESTS=ON -DORVSCAN_BENCH=ON >/dev/null
cmake --build build -j"$jobs"

stage "orvscan on this machine (diagnostics page)"
./build/orvscan --show 8

stage "tests"
run_ctest build 300

stage "ORVSCAN.EXE on every bundled profile under the DOS harness, byte for byte against the Linux build"
bash scripts/build-dos.sh
python3 tests/dosrun/profile_check.py --jobs "$jobs"
passed=$((passed + 1))

stage "tests in one process, shuffled (no test may depend on another's leftovers)"
./build/orvscan_tests --gtest_shuffle --gtest_brief=1
passed=$((passed + 1))

stage "the DOS program: ORVSCAN.EXE built and run in DOSBox against the Linux build"
bash tests/dos/dosbox_stage.sh build/orvscan
passed=$((passed + 1))

stage "Debian package: contents, lintian, the installed program, its manual page, completion and Ansible fact"
deb=$(bash scripts/package.sh)
bash tests/package/check_package.sh "$deb"
passed=$((passed + 1))

stage "host mode on a real (virtual) PC: QEMU guests pc, q35, pc with only an SMBIOS 3.x entry point, and q35 with UEFI firmware"
bash tests/sources/host/guest/run_guest_test.sh build/orvscan
passed=$((passed + 1))

stage "tests under AddressSanitizer and UndefinedBehaviorSanitizer, and the fuzz targets"
# One clang build serves both: the tests run instrumented, and the libFuzzer
# targets link against the same libraries.
# Line tables are all a sanitizer report needs to name file and line.
CXX=clang++ cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DORVSCAN_WERROR=ON -DORVSCAN_FUZZ=ON \
  -DORVSCAN_BENCH=OFF -DCMAKE_CXX_FLAGS="-O1" -DCMAKE_CXX_FLAGS_DEBUG="-gline-tables-only" >/dev/null
cmake --build build-asan -j"$jobs"
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
run_ctest build-asan 600

stage "fuzz targets (short runs)"
for target in build-asan/*_fuzz; do
  [ -x "$target" ] || continue
  name=$(basename "$target")
  corpus="fuzz/corpus/$name"
  work=$(mktemp -d)
  [ -d "$corpus" ] && cp -r "$corpus"/. "$work"/
  echo "-- $name"
  "$target" -max_total_time="${FUZZ_SECONDS:-10}" -rss_limit_mb=2048 "$work" > "$work.log" 2>&1 \
    || { cat "$work.log"; echo "$name found a crash" >&2; exit 1; }
  tail -n 2 "$work.log"
  rm -rf "$work" "$work.log"
  passed=$((passed + 1))
done
stage "all tests passed"
echo "$passed passed, 0 failed"
