#!/bin/bash
# build-dos/ORVSCAN.IMG booted by itself on live firmware: QEMU's pc machine
# set up as the bundled profile qemu-i440fx was recorded, q35, isapc, and pc
# with the Bochs BIOS. Each boot runs pages 1-8 (/S:n) and the report in code
# pages 850 and 1252 (/R) from an ORVBOOT.CFG with SERIAL and HALT; the pages
# come back over COM1, the reports and the disk's state from the image.
# On the qemu-i440fx set-up everything equals the Linux build on that profile
# (with the boot layer's DOS version; the timer tick line masked); on the
# others every page is there, nothing failed, and the firmware facts the QEMU
# command fixes are shown as given.
# Usage: boot_stage.sh [LINUX-ORVSCAN]   (default build/orvscan)
set -euo pipefail
export LC_ALL=C   # grep and sed on code page 850 bytes
ROOT="$(cd "$(dirname "$0")/../.." && pwd)"
LINUX="$(realpath "${1:-$ROOT/build/orvscan}")"
BOCHS_BIOS=/usr/share/bochs/BIOS-bochs-latest
BOOT_SECONDS=${ORVBOOT_TEST_SECONDS:-90}   # at most, for one boot with ten program runs
DOSBOX_SECONDS=25

bash "$ROOT/scripts/build-dos.sh" >/dev/null
work="$(mktemp -d)"
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT
[ -n "${ORVBOOT_KEEP:-}" ] && trap 'echo "kept $work"' EXIT

printf 'SERIAL\r\n' > "$work/ORVBOOT.CFG"
for n in 1 2 3 4 5 6 7 8; do printf 'ORVSCAN /S:%s\r\n' "$n" >> "$work/ORVBOOT.CFG"; done
printf 'ORVSCAN /R:R850.TXT\r\norvscan /r:R1252.TXT /C:1252\r\nHALT\r\n' >> "$work/ORVBOOT.CFG"

# boot NAME QEMU-ARGS...: boots a read-write copy of the image in the
# background (IMAGE, CFG and DRIVE_OPTS may name another image, another
# ORVBOOT.CFG, more -drive options); the boot is over when the layer's end
# line (or END) has come over COM1.
boot() {
    local name="$1"; shift
    mkdir -p "$work/$name"
    cp "${IMAGE:-$ROOT/build-dos/ORVSCAN.IMG}" "$work/$name/disk.img"
    [ "${CFG-x}" = "" ] || mcopy -o -i "$work/$name/disk.img" "${CFG:-$work/ORVBOOT.CFG}" ::ORVBOOT.CFG
    : > "$work/$name/serial.txt"
    echo "${END:-ORVBOOT: Ende, Errorlevel [0-9]*}" > "$work/$name/end"
    timeout "$BOOT_SECONDS" qemu-system-i386 "$@" -accel tcg -display none -no-reboot \
        -drive if=floppy,index=0,format=raw,file="$work/$name/disk.img"${DRIVE_OPTS:-} -boot order=a \
        -serial file:"$work/$name/serial.txt" >"$work/$name/qemu.log" 2>&1 &
    pids+=($!)
    echo $! > "$work/$name/pid"
}
# finish NAME: waits for the end line (or the timeout), stops QEMU, takes the reports.
finish() {
    [ -z "${ORVBOOT_TRACE:-}" ] || echo "[$SECONDS s] waiting for $1" >&2
    local name="$1" pid end
    pid=$(cat "$work/$name/pid")
    end=$(cat "$work/$name/end")
    while kill -0 "$pid" 2>/dev/null && ! grep -aq "$end"$'\r$' "$work/$name/serial.txt"; do
        sleep 0.5
    done
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    for r in R850.TXT R1252.TXT; do
        mcopy -n -i "$work/$name/disk.img" "::$r" "$work/$name/$r" 2>/dev/null || true
    done
}

fail=0
problem() { echo "BOOT: $*"; fail=1; }

# The disk after the runs: a clean FAT (both copies alike, no lost or
# crossed clusters), the distribution's files unharmed.
check_disk() {  # name
    local d="$work/$1"
    if ! fsck.fat -n "$d/disk.img" >"$d/fsck.txt" 2>&1; then
        problem "$1: the file system is damaged after the runs"; sed 's/^/  /' "$d/fsck.txt" | head -10
    fi
    local files="ORVSCAN.EXE PCI.DAT README.TXT"
    [ "$1" = filecalls ] && files="PCI.DAT README.TXT"   # it has its own program
    for f in $files; do
        mcopy -n -i "$d/disk.img" "::$f" "$d/$f.back" 2>/dev/null || true
        cmp -s "$ROOT/build-dos/$f" "$d/$f.back" || problem "$1: $f on the image changed"
    done
}

