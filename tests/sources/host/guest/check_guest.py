#!/usr/bin/env python3
"""Checks one serial log of the host-mode guest test (run_guest_test.sh).

The program's pages, as root and as nobody, are compared with what the same
boot's tools and raw reads say: dmidecode, lspci -xxx, /proc/cpuinfo, the
BIOS segment and data area through /dev/mem, ports 21h, A1h and 64h through
/dev/port, the sysfs files host mode reads, and the guest clock. Expected
lines are written from the pages' defined line formats, filled with
those values. Exit status 0 when everything agrees; otherwise one line per
difference.

Usage: check_guest.py LOG seabios|uefi. On UEFI firmware without a legacy
BIOS the F-segment is erased flash and the data area empty: there root sees
what nobody sees, the identification and data area built from Linux, and
page 7 refuses the system configuration call.
"""
import re
import sys

TICKS_PER_SECOND = 1193182 / 65536
VENDORS = [(["SeaBIOS"], "SeaBIOS"), (["QEMU"], "QEMU"), (["BOCHS", "Bochs"], "Bochs"),
           (["American Megatrends", "AMIBIOS"], "American Megatrends"), (["Phoenix", "PHOENIX"], "Phoenix Technologies"),
           (["Award", "AWARD"], "Award Software"), (["COMPAQ"], "Compaq"), (["IBM"], "IBM")]
CHASSIS = {"Other": "Sonstiges", "Unknown": "Unbekannt", "Desktop": "Desktop", "Tower": "Tower",
           "Mini Tower": "Mini Tower", "Laptop": "Laptop", "Notebook": "Notebook"}

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
    return ok


def sections(path):
    text = open(path, encoding="utf-8", errors="replace").read().replace("\r", "")
    out, name, lines = {}, None, []
    for line in text.split("\n"):
        if line.startswith("@@@ "):
            if name is not None:
                out[name] = "\n".join(lines)
            name, lines = line[4:], []
        elif name is not None:
            lines.append(line)
    if name is not None:
        out[name] = "\n".join(lines)
    return out


def in_order(page, expected, what):
    """Every expected line appears in the page, in this order."""
    lines = page.split("\n")
    at = 0
    for want in expected:
        try:
            at = lines.index(want, at) + 1
        except ValueError:
            check(False, f"{what}: missing line {want!r}")
            return


def word(b, at):
    return b[at] | b[at + 1] << 8


# --- the truth of this boot ---------------------------------------------------------------

def dmidecode_records(text):
    """{type: fields of the last structure of that type}, and the handle count."""
    records, count = {}, 0
    for block in text.split("\n\n"):
        m = re.search(r"^Handle 0x[0-9A-F]+, DMI type (\d+),", block, re.M)
        if not m:
            continue
        count += 1
        fields = {}
        for line in block.split("\n"):
            f = re.match(r"^\t([^\t:][^:]*): (.*)$", line)
            if f:
                fields[f.group(1)] = "" if f.group(2) == "Not Specified" else f.group(2)
        records[int(m.group(1))] = fields
    return records, count


def walk_length(table):
    """Bytes up to the end of the end-of-table structure."""
    p = 0
    while p + 4 <= len(table):
        kind, length = table[p], table[p + 1]
        q = p + length
        while q + 1 < len(table) and (table[q] or table[q + 1]):
            q += 1
        p = q + 2
        if kind == 127:
            break
    return p


def smbios_strings(rec):
    def get(t, k, n=63):
        return rec.get(t, {}).get(k, "Nicht gemeldet")[:n]
    chassis = rec.get(3, {}).get("Type")
    return [
        "", "SYSTEM",
        f"Hersteller        : {get(1, 'Manufacturer')}",
        f"Produktname       : {get(1, 'Product Name')}",
        f"Systemversion     : {get(1, 'Version')}",
        "", "HAUPTPLATINE",
        f"Hersteller        : {get(2, 'Manufacturer')}",
        f"Produkt           : {get(2, 'Product Name')}",
        f"Platinenversion   : {get(2, 'Version')}",
        "", "BIOS (SMBIOS)",
        f"Hersteller        : {get(0, 'Vendor')}",
        f"Version           : {get(0, 'Version')}",
        f"Freigabedatum     : {get(0, 'Release Date', 31)}",
        "", "GEHÄUSE",
        f"Hersteller        : {get(3, 'Manufacturer')}",
        f"Typ               : {CHASSIS.get(chassis, 'Unbekannter / neuerer Typ')}",
        f"Version           : {get(3, 'Version')}",
    ]


