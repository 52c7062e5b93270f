#!/usr/bin/env python3
"""Writes the hand-made machine profiles for the BIOS, SMBIOS, DOS and memory
pages: profiles/<name>/machine.toml and the ROM image (the BIOS segment
F0000h-FFFFFh) it loads.

Usage: tools/gen_bios_profiles.py [PROFILES_DIR]   (default: profiles/ beside tools/)

Run it again after changing it and commit the output; the images are made
here, never edited by hand.
"""
import os
import struct
import sys

ROM_BASE = 0xF0000
ROM_SIZE = 0x10000


class Rom:
    """The 64 KB BIOS segment, filled with FFh like an erased EPROM."""

    def __init__(self):
        self.b = bytearray(b"\xFF" * ROM_SIZE)

    def put(self, phys, data):
        off = phys - ROM_BASE
        assert 0 <= off and off + len(data) <= ROM_SIZE, hex(phys)
        self.b[off:off + len(data)] = data

    def clear(self, phys, n):
        self.put(phys, b"\x00" * n)

    def reset_vector(self, date, model):
        # JMP F000:E05B, then the date stamp at FFFF5h and the model byte at FFFFEh
        self.put(0xFFFF0, bytes([0xEA, 0x5B, 0xE0, 0x00, 0xF0]))
        self.put(0xFFFF5, date.encode("ascii"))
        self.put(0xFFFFD, b"\x00")
        self.put(0xFFFFE, bytes([model]))
        self.put(0xFFFFF, b"\x00")


def checksum_fix(data, at):
    """Sets data[at] so that the byte sum of data is 0."""
    data[at] = 0
    data[at] = (-sum(data)) & 0xFF


def entry_point(major, minor, table_address, table_length, count):
    """An SMBIOS 2.x entry point, 1Fh bytes, both checksums valid."""
    ep = bytearray(0x1F)
    ep[0:4] = b"_SM_"
    ep[0x05] = 0x1F
    ep[0x06] = major
    ep[0x07] = minor
    struct.pack_into("<H", ep, 0x08, 0x0100)        # largest structure
    ep[0x0A] = 0                                    # entry point revision
    ep[0x10:0x15] = b"_DMI_"
    struct.pack_into("<H", ep, 0x16, table_length)
    struct.pack_into("<I", ep, 0x18, table_address)
    struct.pack_into("<H", ep, 0x1C, count)
    ep[0x1E] = (major << 4) | minor                 # BCD revision
    inter = bytearray(ep[0x10:0x1F])
    checksum_fix(inter, 5)
    ep[0x10:0x1F] = inter
    checksum_fix(ep, 4)
    return bytes(ep)


def structure(stype, handle, formatted, strings):
    """formatted: the bytes after the 4-byte header; strings numbered from 1."""
    head = bytes([stype, 4 + len(formatted)]) + struct.pack("<H", handle)
    if strings:
        tail = b"".join(s.encode("cp850") + b"\x00" for s in strings) + b"\x00"
    else:
        tail = b"\x00\x00"
    return head + bytes(formatted) + tail


def processor(handle, socket, speed_mhz, status):
    f = bytearray(0x23 - 4)
    f[0x04 - 4] = 1              # socket designation: string 1
    f[0x05 - 4] = 0x03           # central processor
    f[0x06 - 4] = 0x0D           # Pentium II
    f[0x07 - 4] = 2              # manufacturer: string 2
    struct.pack_into("<Q", f, 0x08 - 4, 0x0383FBFF00000652)
    f[0x10 - 4] = 3              # version: string 3
    f[0x11 - 4] = 0x82           # 3.3 V
    struct.pack_into("<H", f, 0x12 - 4, 100)        # external clock
    struct.pack_into("<H", f, 0x14 - 4, 500)        # max speed
    struct.pack_into("<H", f, 0x16 - 4, speed_mhz)  # current speed
    f[0x18 - 4] = status
    f[0x19 - 4] = 0x08           # Slot 1
    struct.pack_into("<HHH", f, 0x1A - 4, 0xFFFF, 0xFFFF, 0xFFFF)
    return structure(4, handle, f, [socket, "Intel", "Pentium II"])


