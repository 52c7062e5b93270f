#!/usr/bin/env python3
"""Write the machine profiles for the processor, legacy PC/AT and Micro Channel
pages: four small invented machines, each showing some cases of those pages.

Usage: gen_cpu_profiles.py [PROFILES_DIR]   (default: the repository's profiles/)

Every run writes the same bytes; change this script, not its output.
"""

import os
import sys


def hexbytes(data):
    return " ".join("%02X" % b for b in data)


def le16(v):
    return [v & 0xFF, (v >> 8) & 0xFF]


def le32(v):
    return le16(v & 0xFFFF) + le16(v >> 16)


def regs_text(s):
    """A CPUID string as four little-endian registers (padded with NULs)."""
    raw = s.encode("ascii")
    return [int.from_bytes(raw[i:i + 4].ljust(4, b"\0"), "little") for i in range(0, len(raw), 4)]


def bda(com=(0, 0, 0, 0), lpt=(0, 0, 0), w0e=0, equipment=0, base_kb=640, kbd_flags=0,
        video_mode=0x03, columns=80, ticks=0, disks=0):
    """The data area bytes 40:00h-40:75h that the legacy page reads."""
    b = [0] * 0x76
    for i, p in enumerate(com):
        b[2 * i:2 * i + 2] = le16(p)
    for i, p in enumerate(lpt):
        b[8 + 2 * i:10 + 2 * i] = le16(p)
    b[0x0E:0x10] = le16(w0e)
    b[0x10:0x12] = le16(equipment)
    b[0x13:0x15] = le16(base_kb)
    b[0x17] = kbd_flags
    b[0x49] = video_mode
    b[0x4A:0x4C] = le16(columns)
    b[0x6C:0x70] = le32(ticks)
    b[0x75] = disks
    return b


def leaves_toml(leaves):
    out = ["[cpu.leaves]", "# EAX, EBX, ECX, EDX"]
    for leaf in sorted(leaves):
        regs = ", ".join("0x%08X" % r for r in leaves[leaf])
        out.append('"0x%08X" = [%s]' % (leaf, regs))
    return out


def profile(name, description, notes, bda_bytes, model_byte, date, ports, int11, int12, cpu, extra,
            files=None):
    lines = ["# Written by tools/gen_cpu_profiles.py; change the script, not this file."]
    lines += ["# " + n for n in notes]
    lines.append('description = "%s"' % description)
    lines.append("")
    lines.append("[memory]")
    lines.append("patches = [")
    lines.append("  # BIOS data area 40:00h-40:75h")
    lines.append('  { at = 0x00400, hex = "%s" },' % hexbytes(bda_bytes))
    for at, data, comment in extra.get("mem", []):
        lines.append("  # " + comment)
        lines.append('  { at = 0x%05X, hex = "%s" },' % (at, hexbytes(data)))
    lines.append("  # ROM date stamp and model byte")
    lines.append('  { at = 0xFFFF5, ascii = "%s" },' % date)
    lines.append('  { at = 0xFFFFE, hex = "%02X" },' % model_byte)
    lines.append("]")
    lines.append("")
    lines.append("[ports]")
    for p in sorted(ports):
        lines.append('"0x%02X" = 0x%02X' % (p, ports[p]))
    lines.append("")
    lines.append("[bios]")
    lines.append("int11 = { ax = 0x%04X }" % int11)
    lines.append("int12 = { ax = 0x%04X }" % int12)
    lines.append("")
    lines.append("[cpu]")
    lines.append("id_toggles = %s" % ("true" if cpu["id"] else "false"))
    lines.append("ac_toggles = %s" % ("true" if cpu["ac"] else "false"))
    if cpu.get("leaves"):
        lines.append("")
        lines += leaves_toml(cpu["leaves"])
    for block in extra.get("tables", []):
        lines.append("")
        lines += block
    return name, "\n".join(lines) + "\n", files or {}


SYSCONF_TABLE = 0xFE6F5  # F000:E6F5, where IBM BIOSes keep the table


def sysconf_table(model, submodel, revision, feature1):
    return [0x08, 0x00, model, submodel, revision, feature1, 0x00, 0x00, 0x00, 0x00]


