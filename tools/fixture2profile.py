#!/usr/bin/env python3
"""Turn a firmware capture folder into an ORVSCAN machine profile.

Usage: fixture2profile.py CAPTURE_DIR PROFILE_DIR

CAPTURE_DIR holds answers.json (the registers every call returned), mem.bin
(the first megabyte) and, where the machine has a PCI BIOS, pci.txt (the
configuration spaces as `lspci -xxx` prints them); cmd.txt, when present,
names the machine for the description line. PROFILE_DIR is created (or its
three files replaced) with machine.toml, mem.bin and pci.txt. The output
depends only on the capture, so converting again gives the same bytes.
"""

import json
import os
import re
import shutil
import sys


class CaptureError(Exception):
    pass


def num(text):
    if isinstance(text, int):
        return text
    return int(str(text), 16) if str(text).lower().startswith("0x") else int(str(text), 0)


REG_WIDTH = {2: ("al", "ah", "bl", "bh", "cl", "ch", "dl", "dh"),
             4: ("ax", "bx", "cx", "dx", "si", "di", "bp", "ds", "es"),
             8: ("eax", "ebx", "ecx", "edx", "esi", "edi", "ebp")}


def hx(value, digits):
    return "0x%0*X" % (digits, value)


def reg_digits(name):
    for digits, names in REG_WIDTH.items():
        if name in names:
            return digits
    raise CaptureError("unknown register %r in answers.json" % name)


def answer(call, skip=(), cf=None):
    """An inline register answer from a recorded call's "out" registers."""
    parts = []
    carry = call.get("CF", 0) if cf is None else cf
    if carry:
        parts.append("cf = 1")
    for name, value in call.get("out", {}).items():
        key = name.lower()
        if key in skip:
            continue
        parts.append("%s = %s" % (key, hx(num(value), reg_digits(key))))
    return "{ " + ", ".join(parts) + " }"


def done(calls, key):
    call = calls.get(key)
    return call if call and call.get("done") else None


def describe(capture, answers):
    """One line: what machine this is and where it came from."""
    name = os.path.basename(os.path.normpath(capture))
    cmd = ""
    cmd_path = os.path.join(capture, "cmd.txt")
    if os.path.exists(cmd_path):
        with open(cmd_path, encoding="utf-8") as f:
            cmd = f.read()
    dos = done(answers["calls"], "int21_ax3000")
    if re.search(r"^\s*qemu-system", cmd, re.M):
        m = re.search(r"-M\s+(\S+)", cmd)
        mem = re.search(r"\s-m\s+(\d+)", cmd)
        what = "QEMU '%s' machine" % (m.group(1) if m else "pc")
        if mem:
            what += ", %s MB" % mem.group(1)
    elif "dosbox" in cmd.lower():
        m = re.search(r"machine\s*=\s*(\S+)", cmd)
        mem = re.search(r"memsize\s*=\s*(\d+)", cmd)
        what = "DOSBox (%s%s)" % (m.group(1) if m else "default machine",
                                   ", %s MB" % mem.group(1) if mem else "")
    else:
        what = "PC"
    line = "%s, firmware answers recorded by the probe (capture %s)" % (what, name)
    if dos:
        line += ", under DOS %d.%02d" % (num(dos["out"]["AL"]), num(dos["out"]["AH"]))
    else:
        line += "; no DOS ran there: DOS 6.22 and no XMS driver are assumed"
    return line


def pnp_fn01(calls, emit):
    """The recorded function 01h calls as the [pnp] table's node answers.

    answers.json keeps only how many node bytes each call returned, not the
    bytes, so a call that returned a node cannot be reproduced. A call that
    returned nothing and an error code is the firmware's answer for that
    handle: one `unknown_handle` code when every such call gave the same code
    and left the handle byte alone, else one entry per handle."""
    answers = {}
    for call in calls:
        handle = num(call["handle_in"]) & 0xFF
        nxt = num(call.get("handle_next", handle)) & 0xFF
        ax = num(call["AX"]) & 0xFFFF
        if num(call.get("bytes", 0)):
            raise CaptureError("PnP function 01h returned %d node bytes for handle %02Xh; answers.json does not "
                               "hold node bytes, so this capture cannot be converted"
                               % (num(call["bytes"]), handle))
        seen = answers.get(handle)
        if seen and seen != (nxt, ax):
            raise CaptureError("PnP function 01h answered handle %02Xh twice, differently" % handle)
        answers[handle] = (nxt, ax)
    if not answers:
        return
    handles = ", ".join("%02Xh" % h for h in sorted(answers))
    codes = {ax for _, ax in answers.values()}
    if len(codes) == 1 and 0 not in codes and all(nxt == h for h, (nxt, _) in answers.items()):
        code = codes.pop()
        emit("# function 01h answered %04Xh for every handle asked (%s) and returned no node" % (code, handles))
        emit("unknown_handle = %s" % hx(code, 4))
        return
    emit("# function 01h returned no node for the handles asked (%s)" % handles)
    emit("nodes = [")
    for handle in sorted(answers):
        nxt, ax = answers[handle]
        emit("  { handle = %s, next = %s, status = %s }," % (hx(handle, 2), hx(nxt, 2), hx(ax, 4)))
    emit("]")


