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
summary=()
# Each stage's heading carries the seconds spent so far, so a slow stage shows.
stage() { echo "== [$SECONDS s] $*"; }

# Counts the test cases of a JUnit file (ctest --output-junit) or a gtest JSON
# file: "PASSED SKIPPED FAILED". A test case counts once per run.
count_cases() {
  python3 - "$1" <<'PY'
import json, sys, xml.etree.ElementTree as ET
path = sys.argv[1]
passed = skipped = failed = 0
if path.endswith(".json"):
    for suite in json.load(open(path))["testsuites"]:
        for case in suite["testsuite"]:
            if case.get("result") == "SKIPPED": skipped += 1
            elif case.get("failures"): failed += 1
            elif case.get("status") == "RUN": passed += 1
else:
    for case in ET.parse(path).getroot().iter("testcase"):
        status = case.get("status")
        if status == "run": passed += 1
        elif status in ("notrun", "disabled") or case.find("skipped") is not None: skipped += 1
        else: failed += 1
print(passed, skipped, failed)
PY
}

# This script installs everything the tests need (lspci, tmux, dmidecode and
# the fixtures), so here a skipped test is a failure, not a pass.
# $1: what ran; $2: the file count_cases reads.
tally() {
  local what=$1 counts passed skipped failed
  counts=$(count_cases "$2")
  read -r passed skipped failed <<<"$counts"
  summary+=("$(printf '%-58s %5d passed, %d skipped, %d failed' "$what" "$passed" "$skipped" "$failed")")
  if [ "$skipped" -ne 0 ] || [ "$failed" -ne 0 ]; then
    printf '%s\n' "${summary[@]}"
    echo "$what: every test must run and pass here" >&2
    exit 1
  fi
}

# Runs ctest in build dir $1 with timeout $2 and tallies its test cases as $3.
run_ctest() {
  local dir=$1 timeout=$2 what=$3 junit
  junit=$(mktemp --suffix=.xml)
  (cd "$dir" && ctest --output-on-failure -j"$jobs" --timeout "$timeout" --output-junit "$junit")
  tally "$what" "$junit"
  rm -f "$junit"
}

stage "build"
# Debian's hardening flags, as scripts/package.sh builds the package with
# them: the package stage then reuses this tree.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVSCAN_WERROR=ON -DORVSCAN_TESTS=ON -DORVSCAN_BENCH=ON \
  -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)" \
  -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" >/dev/null
cmake --build build -j"$jobs"

stage "orvscan on this machine (diagnostics page)"
./build/orvscan --show 8

stage "tests"
run_ctest build 300 "test cases (ctest)"

stage "ORVSCAN.EXE on every bundled profile under the DOS harness, byte for byte against the Linux build"
bash scripts/build-dos.sh
dosrun_log=$(mktemp)
python3 tests/dosrun/profile_check.py --jobs "$jobs" > "$dosrun_log" || { cat "$dosrun_log"; exit 1; }
cat "$dosrun_log"
dosrun=$(tail -n 1 "$dosrun_log")
rm -f "$dosrun_log"
summary+=("$(printf '%-58s %s' "ORVSCAN.EXE under the DOS harness" "$dosrun")")
dbindex_log=$(mktemp)
python3 tests/dosrun/db_index_check.py > "$dbindex_log" || { cat "$dbindex_log"; exit 1; }
cat "$dbindex_log"
summary+=("$(printf '%-58s %s' "the DOS database index against the scan" "$(tail -n 1 "$dbindex_log")")")
rm -f "$dbindex_log"
startexit_log=$(mktemp)
python3 tests/dosrun/start_exit_check.py > "$startexit_log" || { cat "$startexit_log"; exit 1; }
cat "$startexit_log"
summary+=("$(printf '%-58s %s' "ORVSCAN.EXE start-up, breaks and ends (DOS harness)" "$(tail -n 1 "$startexit_log")")")
rm -f "$startexit_log"

stage "tests in one process, shuffled (no test may depend on another's leftovers)"
shuffled=$(mktemp --suffix=.json)
./build/orvscan_tests --gtest_shuffle --gtest_brief=1 --gtest_output=json:"$shuffled"
tally "test cases in one process, shuffled (gtest)" "$shuffled"
rm -f "$shuffled"

stage "the DOS program: ORVSCAN.EXE built and run in DOSBox against the Linux build"
bash tests/dos/dosbox_stage.sh build/orvscan
summary+=("$(printf '%-58s %s' "ORVSCAN.EXE in DOSBox" "pages, reports, the menu run as on Linux; old DOS refused")")

stage "the bootable floppy image on live firmware: QEMU pc (as qemu-i440fx), q35, isapc, pc with the Bochs BIOS"
bash tests/boot/boot_stage.sh build/orvscan
summary+=("$(printf '%-58s %s' "ORVSCAN.IMG booted by itself" "pages and reports over COM1 and from the image")")

stage "Debian package: contents, lintian, the installed program, its manual page, completion and Ansible fact"
deb=$(bash scripts/package.sh)
bash tests/package/check_package.sh "$deb"
summary+=("$(printf '%-58s %s' "Debian package" "lintian clean, installed program, manual page and fact ran")")

stage "host mode on a real (virtual) PC: QEMU guests pc, q35, pc with only an SMBIOS 3.x entry point, and q35 with UEFI firmware (2 MB and 4 MB builds)"
bash tests/sources/host/guest/run_guest_test.sh build/orvscan
summary+=("$(printf '%-58s %s' "host mode in QEMU guests (pc, q35, SMBIOS 3.x, UEFI x2)" "agreed with the guests' tools")")

stage "tests under AddressSanitizer and UndefinedBehaviorSanitizer, and the fuzz targets"
# One clang build serves both: the tests run instrumented, and the libFuzzer
# targets link against the same libraries.
# Line tables are all a sanitizer report needs to name file and line.
CXX=clang++ cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DORVSCAN_WERROR=ON -DORVSCAN_FUZZ=ON \
  -DORVSCAN_BENCH=OFF -DCMAKE_CXX_FLAGS="-O1" -DCMAKE_CXX_FLAGS_DEBUG="-gline-tables-only" >/dev/null
cmake --build build-asan -j"$jobs"
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
run_ctest build-asan 600 "test cases under ASan and UBSan (ctest)"

stage "fuzz targets (short runs)"
fuzzed=0
for target in build-asan/*_fuzz; do
  [ -x "$target" ] || continue
  name=$(basename "$target")
  corpus="fuzz/corpus/$name"
  work=$(mktemp -d)
  [ -d "$corpus" ] && cp -r "$corpus"/. "$work"/
  # A target with a dictionary of its format's tokens gets it.
  dict=()
  [ -f "fuzz/$name.dict" ] && dict=(-dict="fuzz/$name.dict")
  echo "-- $name"
  "$target" "${dict[@]}" -max_total_time="${FUZZ_SECONDS:-10}" -rss_limit_mb=2048 "$work" > "$work.log" 2>&1 \
    || { cat "$work.log"; echo "$name found a crash" >&2; exit 1; }
  tail -n 2 "$work.log"
  rm -rf "$work" "$work.log"
  fuzzed=$((fuzzed + 1))
done
summary+=("$(printf '%-58s %5d ran %s s each without a crash' "fuzz targets" "$fuzzed" "${FUZZ_SECONDS:-10}")")
stage "all tests passed"
printf '%s\n' "${summary[@]}"