def bios_lines(rom_texts, date, model):
    vendor = next((name for texts, name in VENDORS if any(t.encode() in rom_texts for t in texts)), None)
    valid = len(date) == 8 and date[2] == "/" and date[5] == "/" and all(
        c.isdigit() for i, c in enumerate(date) if i not in (2, 5))
    return [f"BIOS-Hersteller   : {vendor or 'Unbekannt'}",
            f"BIOS-Datum        : {date}" if valid else "BIOS-Datum        : Nicht verfügbar",
            f"Maschinen-ID-Byte : {model:02X}h",
            f"Herstellerkennung : {'ROM-Signatur' if vendor else 'Keine bekannte Signatur'}"]


def legacy_image(rom):
    """A BIOS segment a legacy BIOS wrote: a far jump at FFFF0h and a date stamp MM/DD/YY at FFFF5h."""
    m = re.fullmatch(rb"(\d\d)/(\d\d)/\d\d", rom[0xFFF5:0xFFFD])
    return rom[0xFFF0] == 0xEA and bool(m) and 1 <= int(m.group(1)) <= 12 and 1 <= int(m.group(2)) <= 31


def bda_filled(bda):
    return word(bda, 0x10) != 0 or word(bda, 0x13) != 0


def sysconf_table(rom):
    """The ROM's system configuration table at F000:E6F5h, when firmware wrote one."""
    t = 0xE6F5
    n = word(rom, t)
    if not legacy_image(rom) or not 8 <= n <= 32 or rom[t + 2] != rom[0xFFFE]:
        return None
    table = rom[t:t + 2 + n]
    return None if all(b == 0xFF for b in table) else table


def conventional_kb(memmap_ram):
    """Usable RAM without a gap from 0 (the kernel's first page is no gap), at most 640 KB."""
    top = 0
    for start, end in sorted(memmap_ram):
        if start <= max(top, 0x1000):
            top = max(top, end + 1)
    return min(top, 0xA0000) // 1024


def smbios_head(version, address, length, count):
    return ["SMBIOS            : Vorhanden", f"SMBIOS Version    : {version}", "Prüfsumme         : Gültig",
            f"Tabellenadresse   : {address:08X}h", f"Tabellenlänge     : {length} Byte", f"Strukturen        : {count}",
            "Tabellenzugriff   : Verfügbar"]


def lspci_functions(text):
    functions = []
    for line in text.split("\n"):
        m = re.match(r"^([0-9a-f]{2}):([0-9a-f]{2})\.([0-7]) ", line)
        if m:
            functions.append([int(m.group(1), 16), int(m.group(2), 16), int(m.group(3)), bytearray(256)])
            continue
        m = re.match(r"^([0-9a-f]0): ((?:[0-9a-f]{2} ?){16})$", line)
        if m and functions:
            at = int(m.group(1), 16)
            functions[-1][3][at:at + 16] = bytes.fromhex(m.group(2))
    return functions


def pci_lines(cfg):
    """The lines of one function after "Gerätetyp", the class name left out."""
    d = lambda at: cfg[at] | cfg[at + 1] << 8 | cfg[at + 2] << 16 | cfg[at + 3] << 24
    lines = [f"[{cfg[0x0B]:02X}/{cfg[0x0A]:02X}/{cfg[0x09]:02X}]", f"  Revision    : {cfg[0x08]:02X}h"]
    header = cfg[0x0E] & 0x7F
    if header == 0 and word(cfg, 0x2C) not in (0, 0xFFFF):
        lines.append(f"  Subsystem   : {word(cfg, 0x2C):04X}:{word(cfg, 0x2E):04X}")
    pin, line = cfg[0x3D], cfg[0x3C]
    if pin == 0:
        lines.append("  IRQ         : Nicht verwendet")
    elif line == 0xFF:
        lines.append("  IRQ         : Nicht zugewiesen")
    else:
        lines.append(f"  IRQ         : {line}" + (f" (INT{chr(0x40 + pin)}#)" if 1 <= pin <= 4 else ""))
    slots = {0: 6, 1: 2}.get(header, 0)
    i, any_bar = 0, False
    while i < slots:
        v = d(0x10 + 4 * i)
        if v in (0, 0xFFFFFFFF):
            i += 1
            continue
        any_bar = True
        pre = " Vorabruf möglich" if v & 8 else ""
        if v & 1:
            lines.append(f"  BAR{i}: I/O {v & ~3 & 0xFFFFFFFF:08X}h")
        elif (v >> 1) & 3 == 2:
            high = d(0x14 + 4 * i) if i + 1 < slots else 0
            lines.append(f"  BAR{i}: Speicher {high:08X}{v & ~15 & 0xFFFFFFFF:08X}h 64-bit{pre}")
            i += 1
        else:
            lines.append(f"  BAR{i}: Speicher {v & ~15 & 0xFFFFFFFF:08X}h{pre}")
        i += 1
    if any_bar:
        lines.append("  BAR-Größe: Nicht ermittelt (nur Lesezugriffe)")
    return lines


