#!/bin/bash
# The cost of the name databases on DOS, as ratios measured in one DOSBox
# session (cycles=max): ORVSCAN.EXE /S:2 (the processor page, three CPU.DAT
# keys looked up, none of which any of these files holds) with a CPU.DAT of
# each kind, against the same page with the PCI.DAT made from pci.ids as
# CPU.DAT. The other kinds have the PCI.DAT's size: keys made to collide in
# an unkeyed hash, one key on every line, and about 120,000 short keys (more
# than the index's table takes); then PCI.DAT repeated to 4 MB against short
# keys to 4 MB. Every run is a new process, so each builds the index (one
# pass over the file) before its first lookup. Goal: at most 3 times.
# Usage: bench/dos_scan.sh [runs per kind, default 3]
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
runs="${1:-3}"
bash "$ROOT/scripts/build-dos.sh" >/dev/null
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
kinds=(NONE PCIDAT COLLIDE SAMEKEY SHORT PCI4MB SHORT4MB)
for k in "${kinds[@]}"; do mkdir -p "$work/drive/$k"; done
cp "$ROOT/build-dos/ORVSCAN.EXE" "$work/drive/"
python3 - "$ROOT" "$work/drive" <<'EOF'
import sys
sys.path.insert(0, sys.argv[1] + "/tests/support")
import hostile_dbs
drive = sys.argv[2]
pci = open(sys.argv[1] + "/build-dos/PCI.DAT", "rb").read()

def fill(head, size, line):
    """head, then numbered lines from line % n, cut at the last line end within size."""
    out = [head]
    n, total = 0, len(head)
    while total < size:
        piece = line % n if b"%" in line else line
        out.append(piece)
        total += len(piece)
        n += 1
    data = b"".join(out)[:size]
    return data[:data.rindex(b"\n") + 1]

files = {
    "PCIDAT": pci,
    "COLLIDE": fill(b"".join(k + b" V\n" for k in hostile_dbs.colliding_keys(8000)), len(pci), b"F%d v\n"),
    "SAMEKEY": fill(b"", len(pci), b"K v\n"),
    "SHORT": fill(b"", len(pci), b"%X v\n"),
    "PCI4MB": (pci * 5)[:4 << 20],
    "SHORT4MB": fill(b"", 4 << 20, b"%X v\n"),
}
files["PCI4MB"] = files["PCI4MB"][:files["PCI4MB"].rindex(b"\n") + 1]
for name, data in files.items():
    open("%s/%s/CPU.DAT" % (drive, name), "wb").write(data)
EOF
touch -d "2 hours ago" "$work"/drive/*/CPU.DAT  # old files: the index is trusted
{
    printf '[sdl]\noutput=surface\n[dosbox]\nmachine=svga_s3\nmemsize=16\n[cpu]\ncore=auto\ncputype=auto\ncycles=max\n'
    printf '[mixer]\nnosound=true\n[midi]\nmididevice=none\n[autoexec]\nmount c "%s"\nc:\n' "$work/drive"
    # Marker files between the runs: their modification times on the Linux
    # side time each block of runs.
    for dir in "${kinds[@]}"; do
        printf 'cd \\%s\nECHO A> START.TXT\n' "$dir"
        for _ in $(seq "$runs"); do printf '..\\ORVSCAN /S:2 > PAGE.TXT\n'; done
        printf 'ECHO A> END.TXT\n'
    done
    printf 'exit\n'
} > "$work/dosbox.conf"
SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout 900 dosbox -conf "$work/dosbox.conf" >/dev/null 2>&1
status=0
t() { stat -c %.3Y "$1"; }
secs() { echo "$(t "$work/drive/$1/END.TXT") - $(t "$work/drive/$1/START.TXT")" | bc; }
for k in "${kinds[@]}"; do
    if [ ! -f "$work/drive/$k/END.TXT" ]; then echo "$k: DOSBox did not finish the runs" >&2; exit 1; fi
done
for k in "${kinds[@]}"; do
    # Every file is there and names no processor: the same page each time.
    if [ "$k" != NONE ] && ! cmp -s "$work/drive/$k/PAGE.TXT" "$work/drive/PCIDAT/PAGE.TXT"; then
        echo "$k: page 2 differs from the page with PCI.DAT as CPU.DAT" >&2
        status=1
    fi
done
echo "page 2, $runs runs each (s):"
for k in "${kinds[@]}"; do
    size=$([ "$k" = NONE ] && echo 0 || stat -c %s "$work/drive/$k/CPU.DAT")
    base=$([ "${k%4MB}" != "$k" ] && echo PCI4MB || echo PCIDAT)
    printf '  %-9s %8d bytes  %7.2f s  %s\n' "$k" "$size" "$(secs "$k")" \
        "$([ "$k" = NONE ] || [ "$k" = "$base" ] || echo "ratio to $base: $(echo "scale=2; $(secs "$k") / $(secs "$base")" | bc)")"
done
exit "$status"
