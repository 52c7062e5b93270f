#!/usr/bin/env bash
# Installs the Debian packages ORVSCAN needs to build, run and test, when they
# are missing. As root it runs apt-get; otherwise it prints the line to run.
set -euo pipefail

packages=(
  g++ cmake make pkg-config
  libncurses-dev libtomlplusplus-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  tmux python3
)
if [ "${1:-}" = "--test" ]; then
  # tests also need the sanitizer and fuzzer runtimes of clang and the peers
  # whose output the tests compare against
  packages+=(clang libclang-rt-14-dev pciutils dmidecode pci.ids hyperfine)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "Missing packages. Run as root, then start again:" >&2
  echo "  apt-get update && apt-get install -y ${missing[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq "${missing[@]}"
