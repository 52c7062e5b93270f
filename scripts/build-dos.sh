#!/bin/bash
# Builds the DOS program build-dos/ORVSCAN.EXE from src/ with the DOS seam
# (dos/), its entry point (doscli/) and the DOS runtime (dosrt/): clang's 16-bit code for the 386, the
# small model, an MZ header from the linker script. Fails when the code or
# the data segment (with the stack) outgrows its budget, when an
# instruction newer than the 386 appears, or when the start-up before its
# processor test holds one the 8086 lacks.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
OUT="${ORVSCAN_DOS_OUT:-$ROOT/build-dos}"
OBJ="$OUT/obj"
DATA_FREE_MIN=8192   # bytes of the data segment kept free for growth
mkdir -p "$OBJ"

for tool in clang++ ld.lld llvm-objcopy llvm-objdump llvm-nm mformat mcopy mattrib nasm iconv python3; do
    command -v "$tool" >/dev/null || { echo "build-dos: $tool is missing (bash scripts/install-deps.sh --dos)" >&2; exit 1; }
done

TARGET=(--target=i386-unknown-none-code16 -march=i386 -mno-80387)
# The compiler's flags, one a line, shared with the test that compiles src/
# against the runtime's headers (tests/layers/dos_headers.sh).
mapfile -t CXXFLAGS < "$ROOT/dosrt/compile-flags"
CXXFLAGS+=(-isystem "$ROOT/dosrt/include")

