#!/bin/sh
# The performance goals, each as a ratio against the peer a Linux user runs
# for the same question:
#   1. page 4 of profiles/pci-128-functions with a PCI.DAT made from Debian's
#      full pci.ids, against `lspci -nn -i pci.ids -F` on the same functions;
#   2. `--show 8` on this machine, against `lspci -nn`;
#   3. `--machine profiles/qemu-i440fx --show 8` (no peer; shown for scale).
# For each: instructions counted by callgrind (the same on a busy machine as
# on an idle one), the wall time of a paired hyperfine run, and the peak
# resident memory. Benchmarks are not tests: nothing here fails a build.
# Usage: bench/perf.sh [path/to/orvscan [path/to/pci.ids]]
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
bin=$(realpath "${1:-$root/build/orvscan}")
ids=${2:-/usr/share/misc/pci.ids}
profiles=$root/profiles
for tool in valgrind callgrind_annotate hyperfine lspci python3; do
    command -v "$tool" >/dev/null || { echo "perf.sh: $tool is not installed (bash scripts/install-deps.sh --test)" >&2; exit 1; }
done
[ -x "$bin" ] || { echo "perf.sh: $bin is not built" >&2; exit 1; }
[ -r "$ids" ] || { echo "perf.sh: $ids is missing (package pci.ids)" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "perf.sh: /usr/bin/time is missing (package time)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/db" "$work/none"
python3 "$root/tools/pciids2dat.py" "$ids" "$work/db/PCI.DAT" 2>/dev/null

# instructions DIR COMMAND...: the instruction count of one run in DIR
instructions() {
    dir=$1
    shift
    (cd "$dir" && valgrind --tool=callgrind --callgrind-out-file="$work/cg.out" "$@" >/dev/null 2>&1)
    sed -n 's/^summary: *//p' "$work/cg.out"
}
# rss DIR COMMAND...: peak resident memory in KB
rss() {
    dir=$1
    shift
    (cd "$dir" && /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -n 1)
}
# wall DIR NAME_A CMD_A NAME_B CMD_B: mean wall time of A over B, paired
wall() {
    (cd "$1" && hyperfine -N --warmup 5 --min-runs 40 --export-csv "$work/t.csv" -n "$2" "$3" -n "$4" "$5" >/dev/null 2>&1)
    awk -F, 'NR == 2 { a = $2 } NR == 3 { b = $2 } END { printf "%.2f", a / b }' "$work/t.csv"
}
report() {  # name, orvscan instructions, peer instructions, wall ratio, orvscan rss, peer rss, goal
    awk -v n="$1" -v o="$2" -v p="$3" -v w="$4" -v ro="$5" -v rp="$6" -v g="$7" 'BEGIN {
        printf "%s\n", n
        printf "  instructions: orvscan %.1f M, peer %.1f M: %.2f x (goal at most %s x)\n", o / 1e6, p / 1e6, o / p, g
        printf "  wall time:    %s x the peer'"'"'s, paired hyperfine run\n", w
        printf "  peak RSS:     orvscan %.1f MB, peer %.1f MB: %.2f x (goal at most 1 x)\n", ro / 1024, rp / 1024, ro / rp
    }'
}

pci="$profiles/pci-128-functions"
o=$(instructions "$work/db" "$bin" --machine "$pci" --show 4)
p=$(instructions "$work/db" lspci -nn -i "$ids" -F "$pci/pci.txt")
w=$(wall "$work/db" orvscan "$bin --machine $pci --show 4" lspci "lspci -nn -i $ids -F $pci/pci.txt")
report "1. page 4, 128 functions, PCI.DAT from pci.ids ($(wc -c < "$work/db/PCI.DAT") bytes)" "$o" "$p" "$w" \
    "$(rss "$work/db" "$bin" --machine "$pci" --show 4)" "$(rss "$work/db" lspci -nn -i "$ids" -F "$pci/pci.txt")" 0.25
n=$(instructions "$work/none" "$bin" --machine "$pci" --show 4)
awk -v n="$n" 'BEGIN { printf "  the same without PCI.DAT: %.1f M instructions\n", n / 1e6 }'

o=$(instructions "$work/none" "$bin" --show 8)
p=$(instructions "$work/none" lspci -nn)
w=$(wall "$work/none" orvscan "$bin --show 8" lspci "lspci -nn")
report "2. --show 8 on this machine, against lspci -nn" "$o" "$p" "$w" \
    "$(rss "$work/none" "$bin" --show 8)" "$(rss "$work/none" lspci -nn)" 0.25

q=$(instructions "$work/none" "$bin" --machine "$profiles/qemu-i440fx" --show 8)
awk -v q="$q" -v p="$p" -v r="$(rss "$work/none" "$bin" --machine "$profiles/qemu-i440fx" --show 8)" 'BEGIN {
    printf "3. --machine profiles/qemu-i440fx --show 8: %.1f M instructions (%.2f x lspci -nn), peak RSS %.1f MB\n", q / 1e6, q / p, r / 1024
}'
