#!/usr/bin/env bash
# Host mode on a real (virtual) PC: boots the built program in a small Linux
# guest on QEMU's PC, where /dev/mem, /dev/port and the DMI tables are real,
# and compares its pages, as root and as nobody, with dmidecode, lspci,
# /proc/cpuinfo, raw /dev/mem and /dev/port reads and the guest clock of the
# same boot. Five machines: with SeaBIOS "pc", "q35", and "pc" with only an
# SMBIOS 3.x entry point; with UEFI firmware (OVMF, no legacy BIOS) "q35",
# once with the 2 MB build and once with the 4 MB build, whose F-segment ends
# in a reset vector of its own. "pc" and the 4 MB guest have a PCI UART
# beside two legacy serial ports.
#
# Usage: run_guest_test.sh BINARY
# GUEST_LOGS=DIR keeps the serial log of a guest whose check failed;
# KEEP_WORK=1 keeps the whole work directory (initramfs, logs).
# Needs qemu-system-x86, ovmf, linux-image-amd64, busybox-static, cpio,
# dmidecode, pciutils and pci.ids (scripts/install-deps.sh --test). No KVM
# needed.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
binary=$(realpath "${1:?usage: run_guest_test.sh BINARY}")

kernel=$(ls /boot/vmlinuz-* 2>/dev/null | sort -V | tail -n 1 || true)
[ -r "$kernel" ] || { echo "no readable kernel under /boot (linux-image-amd64)" >&2; exit 1; }
for tool in qemu-system-x86_64 cpio dmidecode lspci; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/install-deps.sh --test)" >&2; exit 1; }
done
ovmf=/usr/share/ovmf/OVMF.fd
ovmf4m=/usr/share/OVMF/OVMF_CODE_4M.fd
ovmf4m_vars=/usr/share/OVMF/OVMF_VARS_4M.fd
for f in "$ovmf" "$ovmf4m" "$ovmf4m_vars"; do [ -r "$f" ] || { echo "$f is missing (ovmf)" >&2; exit 1; }; done
busybox=/bin/busybox
[ -x "$busybox" ] && ! ldd "$busybox" >/dev/null 2>&1 \
  || { echo "$busybox is not the static busybox (busybox-static)" >&2; exit 1; }

work=$(mktemp -d)
trap '[ -n "${KEEP_WORK:-}" ] || rm -rf "$work"' EXIT
root=$work/root
mkdir -p "$root"/{bin,etc,proc,sys,dev,tmp,usr/share/misc}
chmod 1777 "$root/tmp"

# The guest's programs: static busybox, and ORVSCAN, dmidecode and lspci
# with the libraries and the loader ldd names.
cp "$busybox" "$root/bin/busybox"
for applet in sh mount date dd xxd tr cat su poweroff readlink; do ln -s busybox "$root/bin/$applet"; done
strip -o "$root/bin/orvscan" "$binary"
cp "$(command -v dmidecode)" "$(command -v lspci)" "$root/bin/"
for lib in $(ldd "$binary" "$(command -v dmidecode)" "$(command -v lspci)" | awk '/=> \//{print $3} /^\t\//{print $1}' | sort -u); do
  mkdir -p "$root$(dirname "$lib")"
  cp -L "$lib" "$root$lib"
done
[ -r /usr/share/misc/pci.ids ] && cp /usr/share/misc/pci.ids "$root/usr/share/misc/"
printf 'root:x:0:0:root:/:/bin/sh\nnobody:x:65534:65534:nobody:/:/bin/sh\n' > "$root/etc/passwd"
printf 'root:x:0:\nnogroup:x:65534:\n' > "$root/etc/group"
install -m 755 "$here/init.sh" "$root/init"
(cd "$root" && find . | cpio -o -H newc --quiet | gzip -1) > "$work/initrd.gz"

boot() {
  local name=$1; shift
  # Each guest takes about 25 s of one core; the limit only catches a hang.
  # The network cards get no option ROM (romfile=): the guest boots no
  # network, and QEMU then needs no ROM images from ipxe-qemu.
  # The log is the first serial port (ttyS0, the console); a guest's own -serial options follow it.
  # no_timer_check: on a busy host TCG's timer can miss the kernel's IO-APIC timer check, which panics.
  timeout 300 qemu-system-x86_64 -serial "file:$work/$name.log" "$@" -m 256 -vga cirrus -nic none -device rtl8139,romfile= -device pcnet,romfile= \
    -audiodev none,id=snd0 -device ES1370,audiodev=snd0 \
    -smbios type=1,manufacturer=Orvendal,product=Testkiste,version=V1.2,serial=SN-0815 \
    -smbios type=2,manufacturer=Platinenbau,product=PB-7,version=Rev.3 \
    -smbios type=3,manufacturer=Gehaeuse\ AG,version=G1 \
    -display none -no-reboot \
    -kernel "$kernel" -initrd "$work/initrd.gz" -append 'console=ttyS0 quiet loglevel=1 panic=-1 no_timer_check' \
    > "$work/$name.qemu" 2>&1 || echo "qemu for $name ended with status $?" >> "$work/$name.qemu"
}

# A second legacy serial port (2F8h) and a PCI UART, which a BIOS does not list.
uarts=(-serial null -chardev null,id=pciuart -device pci-serial,chardev=pciuart)
cp "$ovmf4m_vars" "$work/vars-4m.fd"
boot pc -M pc "${uarts[@]}" &
boot q35 -M q35 &
boot pc-smbios3 -machine pc,smbios-entry-point-type=64 &
boot q35-ovmf -M q35 -bios "$ovmf" &
boot q35-ovmf-4m -M q35 "${uarts[@]}" -drive if=pflash,format=raw,unit=0,readonly=on,file="$ovmf4m" \
  -drive if=pflash,format=raw,unit=1,file="$work/vars-4m.fd" &
wait

status=0
for name in pc q35 pc-smbios3 q35-ovmf q35-ovmf-4m; do
  echo "-- $name"
  firmware=seabios
  case $name in q35-ovmf*) firmware=uefi ;; esac
  if ! python3 "$here/check_guest.py" "$work/$name.log" "$firmware"; then
    status=1
    echo "   QEMU said:"; sed 's/^/   /' "$work/$name.qemu"
    if [ -n "${GUEST_LOGS:-}" ]; then
      mkdir -p "$GUEST_LOGS" && cp "$work/$name.log" "$GUEST_LOGS/"
      echo "   the guest's serial log: $GUEST_LOGS/$name.log"
    else
      echo "   (GUEST_LOGS=DIR keeps the guest's serial log)"
    fi
  fi
done
exit $status
