#!/bin/sh
# Start-up cost: `orvscan --show 8` (every probe in order, then the small
# diagnostics page) on this machine and with the bundled QEMU profile, next
# to `lspci -nn`, in one hyperfine run; prints each time against lspci's.
# Usage: bench/startup.sh [path/to/orvscan]   (default: build/orvscan)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
bin=${1:-$root/build/orvscan}
[ -x "$bin" ] || { echo "startup.sh: $bin is not built" >&2; exit 1; }
command -v hyperfine >/dev/null || { echo "startup.sh: hyperfine is not installed" >&2; exit 1; }
command -v lspci >/dev/null || { echo "startup.sh: lspci (pciutils) is not installed" >&2; exit 1; }
csv=$(mktemp)
trap 'rm -f "$csv"' EXIT
hyperfine -N --warmup 3 --export-csv "$csv" \
    -n "orvscan --show 8 (this machine)" "$bin --show 8" \
    -n "orvscan --show 8 (qemu-i440fx)" "$bin --machine $root/profiles/qemu-i440fx --show 8" \
    -n "lspci -nn" "lspci -nn"
echo
awk -F, 'NR > 1 { name[NR] = $1; mean[NR] = $2 } END {
    ref = mean[NR]
    for (i = 2; i < NR; i++)
        printf "%-34s %.2f x the time of lspci -nn (%s)\n", name[i], mean[i] / ref, mean[i] <= ref ? "not slower" : "slower"
}' "$csv"
