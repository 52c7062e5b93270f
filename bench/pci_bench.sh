#!/bin/sh
# Menu entry 4 with a full PCI.DAT: `orvscan --machine pci-128-functions --show 4`
# in a directory holding PCI.DAT converted from pci.ids, against
# `lspci -nn -F` on the same 128 functions with the same pci.ids, in one
# hyperfine run; prints orvscan's time as a ratio of lspci's.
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