def all_profiles():
    out = []

    # IBM PS/2 Model 80-like: 386 without CPUID and FPU, Micro Channel.
    ps2_slots = [
        ("FF DD 5D 20 00 00 00 00", "IBM ESDI Fixed Disk Controller (DDFFh)"),
        ("C0 6F 07 CB C9 02 00 00", "WD EtherCard PLUS/A (6FC0h)"),
        ("FF FF FF FF FF FF FF FF", "empty slot"),
        ("37 51 01 00 00 00 00 00", "adapter 5137h, named only by MCA.DAT"),
        (None, "refused by the BIOS"),
        ("FE 8E 01 00 00 00 00 00", "IBM PS/2 SCSI Adapter without Cache; never read, slot 5 ends the loop"),
    ]
    mca = ["[sysconf]", "c0 = { ah = 0x00, es = 0xF000, bx = 0xE6F5 }", "", "[mca]", "pos_base = 0x0100",
           "slots = ["]
    for pos, comment in ps2_slots:
        mca.append("  # " + comment)
        mca.append("  { accept = false }," if pos is None else '  { pos = "%s" },' % pos)
    mca.append("]")
    out.append(profile(
        "mca-ps2-model80",
        "IBM PS/2 Model 80-like Micro Channel machine (model F8h, 386 without CPUID and FPU): "
        "ESDI, WD EtherCard PLUS/A, empty slot, MCA.DAT-only adapter, slot 5 refused; EBDA at 9FC0h",
        ["Run ORVSCAN in this directory to have MCA.DAT name the adapter in slot 4."],
        bda(com=(0x03F8, 0, 0, 0), lpt=(0x03BC, 0, 0), w0e=0x9FC0, equipment=0x4221, base_kb=639,
            kbd_flags=0x20, ticks=0x000A1B2C, disks=1),
        0xF8, "03/30/87", {0x21: 0xB8, 0xA1: 0x9D, 0x64: 0x1C}, 0x4221, 0x027F,
        {"id": False, "ac": False},
        {"mem": [(SYSCONF_TABLE, sysconf_table(0xF8, 0x00, 0x00, 0x76),
                  "system configuration table at F000:E6F5: model F8h, feature byte 76h (Micro Channel)")],
         "tables": [mca]},
        {"MCA.DAT": "# Adapter names for ORVSCAN\n5137   Beispiel-Speichererweiterung/A\n"}))

    # 486 AT clone without CPUID; the BIOS reports a coprocessor; LPT4 in 40:0Eh.
    out.append(profile(
        "cpu-486-lpt4",
        "486 AT clone without CPUID, coprocessor reported by INT 11h; data area with COM1 and COM3, "
        "LPT1-2 and LPT4 at 03BCh in 40:0Eh; system configuration without the Micro Channel bit",
        [],
        bda(com=(0x03F8, 0, 0x03E8, 0), lpt=(0x0378, 0x0278, 0), w0e=0x03BC, equipment=0x8443,
            base_kb=640, ticks=0x0012ABCD, disks=2),
        0xFC, "11/11/92", {0x21: 0xB8, 0xA1: 0x8F, 0x64: 0x14}, 0x8443, 0x0280,
        {"id": False, "ac": True},
        {"mem": [(SYSCONF_TABLE, sysconf_table(0xFC, 0x01, 0x00, 0x70),
                  "system configuration table at F000:E6F5: model FCh, feature byte 70h (no Micro Channel)")],
         "tables": [["[sysconf]", "c0 = { ah = 0x00, es = 0xF000, bx = 0xE6F5 }"]]}))

    # Pentium with CPUID leaves 0 and 1 only: no brand string.
    out.append(profile(
        "cpu-pentium-nobrand",
        "Pentium (GenuineIntel family 5, model 2) with CPUID but no brand string; "
        "no system configuration service",
        [],
        bda(com=(0x03F8, 0x02F8, 0, 0), lpt=(0x0378, 0, 0), w0e=0x9FC0, equipment=0x4427, base_kb=639,
            ticks=0x00000100, disks=1),
        0xFC, "06/12/96", {0x21: 0xB8, 0xA1: 0x8F, 0x64: 0x1C}, 0x4427, 0x027F,
        {"id": True, "ac": True,
         "leaves": {0x00000000: [0x00000001] + [regs_text("GenuineIntel")[i] for i in (0, 2, 1)],
                    0x00000001: [0x00000525, 0x00000000, 0x00000000, 0x000001BF]}},
        {}))

    # A current processor whose brand string starts with blanks.
    brand = "      Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz"
    brand = brand.ljust(48, "\0")
    b = regs_text(brand)
    out.append(profile(
        "cpu-modern-brand-spaces",
        "Current Intel processor (family 6, model 158, stepping 10) whose brand string begins with blanks",
        [],
        bda(com=(0x03F8, 0, 0, 0), w0e=0x9FC0, equipment=0x0226, base_kb=639, ticks=0x000F4240, disks=1),
        0xFC, "05/14/19", {0x21: 0xB8, 0xA1: 0x8F, 0x64: 0x1C}, 0x0226, 0x027F,
        {"id": True, "ac": True,
         "leaves": {0x00000000: [0x00000016] + [regs_text("GenuineIntel")[i] for i in (0, 2, 1)],
                    0x00000001: [0x000906EA, 0x00100800, 0x7FFAFBBF, 0xBFEBFBFF],
                    0x80000000: [0x80000008, 0, 0, 0],
                    0x80000002: b[0:4], 0x80000003: b[4:8], 0x80000004: b[8:12]}},
        {}))
    return out


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                                               "..", "profiles")
    for name, toml, files in all_profiles():
        d = os.path.join(root, name)
        os.makedirs(d, exist_ok=True)
        with open(os.path.join(d, "machine.toml"), "w", newline="\n") as f:
            f.write(toml)
        for fname, content in files.items():
            with open(os.path.join(d, fname), "w", newline="\n") as f:
                f.write(content)
        print(os.path.join(d, "machine.toml"))


if __name__ == "__main__":
    main()
