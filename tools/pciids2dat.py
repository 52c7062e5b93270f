#!/usr/bin/env python3
"""Convert a PCI ID list in the format of pci.ids into PCI.DAT.

Writes the list's header comment (version, licence) as comment lines, then
one "V:vvvv name" line per vendor and one "D:vvvv:dddd name" line per
device (upper-case hex digits), with the names in code page 850; characters
that code page lacks become "?". Subsystem entries and the class list are not
taken over. Usage: pciids2dat.py [--lf] [PCI.IDS [PCI.DAT]]
(defaults: /usr/share/misc/pci.ids and PCI.DAT; "-" is standard input/output).
"""
import sys

# A database line is read in pieces of at most 255 bytes, the line feed
# included; a longer name would spill into a second, bogus entry.
MAX_LINE = 254

HEX = set("0123456789abcdefABCDEF")


def is_hex4(s):
    return len(s) == 4 and all(c in HEX for c in s)


def clean(name):
    # Control characters would end or split a database line.
    return "".join(c if c >= " " and c != "\x7f" else " " for c in name).strip()


def entry(key, name, eol):
    raw = name.encode("cp850", errors="replace")
    room = MAX_LINE - len(eol) - len(key) - 1
    raw = raw[:room].rstrip(b" \t")
    if not raw:
        return b""
    return key.encode("ascii") + b" " + raw + eol


def convert(lines, out, eol=b"\r\n"):
    """Reads pci.ids lines (str) and writes PCI.DAT bytes to out; returns (vendors, devices)."""
    vendors = devices = 0
    vendor = None
    out.write(b"; PCI.DAT converted from a pci.ids list" + eol)
    # The list's own header (version, maintainers, licence) comes along as
    # comment lines: it travels with every copy of the data.
    for line in lines:
        if not line.startswith("#"):
            break
        note = line[1:].strip()
        out.write(b";" + (b" " + note.encode("cp850", errors="replace")[:240] if note else b"") + eol)
    for line in lines:
        line = line.rstrip("\r\n")
        if not line or line.lstrip().startswith("#"):
            continue
        if line.startswith("C ") or line.startswith("C\t"):
            vendor = None  # the class list follows the vendors; nothing from it is taken
            continue
        if not line.startswith("\t"):
            ident, _, name = line.partition(" ")
            if is_hex4(ident):
                vendor = ident.upper()
                data = entry("V:" + vendor, clean(name), eol)
                if data:
                    out.write(data)
                    vendors += 1
            else:
                vendor = None
            continue
        if vendor is None or line.startswith("\t\t"):
            continue  # subsystem lines, or devices of a block we do not take
        ident, _, name = line[1:].partition(" ")
        if is_hex4(ident):
            data = entry("D:%s:%s" % (vendor, ident.upper()), clean(name), eol)
            if data:
                out.write(data)
                devices += 1
    return vendors, devices


def main(argv):
    eol = b"\r\n"
    args = [a for a in argv[1:]]
    if args and args[0] == "--lf":
        eol = b"\n"
        args = args[1:]
    if args and args[0] in ("-h", "--help"):
        print(__doc__.strip())
        return 0
    src = args[0] if len(args) > 0 else "/usr/share/misc/pci.ids"
    dst = args[1] if len(args) > 1 else "PCI.DAT"
    if len(args) > 2:
        print("usage: pciids2dat.py [--lf] [PCI.IDS [PCI.DAT]]", file=sys.stderr)
        return 2
    try:
        fin = sys.stdin if src == "-" else open(src, encoding="utf-8", errors="replace", newline="")
        with fin:
            text = fin.read()
    except OSError as e:
        print("pciids2dat: %s: %s" % (src, e.strerror), file=sys.stderr)
        return 1
    try:
        if dst == "-":
            vendors, devices = convert(text.split("\n"), sys.stdout.buffer, eol)
        else:
            with open(dst, "wb") as fout:
                vendors, devices = convert(text.split("\n"), fout, eol)
    except OSError as e:
        print("pciids2dat: %s: %s" % (dst, e.strerror), file=sys.stderr)
        return 1
    print("pciids2dat: %d vendors, %d devices" % (vendors, devices), file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