# The program: every source of src/.
mapfile -t PROGRAM < <(cd "$ROOT" && find src -name '*.cpp' | sort)
objects=()
compile() {  # source, extra flags...
    local src="$1"; shift
    local obj="$OBJ/$(echo "$src" | tr '/' '_').o"
    if [ ! -e "$obj" ] || [ "$ROOT/$src" -nt "$obj" ] || [ "$0" -nt "$obj" ] || [ -n "$(find "$ROOT/src" "$ROOT/dos" "$ROOT/doscli" "$ROOT/dosrt" -newer "$obj" -name '*.h' -print -quit)" ] \
       || [ -n "$(find "$ROOT/dosrt/include" -newer "$obj" -type f -print -quit)" ]; then
        clang++ "${CXXFLAGS[@]}" "$@" -c "$ROOT/$src" -o "$obj"
    fi
    objects+=("$obj")
}
for src in "${PROGRAM[@]}"; do compile "$src" -I "$ROOT/src"; done
for src in $(cd "$ROOT" && ls dos/*.cpp doscli/*.cpp dosrt/*.cpp); do compile "$src" -I "$ROOT/src" -I "$ROOT"; done
clang++ "${TARGET[@]}" -c "$ROOT/dosrt/start.S" -o "$OBJ/start.o"
objects+=("$OBJ/start.o")

ld.lld -m elf_i386 -T "$ROOT/dosrt/dos.ld" --no-check-sections --gc-sections -o "$OUT/ORVSCAN.elf" "${objects[@]}"
llvm-objcopy -O binary "$OUT/ORVSCAN.elf" "$OUT/ORVSCAN.EXE"

sym() { echo $((16#$(llvm-nm "$OUT/ORVSCAN.elf" | awk -v s="$1" '$3 == s { print $1 }'))); }
code=$(sym __text_bytes)
data=$(sym __stack_top)
stack=$(sym STACK_BYTES)
free=$((65536 - data))
echo "code segment: $code of 65536 bytes"
echo "data segment: $data of 65536 bytes (constants, data, zeroed data, $stack bytes of stack); $free free"
status=0
if [ "$code" -gt 65536 ]; then echo "build-dos: the code segment is over 64 KB" >&2; status=1; fi
if [ "$free" -lt "$DATA_FREE_MIN" ]; then
    echo "build-dos: the data segment keeps less than $DATA_FREE_MIN bytes free" >&2; status=1
fi

# Instructions the 386 does not have (the 486's BSWAP, CMPXCHG, XADD, INVD,
# WBINVD, INVLPG; the Pentium's and later). CPUID is allowed in cpu_cpuid
# only, which the program calls after the ID flag has shown it exists.
newer='^(bswap|cmpxchg|cmpxchg8b|xadd|invd|wbinvd|invlpg|rdtsc|rdmsr|wrmsr|rsm|cmov[a-z]*|fcmov[a-z]*|fcomip?|fucomip?|sysenter|sysexit|syscall|sysret|rdpmc|ud2|movbe|popcnt|lzcnt|tzcnt|emms|prefetch[a-z0-9]*|[a-z]*xmm|movnti|pause|lfence|mfence|sfence|clflush|rdrand|rdseed)[bwlq]?$'
bad=$(llvm-objdump -d --no-show-raw-insn --triple=i386-unknown-none-code16 "$OUT/ORVSCAN.elf" |
    awk -v newer="$newer" '
        /^[0-9a-f]+ <.*>:$/ { fn = $2; next }
        /^ *[0-9a-f]+:/ {
            m = $2
            if (m ~ /^(addr32|data16|rep|repe|repne|lock)$/) m = $3
            if (m == "cpuid" && fn != "<_Z9cpu_cpuidjPjS_S_S_>:") { print fn " " $0; next }
            if (m ~ newer) print fn " " $0
            for (i = 2; i <= NF; i++) if ($i ~ /%(xmm|ymm|mm)[0-9]/) { print fn " " $0; break }
        }')
if [ -n "$bad" ]; then
    echo "build-dos: instructions newer than the 386:" >&2
    echo "$bad" | head -20 >&2
    status=1
fi
# Up to its processor test the start-up runs on any PC: from _start to
# rt_8086_code_end only 8086 instructions (no 0Fh opcodes, no 66h/67h
# prefixes, no FS/GS, nothing of 60h-6Fh (PUSHA, PUSH imm, IMUL imm,
# INS/OUTS, BOUND, ARPL), C0h/C1h shifts by an immediate, ENTER/LEAVE, no
# 32-bit or control registers).
end8086=$(sym rt_8086_code_end)
if [ "$end8086" -le 0 ]; then
    echo "build-dos: the start-up's 8086 part is missing" >&2; status=1
else
    bad=$(llvm-objdump -d --triple=i386-unknown-none-code16 --start-address=0 --stop-address="$end8086" "$OUT/ORVSCAN.elf" |
        awk '
            /^ *[0-9a-f]+:/ {
                split($0, part, "\t")
                n = split(part[1], b, " ")
                i = 2
                while (i <= n && b[i] ~ /^(26|2e|36|3e|f0|f2|f3)$/) i++
                op = b[i]
                if (op == "0f" || op ~ /^6[0-9a-f]$/ || op ~ /^(c0|c1|c8|c9)$/ ||
                    $0 ~ /%(e[a-d]x|e[sb]p|e[sd]i|fs|gs|cr[0-9]|dr[0-9])/) print
            }')
    if [ -n "$bad" ]; then
        echo "build-dos: instructions the 8086 lacks before the processor test:" >&2
        echo "$bad" | head -20 >&2
        status=1
    fi
fi
if [ $status -ne 0 ]; then rm -f "$OUT/ORVSCAN.EXE"; exit $status; fi
echo "built $OUT/ORVSCAN.EXE ($(stat -c %s "$OUT/ORVSCAN.EXE") bytes)"

# Two test programs, not shipped: the name-database lookup with the DOS index
# and with the plain scan alone (tests/dosrun/db_index_check.py runs both).
mkdir -p "$OUT/test"
program=()
for o in "${objects[@]}"; do [ "$o" = "$OBJ/doscli_main.cpp.o" ] || program+=("$o"); done
compile tests/dos/dbprobe/probe.cpp -I "$ROOT/src"
compile tests/dos/dbprobe/scan_only.cpp -I "$ROOT/src"
probe="$OBJ/tests_dos_dbprobe_probe.cpp.o"
link_test() {  # name, objects...
    local name="$1"; shift
    ld.lld -m elf_i386 -T "$ROOT/dosrt/dos.ld" --no-check-sections --gc-sections -o "$OUT/test/$name.elf" "$@"
    llvm-objcopy -O binary "$OUT/test/$name.elf" "$OUT/test/$name.EXE"
}
link_test DBINDEX "$probe" "${program[@]}"
scan_only=()
for o in "${program[@]}"; do [ "$o" = "$OBJ/dos_dbindex.cpp.o" ] || scan_only+=("$o"); done
link_test DBSCAN "$probe" "$OBJ/tests_dos_dbprobe_scan_only.cpp.o" "${scan_only[@]}"

# The distribution: README.TXT in code page 850 with CR LF, a PCI.DAT made
# from the system's pci.ids (its header with the licence comes along), and a
# 1.44 MB FAT12 floppy image holding them.
iconv -f UTF-8 -t CP850 "$ROOT/dos/README.TXT" | sed 's/$/\r/' > "$OUT/README.TXT"
ids=/usr/share/misc/pci.ids
if [ ! -f "$OUT/PCI.DAT" ] || [ "$ids" -nt "$OUT/PCI.DAT" ] || [ "$ROOT/tools/pciids2dat.py" -nt "$OUT/PCI.DAT" ]; then
    python3 "$ROOT/tools/pciids2dat.py" "$ids" "$OUT/PCI.DAT.new" 2>/dev/null
    mv "$OUT/PCI.DAT.new" "$OUT/PCI.DAT"
fi
# The image boots: boot/bootsect.asm goes over the boot sector's code
# (bytes 3Eh-1FDh; mformat's parameter block stays) and loads ORVBOOT.SYS,
# the layer from boot/orvboot.asm that serves the program's DOS calls.
LAYER_MAX=28672      # bytes of ORVBOOT.SYS the boot sector loads (below 7C00h)
LAYER_MEMORY_MAX=63744  # bytes the layer takes in memory, data included (below 64 KB)
nasm -f bin -o "$OUT/bootsect.bin" "$ROOT/boot/bootsect.asm"
nasm -f bin -o "$OUT/ORVBOOT.SYS" "$ROOT/boot/orvboot.asm"
layer=$(stat -c %s "$OUT/ORVBOOT.SYS")
layer_memory=$(od -An -tu2 -j3 -N2 "$OUT/ORVBOOT.SYS" | tr -d ' ')
echo "boot layer: $layer of $LAYER_MAX bytes on the disk, $layer_memory of $LAYER_MEMORY_MAX bytes in memory"
if [ "$layer" -gt "$LAYER_MAX" ] || [ "$layer_memory" -gt "$LAYER_MEMORY_MAX" ]; then
    echo "build-dos: the boot layer outgrew its room" >&2; exit 1
fi
rm -f "$OUT/ORVSCAN.IMG"
mformat -i "$OUT/ORVSCAN.IMG" -C -f 1440 -v ORVSCAN ::
dd if="$OUT/bootsect.bin" of="$OUT/ORVSCAN.IMG" bs=1 skip=$((0x3E)) seek=$((0x3E)) count=$((0x1FE - 0x3E)) conv=notrunc status=none
mcopy -i "$OUT/ORVSCAN.IMG" "$OUT/ORVBOOT.SYS" "$OUT/ORVSCAN.EXE" "$OUT/README.TXT" "$OUT/PCI.DAT" ::
mattrib -i "$OUT/ORVSCAN.IMG" +r +s ::ORVBOOT.SYS
echo "built $OUT/ORVSCAN.IMG (bootable 1.44 MB floppy: ORVBOOT.SYS, ORVSCAN.EXE, README.TXT, PCI.DAT)"
