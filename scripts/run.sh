#!/usr/bin/env bash
# Installs what is missing, builds ORVSCAN and starts it on this machine, with
# a PCI.DAT made from the system's pci.ids (build/db, passed as --db-dir).
# Arguments are passed to orvscan (for example --machine profiles/qemu-i440fx);
# a --db-dir among them wins. The program runs in the caller's directory, so
# relative paths among the arguments (--machine mycap, --report out.txt) mean
# what they mean there.
# With --dos: builds the DOS program and starts it in DOSBox from its floppy
# image (build-dos/ORVSCAN.IMG); that needs a display.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [ "${1:-}" = "--dos" ]; then
  cd "$root"
  bash scripts/install-deps.sh --dos
  bash scripts/build-dos.sh
  exec dosbox -c "imgmount a build-dos/ORVSCAN.IMG -t floppy" -c "a:" -c "ORVSCAN"
fi
(
  cd "$root"
  bash scripts/install-deps.sh
  cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVSCAN_TESTS=OFF -DORVSCAN_BENCH=OFF >/dev/null
  cmake --build build -j"$(nproc)" --target orvscan
) >&2

ids=/usr/share/misc/pci.ids
db_dir=$root/build/db
converter=$root/tools/pciids2dat.py
if [ ! -f "$db_dir/PCI.DAT" ] || [ "$ids" -nt "$db_dir/PCI.DAT" ] || [ "$converter" -nt "$db_dir/PCI.DAT" ]; then
  mkdir -p "$db_dir"
  python3 "$converter" "$ids" "$db_dir/PCI.DAT.new" 2>/dev/null
  mv "$db_dir/PCI.DAT.new" "$db_dir/PCI.DAT"
fi

# An option is given at most once, so a --db-dir among the arguments
# replaces ours; the line names the folder that is used.
ours=(--db-dir "$db_dir")
shown=$db_dir
want_value=0
for arg in "$@"; do
  if [ "$want_value" = 1 ]; then shown=$arg; want_value=0; continue; fi
  case $arg in
    --db-dir) want_value=1; ours=() ;;
    --db-dir=*) shown=${arg#--db-dir=}; ours=() ;;
  esac
done
echo "run.sh: name databases from $shown (--db-dir)" >&2
exec "$root/build/orvscan" "${ours[@]}" "$@"
