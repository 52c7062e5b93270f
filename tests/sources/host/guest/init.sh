#!/bin/sh
# /init of the test guest. Runs ORVSCAN's pages as root and as nobody and
# collects, in the same boot, what they are compared with; everything goes
# to the serial console between "@@@ name" markers, then the guest powers off.
export PATH=/bin
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev

section() { echo "@@@ $1"; }
hex() { xxd -p | tr -d '\n'; echo; }
clock() { date -u '+%H %M %S'; }

# The kernel's boot under TCG takes over ten seconds, so a tick count
# frozen at boot would lag the clock by far more than the check allows.
section begin
for user in root nobody; do
  for n in 1 2 3 4 5 6 7 8; do
    section "clock-before $user $n"; clock
    section "page $user $n"
    if [ $user = root ]; then
      /bin/orvscan --show $n 2>/tmp/err
    else
      su -s /bin/sh nobody -c "/bin/orvscan --show $n" 2>/tmp/err
    fi
    rc=$?
    section "clock-after $user $n"; clock
    section "status $user $n"; echo "$rc"; cat /tmp/err
  done
done

section dmidecode; dmidecode
section dmi-entry-point; hex < /sys/firmware/dmi/tables/smbios_entry_point
section dmi-table; hex < /sys/firmware/dmi/tables/DMI
section dmi-id
for f in bios_vendor bios_version bios_date sys_vendor product_name product_version product_serial \
         board_vendor board_name board_version board_serial chassis_vendor chassis_type chassis_version \
         chassis_serial chassis_asset_tag; do
  [ -r /sys/class/dmi/id/$f ] && echo "$f=$(cat /sys/class/dmi/id/$f)"
done
section lspci; lspci -n -xxx
section cpuinfo; cat /proc/cpuinfo
section memmap
for d in /sys/firmware/memmap/*; do echo "$(cat $d/start) $(cat $d/end) $(cat $d/type)"; done
section bios-segment; dd if=/dev/mem bs=65536 skip=15 count=1 2>/dev/null | hex
section data-area; dd if=/dev/mem bs=256 skip=4 count=1 2>/dev/null | hex
section ports
for p in 33 161 100; do echo "$p $(dd if=/dev/port bs=1 skip=$p count=1 2>/dev/null | hex)"; done
section serio; cat /sys/bus/serio/devices/*/description
section ttyS
for d in /sys/class/tty/ttyS*; do dev=$(readlink $d/device); echo "$(cat $d/type) $(cat $d/port) ${dev:-none}"; done
section end
poweroff -f
