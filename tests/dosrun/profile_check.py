#!/usr/bin/env python3
"""ORVSCAN.EXE under the DOS harness against the Linux build on every bundled
profile: pages 1-8 (/S:n against --show n, converted to code page 850 with
CR LF) and the report in both code pages (/R against --report), without and
with the five .DAT files; the menu driven by key scripts on four profiles,
without and with the .DAT files (one with a monochrome display; the text
screen at every key wait against --reference); and random key scripts on two profiles, which must end or run
out of keys (no hang, no crash, no unanswered call) with the same screens as
the Linux build.
Prints the profile, the page and the first differing line of a mismatch.
The .DAT files are dated two hours back, as a user's are, so the DOS
program's index serves their lookups. No run may use more than three
quarters of the program's stack."""
import argparse
import concurrent.futures
import os
import random
import shutil
import subprocess
import sys
import tempfile
import threading

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
DAT = os.path.join(HERE, "dat")

# Code page 850 as the Linux build writes it to standard output: UTF-8, with
# the bytes 01h-1Fh (but the line feed) and 7Fh as the glyphs of the font.
GLYPHS = ("\u263A\u263B\u2665\u2666\u2663\u2660\u2022\u25D8\u25CB\u25D9\u2642\u2640\u266A\u266B\u263C"
          "\u25BA\u25C4\u2195\u203C\u00B6\u00A7\u25AC\u21A8\u2191\u2193\u2192\u2190\u221F\u2194\u25B2\u25BC")
TO_CP850 = {ch: bytes([i + 1]) for i, ch in enumerate(GLYPHS)}
TO_CP850["\u2302"] = b"\x7f"


def utf8_to_cp850_crlf(data):
    out = bytearray()
    for ch in data.decode("utf-8"):
        if ch == "\n":
            out += b"\r\n"
        elif ch in TO_CP850:
            out += TO_CP850[ch]
        else:
            out += ch.encode("cp850")
    return bytes(out)


def first_difference(a, b):
    la, lb = a.split(b"\n"), b.split(b"\n")
    for i in range(max(len(la), len(lb))):
        x = la[i] if i < len(la) else b"(end)"
        y = lb[i] if i < len(lb) else b"(end)"
        if x != y:
            return i + 1, x, y
    return 0, b"", b""


