#!/bin/bash
# The program's sources compiled as for ORVSCAN.EXE, with the DOS runtime's
# headers in place of the C library's: a call the runtime does not have
# fails here, in the ordinary test run, not only in scripts/build-dos.sh.
#   dos_headers.sh CLANG ROOT [FILE...]
#       src/ (or the FILEs) against the runtime's headers
#   dos_headers.sh CLANG ROOT --seam SEAM_ROOT [FILE...]
#       the DOS seam's files (dos/), or the FILEs, seeing only the seam's
#       headers (SEAM_ROOT, the seam layer's include root) and dosrt/ and dos/
set -uo pipefail
clang=$1 root=$2
shift 2
mapfile -t flags < "$root/dosrt/compile-flags"
flags+=(-isystem "$root/dosrt/include")
if [ "${1:-}" = "--seam" ]; then
    flags+=(-I "$2" -I "$root")
    shift 2
    if [ $# -gt 0 ]; then files=("$@"); else
        mapfile -t files < <(find "$root/dos" -name '*.cpp' | sort)
    fi
else
    flags+=(-I "$root/src")
    if [ $# -gt 0 ]; then files=("$@"); else mapfile -t files < <(find "$root/src" -name '*.cpp' | sort); fi
fi
status=0
for f in "${files[@]}"; do
    "$clang" "${flags[@]}" -fsyntax-only "$f" || status=1
done
exit $status