# The four set-ups, two at a time.
# The profile's command line holds blanks inside its -smbios values: taken whole here.
I440FX=(-M pc -m 32 -vga cirrus -nic none
        -device rtl8139,mac=52:54:00:12:34:01 -device pcnet,mac=52:54:00:12:34:02
        -audiodev none,id=snd0 -device ES1370,audiodev=snd0
        -smbios 'type=0,vendor=Testwerk BIOS,version=TW 4.51 PG,date=03/14/1997,release=4.51'
        -smbios 'type=1,manufacturer=Testwerk,product=Messplatz 7,version=Rev. B,serial=TW-0007-1997,family=Messplatz'
        -uuid 5e1c0ffe-0007-4a11-9b1d-000000000007
        -chardev file,id=seabioslog,path="$work/seabios.log" -device isa-debugcon,iobase=0x402,chardev=seabioslog)
for dev in rtl8139,mac=52:54:00:12:34:01 pcnet,mac=52:54:00:12:34:02 ES1370,audiodev=snd0 cirrus "'type=1,manufacturer=Testwerk"; do
    grep -q -- "$dev" "$ROOT/tests/fixtures/captures/qemu-i440fx/cmd.txt" ||
        { echo "BOOT: the profile's QEMU command changed ($dev): update I440FX here"; exit 1; }
done
boot i440fx "${I440FX[@]}"
# q35's ORVBOOT.CFG as a Unix editor may leave it: LF line ends, lower
# case, blanks, an empty line, a line the layer does not know.
{ printf '  serial\n\nFARBE BLAU\n'; for n in 1 2 3 4 5 6 7 8; do printf 'orvscan.exe /s:%s \n' "$n"; done
  printf 'Orvscan /R:R850.TXT\nORVSCAN /R:R1252.TXT /C:1252\n\thalt'; } > "$work/UNIX.CFG"
CFG="$work/UNIX.CFG" boot q35 -M q35 -m 64 -nic none -device rtl8139 -device e1000 \
    -smbios 'type=1,manufacturer=Pruefstand Nord,product=Gestell 12,version=Rev. C'
finish i440fx
finish q35
boot isapc -M isapc -m 16 -nic none
# The Bochs BIOS under QEMU gets no timer interrupt through QEMU's local APIC:
# a processor without one.
boot bochsbios -M pc -cpu qemu32,-apic -m 32 -bios "$BOCHS_BIOS" -vga cirrus -nic none -device pcnet
finish isapc
finish bochsbios

# --- failures: a write-protected and a full floppy keep the old report and
# the program says why (errorlevel 1); a floppy without ORVSCAN.EXE says so.
old="$work/old"
mkdir -p "$old"
printf 'alter Bericht\r\n' > "$old/R850.TXT"
printf 'SERIAL\r\nORVSCAN /R:R850.TXT\r\nHALT\r\n' > "$work/REPORT.CFG"
cp "$ROOT/build-dos/ORVSCAN.IMG" "$old/with-report.img"
mcopy -i "$old/with-report.img" "$old/R850.TXT" ::R850.TXT
cp "$old/with-report.img" "$old/full.img"
# All but 1 KB of the free room in one file: the report (about 10 KB) does not fit.
free=$(mdir -i "$old/full.img" :: | sed -n 's/^ *\([0-9 ]*\) bytes free$/\1/p' | tr -d ' ')
head -c $((free - 1024)) /dev/zero > "$old/FILL.BIN"
mcopy -i "$old/full.img" "$old/FILL.BIN" ::FILL.BIN
mcopy -i "$old/full.img" "$work/REPORT.CFG" ::ORVBOOT.CFG
mdir -a -i "$old/full.img" :: | awk '{ print $1, $2, $3 }' | sort > "$old/full.before"
cp "$ROOT/build-dos/ORVSCAN.IMG" "$old/no-exe.img"
mdel -i "$old/no-exe.img" ::ORVSCAN.EXE
IMAGE="$old/with-report.img" CFG="$work/REPORT.CFG" DRIVE_OPTS=,readonly=on boot protected -M pc -m 32 -nic none
IMAGE="$old/full.img" CFG= boot full -M pc -m 32 -nic none
finish protected
finish full
# A damaged FAT: ORVSCAN.EXE's chain ends in a free cluster, in both copies.
cp "$ROOT/build-dos/ORVSCAN.IMG" "$old/damaged.img"
mcopy -i "$old/damaged.img" "$work/ORVBOOT.CFG" ::ORVBOOT.CFG   # before: mtools would take the freed cluster
first=$(mshowfat -i "$old/damaged.img" ::ORVSCAN.EXE | sed -n 's/.*<\([0-9]*\)-.*/\1/p')
python3 - "$old/damaged.img" "$first" <<'PY'
import sys
path, cluster = sys.argv[1], int(sys.argv[2])
img = bytearray(open(path, "rb").read())
for fat in (512, 512 + 9 * 512):  # the two FATs of the 1.44 MB format
    at = fat + cluster * 3 // 2
    v = img[at] | img[at + 1] << 8
    v = v & 0x000F if cluster & 1 else v & 0xF000  # this entry 0 (free), the neighbour's bits kept
    img[at], img[at + 1] = v & 0xFF, v >> 8
