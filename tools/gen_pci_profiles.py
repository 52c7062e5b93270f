#!/usr/bin/env python3
"""Writes the PCI machine profiles under profiles/ (machine.toml and pci.txt).

Each profile is a PC with a PCI BIOS (or without one) whose configuration
spaces are built here from a few device descriptions, in the text form
`lspci -x` / `lspci -xxx` prints. Run from anywhere:
python3 tools/gen_pci_profiles.py [PROFILES_DIR]   (default: profiles/ beside tools/)
"""
import os
import sys

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "profiles")

INSTALL_21 = "{ ah = 0x00, al = 0x01, bx = 0x0210, cl = 0x%02X, edx = 0x20494350 }"


def config(vendor, device, cls, sub, pi=0, rev=0, hdr=0x00, bars=(), subsys=None, irq=(0xFF, 0),
           size=64, extra=None):
    """One function's configuration space as a bytearray."""
    s = bytearray(size)

    def w16(off, v):
        s[off] = v & 0xFF
        s[off + 1] = (v >> 8) & 0xFF

    def w32(off, v):
        for i in range(4):
            s[off + i] = (v >> (8 * i)) & 0xFF

    w16(0x00, vendor)
    w16(0x02, device)
    w16(0x04, 0x0003)          # command: I/O and memory decoding on
    s[0x08] = rev
    s[0x09] = pi
    s[0x0A] = sub
    s[0x0B] = cls
    s[0x0E] = hdr
    for slot, value in bars:
        w32(0x10 + 4 * slot, value)
    if subsys is not None:
        w16(0x2C, subsys[0])
        w16(0x2E, subsys[1])
    s[0x3C], s[0x3D] = irq
    for off, value in (extra or {}).items():
        s[off] = value
    return s


def bridge(vendor, device, primary, secondary, subordinate, bars=(), irq=(0xFF, 0), hdr=0x01, size=64):
    """A PCI-to-PCI bridge (header layout 1)."""
    return config(vendor, device, 0x06, 0x04, hdr=hdr, bars=bars, irq=irq, size=size,
                  extra={0x18: primary, 0x19: secondary, 0x1A: subordinate})


def pci_text(functions):
    """functions: list of ((bus, dev, fn), bytearray) in scan order."""
    out = []
    for (bus, dev, fn), s in functions:
        rev = " (rev %02x)" % s[8] if s[8] else ""
        out.append("%02x:%02x.%d %02x%02x: %02x%02x:%02x%02x%s" % (bus, dev, fn, s[0x0B], s[0x0A], s[1], s[0], s[3], s[2], rev))
        for off in range(0, len(s), 16):
            out.append("%02x: " % off + " ".join("%02x" % b for b in s[off:off + 16]))
        out.append("")
    return "\n".join(out)


def write_profile(name, description, functions=None, last_bus=0, comment="", extra_pci=""):
    d = os.path.join(ROOT, name)
    os.makedirs(d, exist_ok=True)
    toml = ["# Written by tools/gen_pci_profiles.py; run it again rather than editing by hand.",
            'description = "%s"' % description, ""]
    if comment:
        toml += ["# " + line for line in comment.split("\n")]
    if functions is None:
        toml.append("# no [pci]: no PCI BIOS, every INT 1Ah AH=B1h call is refused (CF=1, AH=86h)")
    else:
        toml += ["[pci]", "install = " + INSTALL_21 % last_bus, 'config = "pci.txt"']
        if extra_pci:
            toml.append(extra_pci)
        with open(os.path.join(d, "pci.txt"), "w", newline="\n") as f:
            f.write(pci_text(functions))
    with open(os.path.join(d, "machine.toml"), "w", newline="\n") as f:
        f.write("\n".join(toml) + "\n")