def page_functions(page):
    """{"bb:dd.f  vvvv:dddd": lines after "Gerätetyp", the class name cut to its bracket}."""
    blocks, current = {}, None
    for line in page.split("\n"):
        if re.match(r"^[0-9A-F]{2}:[0-9A-F]{2}\.[0-7]  [0-9A-F]{4}:[0-9A-F]{4}$", line):
            current = blocks.setdefault(line, [])
        elif not line:
            current = None
        elif current is not None and not re.match(r"^  (Gerät|Hersteller|Gerätetyp) +:", line):
            current.append(line[line.rfind("["):] if line.startswith("  Klasse      : ") else line)
    return blocks


def ticks_of(clock_line):
    h, m, s = (int(x) for x in clock_line.split())
    return (h * 3600 + m * 60 + s) * TICKS_PER_SECOND


# --- the checks ------------------------------------------------------------------------------

def main(path, firmware):
    s = sections(path)
    if not check("end" in s, "the guest did not finish (no end marker)"):
        return
    page = lambda user, n: s.get(f"page {user} {n}", "")
    for user in ("root", "nobody"):
        for n in range(1, 9):
            status = s.get(f"status {user} {n}", "").strip("\n")
            check(status == "0", f"{user}: --show {n} ended with {status!r}")

    rom = bytes.fromhex(s["bios-segment"].strip())
    bda = bytes.fromhex(s["data-area"].strip())
    check(len(rom) == 0x10000 and len(bda) == 0x100, "the /dev/mem reads are incomplete")
    legacy = legacy_image(rom)
    filled = bda_filled(bda)
    if firmware == "uefi":
        check(not legacy and not filled, "UEFI guest: the F-segment or data area looks like a legacy BIOS's")
    else:
        check(legacy and filled, "SeaBIOS guest: no legacy BIOS segment or data area")
    records, handles = dmidecode_records(s["dmidecode"])
    ep = bytes.fromhex(s["dmi-entry-point"].strip())
    table = bytes.fromhex(s["dmi-table"].strip())
    dmi_id = dict(l.split("=", 1) for l in s["dmi-id"].split("\n") if "=" in l)
    cpu = dict((k.strip(), v.strip()) for k, v in (l.split(":", 1) for l in s["cpuinfo"].split("\n") if ":" in l))
    ports = dict(l.split() for l in s["ports"].split("\n") if l.strip())
    aux = any(re.fullmatch(r"i8042 AUX[0-3]? port", l) for l in s["serio"].split("\n"))
    # Ports a BIOS lists: a UART was found, with an I/O port, and not on a PCI function.
    serial = [int(p, 0) for t, p, dev in (l.split() for l in s["ttyS"].split("\n") if l.strip())
              if t != "0" and int(p, 0) and not re.fullmatch(r"[0-9a-f]{4}:[0-9a-f]{2}:[0-9a-f]{2}\.[0-7]", dev.split("/")[-1])]

    # Page 1 as root: the ROM's identification (built from /sys/class/dmi/id,
    # as for nobody, without a legacy BIOS) and the firmware's own SMBIOS table.
    date = dmi_id.get("bios_date", "")
    short = date[:6] + date[8:] if re.fullmatch(r"\d\d/\d\d/\d{4}", date) else date
    built_bios = bios_lines((dmi_id["bios_vendor"] + "\0" + dmi_id["bios_version"]).encode(), short, 0xFC)
    if legacy:
        in_order(page("root", 1), bios_lines(rom, rom[0xFFF5:0xFFFD].decode("latin-1"), rom[0xFFFE]), "root page 1")
    else:
        in_order(page("root", 1), built_bios, "root page 1")
    m = re.search(r"SMBIOS (\d+)\.(\d+)(\.\d+)? present", s["dmidecode"])
    address = int(re.search(r"Table at 0x([0-9A-F]+)\.", s["dmidecode"]).group(1), 16)
    length = walk_length(table)
    occupying = re.search(r"(\d+) structures occupying (\d+) bytes", s["dmidecode"])
    if occupying:  # a 2.x entry point: its own count and length
        check((int(occupying.group(1)), int(occupying.group(2))) == (handles, length),
              f"dmidecode counts {occupying.group(0)}, the table walks to {handles} and {length}")
    if firmware == "seabios":
        check(ep[:5] != b"_SM3_" or address < 0x100000, "the 3.x table lies above 1 MB in this guest")
    shown_at = address if address + length <= 0x100000 else 0xE0000  # else copied below 1 MB
    in_order(page("root", 1), smbios_head(f"{m.group(1)}.{m.group(2)}", shown_at, length, handles) +
             smbios_strings(records), "root page 1")

    # Page 1 as nobody: /sys/class/dmi/id only (no tables, no /dev/mem).
    in_order(page("nobody", 1), built_bios, "nobody page 1")
    layout = [(0x12, ["bios_vendor", "bios_version", "bios_date"]), (8, ["sys_vendor", "product_name", "product_version"]),
              (8, ["board_vendor", "board_name", "board_version"]),
              (9, ["chassis_vendor", "chassis_version", "chassis_asset_tag"]), (4, [])]
    built = 0
    for size, names in layout:
        texts = [dmi_id.get(n, "") for n in names if dmi_id.get(n, "")]
        built += size + sum(len(t) + 1 for t in texts) + (1 if texts else 2)
    in_order(page("nobody", 1), smbios_head("2.0", 0xE0000, built, 5) + smbios_strings(records), "nobody page 1")

    # Page 2: the processor, for both.
    for user in ("root", "nobody"):
        in_order(page(user, 2), [f"Hersteller        : {cpu['vendor_id']}", f"Markenname        : {cpu['model name']}",
                                 f"Familie           : {cpu['cpu family']}", f"Modell            : {cpu['model']}",
                                 f"Stepping          : {cpu['stepping']}",
                                 "FPU               : " + ("Vorhanden" if " fpu " in f" {cpu['flags']} " else "Nicht vorhanden")],
                 f"{user} page 2")

    # Page 3: conventional memory as the firmware counts it, extended memory capped at FC00h.
    ram = []
    for l in s["memmap"].split("\n"):
        f = l.split(" ", 2)
        if len(f) == 3 and f[2] == "System RAM":
            ram.append((int(f[0], 0), int(f[1], 0)))
    top = 0x100000
    for start, end in sorted(ram):
        if start <= top:
            top = max(top, end + 1)
    ext = min(0xFC00, (top - 0x100000) // 1024)
    conv = word(bda, 0x13) if filled else conventional_kb(ram)
    check(conv > 0, "no conventional memory in this guest")
    for user in ("root", "nobody"):
        in_order(page(user, 3), [f"Konvention. RAM  : {conv} KB",
                                 f"BIOS-Erweit.-RAM : {ext} KB  (ca. {ext // 1024} MB)"], f"{user} page 3")

    # Page 4: every function lspci shows, byte for byte; the same as nobody.
    functions = lspci_functions(s["lspci"])
    shown = page_functions(page("root", 4))
    check(len(functions) > 0, "lspci shows no function")
    in_order(page("root", 4), [f"Letzter PCI-Bus   : {max(f[0] for f in functions)}",
                               f"PCI-Geräte        : {len(functions)}"], "root page 4")
    for bus, dev, fn, cfg in functions:
        head = f"{bus:02X}:{dev:02X}.{fn}  {word(cfg, 0):04X}:{word(cfg, 2):04X}"
        check(shown.get(head) == pci_lines(cfg), f"root page 4, {head}: {shown.get(head)} != {pci_lines(cfg)}")
    check(page("nobody", 4) == page("root", 4), "page 4 differs between root and nobody")

    # Page 6 as root: the real data area and ports; as nobody: the Linux sources.
    def legacy_lines(equipment, conv, disks, flags, e, com, lpt, p21, pa1, p64):
        lines = [f"Ausstattungswort  : {equipment:04X}h", f"Konvention. RAM   : {conv} KB", f"Festplatten       : {disks}",
                 "Bildschirmmodus   : 03h", "Textspalten       : 80", f"Tastatur-Flags    : {flags:02X}h"]
        lines += [f"BDA 40:0E        : {e:04X}h", f"Vom BIOS gemeldet : {sum(1 for c in com if c)}"]
        lines += [f"COM{i + 1}              : " + (f"{c:04X}h" if c else "Nicht gemeldet") for i, c in enumerate(com)]
        lines += [f"Vom BIOS gemeldet : {sum(1 for c in lpt if c)}"]
        lines += [f"LPT{i + 1}              : " + (f"{c:04X}h" if c else "Nicht gemeldet") for i, c in enumerate(lpt)]
        # None: a port /dev/port did not give (as nobody)
        shown = [f"{p:02X}h" if p is not None else "Nicht lesbar (kein Zugriff auf /dev/port)" for p in (p21, pa1, p64)]
        return lines + [f"Master PIC IMR    : {shown[0]}", f"Slave PIC IMR     : {shown[1]}", f"Status Port 64h   : {shown[2]}"]

    # Without a filled data area root sees the rebuilt one too, with the real ports.
    fpu = " fpu " in f" {cpu['flags']} "
    com = (serial + [0, 0, 0, 0])[:4]
    equipment = 0x20 | fpu << 1 | aux << 2 | min(len(serial), 7) << 9
    disks = bda[0x75] if filled else 0  # the guest has no disk
    real_ports = [int(ports["33"], 16), int(ports["161"], 16), int(ports["100"], 16)]
    if filled:
        in_order(page("root", 6), legacy_lines(word(bda, 0x10), word(bda, 0x13), bda[0x75], bda[0x17], word(bda, 0x0E),
                                               [word(bda, 2 * i) for i in range(4)],
                                               [word(bda, 8 + 2 * i) for i in range(3)], *real_ports), "root page 6")
    else:
        in_order(page("root", 6), legacy_lines(equipment, conv, disks, 0, 0, com, [0, 0, 0], *real_ports), "root page 6")
    in_order(page("nobody", 6), legacy_lines(equipment, conv, disks, 0, 0, com, [0, 0, 0], None, None, None),
             "nobody page 6")
    for user in ("root", "nobody"):
        m = re.search(r"^BIOS-Timer-Ticks  : (\d+)$", page(user, 6), re.M)
        if check(m, f"{user} page 6: no tick count"):
            low = ticks_of(s[f"clock-before {user} 6"]) - 2 * TICKS_PER_SECOND
            high = ticks_of(s[f"clock-after {user} 6"]) + 3 * TICKS_PER_SECOND
            check(low <= int(m.group(1)) <= high,
                  f"{user} page 6: {m.group(1)} ticks, the clock says {low:.0f} to {high:.0f}")

    # Page 7: the system configuration table of the ROM at F000:E6F5h, for
    # root only; refused without one, as by a BIOS without the function.
    table = sysconf_table(rom)
    refused = ["Systemkonfig.-BIOS : Nicht unterstützt", "MCA               : Nicht erkannt"]
    if table:
        in_order(page("root", 7), [f"BIOS-Modell       : {table[2]:02X}h", f"BIOS-Untermodell  : {table[3]:02X}h",
                                   f"BIOS Revision     : {table[4]:02X}h", f"Merkmalsbyte 1    : {table[5]:02X}h"],
                 "root page 7")
    else:
        check(firmware == "uefi", "the ROM holds no system configuration table at F000:E6F5h")
        in_order(page("root", 7), refused, "root page 7")
    in_order(page("nobody", 7), refused, "nobody page 7")


if __name__ == "__main__":
    try:
        main(sys.argv[1], sys.argv[2] if len(sys.argv) > 2 else "seabios")
    except (KeyError, ValueError, AttributeError, IndexError) as e:
        failures.append(f"the log lacks what the check needs: {e!r}")
    for f in failures:
        print("   " + f)
    print(f"   {'FAILED' if failures else 'ok'}: {sys.argv[1]}")
    sys.exit(1 if failures else 0)
