#!/bin/bash
# The cost of the name databases on DOS, as a ratio measured in one DOSBox
# session (cycles=max): ORVSCAN.EXE /S:2 (the processor page, three CPU.DAT
# keys looked up) with a CPU.DAT as large as the PCI.DAT made from pci.ids
# and none of whose keys match, against the same page without the file.
# Every run is a new process, so each builds the index (one pass over the
# file) before its first lookup. Goal: at most 2 times.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
bash "$ROOT/scripts/build-dos.sh" >/dev/null
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/drive/WITH" "$work/drive/WITHOUT"
cp "$ROOT/build-dos/ORVSCAN.EXE" "$work/drive/"
cp "$ROOT/build-dos/PCI.DAT" "$work/drive/WITH/CPU.DAT"
touch -d "2 hours ago" "$work/drive/WITH/CPU.DAT"  # an old file: the index is trusted
runs=5
{
    printf '[sdl]\noutput=surface\n[dosbox]\nmachine=svga_s3\nmemsize=16\n[cpu]\ncore=auto\ncputype=auto\ncycles=max\n'
    printf '[mixer]\nnosound=true\n[midi]\nmididevice=none\n[autoexec]\nmount c "%s"\nc:\n' "$work/drive"
    # Marker files between the runs: their modification times on the Linux
    # side time each block of runs.
    for dir in WITHOUT WITH; do
        printf 'cd \\%s\nECHO A> START.TXT\n' "$dir"
        for _ in $(seq $runs); do printf '..\\ORVSCAN /S:2 > PAGE.TXT\n'; done
        printf 'ECHO A> END.TXT\n'
    done
    printf 'exit\n'
} > "$work/dosbox.conf"
SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout 300 dosbox -conf "$work/dosbox.conf" >/dev/null 2>&1
t() { stat -c %.3Y "$1"; }
without=$(echo "$(t "$work/drive/WITHOUT/END.TXT") - $(t "$work/drive/WITHOUT/START.TXT")" | bc)
with=$(echo "$(t "$work/drive/WITH/END.TXT") - $(t "$work/drive/WITH/START.TXT")" | bc)
echo "page 2, $runs runs: ${without} s without CPU.DAT, ${with} s with an $(stat -c %s "$ROOT/build-dos/PCI.DAT")-byte CPU.DAT"
echo "ratio: $(echo "scale=2; $with / $without" | bc)"