# Single-function devices of well-known vendors that pci.ids names, with the
# BARs and interrupt pin such a card has.
CARDS = [
    (0x10EC, 0x8139, 0x02, 0x00, 0x00, 0x10, [(0, 0x0000C001), (1, 0xFEB00000)]),  # Realtek RTL8139
    (0x1022, 0x2000, 0x02, 0x00, 0x00, 0x10, [(0, 0x0000C101), (1, 0xFEB01000)]),  # AMD PCnet
    (0x8086, 0x100E, 0x02, 0x00, 0x00, 0x03, [(0, 0xFEB20000), (1, 0x0000C201)]),  # Intel 82540EM
    (0x10B7, 0x9200, 0x02, 0x00, 0x00, 0x78, [(0, 0x0000C301), (1, 0xFEB02000)]),  # 3Com 3c905C
    (0x1013, 0x00B8, 0x03, 0x00, 0x00, 0x00, [(0, 0xFC000008), (1, 0xFEB03000)]),  # Cirrus GD5446
    (0x5333, 0x8811, 0x03, 0x00, 0x00, 0x00, [(0, 0xF8000000)]),                   # S3 Trio
    (0x102B, 0x0519, 0x03, 0x00, 0x00, 0x01, [(0, 0xFEB04000), (1, 0xF4000008)]),  # Matrox Millennium
    (0x1002, 0x4752, 0x03, 0x00, 0x00, 0x27, [(0, 0xF0000008), (1, 0x0000C401)]),  # ATI Rage XL
    (0x10DE, 0x0020, 0x03, 0x00, 0x00, 0x04, [(0, 0xFD000000), (1, 0xE8000008)]),  # NVIDIA Riva TNT
    (0x121A, 0x0005, 0x03, 0x00, 0x00, 0x01, [(0, 0xE4000000), (1, 0xE2000008), (2, 0x0000C501)]),  # Voodoo 3
    (0x1274, 0x1371, 0x04, 0x01, 0x00, 0x08, [(0, 0x0000C601)]),                   # Ensoniq ES1371
    (0x1102, 0x0002, 0x04, 0x01, 0x00, 0x07, [(0, 0x0000C701)]),                   # Sound Blaster Live!
    (0x9004, 0x8178, 0x01, 0x00, 0x00, 0x00, [(0, 0x0000C801), (1, 0xFEB05000)]),  # Adaptec AHA-2940U
    (0x105A, 0x4D38, 0x01, 0x04, 0x00, 0x01, [(0, 0x0000C901), (4, 0x0000CA01)]),  # Promise Ultra66
    (0x104C, 0x8019, 0x0C, 0x00, 0x10, 0x00, [(0, 0xFEB06000)]),                   # TI 1394 OHCI
    (0x1039, 0x0900, 0x02, 0x00, 0x00, 0x90, [(0, 0x0000CB01), (1, 0xFEB07000)]),  # SiS 900
    (0x1AF4, 0x1000, 0x02, 0x00, 0x00, 0x00, [(0, 0x0000CC01), (1, 0xFEB08000)]),  # Virtio network
    (0x1AF4, 0x1001, 0x01, 0x00, 0x00, 0x00, [(0, 0x0000CD01)]),                   # Virtio block
]


def many_functions(count):
    """A PIIX4 machine with four PCI-to-PCI bridges and `count` functions in all."""
    funcs = []

    def add(bdf, s):
        funcs.append((bdf, s))

    add((0, 0, 0), config(0x8086, 0x7190, 0x06, 0x00, rev=0x03))                       # 440BX host bridge
    add((0, 1, 0), bridge(0x8086, 0x7191, 0, 1, 1))                    # AGP bridge -> bus 1
    add((0, 7, 0), config(0x8086, 0x7110, 0x06, 0x01, rev=0x02, hdr=0x80))             # PIIX4 ISA
    add((0, 7, 1), config(0x8086, 0x7111, 0x01, 0x01, 0x80, 0x01, bars=[(4, 0x0000F001)]))
    add((0, 7, 2), config(0x8086, 0x7112, 0x0C, 0x03, 0x00, 0x01, bars=[(4, 0x0000F101)], irq=(9, 4)))
    add((0, 7, 3), config(0x8086, 0x7113, 0x06, 0x80, 0x00, 0x02))
    # Bridges to buses 2 to 4 sit in the last slots of bus 0.
    add((0, 29, 0), bridge(0x8086, 0x244E, 0, 4, 4))
    add((0, 30, 0), bridge(0x8086, 0x244E, 0, 2, 2))
    add((0, 31, 0), bridge(0x8086, 0x244E, 0, 3, 3))
    fixed = len(funcs)
    slots = [(0, d) for d in range(8, 29)] + [(b, d) for b in range(1, 5) for d in range(32)]
    for i in range(count - fixed):
        bus, dev = slots[i]
        v, did, cls, sub, pi, rev, bars = CARDS[i % len(CARDS)]
        # each card gets its own addresses: I/O in 100h steps, memory in 64 KB steps
        moved = [(slot, value + ((i * 0x100) if value & 1 else (i * 0x10000))) for slot, value in bars]
        add((bus, dev, 0), config(v, did, cls, sub, pi, rev, bars=moved,
                                  subsys=(v, 0x0001 + i), irq=(9 + i % 3, 1)))
    funcs.sort(key=lambda f: f[0])
    return funcs


