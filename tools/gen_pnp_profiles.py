#!/usr/bin/env python3
"""Writes the Plug and Play machine profiles: profiles/pnp-*/machine.toml
(and pci.txt where the machine has a PCI bus).

Each profile is a PC whose BIOS segment holds a "$PnP" installation
structure and whose PnP BIOS hands out system device nodes built here from
resource descriptors in the ISA Plug and Play format: the allocated
resources, the possible resources and the compatible identifiers, each block
ended by an end tag.

Usage: tools/gen_pnp_profiles.py [PROFILES_DIR]   (default: profiles/ beside tools/)

Run it again after changing it and commit the output; node bytes are made
here, never edited by hand.
"""
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from gen_pci_profiles import config, pci_text  # noqa: E402

ENTRY_SEG, ENTRY_OFF = 0xF000, 0xE2D0
DATA_SEG = 0xF000
HEADER_AT = 0xFBE10


# ---- resource descriptors (ISA Plug and Play resource data) ---------------------

def small(name, data):
    assert len(data) <= 7
    return bytes([(name << 3) | len(data)]) + bytes(data)


def large(name, data):
    return bytes([0x80 | name]) + struct.pack("<H", len(data)) + bytes(data)


def mask_of(bits):
    m = 0
    for b in bits:
        m |= 1 << b
    return m


def irq(*lines, info=None):
    """IRQ format (22h, or 23h with the information byte: high-true edge = 01h)."""
    data = list(struct.pack("<H", mask_of(lines)))
    if info is not None:
        data.append(info)
    return small(4, data)


def dma(*channels):
    return small(5, [mask_of(channels), 0x08])  # flags: 8-bit transfers, compatibility timing


def io(base, length, align=1):
    """I/O port descriptor (47h): 16-bit decode, minimum = maximum = base."""
    return small(8, [0x01] + list(struct.pack("<HH", base, base)) + [align, length])


def fixed_io(base, length):
    """Fixed-location I/O port descriptor (4Bh)."""
    return small(9, list(struct.pack("<H", base)) + [length])


def mem24(base, length):
    """24-bit memory range (81h): bases and length in 256-byte units."""
    return large(1, [0x01] + list(struct.pack("<HHHH", base >> 8, base >> 8, 0, length >> 8)))


def mem32(base, length):
    """32-bit memory range (85h): minimum = maximum = base."""
    return large(5, [0x01] + list(struct.pack("<IIII", base, base, 1, length)))


def fixed_mem32(base, length):
    """32-bit fixed memory range (86h)."""
    return large(6, [0x01] + list(struct.pack("<II", base, length)))


def compatible_id(pnp_id):
    return small(3, eisa_id(pnp_id))


def vendor_item(nbytes):
    return small(14, [0x00] * nbytes)


END = bytes([0x79, 0x00])


def eisa_id(text):
    """"PNP0A03" -> the 4 bytes of the compressed EISA form."""
    letters = [ord(c) - 0x40 for c in text[:3]]
    word = (letters[0] << 10) | (letters[1] << 5) | letters[2]
    return bytes([word >> 8, word & 0xFF, int(text[3:5], 16), int(text[5:7], 16)])


def node(handle, pnp_id, types, attributes, allocated=(), possible=(), compatible=(), size=None):
    """One node: header, the three blocks; `size` pads the compatible block
    with identifiers and a vendor-defined item to exactly that many bytes."""
    alloc = b"".join(allocated) + END
    poss = b"".join(possible) + END
    comp = b"".join(compatible_id(c) for c in compatible)
    body_len = 12 + len(alloc) + len(poss) + len(comp) + len(END)
    if size is not None:
        r = size - body_len
        assert r >= 0, (pnp_id, size, body_len)
        while r > 8:
            comp += compatible_id("PNP0C02")
            r -= 5
        if r:
            comp += vendor_item(r - 1)
    comp += END
    total = 12 + len(alloc) + len(poss) + len(comp)
    if size is not None:
        assert total == size, (pnp_id, total, size)
    head = struct.pack("<HB", total, handle) + eisa_id(pnp_id) + bytes(types) + struct.pack("<H", attributes)
    return head + alloc + poss + comp


# ---- the "$PnP" installation structure -------------------------------------------

def pnp_header(version=0x10, control=0x0000, event_flag=0):
    s = bytearray(0x21)
    s[0:4] = b"$PnP"
    s[4] = version
    s[5] = len(s)
    struct.pack_into("<H", s, 0x06, control)
    struct.pack_into("<I", s, 0x09, event_flag)
    struct.pack_into("<HH", s, 0x0D, ENTRY_OFF, ENTRY_SEG)
    struct.pack_into("<HI", s, 0x11, ENTRY_OFF + 4, 0x000F0000)  # protected-mode entry
    struct.pack_into("<I", s, 0x17, 0)                            # OEM device identifier
    struct.pack_into("<HI", s, 0x1B, DATA_SEG, 0x000F0000)
    s[8] = (-sum(s)) & 0xFF
    return bytes(s)


