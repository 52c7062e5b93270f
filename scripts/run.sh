#!/usr/bin/env bash
# Installs what is missing, builds ORVSCAN and starts it on this machine.
# Arguments are passed to orvscan (for example --machine profiles/qemu-i440fx).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVSCAN_TESTS=OFF -DORVSCAN_BENCH=OFF >/dev/null
cmake --build build -j"$(nproc)" --target orvscan
exec ./build/orvscan "$@"
