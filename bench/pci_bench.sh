#!/bin/sh
# Menu entry 4 with a full PCI.DAT: `orvscan --machine pci-128-functions --show 4`
# in a directory holding PCI.DAT converted from pci.ids, against
# `lspci -nn -F` on the same 128 functions with the same pci.ids: the wall
# and CPU time in one hyperfine run, the instructions of each run counted by
# callgrind (with the name lookups' own share, and the same run without
# PCI.DAT), and the peak resident memory of each; every figure as a ratio of
# lspci's.
# Usage: bench/pci_bench.sh [path/to/orvscan [path/to/pci.ids]]
#        (defaults: build/orvscan and /usr/share/misc/pci.ids)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
bin=$(realpath "${1:-$root/build/orvscan}")
ids=${2:-/usr/share/misc/pci.ids}
profile=$root/profiles/pci-128-functions
[ -x "$bin" ] || { echo "pci_bench.sh: $bin is not built" >&2; exit 1; }
[ -r "$ids" ] || { echo "pci_bench.sh: $ids is missing (package pci.ids)" >&2; exit 1; }
command -v hyperfine >/dev/null || { echo "pci_bench.sh: hyperfine is not installed" >&2; exit 1; }
command -v lspci >/dev/null || { echo "pci_bench.sh: lspci (pciutils) is not installed" >&2; exit 1; }
command -v python3 >/dev/null || { echo "pci_bench.sh: python3 is needed for the converter" >&2; exit 1; }
command -v valgrind >/dev/null || { echo "pci_bench.sh: valgrind is not installed" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 "$root/tools/pciids2dat.py" "$ids" "$work/PCI.DAT" 2>/dev/null
cd "$work"
hyperfine -N --warmup 5 --min-runs 60 --export-csv "$work/times.csv" \
    -n "orvscan --show 4 (128 functions; PCI.DAT)" "$bin --machine $profile --show 4" \
    -n "lspci -nn -F (128 functions; pci.ids)" "lspci -nn -i $ids -F $profile/pci.txt"
echo
# Wall time is what the target is about; CPU time (user + system) is shown
# too, since it varies far less on a busy machine.
awk -F, 'NR == 2 { o = $2; oc = $5 + $6 } NR == 3 { l = $2; lc = $5 + $6 } END {
    printf "orvscan / lspci = %.2f wall (orvscan %s), %.2f CPU\n", o / l, o < l ? "faster" : "slower", oc / lc
}' "$work/times.csv"

# Instructions, which callgrind counts the same on a busy machine as on an
# idle one. The lookups' share is the inclusive cost of the two entry points
# the page calls (the status line's db_file_exists builds the index).
instructions() {  # file -> total instructions
    sed -n 's/^summary: *//p' "$1"
}
lookup_share() {  # callgrind file -> instructions inside db_lookup and db_file_exists
    callgrind_annotate --inclusive=yes --threshold=100 "$1" 2>/dev/null |
        awk '/:db_lookup\(char const\*, char const\*, char\*, unsigned short\) \[/ || /:db_file_exists\(char const\*\) \[/ {
            gsub(",", "", $1); sum += $1 } END { print sum + 0 }'
}
valgrind --tool=callgrind --callgrind-out-file="$work/cg.orvscan" "$bin" --machine "$profile" --show 4 >/dev/null 2>&1
valgrind --tool=callgrind --callgrind-out-file="$work/cg.lspci" lspci -nn -i "$ids" -F "$profile/pci.txt" >/dev/null 2>&1
mkdir "$work/empty"
(cd "$work/empty" && valgrind --tool=callgrind --callgrind-out-file="$work/cg.nodb" "$bin" --machine "$profile" --show 4 >/dev/null 2>&1)
o=$(instructions "$work/cg.orvscan")
l=$(instructions "$work/cg.lspci")
n=$(instructions "$work/cg.nodb")
d=$(lookup_share "$work/cg.orvscan")
awk -v o="$o" -v l="$l" -v n="$n" -v d="$d" 'BEGIN {
    printf "instructions: orvscan %.1f M, lspci %.1f M: orvscan / lspci = %.2f (target at most 0.25)\n", o / 1e6, l / 1e6, o / l
    printf "  name lookups (db_lookup, db_file_exists): %.2f M, %.2f x lspci; the run without PCI.DAT: %.1f M\n", d / 1e6, d / l, n / 1e6
}'

# Peak resident memory of each run (GNU time, package time).
if [ -x /usr/bin/time ]; then
    ro=$(/usr/bin/time -f %M "$bin" --machine "$profile" --show 4 2>&1 >/dev/null | tail -n 1)
    rl=$(/usr/bin/time -f %M lspci -nn -i "$ids" -F "$profile/pci.txt" 2>&1 >/dev/null | tail -n 1)
    awk -v o="$ro" -v l="$rl" 'BEGIN {
        printf "peak RSS: orvscan %.1f MB, lspci %.1f MB: orvscan / lspci = %.2f\n", o / 1024, l / 1024, o / l
    }'
else
    echo "peak RSS: not measured (/usr/bin/time is missing: package time)"
fi