def hexs(data):
    return " ".join("%02X" % b for b in data)


# ---- the machines ----------------------------------------------------------------

# The system devices of a mid-1990s ISA PnP board, in the order its BIOS hands
# them out. Together they use every descriptor kind the program decodes.
SYSTEM_DEVICES = [
    ("PNP0000", "programmable interrupt controller", (0x08, 0x00, 0x01), 0x0003,
     [io(0x0020, 2), io(0x00A0, 2), irq(2)], [], []),
    ("PNP0100", "system timer", (0x08, 0x02, 0x01), 0x0003, [io(0x0040, 4), irq(0)], [], []),
    ("PNP0200", "DMA controller", (0x08, 0x01, 0x01), 0x0003,
     [io(0x0000, 16), io(0x0080, 16), io(0x00C0, 32), dma(4)], [], []),
    # 45 bytes: a 16550 serial port node, the common example of a PnP node
    ("PNP0501", "COM1", (0x07, 0x00, 0x02), 0x0180, [io(0x03F8, 8), irq(4)],
     [io(0x03F8, 8), irq(4)], ["PNP0500"]),
    ("PNP0501", "COM2", (0x07, 0x00, 0x02), 0x0180, [io(0x02F8, 8), irq(3)],
     [io(0x02F8, 8), irq(3)], ["PNP0500"]),
    ("PNP0401", "parallel port in ECP mode", (0x07, 0x01, 0x02), 0x0180,
     [io(0x0378, 8), io(0x0778, 8), irq(7), dma(3)], [io(0x0378, 8), io(0x0778, 8), irq(5, 7), dma(1, 3)],
     ["PNP0400"]),
    ("PNP0700", "floppy controller", (0x01, 0x02, 0x00), 0x0180,
     [io(0x03F0, 6), io(0x03F7, 1), irq(6), dma(2)], [], []),
    ("PNP0303", "keyboard", (0x09, 0x00, 0x00), 0x0003, [io(0x0060, 1), io(0x0064, 1), irq(1)], [], []),
    ("PNP0F13", "PS/2 mouse", (0x09, 0x02, 0x00), 0x0003, [irq(12)], [], []),
    ("PNP0B00", "real-time clock", (0x08, 0x03, 0x01), 0x0003, [io(0x0070, 2), irq(8)], [], []),
    ("PNP0800", "speaker", (0x04, 0x01, 0x00), 0x0003, [fixed_io(0x0061, 1)], [], []),
    ("PNP0C04", "math coprocessor", (0x0B, 0x80, 0x00), 0x0003, [io(0x00F0, 16), irq(13, info=0x01)], [], []),
    ("PNP0A03", "PCI bus", (0x06, 0x04, 0x00), 0x0003, [fixed_io(0x0CF8, 8)], [], []),
    ("PNP0A00", "ISA bus", (0x06, 0x01, 0x00), 0x0003, [], [], []),
    ("PNP0C01", "system board: RAM and BIOS", (0x05, 0x00, 0x00), 0x0003,
     [fixed_mem32(0x00000000, 0x000A0000), mem24(0x000F0000, 0x00010000), fixed_mem32(0x00100000, 0x01F00000),
      fixed_mem32(0xFFFE0000, 0x00020000)], [], []),
    ("PNP0C02", "mainboard resources: I/O APIC, ELCR", (0x08, 0x80, 0x00), 0x0003,
     [mem32(0xFEC00000, 0x00001000), io(0x04D0, 2)], [], []),
]


def system_nodes(devices, first_handle=0):
    out = []
    for i, (pnp_id, what, types, attrs, alloc, poss, comp) in enumerate(devices):
        out.append((pnp_id + " " + what, node(first_handle + i, pnp_id, types, attrs, alloc, poss, comp)))
    return out


def chain(nodes, statuses=None, nexts=None):
    """[(comment, bytes)] -> node table entries handed out in order, the last
    one followed by FFh; `nexts` and `statuses` override per index."""
    entries = []
    for i, (comment, data) in enumerate(nodes):
        nxt = data[2] + 1 if i + 1 < len(nodes) else 0xFF
        if nexts and i in nexts:
            nxt = nexts[i]
        entries.append((comment, data[2], nxt, (statuses or {}).get(i, 0), data))
    return entries


