#!/bin/bash
# The program's sources compiled as for ORVSCAN.EXE, with the DOS runtime's
# headers in place of the C library's: a call the runtime does not have
# fails here, in the ordinary test run, not only in scripts/build-dos.sh.
# $1: clang++, $2: the source tree; more arguments: files to compile instead
# of every source of src/ (the test of the check itself).
set -uo pipefail
clang=$1 root=$2
shift 2
mapfile -t flags < "$root/dosrt/compile-flags"
if [ $# -gt 0 ]; then files=("$@"); else mapfile -t files < <(find "$root/src" -name '*.cpp' | sort); fi
status=0
for f in "${files[@]}"; do
    "$clang" "${flags[@]}" -isystem "$root/dosrt/include" -I "$root/src" -fsyntax-only "$f" || status=1
done
exit $status