def smbios23_table():
    """Types 0 to 4 of a 1998 Slot 1 board with two processors, then 127."""
    t0 = bytearray(0x14 - 4)
    t0[0x04 - 4] = 1             # vendor
    t0[0x05 - 4] = 2             # version
    struct.pack_into("<H", t0, 0x06 - 4, 0xE000)
    t0[0x08 - 4] = 3             # release date
    t0[0x09 - 4] = 3             # 256 KB ROM
    struct.pack_into("<Q", t0, 0x0A - 4, 0x000000007FCB9E90)
    t0[0x12 - 4] = 0x33
    t0[0x13 - 4] = 0x05
    s0 = structure(0, 0x0000, t0, ["American Megatrends Inc.", "0401", "11/05/1998"])

    t1 = bytearray(0x19 - 4)
    t1[0x04 - 4] = 1
    t1[0x05 - 4] = 2
    t1[0x06 - 4] = 3
    t1[0x07 - 4] = 4
    t1[0x18 - 4] = 0x06          # woken by the power switch
    s1 = structure(1, 0x0001, t1, ["Orvendal Rechnerbau", "Werkbank 440", "1.02", "OR-98-0441"])

    t2 = bytearray(0x08 - 4)
    t2[0x04 - 4] = 1
    t2[0x05 - 4] = 2
    t2[0x06 - 4] = 3
    t2[0x07 - 4] = 0
    s2 = structure(2, 0x0002, t2, ["Orvendal Rechnerbau", "OR-440DX", "REV 1.xx"])

    t3 = bytearray(0x0D - 4)
    t3[0x04 - 4] = 1
    t3[0x05 - 4] = 0x86          # lock present, mini tower
    t3[0x06 - 4] = 2
    t3[0x07 - 4] = 0
    t3[0x08 - 4] = 0
    t3[0x09 - 4] = 3             # boot-up state safe
    t3[0x0A - 4] = 3
    t3[0x0B - 4] = 3
    t3[0x0C - 4] = 3
    s3 = structure(3, 0x0003, t3, ["Orvendal Rechnerbau", "Midi 2"])

    s4a = processor(0x0004, "CPU1", 450, 0x41)   # populated, enabled
    s4b = processor(0x0005, "CPU2", 450, 0x41)
    s127 = structure(127, 0x0006, b"", [])
    parts = [s0, s1, s2, s3, s4a, s4b, s127]
    return b"".join(parts), len(parts)


def write_profile(root, name, description, rom, toml_body, video="mode = 0x03", patches=""):
    d = os.path.join(root, name)
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, "rom.bin"), "wb") as f:
        f.write(rom.b)
    with open(os.path.join(d, "machine.toml"), "w", encoding="ascii") as f:
        f.write("# Written by tools/gen_bios_profiles.py; change the generator, not this file.\n")
        f.write('description = "%s"\n\n' % description)
        f.write("[memory]\n")
        f.write("# the BIOS segment F0000h-FFFFFh; everything else reads 00h\n")
        f.write('images = [ { file = "rom.bin", at = 0xF0000 } ]\n')
        if patches:
            f.write(patches.strip() + "\n")
        f.write("\n")
        f.write("[video]\n%s\n\n" % video)
        f.write(toml_body.strip() + "\n")


def ami_smbios23(root):
    rom = Rom()
    rom.clear(0xF0000, 0x2000)
    rom.put(0xF0010, b"AMIBIOS (C)1998 American Megatrends Inc.,")
    rom.put(0xFE000, b"AMIBIOS 0401 11/05/98")
    table, count = smbios23_table()
    table_at = 0xF0450
    rom.put(table_at, table)
    rom.put(0xF0400, entry_point(2, 3, table_at, len(table), count))
    rom.reset_vector("11/05/98", 0xFC)
    write_profile(root, "ami-smbios23",
                  "AMI BIOS 11/05/98 on a dual Slot 1 board: SMBIOS 2.3 table in the F-segment "
                  "(types 0-4, two processors, 127), 64 MB, DOS 6.22, HIMEM 3.00 with HMA", rom, """
[dos]
version = [6, 22]

[bios]
int11 = { ax = 0x4226 }
int12 = { ax = 0x027F }
int15_88 = { ax = 0xFC00 }

[xms]
entry = "C83F:0010"
version = { ax = 0x0300, bx = 0x0350, dx = 0x0001 }
free = { ax = 0xEFC0, dx = 0xF7C0 }

[cpu]
id_toggles = true
ac_toggles = true

[cpu.leaves]
"0x00000000" = [0x00000002, 0x756E6547, 0x6C65746E, 0x49656E69]
"0x00000001" = [0x00000652, 0x00000000, 0x00000000, 0x0183FBFF]
""")


