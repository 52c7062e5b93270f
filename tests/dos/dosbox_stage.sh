#!/bin/bash
# ORVSCAN.EXE in headless DOSBox, set up as the bundled profile "dosbox" was
# recorded, against the Linux build run on that profile: pages 1-8 (/S:n),
# the report in code pages 850 and 1252 (/R), one run through the menu with
# redirected keys that answers the overwrite question, the batch form's
# failure and usage texts, and the first menu screen; once without and once
# with the five name databases in the current directory. Then redirected
# keys that run out (the program ends as with Esc) and the refusal under
# DOS 2.11 and DOS 1.0 (DOSBox's VER SET).
# Usage: dosbox_stage.sh [LINUX-ORVSCAN]   (default build/orvscan)
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/../.." && pwd)"
LINUX="$(realpath "${1:-$ROOT/build/orvscan}")"
PROFILE="$ROOT/profiles/dosbox"

bash "$ROOT/scripts/build-dos.sh"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
drive="$work/drive"
mkdir -p "$drive/PLAIN" "$drive/DAT" "$work/PLAIN" "$work/DAT"
cp "$ROOT/build-dos/ORVSCAN.EXE" "$drive/"
nasm -f bin -o "$drive/SCRDUMP.COM" "$ROOT/tests/dos/scrdump.asm"
for dir in "$drive/DAT" "$work/DAT"; do
    cp "$ROOT"/tests/dos/dat/*.DAT "$dir/"
    python3 "$ROOT/tools/pciids2dat.py" /usr/share/misc/pci.ids "$dir/PCI.DAT"
done

# Keys for the menu: 9 (report), Enter (REPORT.TXT), 2 (code page 1252), J
# (replace the file that is there), a key to leave the page, 0 (end).
printf '9\r2J 0' > "$drive/KEYS.TXT"
# Only the first menu screen is wanted: 0 ends at once.
printf '0' > "$drive/END.TXT"
# Page 2, then the file ends: every further key is Esc.
printf '2' > "$drive/NOEND.TXT"
cat > "$drive/RUN.BAT" <<'BAT'
@ECHO OFF
..\ORVSCAN /S:1 > S1.TXT
..\ORVSCAN /S:2 > S2.TXT
..\ORVSCAN /S:3 > S3.TXT
..\ORVSCAN /S:4 > S4.TXT
..\ORVSCAN /S:5 > S5.TXT
..\ORVSCAN /S:6 > S6.TXT
..\ORVSCAN /S:7 > S7.TXT
..\ORVSCAN /S:8 > S8.TXT
..\ORVSCAN /R:R850.TXT > R850.OUT
..\ORVSCAN /R:R1252.TXT /C:1252 > R1252.OUT
ECHO alter Inhalt> REPORT.TXT
..\ORVSCAN < ..\KEYS.TXT > MENU.OUT
..\ORVSCAN /R:NODIR\X.TXT > FAIL.OUT
IF ERRORLEVEL 1 ECHO 1> FAIL.RC
..\ORVSCAN /X > BAD.OUT
IF ERRORLEVEL 2 ECHO 2> BAD.RC
..\ORVSCAN /R:X.TXT /C:437 > BADC.OUT
..\SCRDUMP ..\ORVSCAN.EXE < ..\END.TXT
BAT
cat > "$work/dosbox.conf" <<CONF
[sdl]
output=surface
[dosbox]
machine=svga_s3
memsize=16
[cpu]
core=auto
cputype=auto
cycles=auto
[mixer]
nosound=true
[midi]
mididevice=none
[dos]
xms=true
ems=true
umb=true
[autoexec]
mount c "$drive"
c:
cd \\PLAIN
call ..\\RUN.BAT
cd \\DAT
call ..\\RUN.BAT
cd \\
ORVSCAN < NOEND.TXT > NOEND.OUT
ver set 2 11
ORVSCAN /? > DOS2.OUT
IF ERRORLEVEL 4 ECHO 4> DOS2.RC
ver set 1 0
ORVSCAN /? > DOS1.OUT
ver set 5 0
exit
CONF
SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout 100 dosbox -conf "$work/dosbox.conf" >"$work/dosbox.log" 2>&1 || {
    echo "DOSBox did not finish:"; cat "$work/dosbox.log"; exit 1; }

fail=0
crlf() { sed 's/$/\r/'; }
mask_ticks() { sed 's/^\(BIOS-Timer-Ticks  : \)[0-9]*/\1#/'; }
same() {  # name, expected file, actual file
    if ! cmp -s <(mask_ticks < "$2") <(mask_ticks < "$3"); then
        echo "DIFFERENT: $1"
        diff <(mask_ticks < "$2" | cat -A) <(mask_ticks < "$3" | cat -A) | head -10
        fail=1
    fi
}
for set in PLAIN DAT; do
    (
        cd "$work/$set"
        for n in 1 2 3 4 5 6 7 8; do
            "$LINUX" --machine "$PROFILE" --show $n | iconv -f UTF-8 -t CP850 | crlf > "S$n.EXP"
        done
        "$LINUX" --machine "$PROFILE" --report R850.EXP
        "$LINUX" --machine "$PROFILE" --report R1252.EXP --encoding cp1252
    )
    d="$drive/$set" e="$work/$set"
    for n in 1 2 3 4 5 6 7 8; do same "$set page $n" "$e/S$n.EXP" "$d/S$n.TXT"; done
    same "$set report 850" "$e/R850.EXP" "$d/R850.TXT"
    same "$set report 1252" "$e/R1252.EXP" "$d/R1252.TXT"
    same "$set report through the menu (1252, replaced)" "$e/R1252.EXP" "$d/REPORT.TXT"
    for quiet in R850.OUT R1252.OUT; do
        [ -s "$d/$quiet" ] && { echo "DIFFERENT: $set $quiet is not empty"; fail=1; }
    done
    # The failure text of the report dialog, and errorlevel 1.
    printf '\r\nDatei konnte nicht angelegt werden:\r\nNODIR\\X.TXT\r\nLaufwerk, Zielordner und Schreibschutz pr\x81fen.\r\n' > "$e/FAIL.EXP"
    same "$set failed report text" "$e/FAIL.EXP" "$d/FAIL.OUT"
    [ -e "$d/FAIL.RC" ] || { echo "DIFFERENT: $set failed report: errorlevel below 1"; fail=1; }
    printf 'Aufruf: ORVSCAN [/S:n | /R:Datei [/C:1252] | /?]\r\n' > "$e/BAD.EXP"
    same "$set usage line" "$e/BAD.EXP" "$d/BAD.OUT"
    same "$set usage line for a code page it does not write" "$e/BAD.EXP" "$d/BADC.OUT"
    [ -e "$d/BAD.RC" ] || { echo "DIFFERENT: $set unknown switch: errorlevel below 2"; fail=1; }
    # The reports' temporary files and the old report set aside are gone.
    left=$(cd "$d" && ls | grep -i '\.\$\$\$$' || true)
    [ -z "$left" ] || { echo "DIFFERENT: $set left behind: $left"; fail=1; }
    # The first menu screen: 25 rows of 80 characters and attributes.
    python3 - "$d/SCREEN.BIN" "$ROOT/docs/main-menu.txt" "$set" <<'PY' || fail=1