class Checker:
    def __init__(self, args):
        self.orvscan = os.path.abspath(args.orvscan)
        self.harness = os.path.abspath(args.harness)
        self.exe = os.path.abspath(args.exe)
        self.stacks = []  # (bytes used, what ran)
        self.lock = threading.Lock()

    def workdir(self, with_dat):
        d = tempfile.mkdtemp(prefix="dosrun-")
        if with_dat:
            for name in os.listdir(DAT):
                shutil.copy(os.path.join(DAT, name), d)
                old = os.path.getmtime(os.path.join(d, name)) - 7200
                os.utime(os.path.join(d, name), (old, old))
        return d

    def run(self, cmd, cwd, stdin=None):
        p = subprocess.run(cmd, cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, timeout=120)
        return p.returncode, p.stdout, p.stderr

    def dos(self, profile, dos_args, cwd, extra=()):
        # A run that hangs is stopped by the harness (status 102) well before
        # the subprocess limit.
        report = tempfile.NamedTemporaryFile(prefix="dosrun-stack-", delete=False)
        report.close()
        try:
            result = self.run([self.harness, "--machine", profile, "--exe", self.exe, "--timeout", "30",
                               "--stack-report", report.name, *extra, *dos_args], cwd)
            used = open(report.name).read().strip()
        finally:
            os.unlink(report.name)
        if used:
            with self.lock:
                self.stacks.append((int(used), "%s %s%s" % (os.path.basename(profile), " ".join(dos_args),
                                                            " with .DAT files" if os.path.exists(os.path.join(cwd, "PCI.DAT")) else "")))
        return result

    def page(self, profile, what, with_dat):
        """One page or report: None when equal, else the failure text."""
        d = self.workdir(with_dat)
        try:
            if what.startswith("/S:"):
                rc, linux, err = self.run([self.orvscan, "--machine", profile, "--show", what[3:]], d)
                if rc != 0:
                    return "the Linux build failed (%d): %s" % (rc, err.decode(errors="replace"))
                linux = utf8_to_cp850_crlf(linux)
                rc, dos, err = self.dos(profile, [what], d)
            else:
                enc = "cp1252" if "1252" in what else "cp850"
                rc, _, err = self.run([self.orvscan, "--machine", profile, "--report", "LINUX.TXT",
                                       "--encoding", enc], d)
                if rc != 0:
                    return "the Linux build failed (%d): %s" % (rc, err.decode(errors="replace"))
                linux = open(os.path.join(d, "LINUX.TXT"), "rb").read()
                if "1252" in what:
                    # an old report to replace: set aside, replaced, deleted
                    with open(os.path.join(d, "REPORT.TXT"), "wb") as f:
                        f.write(b"old\r\n")
                rc, out, err = self.dos(profile, what.split(), d)
                dos = open(os.path.join(d, "REPORT.TXT"), "rb").read() if rc == 0 else out
                left = [n for n in os.listdir(d) if n.upper().endswith(".$$$")]
                if left:
                    return "ORVSCAN.EXE left %s behind" % ", ".join(sorted(left))
            if rc != 0 or err:
                return "ORVSCAN.EXE ended with status %d: %s" % (rc, err.decode(errors="replace").strip())
            if dos != linux:
                n, x, y = first_difference(linux, dos)
                return "first difference in line %d:\n    Linux: %r\n    DOS:   %r" % (n, x, y)
            return None
        finally:
            shutil.rmtree(d, ignore_errors=True)

    def menu(self, profile, keys, allow_out_of_keys, with_dat=False):
        """The screens at every key wait and the standard output, against the
        Linux build on the same keys."""
        results = []
        for side in ("linux", "dos"):
            d = self.workdir(with_dat)
            try:
                with open(os.path.join(d, "keys.bin"), "wb") as f:
                    f.write(keys)
                extra = ["--keys", "keys.bin", "--screens", "screens.txt"]
                if side == "linux":
                    rc, out, err = self.run([self.harness, "--machine", profile, "--reference", *extra], d)
                else:
                    rc, out, err = self.dos(profile, [], d, extra)
                screens = open(os.path.join(d, "screens.txt"), "rb").read()
                report = os.path.join(d, "REPORT.TXT")
                screens += open(report, "rb").read() if os.path.exists(report) else b""
                results.append((rc, out, err, screens))
            finally:
                shutil.rmtree(d, ignore_errors=True)
        (lrc, lout, _, lscr), (drc, dout, derr, dscr) = results
        if drc not in ((0, 100) if allow_out_of_keys else (0,)) or derr:
            return "ORVSCAN.EXE ended with status %d: %s" % (drc, derr.decode(errors="replace").strip())
        if lscr != dscr:
            n, x, y = first_difference(lscr, dscr)
            return "screens (and REPORT.TXT after them) differ, first in line %d:\n    Linux: %r\n    DOS:   %r" % (n, x, y)
        if lrc != drc:
            return "exit status %d under DOS, %d on Linux" % (drc, lrc)
        # --reference passes the program's code page 850 bytes through as
        # they are, with its line feeds.
        if lout.replace(b"\n", b"\r\n") != dout:
            return "standard output differs: Linux %r, DOS %r" % (lout, dout)
        return None