open(path, "wb").write(img)
PY
IMAGE="$old/no-exe.img" END="ORVBOOT: ORVSCAN.EXE nicht gefunden. Neustart mit einer Taste." boot no-exe -M pc -m 32 -nic none
IMAGE="$old/damaged.img" END=$'ORVBOOT: Lesefehler oder besch\x84digte FAT auf Laufwerk A:. Neustart mit einer Taste.' \
    CFG= boot damaged -M pc -m 32 -nic none
finish no-exe
finish damaged
# The layer's file services as a report's replacement uses them, from a
# small program in place of ORVSCAN.EXE (tests/boot/filecalls.asm).
nasm -f bin -o "$old/FILECALL.EXE" "$ROOT/tests/boot/filecalls.asm"
cp "$ROOT/build-dos/ORVSCAN.IMG" "$old/filecalls.img"
mcopy -o -i "$old/filecalls.img" "$old/FILECALL.EXE" ::ORVSCAN.EXE
printf 'SERIAL\r\nORVSCAN\r\nHALT\r\n' > "$work/ONCE.CFG"
IMAGE="$old/filecalls.img" CFG="$work/ONCE.CFG" boot filecalls -M pc -m 32 -nic none
# Without ORVBOOT.CFG: the menu, read from video memory through QEMU's monitor.
CFG= END="never" BOOT_SECONDS=60 boot menu -M pc -m 32 -nic none -monitor unix:"$work/menu.sock",server=on,wait=off
python3 - "$work/menu.sock" "$ROOT/docs/main-menu.txt" > "$work/menu/screen.txt" <<'PY' || true
import re, socket, sys, time
want = [l.rstrip() for l in open(sys.argv[2], encoding="utf-8").read().split("\n")[:25]]
want += [""] * (25 - len(want))
rows = []
deadline = time.time() + 50
while time.time() < deadline:
    time.sleep(2)
    try:
        s = socket.socket(socket.AF_UNIX)
        s.connect(sys.argv[1])
        s.sendall(b"xp /4000bx 0xb8000\n")
        data = b""
        s.settimeout(3)
        while data.count(b"0x") < 4000:
            chunk = s.recv(65536)
            if not chunk:
                break
            data += chunk
        s.close()
    except OSError:
        continue
    cells = []
    for line in data.replace(b"\r", b"").split(b"\n"):
        m = re.match(rb"^[0-9a-f]+:((?: 0x[0-9a-f]{2})+)", line)
        if m:
            cells += [int(x, 16) for x in m.group(1).split()]
    cells = cells[:4000]
    if len(cells) < 4000:
        continue
    text = bytes(cells[0::2]).decode("cp850")
    rows = [text[r * 80:(r + 1) * 80].rstrip() for r in range(25)]
    if rows == want:
        break
print("\n".join(rows))
PY
kill "$(cat "$work/menu/pid")" 2>/dev/null || true
finish menu
finish filecalls