import sys
data = open(sys.argv[1], "rb").read()
rows = [data[r * 160:(r + 1) * 160:2].decode("cp850").rstrip() for r in range(25)]
want = [l.rstrip() for l in open(sys.argv[2], encoding="utf-8").read().split("\n")[:25]]
want += [""] * (25 - len(want))
if rows != want:
    print("DIFFERENT: %s first menu screen" % sys.argv[3])
    for r, (a, b) in enumerate(zip(want, rows)):
        if a != b:
            print("  row %d: expected %r\n          got      %r" % (r + 1, a, b))
    sys.exit(1)
PY
done
printf '\r\nOrvendal Hardware Probe wird beendet.\r\n' > "$work/NOEND.EXP"
same "keys that run out" "$work/NOEND.EXP" "$drive/NOEND.OUT"
printf 'ORVSCAN braucht DOS 3.0 oder neuer.\r\n' > "$work/OLDDOS.EXP"
same "DOS 2.11 refused" "$work/OLDDOS.EXP" "$drive/DOS2.OUT"
[ -e "$drive/DOS2.RC" ] || { echo "DIFFERENT: DOS 2.11: errorlevel below 4"; fail=1; }
same "DOS 1.0 refused" "$work/OLDDOS.EXP" "$drive/DOS1.OUT"
[ $fail -eq 0 ] && echo "DOSBox: pages 1-8, reports 850 and 1252, menu run, batch texts and menu screen as on Linux; keys that run out, DOS 2.11 and 1.0 refused"
exit $fail