def main():
    f128 = many_functions(128)
    write_profile("pci-128-functions",
                  "PCI: exactly 128 functions of well-known vendors on buses 0 to 4 (device list just full, nothing cut)",
                  f128, last_bus=4)
    f129 = many_functions(129)
    write_profile("pci-129-functions",
                  "PCI: 129 functions on buses 0 to 4, one more than the device list holds (list cut at 128)",
                  f129, last_bus=4)

    bridges = [
        ((0, 0, 0), config(0x8086, 0x1237, 0x06, 0x00, rev=0x02, size=256)),
        ((0, 1, 0), bridge(0x8086, 0x244E, 0, 1, 1, bars=[(0, 0xFEA00000), (1, 0x0000E001)],
                           irq=(11, 1), size=256)),
        ((0, 2, 0), config(0x104C, 0xAC56, 0x06, 0x07, rev=0x01, hdr=0x02, irq=(10, 1), size=256,
                           extra={0x10: 0x00, 0x11: 0x00, 0x12: 0xEF, 0x13: 0xFE,   # socket registers
                                  0x18: 0x00, 0x19: 0x02, 0x1A: 0x05})),
        ((1, 0, 0), config(0x10EC, 0x8139, 0x02, 0x00, rev=0x10, bars=[(0, 0x0000E101), (1, 0xFEA01000)],
                           subsys=(0x10EC, 0x8139), irq=(11, 1), size=256)),
    ]
    write_profile("pci-bridges",
                  "PCI: a PCI-to-PCI bridge with two BARs to bus 1 (an RTL8139 behind it) and a CardBus bridge (no BAR slots)",
                  bridges, last_bus=1)

    bars64 = [
        ((0, 0, 0), config(0x8086, 0x1237, 0x06, 0x00, rev=0x02)),
        # slot 2: 64-bit prefetchable at 0000000F E0000000, slot 3 holds its upper half
        ((0, 2, 0), config(0x1002, 0x4752, 0x03, 0x00, rev=0x27,
                           bars=[(0, 0x0000D001), (1, 0xFE800000), (2, 0xE000000C), (3, 0x0000000F),
                                 (4, 0xFE810000)], subsys=(0x1002, 0x0008), irq=(11, 1))),
        # slot 5: 64-bit prefetchable with no register left for its upper half
        ((0, 3, 0), config(0x8086, 0x100E, 0x02, 0x00, rev=0x03,
                           bars=[(0, 0xFE820000), (1, 0x0000D101), (5, 0xD000000C)], irq=(10, 1))),
        # slot 0: 64-bit non-prefetchable, decoding goes on with slot 2
        ((0, 4, 0), config(0x10DE, 0x0020, 0x03, 0x80, rev=0x04,
                           bars=[(0, 0xFE900004), (1, 0x00000001), (2, 0x0000D201)], irq=(9, 1))),
    ]
    write_profile("pci-64bit-bars",
                  "PCI: 64-bit prefetchable BARs in slot 2 (above 4 GB) and in slot 5 (upper half beyond the slots), a 64-bit BAR in slot 0",
                  bars64)

    fn0 = [
        ((0, 0, 0), config(0x8086, 0x1237, 0x06, 0x00, rev=0x02)),
        # device 3: function 0 is absent (reads FFFFh) while function 1 would answer
        ((0, 3, 1), config(0x8086, 0x7111, 0x01, 0x01, 0x80, 0x01, bars=[(4, 0x0000F001)])),
        # device 4: the BIOS refuses the vendor id of function 0 (see failing_reads)
        ((0, 4, 0), config(0x8086, 0x7110, 0x06, 0x01, rev=0x02, hdr=0x80)),
        ((0, 4, 1), config(0x8086, 0x7111, 0x01, 0x01, 0x80, 0x01, bars=[(4, 0x0000F101)])),
        ((0, 5, 0), config(0x10EC, 0x8139, 0x02, 0x00, rev=0x20, bars=[(0, 0x0000C001), (1, 0xFEB00000)],
                           irq=(11, 1))),
    ]
    write_profile("pci-function0-absent",
                  "PCI: devices whose function 0 does not answer (absent, or its vendor id read refused) while function 1 would",
                  fn0, extra_pci='failing_reads = [ { bdf = "00:04.0", reg = 0x00, ah = 0x87 } ]')

    subsys = [
        ((0, 0, 0), config(0x8086, 0x1237, 0x06, 0x00, rev=0x02, subsys=(0x1AF4, 0x1100))),
        ((0, 1, 0), config(0x10EC, 0x8139, 0x02, 0x00, rev=0x20, bars=[(0, 0x0000C001)],
                           subsys=(0x0000, 0x0000), irq=(11, 1))),
        ((0, 2, 0), config(0x1022, 0x2000, 0x02, 0x00, rev=0x10, bars=[(0, 0x0000C101)],
                           subsys=(0xFFFF, 0xFFFF), irq=(10, 1))),
        ((0, 3, 0), config(0x1274, 0x1371, 0x04, 0x01, rev=0x08, bars=[(0, 0x0000C201)],
                           subsys=(0x0000, 0x1371), irq=(9, 1))),
    ]
    write_profile("pci-subsystem-ids",
                  "PCI: subsystem vendor ids 0000h and FFFFh (not shown) beside a valid one",
                  subsys)

    pins = [((0, 0, 0), config(0x8086, 0x1237, 0x06, 0x00, rev=0x02))]
    for pin in range(6):
        line = 0xFF if pin == 1 else 9 + pin  # pin A without a routed line
        pins.append(((0, 1 + pin, 0), config(0x10EC, 0x8139, 0x02, 0x00, rev=0x20,
                                             bars=[(0, 0x0000C001 + 0x100 * pin)], irq=(line, pin))))
    write_profile("pci-interrupt-pins",
                  "PCI: interrupt pins 0 to 5 on six network cards, pin A without a routed line",
                  pins)

    write_profile("pci-no-bios", "PCI: a PC without a PCI BIOS (INT 1Ah B101h refused)", None)
    return 0


if __name__ == "__main__":
    if len(sys.argv) > 1:
        ROOT = sys.argv[1]
    sys.exit(main())
