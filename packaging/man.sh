#!/bin/sh
# Makes the manual page: man.sh ORVSCAN INCLUDE OUT runs help2man on the
# program's --help and --version, with the extra sections of INCLUDE.
# help2man reads further usage lines only as "or: ...", so this script hands
# it the program's output with those lines marked that way.
set -eu
if [ -n "${ORVSCAN_MAN_PROGRAM:-}" ]; then
  out=$("$ORVSCAN_MAN_PROGRAM" "$@") || exit 1
  printf '%s\n' "$out" | sed '2,/^[^ ]/s/^ \{3,\}\(orvscan \)/    or: \1/'
  exit 0
fi
ORVSCAN_MAN_PROGRAM=$1 help2man --no-info --section=1 --name="Orvendal Hardware Probe, hardware information in a DOS-style menu" \
  --include="$2" --output="$3.new" "$0"
mv "$3.new" "$3"