def write_profile(root, name, description, control=0x0000, version=0x10, fn00=None, entries=(), pci=None,
                  unknown_handle=None, comment=""):
    d = os.path.join(root, name)
    os.makedirs(d, exist_ok=True)
    header = pnp_header(version, control, 0x000F0030 if control & 3 == 1 else 0)
    t = ["# Written by tools/gen_pnp_profiles.py; run it again rather than editing by hand.",
         'description = "%s"' % description, ""]
    t += ["[memory]",
          '# the "$PnP" installation structure (version %X.%X, control %04Xh)'
          % (version >> 4, version & 15, control),
          'patches = [ { at = 0x%05X, hex = "%s" } ]' % (HEADER_AT, hexs(header)), ""]
    if pci:
        t += ["[pci]", "install = { ah = 0x00, al = 0x01, bx = 0x0210, cl = 0x00, edx = 0x20494350 }",
              'config = "pci.txt"', ""]
        with open(os.path.join(d, "pci.txt"), "w", newline="\n") as f:
            f.write(pci_text(pci))
    if comment:
        t += ["# " + line for line in comment.split("\n")]
    t += ["[pnp]", 'entry = "%04X:%04X"' % (ENTRY_SEG, ENTRY_OFF)]
    status, count, size = fn00
    t.append("fn00 = { status = 0x%04X, count = %d, size = %d }" % (status, count, size))
    if unknown_handle is not None:
        t.append("unknown_handle = 0x%04X" % unknown_handle)
    if entries:
        t.append("nodes = [")
        for comment_line, handle, nxt, st, data in entries:
            t.append("  # %s, %d bytes" % (comment_line, len(data)))
            extra = ", status = 0x%04X" % st if st else ""
            t.append('  { handle = 0x%02X, next = 0x%02X%s, hex = "%s" },' % (handle, nxt, extra, hexs(data)))
        t.append("]")
    with open(os.path.join(d, "machine.toml"), "w", newline="\n") as f:
        f.write("\n".join(t) + "\n")


def largest(entries):
    return max(len(e[4]) for e in entries)


def main(argv):
    root = argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "profiles")

    isa = chain(system_nodes(SYSTEM_DEVICES))
    assert len(isa[3][4]) == 45
    piix = [((0, 0, 0), config(0x8086, 0x1237, 0x06, 0x00, rev=0x02)),                 # 440FX host bridge
            ((0, 7, 0), config(0x8086, 0x7000, 0x06, 0x01, rev=0x00, hdr=0x80)),       # PIIX3 ISA bridge
            ((0, 7, 1), config(0x8086, 0x7010, 0x01, 0x01, 0x80, bars=[(4, 0x0000F001)]))]
    write_profile(root, "pnp-isa-1990s",
                  "PnP: a mid-1990s ISA PnP board (440FX/PIIX3) whose PnP BIOS 1.0 lists 16 system devices "
                  "using every resource descriptor kind",
                  control=0x0001, fn00=(0, len(isa), largest(isa)), entries=isa, pci=piix)

    write_profile(root, "pnp-no-nodes",
                  "PnP: a PnP BIOS whose function 00h answers 0000h with a node count of 0",
                  fn00=(0, 0, 0))

    write_profile(root, "pnp-fn00-error",
                  "PnP: a PnP BIOS whose function 00h fails with 0081h (unknown function)",
                  fn00=(0x0081, 0, 0))

    big = chain(system_nodes(SYSTEM_DEVICES[:2]) +
                [("PNP0C02 mainboard resources with a long list of compatible ids",
                  node(2, "PNP0C02", (0x08, 0x80, 0x00), 0x0003, [io(0x0800, 16)], size=2049))])
    write_profile(root, "pnp-node-2049",
                  "PnP: a PnP BIOS whose largest node is 2049 bytes, one more than the node buffer holds",
                  control=0x0002, fn00=(0, len(big), largest(big)), entries=big)

    many = system_nodes(SYSTEM_DEVICES)
    extra = [("PNP0C02", "mainboard resources %d" % i, (0x08, 0x80, 0x00), 0x0003,
              [fixed_io(0x0800 + 8 * i, 8)], [], []) for i in range(70 - len(many))]
    many = chain(many + system_nodes(extra, first_handle=len(many)))
    write_profile(root, "pnp-70-nodes",
                  "PnP: a PnP BIOS with 70 system device nodes, more than the 64 the program keeps",
                  fn00=(0, len(many), largest(many)), entries=many)

    rep = chain(system_nodes(SYSTEM_DEVICES[:4]), nexts={1: 0x01})
    write_profile(root, "pnp-repeated-handle",
                  "PnP: a PnP BIOS that hands out handle 01h again as the next handle after node 01h",
                  control=0x0003, fn00=(0, len(rep), largest(rep)), entries=rep,
                  comment="node 01h names itself as the next node; nodes 02h and 03h are never reached")

    fail = chain(system_nodes(SYSTEM_DEVICES[:5]), statuses={2: 0x008F})
    write_profile(root, "pnp-fn01-fails",
                  "PnP: a PnP BIOS whose function 01h fails with 008Fh (hardware error) on the third call",
                  fn00=(0, len(fail), largest(fail)), entries=fail)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