def phoenix_smbios_high(root):
    rom = Rom()
    rom.clear(0xF0000, 0x1000)
    rom.put(0xF0100, b"Phoenix Technologies LTD 1985-2000")
    rom.put(0xFE070, b"PhoenixBIOS 4.0 Release 6.0")
    # the entry point stays in the F-segment; the table lies at the top of the 256 MB RAM
    rom.put(0xF0A60, entry_point(2, 4, 0x0FFF0000, 0x0312, 38))
    rom.reset_vector("06/12/01", 0xFC)
    write_profile(root, "phoenix-smbios-high",
                  "Phoenix BIOS 06/12/01, SMBIOS 2.4 entry point whose table lies above 1 MB (0FFF0000h), "
                  "DOS 7.10 with HIMEM owning all extended memory (AH=88h gives 0: the memory hint fires)", rom, """
[dos]
version = [7, 10]

[bios]
int11 = { ax = 0x4426 }
int12 = { ax = 0x027F }
int15_88 = { ax = 0x0000 }

[xms]
entry = "FFFF:0090"
version = { ax = 0x0300, bx = 0x0395, dx = 0x0001 }
free = { ax = 0xFFC0, dx = 0xFFC0 }

[cpu]
id_toggles = true
ac_toggles = true

[cpu.leaves]
"0x00000000" = [0x00000002, 0x756E6547, 0x6C65746E, 0x49656E69]
"0x00000001" = [0x00000686, 0x00000000, 0x00000000, 0x0387FBFF]
""")


def award_no_smbios(root):
    rom = Rom()
    rom.clear(0xF0000, 0x1000)
    rom.put(0xFE000, b"Award Modular BIOS v4.50G, An Energy Star Ally")
    rom.put(0xFE080, b"Copyright (C) 1984-94, Award Software, Inc.")
    rom.reset_vector("07/14/94", 0xFC)
    write_profile(root, "award-486-nosmbios",
                  "Award BIOS 07/14/94 on a 486 board without CPUID: no SMBIOS at all, 16 MB "
                  "(15360 KB extended), DOS 5.00 without an XMS driver", rom, """
[dos]
version = [5, 0]

[bios]
int11 = { ax = 0x0026 }
int12 = { ax = 0x0280 }
int15_88 = { ax = 0x3C00 }

[cpu]
id_toggles = false
ac_toggles = true
""")


def compaq_xms_failing(root):
    rom = Rom()
    rom.clear(0xF0000, 0x1000)
    rom.put(0xFFFE0, b"COMPAQ")
    rom.put(0xF0200, b"(C)Copyright COMPAQ Computer Corporation 1982-92")
    rom.reset_vector("09/14/92", 0xFC)
    write_profile(root, "compaq-xms-a0",
                  "Compaq BIOS 09/14/92, no SMBIOS, AH=88h refused, DOS 6.22 with an XMS 2.00 driver "
                  "whose free-memory query fails with A0h (all extended memory allocated), no HMA", rom, """
[dos]
version = [6, 22]

[bios]
int11 = { ax = 0x0026 }
int12 = { ax = 0x0280 }
int15_88 = { cf = 1, ah = 0x86 }

[xms]
entry = "0B3A:0040"
version = { ax = 0x0200, bx = 0x0270, dx = 0x0000 }
free = { ax = 0x0000, dx = 0x0000, bl = 0xA0 }

[cpu]
id_toggles = false
ac_toggles = false
""")


def ami_386_mda(root):
    rom = Rom()
    rom.clear(0xF0000, 0x1000)
    rom.put(0xFE000, b"386-BIOS (C)1990 American Megatrends Inc.")
    rom.reset_vector("04/09/90", 0xFC)
    write_profile(root, "ami-386-mda",
                  "AMI BIOS 04/09/90 on a 386 board (no AC flag, no CPUID, no FPU) with a monochrome "
                  "display adapter (mode 07h, no VGA BIOS), no SMBIOS, 4 MB (3072 KB extended), "
                  "DOS 3.30 without an XMS driver", rom, """
[dos]
version = [3, 30]

[bios]
# one floppy drive, 80x25 monochrome, one serial port, one printer
int11 = { ax = 0x4231 }
int12 = { ax = 0x0280 }
int15_88 = { ax = 0x0C00 }

[ports]
"0x21" = 0xB8
"0x64" = 0x1C
"0xA1" = 0x9F

[cpu]
id_toggles = false
ac_toggles = false
""", video="mode = 0x07\nvga = false", patches="""
patches = [
  # BIOS data area: COM1 at 03F8h, LPT1 at 03BCh (the adapter's own port),
  # the equipment word and memory size INT 11h and 12h give, one hard disk
  { at = 0x00400, hex = "F8 03 00 00 00 00 00 00 BC 03 00 00 00 00 00 00 31 42 00 80 02" },
  { at = 0x0046C, hex = "1A 4F 03 00" },
  { at = 0x00475, hex = "01" },
]""")


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "profiles")
    ami_smbios23(root)
    phoenix_smbios_high(root)
    award_no_smbios(root)
    compaq_xms_failing(root)
    ami_386_mda(root)


if __name__ == "__main__":
    main()