# --- the Bochs emulator (its own BIOS and VGA BIOS, headless) and DOSBox's
# BOOT command: smoke runs of pages 4 and 5. DOSBox 0.74 has no serial
# port that writes to a file, so there the report on the image shows the run.
mkdir -p "$work/bochs" "$work/dosbox"
printf 'SERIAL\r\nORVSCAN /S:4\r\nORVSCAN /S:5\r\nHALT\r\n' > "$work/SMOKE.CFG"
cp "$ROOT/build-dos/ORVSCAN.IMG" "$work/bochs/disk.img"
mcopy -i "$work/bochs/disk.img" "$work/SMOKE.CFG" ::ORVBOOT.CFG
cat > "$work/bochs/bochsrc" <<RC
megs: 32
romimage: file=/usr/share/bochs/BIOS-bochs-latest
vgaromimage: file=/usr/share/vgabios/vgabios.bin
floppya: 1_44=$work/bochs/disk.img, status=inserted
boot: floppy
display_library: sdl2
com1: enabled=1, mode=file, dev=$work/bochs/serial.txt
log: $work/bochs/bochs.log
RC
echo c > "$work/bochs/debugger.rc"   # Debian's bochs starts in its debugger: go on at once
: > "$work/bochs/serial.txt"
SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout "$BOOT_SECONDS" bochs -q -f "$work/bochs/bochsrc" \
    -rc "$work/bochs/debugger.rc" </dev/null >"$work/bochs/out.log" 2>&1 &
pids+=($!)
echo $! > "$work/bochs/pid"
echo "ORVBOOT: Ende, Errorlevel [0-9]*" > "$work/bochs/end"
cp "$ROOT/build-dos/ORVSCAN.IMG" "$work/dosbox/disk.img"
printf 'ORVSCAN /S:4\r\nORVSCAN /S:5\r\nORVSCAN /R:R850.TXT\r\nHALT\r\n' > "$work/dosbox/ORVBOOT.CFG"
mcopy -i "$work/dosbox/disk.img" "$work/dosbox/ORVBOOT.CFG" ::ORVBOOT.CFG
cat > "$work/dosbox/dosbox.conf" <<CONF
[sdl]
output=surface
[dosbox]
machine=svga_s3
memsize=16
[cpu]
core=auto
cycles=max
[mixer]
nosound=true
[midi]
mididevice=none
[autoexec]
imgmount a "$work/dosbox/disk.img" -t floppy
boot -l a
CONF
SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout "$BOOT_SECONDS" dosbox -conf "$work/dosbox/dosbox.conf" \
    >"$work/dosbox/dosbox.log" 2>&1 &
pids+=($!)
dosbox_pid=$!
dosbox_start=$SECONDS
finish bochs
# DOSBox keeps its writes to the image in a buffer until it ends: it gets a
# fixed time (the three runs take a few seconds), then ends on SIGTERM.
while kill -0 "$dosbox_pid" 2>/dev/null && [ $SECONDS -lt $((dosbox_start + DOSBOX_SECONDS)) ]; do sleep 1; done
kill "$dosbox_pid" 2>/dev/null || true
wait "$dosbox_pid" 2>/dev/null || true
mcopy -n -i "$work/dosbox/disk.img" ::R850.TXT "$work/dosbox/R850.TXT" 2>/dev/null || true

# --- qemu-i440fx: byte for byte against the Linux build on the profile,
# with the boot layer's DOS version in a copy of it.
profile="$work/profile"
cp -r "$ROOT/profiles/qemu-i440fx" "$profile"
sed -i 's/^version = \[6, 22\]$/version = [3, 30]/' "$profile/machine.toml"
grep -q '^version = \[3, 30\]$' "$profile/machine.toml" || { echo "BOOT: the profile's DOS version line changed"; exit 1; }
mkdir -p "$work/db"
cp "$ROOT/build-dos/PCI.DAT" "$work/db/"   # the image carries PCI.DAT beside the program
exp="$work/expected"
mkdir -p "$exp"
mask_ticks() { sed 's/^\(BIOS-Timer-Ticks  : \)[0-9]*/\1#/'; }
for n in 1 2 3 4 5 6 7 8; do
    "$LINUX" --machine "$profile" --db-dir "$work/db" --show $n | iconv -f UTF-8 -t CP850 | sed 's/$/\r/' > "$exp/S$n"
done
(cd "$exp" && "$LINUX" --machine "$profile" --db-dir "$work/db" --report R850.TXT &&
    "$LINUX" --machine "$profile" --db-dir "$work/db" --report R1252.TXT --encoding cp1252)
