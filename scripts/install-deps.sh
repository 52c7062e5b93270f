#!/usr/bin/env bash
# Installs the Debian packages ORVSCAN needs, when they are missing: to build
# and run it (no argument), also to build its Debian package (--package),
# also to build and run the DOS program (--dos), or also to test it (--test,
# which includes --package and --dos). As root it runs apt-get; otherwise it
# prints the line to run and stops.
set -euo pipefail

packages=(
  g++ cmake make pkg-config
  libncurses-dev libtomlplusplus-dev nlohmann-json3-dev
  # the x86 emulator the DOS harness (orvscan-dos) runs ORVSCAN.EXE on
  libunicorn-dev
)
# the run script makes a PCI.DAT from the system's pci.ids
packages+=(python3 pci.ids)
if [ "${1:-}" = "--dos" ] || [ "${1:-}" = "--test" ]; then
  # the DOS program (scripts/build-dos.sh): clang, ld.lld and the LLVM tools
  # compile, link and check it; mtools makes its floppy image; DOSBox runs it;
  # nasm assembles the image's boot sector and boot layer
  packages+=(clang lld llvm mtools dosbox nasm)
fi
if [ "${1:-}" = "--package" ] || [ "${1:-}" = "--test" ]; then
  # the Debian package (scripts/package.sh): the manual page made from
  # --help, the package tools
  packages+=(help2man dpkg-dev)
fi
if [ "${1:-}" = "--test" ]; then
  # the package's checks: lintian, man to render the manual page, ansible to
  # run the local-facts script, a JSON schema validator for --json
  packages+=(lintian man-db ansible-core python3-jsonschema)
  # the test and benchmark libraries, clang for the sanitizer and fuzzer
  # builds, tmux for the terminal test, and the peers whose output the tests
  # and benchmarks compare against
  packages+=(libgtest-dev libbenchmark-dev clang tmux python3 pciutils dmidecode pci.ids hyperfine valgrind time)
  # the host-mode guest test: a Linux guest on QEMU's PC (SeaBIOS comes with
  # qemu-system-x86; the UEFI firmware OVMF is only recommended by it), its
  # kernel, and what its initramfs is made of
  packages+=(qemu-system-x86 ovmf linux-image-amd64 busybox-static cpio)
  # the DOS program's test: nasm assembles the screen dumper, and the DOS
  # harness's test program
  packages+=(nasm)
  # the report's replacement on an NTFS image mounted with ntfs-3g (a file
  # system without RENAME_NOREPLACE); mkntfs comes with it
  packages+=(ntfs-3g)
  # the boot test: QEMU with the Bochs BIOS, the Bochs emulator with its
  # VGA BIOS and SDL display (run headless), and fsck.fat to check the
  # floppy's FAT after the runs
  packages+=(bochsbios bochs bochs-sdl vgabios dosfstools)
fi

missing_of() {
  local p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || echo "$p"
  done
}

install() {
  [ $# -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "Missing packages. Run as root, then start again:" >&2
    echo "  apt-get update && apt-get install -y --no-install-recommends $*" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get -o DPkg::Lock::Timeout=900 update -qq
  apt-get -o DPkg::Lock::Timeout=900 install -y -qq --no-install-recommends "$@"
}

# shellcheck disable=SC2046
install $(missing_of "${packages[@]}")

if [ "${1:-}" = "--test" ]; then
  # The sanitizer and fuzzer runtimes belong to the clang that is installed,
  # whatever its version.
  major=$(clang --version | sed -n 's/.*clang version \([0-9]*\).*/\1/p' | head -n 1)
  # shellcheck disable=SC2046
  install $(missing_of "libclang-rt-${major}-dev")
fi