# Keys a user presses: digits, Esc, Enter, blank, the cursor keys, Page
# Up/Down, F1 and F10, the answers of the dialogs, letters for a file name
# (no backslash or colon: every path stays in the run's own folder).
FUZZ_KEYS = [b"0", b"1", b"2", b"3", b"4", b"5", b"6", b"7", b"8", b"9", b"\x1b", b"\r", b" ", b"\x08",
             b"\x00\x48", b"\x00\x50", b"\x00\x4b", b"\x00\x4d", b"\x00\x49", b"\x00\x51", b"\x00\x3b",
             b"\x00\x44", b"j", b"n", b"J", b"N", b"a", b"X", b".", b"\t", b"\n"]


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--orvscan", default=os.path.join(ROOT, "build/orvscan"))
    ap.add_argument("--harness", default=os.path.join(ROOT, "build/orvscan-dos"))
    ap.add_argument("--exe", default=os.path.join(ROOT, "build-dos/ORVSCAN.EXE"))
    ap.add_argument("--profiles", default=os.path.join(ROOT, "profiles"))
    ap.add_argument("--jobs", type=int, default=os.cpu_count() or 2)
    ap.add_argument("--fuzz", type=int, default=20, help="random key scripts per fuzzed profile")
    ap.add_argument("--seed", type=int, default=None)
    ap.add_argument("--only", default=None, help="one profile name")
    args = ap.parse_args()
    c = Checker(args)
    names = sorted(n for n in os.listdir(args.profiles)
                   if os.path.isfile(os.path.join(args.profiles, n, "machine.toml")))
    if args.only:
        names = [args.only]
    jobs = []
    for name in names:
        profile = os.path.join(args.profiles, name)
        for with_dat in (False, True):
            for what in ["/S:%d" % n for n in range(1, 9)] + ["/R:REPORT.TXT", "/R:REPORT.TXT /C:1252"]:
                label = "%s, %s, %s" % (name, what, "with the .DAT files" if with_dat else "without .DAT files")
                jobs.append((label, lambda p=profile, w=what, d=with_dat: c.page(p, w, d)))
    # Page 4 left with Esc; page 1 paged with Enter; the report in code page
    # 1252, then again in 850 over the first (the overwrite question answered
    # yes); F2 twice (the next designs; none on the monochrome display), then
    # page 2; each time menu entry 0 at the end. With the .DAT files too:
    # the report dialog's run through every lookup goes deepest into the stack.
    for name in ("qemu-i440fx", "dosbox", "mca-ps2-model80", "ami-386-mda"):
        if args.only and name != args.only:
            continue
        for keys in (b"4\x1b0", b"1\r\r\r\x1b0", b"9\r2x9\r1jx0", b"\x00\x3c\x00\x3c2\x1b0"):
            for with_dat in (False, True):
                label = "%s, menu keys %r%s" % (name, keys, ", with the .DAT files" if with_dat else "")
                jobs.append((label, lambda p=os.path.join(args.profiles, name), k=keys, d=with_dat:
                             c.menu(p, k, False, d)))
    seed = args.seed if args.seed is not None else random.randrange(1 << 30)
    rng = random.Random(seed)
    for name in ("pnp-isa-1990s", "pci-bridges"):
        if args.only and name != args.only:
            continue
        for _ in range(args.fuzz):
            keys = b"".join(rng.choice(FUZZ_KEYS) for _ in range(rng.randrange(1, 60)))
            label = "%s, random keys %r (seed %d)" % (name, keys, seed)
            jobs.append((label, lambda p=os.path.join(args.profiles, name), k=keys: c.menu(p, k, True)))

    failures = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        for label, result in zip([j[0] for j in jobs], pool.map(lambda j: j[1](), jobs)):
            if result:
                failures += 1
                if failures <= 20:
                    print("MISMATCH %s: %s" % (label, result))
    stack_bytes = stack_size(c.exe)
    used, what = max(c.stacks) if c.stacks else (0, "nothing")
    print("deepest stack: %d of %d bytes (%s)" % (used, stack_bytes, what))
    if not c.stacks or used > stack_bytes * 3 // 4:
        print("MISMATCH: the stack keeps less than a quarter free")
        failures += 1
    print("%d of %d comparisons equal (fuzz seed %d)" % (len(jobs) - failures, len(jobs), seed))
    return 1 if failures else 0


def stack_size(exe):
    """STACK_BYTES of the linker script, from the program's ELF beside it."""
    elf = os.path.splitext(exe)[0] + ".elf"
    out = subprocess.run(["llvm-nm", elf], stdout=subprocess.PIPE, check=True).stdout.decode()
    for line in out.splitlines():
        parts = line.split()
        if len(parts) == 3 and parts[2] == "STACK_BYTES":
            return int(parts[0], 16)
    raise SystemExit("%s: no STACK_BYTES" % elf)


if __name__ == "__main__":
    sys.exit(main())