# The pages in order, the reports quiet, then the layer's end line.
{ cat "$exp"/S[1-8]; printf 'ORVBOOT: Ende, Errorlevel 0\r\n'; } > "$exp/serial.txt"
same() {  # what, expected, actual
    if ! cmp -s <(mask_ticks < "$2") <(mask_ticks < "$3"); then
        problem "i440fx: $1 differs from the Linux build"
        diff <(mask_ticks < "$2" | cat -A) <(mask_ticks < "$3" | cat -A) | head -12
    fi
}
same "the pages over COM1" "$exp/serial.txt" "$work/i440fx/serial.txt"
same "the report in code page 850" "$exp/R850.TXT" "$work/i440fx/R850.TXT"
same "the report in code page 1252" "$exp/R1252.TXT" "$work/i440fx/R1252.TXT"

# --- the other set-ups: every page, no failure, the given facts.
headings=()
for n in 1 2 3 4 5 6 7 8; do headings+=("$(grep -a -m1 -v $'^\r$' "$exp/S$n" | tr -d '\r')"); done
facts() {  # name, facts that must appear on the pages...
    local name="$1"; shift
    local s="$work/$name/serial.txt"
    grep -aq $'^ORVBOOT: Ende, Errorlevel 0\r$' "$s" || problem "$name: no end line with errorlevel 0 (see below)"
    python3 - "$s" "${headings[@]}" <<'PY' || problem "$name: pages missing or out of order"
import os, sys
text = open(sys.argv[1], "rb").read().decode("cp850")
at = 0
for h in (os.fsencode(a).decode("cp850") for a in sys.argv[2:]):
    i = text.find("\r\n" + h + "\r\n", at)
    if i < 0:
        print("  no page with the heading %r" % h)
        sys.exit(1)
    at = i + 1
PY
    for r in R850.TXT R1252.TXT; do
        [ -s "$work/$name/$r" ] || problem "$name: no $r on the image"
    done
    for fact in "$@"; do
        grep -aqF -- "$fact" "$s" || problem "$name: the page does not show \"$fact\""
    done
    if [ $fail -ne 0 ]; then tr -d '\r' < "$s" | tail -5 | sed 's/^/  /'; fi
}
# Memory: -m less the first megabyte, in KB; the BIOS may keep up to 384 KB at the top for itself.
ext_memory() {  # name, megabytes
    local kb
    kb=$(tr -d '\r' < "$work/$1/serial.txt" | sed -n 's/^BIOS-Erweit\.-RAM : \([0-9]*\) KB.*/\1/p' | head -1)
    if [ -z "$kb" ] || [ "$kb" -gt $(( ($2 - 1) * 1024 )) ] || [ "$kb" -lt $(( ($2 - 1) * 1024 - 384 )) ]; then
        problem "$1: extended memory \"$kb\" KB for -m $2"
    fi
}
facts q35 "Hersteller        : Pruefstand Nord" "Produktname       : Gestell 12" "Systemversion     : Rev. C" \
    "10EC:8139" "8086:100E" "8086:29C0"
ext_memory q35 64
grep -aq $'^ORVBOOT: Zeile in ORVBOOT.CFG nicht verstanden: FARBE BLAU\r$' "$work/q35/serial.txt" ||
    problem "q35: no line naming the unknown instruction of ORVBOOT.CFG"
facts isapc "Konvention. RAM  : 639 KB" $'PCI-Ger\x84te        : 0'
ext_memory isapc 16
facts bochsbios "1022:2000" "8086:1237" "8086:7000"
ext_memory bochsbios 32
for name in i440fx q35 isapc bochsbios; do check_disk "$name"; done

python3 - "$work/bochs/serial.txt" "${headings[3]}" "${headings[4]}" <<'PY' || problem "bochs: pages 4 and 5 did not come over COM1"
import os, sys
text = open(sys.argv[1], "rb").read().decode("cp850")
at = 0
for h in (os.fsencode(a).decode("cp850") for a in sys.argv[2:]):
    at = text.find("\r\n" + h + "\r\n", at)
    if at < 0:
        sys.exit(1)
sys.exit(0 if text.endswith("\r\nORVBOOT: Ende, Errorlevel 0\r\n") else 1)
PY
# Every section of the report (a line between two rules) as the Linux build writes them.
python3 - "$exp/R850.TXT" "$work/dosbox/R850.TXT" <<'PY' || problem "dosbox: the report from DOSBox's BOOT lacks sections"
import sys
def sections(path):
    try:
        lines = open(path, "rb").read().decode("cp850").split("\r\n")
    except OSError:
        return []
    return [lines[i] for i in range(1, len(lines) - 1) if lines[i - 1].startswith("----") and lines[i + 1].startswith("----")]
