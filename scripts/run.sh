#!/usr/bin/env bash
# Installs what is missing, builds ORVSCAN and starts it on this machine, with
# a PCI.DAT made from the system's pci.ids (build/db, passed as --db-dir).
# Arguments are passed to orvscan (for example --machine profiles/qemu-i440fx);
# a --db-dir among them wins.
# With --dos: builds the DOS program and starts it in DOSBox from its floppy
# image (build-dos/ORVSCAN.IMG); that needs a display.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${1:-}" = "--dos" ]; then
  bash scripts/install-deps.sh --dos
  bash scripts/build-dos.sh
  exec dosbox -c "imgmount a build-dos/ORVSCAN.IMG -t floppy" -c "a:" -c "ORVSCAN"
fi
bash scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVSCAN_TESTS=OFF -DORVSCAN_BENCH=OFF >/dev/null
cmake --build build -j"$(nproc)" --target orvscan

ids=/usr/share/misc/pci.ids
db_dir=build/db
converter=tools/pciids2dat.py
if [ ! -f "$db_dir/PCI.DAT" ] || [ "$ids" -nt "$db_dir/PCI.DAT" ] || [ "$converter" -nt "$db_dir/PCI.DAT" ]; then
  mkdir -p "$db_dir"
  python3 "$converter" "$ids" "$db_dir/PCI.DAT.new" 2>/dev/null
  mv "$db_dir/PCI.DAT.new" "$db_dir/PCI.DAT"
fi

# The program takes the last --db-dir it is given, so one among the
# arguments overrides ours; the line names the folder that is used.
shown=$db_dir
want_value=0
for arg in "$@"; do
  if [ "$want_value" = 1 ]; then shown=$arg; want_value=0; continue; fi
  case $arg in
    --db-dir) want_value=1 ;;
    --db-dir=*) shown=${arg#--db-dir=} ;;
  esac
done
echo "run.sh: name databases from $shown (--db-dir)" >&2
exec ./build/orvscan --db-dir "$db_dir" "$@"