def convert(capture, out_dir):
    with open(os.path.join(capture, "answers.json"), encoding="utf-8") as f:
        answers = json.load(f)
    calls = answers["calls"]
    mem_path = os.path.join(capture, "mem.bin")
    with open(mem_path, "rb") as f:
        mem = f.read()
    if len(mem) != 0x100000:
        raise CaptureError("mem.bin is %d bytes, expected the whole first megabyte" % len(mem))
    pci_txt = os.path.join(capture, "pci.txt")

    lines = []
    emit = lines.append
    emit("# Converted by tools/fixture2profile.py from the capture %s; convert again"
         % os.path.basename(os.path.normpath(capture)))
    emit("# rather than editing by hand.")
    emit("description = %s" % json.dumps(describe(capture, answers)))

    # Memory and ports.
    emit("")
    emit("[memory]")
    emit("# the first megabyte as the probe saw it (also what `dmidecode --dev-mem mem.bin` reads)")
    emit('images = [ { file = "mem.bin", at = 0x00000 } ]')
    patches = []
    c0 = done(calls, "int15_axC000")
    table = answers.get("int15_c0_table", {}).get("bytes")
    if c0 and not c0.get("CF") and table:
        at = num(c0["out"]["ES"]) * 16 + num(c0["out"]["BX"])
        want = bytes(int(b, 16) for b in table.split())
        if at + len(want) <= len(mem) and mem[at:at + len(want)] != want:
            patches.append((at, want))
    if patches:
        emit("# the system configuration table as INT 15h AH=C0h returned it")
        emit("patches = [ %s ]" % ", ".join(
            '{ at = %s, hex = "%s" }' % (hx(at, 5), " ".join("%02X" % b for b in data))
            for at, data in patches))

    emit("")
    emit("[ports]")
    for key, value in answers.get("ports", {}).items():
        port = int(key[len("in_"):-1], 16)
        emit('"%s" = %s' % (hx(port, 2), hx(num(value), 2)))

    # Video.
    mode = done(calls, "int10_ax0F00")
    if mode:
        emit("")
        emit("[video]")
        emit("mode = %s" % hx(num(mode["out"]["AL"]), 2))
        emit("page = %d" % num(mode["out"]["BH"]))
        cur = done(calls, "int10_ax0300")
        if cur:
            emit("cursor = [%s, %s]" % (hx(num(cur["out"]["CH"]), 2), hx(num(cur["out"]["CL"]), 2)))
        dcc = done(calls, "int10_ax1A00")
        if dcc:
            vga = num(dcc["out"]["AL"]) == 0x1A
            emit("vga = %s" % ("true" if vga else "false"))
            if vga:
                emit("display_code = %s" % hx(num(dcc["out"]["BL"]), 2))
        pal = done(calls, "int10_ax1007")
        dac = done(calls, "int10_ax1015")
        if pal:
            index = num(pal["out"]["BH"])
            emit("palette6 = %s" % hx(index, 2))
            if dac:
                o = dac["out"]
                emit('dac = { "%s" = [%s, %s, %s] }' % (hx(index, 2), hx(num(o["DH"]), 2),
                                                       hx(num(o["CH"]), 2), hx(num(o["CL"]), 2)))

    # DOS.
    emit("")
    emit("[dos]")
    dos = done(calls, "int21_ax3000")
    if dos:
        emit("version = [%d, %d]" % (num(dos["out"]["AL"]), num(dos["out"]["AH"])))
    else:
        emit("# no DOS ran under this capture: the version the emulated DOS reports")
        emit("version = [6, 22]")

    # Fixed BIOS answers.
    emit("")
    emit("[bios]")
    for key, name in (("int11", "int11"), ("int12", "int12"), ("int15_ax8800", "int15_88")):
        call = done(calls, key)
        if call:
            emit("%s = %s" % (name, answer(call)))

    # XMS.
    emit("")
    check = done(calls, "int2F_ax4300")
    if check and num(check["out"]["AL"]) == 0x80:
        entry = done(calls, "int2F_ax4310")
        fn00 = done(calls, "xms_fn00")
        fn08 = done(calls, "xms_fn08")
        if not (entry and fn00 and fn08):
            raise CaptureError("an XMS driver answered INT 2Fh AX=4300h but its calls were not recorded")
        emit("[xms]")
        emit('entry = "%04X:%04X"' % (num(entry["out"]["ES"]), num(entry["out"]["BX"])))
        emit("version = %s" % answer(fn00))
        emit("# BL was cleared before the call")
        emit("free = %s" % answer(fn08))
    else:
        how = "left AL at %02Xh" % num(check["out"]["AL"]) if check else "was not called"
        emit("# no [xms]: no XMS driver (INT 2Fh AX=4300h %s)" % how)

    # PCI BIOS.
    emit("")
    b101 = done(calls, "int1A_axB101")
    if b101 and not b101.get("CF") and num(b101["out"]["AH"]) == 0:
        emit("[pci]")
        emit("install = %s" % answer(b101))
        if os.path.exists(pci_txt):
            emit('config = "pci.txt"')
    elif b101:
        emit("[pci]")
        emit("# no PCI BIOS: AX=B101h came back with CF set%s"
             % (" and AH left at B1h" if num(b101["out"]["AH"]) == 0xB1 else ""))
        skip = ("al", "bx", "cl", "edx", "edi")
        if num(b101["out"]["AH"]) == 0xB1:
            skip += ("ah",)
        emit("refusal = %s" % answer(b101, skip=skip, cf=1))

    # Processor.
    cpu = answers.get("cpuid")
    if cpu:
        emit("")
        emit("[cpu]")
        emit("id_toggles = %s" % ("true" if cpu["id_toggles"] else "false"))
        emit("ac_toggles = %s" % ("true" if cpu["ac_toggles"] else "false"))
        leaves = cpu.get("leaves", {})
        if leaves:
            emit("")
            emit("[cpu.leaves]")
            emit("# EAX, EBX, ECX, EDX")
            for leaf, regs in leaves.items():
                emit('"%s" = [%s]' % (hx(int(leaf, 16), 8), ", ".join(
                    hx(num(regs[r]), 8) for r in ("EAX", "EBX", "ECX", "EDX"))))

    # System configuration and the POS services.
    emit("")
    emit("[sysconf]")
    if c0:
        if c0.get("CF"):
            emit("# AH=C0h refused")
        emit("c0 = %s" % answer(c0))
    pos = [done(calls, k) for k in ("int15_axC400", "int15_axC401", "int15_axC402")]
    pos = [p for p in pos if p]
    if pos:
        if any(not p.get("CF") for p in pos):
            raise CaptureError("the POS services answered: POS bytes are not in this capture's layout")
        ahs = {num(p["out"]["AH"]) for p in pos}
        if len(ahs) != 1:
            raise CaptureError("AX=C400h/C401h/C402h were refused with different AH values")
        ah = ahs.pop()
        if ah == 0xC4:
            emit("# AX=C400h/C401h/C402h: CF set, AH left at C4h")
            emit("c4_refusal = { cf = 1 }")
        else:
            emit("c4_refusal = { cf = 1, ah = %s }" % hx(ah, 2))

    # PnP BIOS.
    pnp = answers.get("pnp", {})
    if pnp.get("found"):
        emit("")
        emit("[pnp]")
        emit("# the \"$PnP\" structure lies in mem.bin at %s" % pnp.get("address", "?"))
        emit('entry = "%s"' % pnp["header"]["rm_entry"])
        if pnp.get("fn00_called"):
            emit("fn00 = { status = %s, count = %d, size = %d }" % (
                hx(num(pnp["fn00_AX"]), 4), num(pnp["fn00_NumNodes"]), num(pnp["fn00_NodeSize"])))
        pnp_fn01(pnp.get("fn01_calls") or [], emit)

    os.makedirs(out_dir, exist_ok=True)
    with open(os.path.join(out_dir, "machine.toml"), "w", encoding="utf-8", newline="\n") as f:
        f.write("\n".join(lines) + "\n")
    shutil.copyfile(mem_path, os.path.join(out_dir, "mem.bin"))
    if os.path.exists(pci_txt):
        shutil.copyfile(pci_txt, os.path.join(out_dir, "pci.txt"))


def main(argv):
    if len(argv) != 3 or argv[1] in ("-h", "--help"):
        sys.stderr.write("usage: fixture2profile.py CAPTURE_DIR PROFILE_DIR\n")
        return 2
    try:
        convert(argv[1], argv[2])
    except (OSError, ValueError, KeyError, CaptureError) as e:
        sys.stderr.write("fixture2profile: %s: %s\n" % (argv[1], e))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