want, got = sections(sys.argv[1]), sections(sys.argv[2])
if not want or want != got:
    print("  sections: expected %r, got %r" % (want, got))
    sys.exit(1)
PY
grep -aq '^Betriebssystem   : DOS 3.30' "$work/dosbox/R850.TXT" 2>/dev/null || problem "dosbox: the report does not show DOS 3.30"
check_disk bochs
check_disk dosbox

for name in protected full; do
    grep -aq $'^ORVBOOT: Ende, Errorlevel 1\r$' "$work/$name/serial.txt" || problem "$name: the report did not end with errorlevel 1"
    grep -aq 'R850.TXT' "$work/$name/serial.txt" || problem "$name: the failure text does not name the report"
    cmp -s "$old/R850.TXT" "$work/$name/R850.TXT" || problem "$name: the old report did not stay"
    if [ $fail -ne 0 ]; then tr -d '\r' < "$work/$name/serial.txt" | tail -6 | sed 's/^/  /'; fi
done
check_disk full
mdir -a -i "$work/full/disk.img" :: | awk '{ print $1, $2, $3 }' | sort > "$work/full/after"
cmp -s "$old/full.before" "$work/full/after" || { problem "full: the files on the disk changed"; diff "$old/full.before" "$work/full/after" | head -5; }
grep -aq $'^ORVBOOT: ORVSCAN.EXE nicht gefunden. Neustart mit einer Taste.\r$' "$work/no-exe/serial.txt" ||
    problem "no-exe: no line that ORVSCAN.EXE is missing"
grep -aq $'^ORVBOOT: Lesefehler oder besch\x84digte FAT auf Laufwerk A:. Neustart mit einer Taste.\r$' "$work/damaged/serial.txt" ||
    problem "damaged: no line about the damaged FAT"
# Create new (5Bh) on a free and a taken name, write, close, create (3Ch),
# rename onto a taken name (access denied), delete, rename, find first and
# the size, the old name gone, another drive (not ready), a folder (path
# not found).
printf '%s\r\n' "neu anlegen 0 0000" "schreiben 0 0003" "schliessen 0 0000" "neu, vorhanden 1 0050" \
    "anlegen 0 0000" "umbenennen auf vorhandene 1 0005" "loeschen 0 0000" "umbenennen 0 0000" "suchen 0 0000" \
    "groesse 0 0003" "alter Name 1 0002" "Laufwerk B: 1 0015" "Ordner 1 0003" "ORVBOOT: Ende, Errorlevel 0" \
    > "$old/filecalls.expected"
cmp -s "$old/filecalls.expected" "$work/filecalls/serial.txt" ||
    { problem "filecalls: the file services answered otherwise"; diff "$old/filecalls.expected" "$work/filecalls/serial.txt" | head -10; }
[ "$(mtype -i "$work/filecalls/disk.img" ::BERICHT.TXT 2>/dev/null)" = "abc" ] || problem "filecalls: BERICHT.TXT does not hold the new file's bytes"
mdir -i "$work/filecalls/disk.img" ::NEU.TXT >/dev/null 2>&1 && problem "filecalls: the renamed file's old name is still there"
check_disk filecalls
want_menu=$(head -25 "$ROOT/docs/main-menu.txt" | sed 's/ *$//')
[ "$(sed 's/ *$//' "$work/menu/screen.txt")" = "$want_menu" ] ||
    { problem "menu: the first screen is not docs/main-menu.txt"; diff <(echo "$want_menu") "$work/menu/screen.txt" | head -8; }

[ -z "${ORVBOOT_TRACE:-}" ] || echo "[$SECONDS s] done" >&2
[ $fail -eq 0 ] && echo "Boot: the image ran pages 1-8 and both reports on QEMU pc (as the Linux build on qemu-i440fx), q35, isapc and pc with the Bochs BIOS; the FAT is clean; a write-protected and a full floppy keep the old report; a missing ORVSCAN.EXE and a damaged FAT are named; the file services answer as DOS does; the menu comes up; the Bochs emulator and DOSBox's BOOT ran pages 4 and 5"
exit $fail
