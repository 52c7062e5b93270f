#!/usr/bin/env python3
"""The DOS program's name-database index against the plain scan, under the
DOS harness: DBINDEX.EXE (the lookup with the index) and DBSCAN.EXE (the scan
alone) look up the same keys in the same files, which must give the same
answers. The files are the line-format cases (long lines cut into 255-byte
pieces, CR LF at a piece's end, NUL, comments, keys without value, letter
case, duplicates), random files built from the same parts and the files
made to be hard on an index (tests/support/hostile_dbs.py: colliding keys,
one key on every line, 100,000 keys, more keys than the table takes), all
dated two hours back so that the index trusts their stamps. The index must
have answered every valid key itself. Prints the file, the key and both
answers of a mismatch."""
import argparse
import os
import random
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tests", "support"))
import hostile_dbs  # noqa: E402


def many_keys(n):
    return b"".join(b"K%d W%d\n" % (i, i) for i in range(n))


def fixed_cases():
    """(file bytes, keys): the cases with a known trap each."""
    v = b"v"
    return [
        (b"# AMI:FC comment\n   ; AMI:FC x\n\n  \t \n;AMI:FC y\n", [b"AMI:FC"]),
        (b"ami:fc   Beispiel  Rechner Typ 1  \t\r\nAMI:FC zwei\n", [b"AMI:FC", b"aMi:fC", b"5|AMI:FC", b"1|AMI:FC"]),
        (b"AMI:FC\nAMI:FC   \nAMI:FC spaeter\n", [b"AMI:FC"]),
        (b"K \0v\nK w\nL ab\0cd\n", [b"K", b"L"]),
        (b"\x84K v\nK\r v\nK a\rb\nM v\r\r\nN a\x1a\n", [b"\x8eK", b"\x84K", b"K", b"M", b"N"]),
        (b"A 1\nK letzte", [b"K", b"A", b"K\tw", b"AMI:F"]),
        # A 300-byte line: its first 255 bytes are one line, the rest another.
        (b"A" * 10 + b" " + v * 244 + b"K3 " + b"w" * 42 + b"\n", [b"AAAAAAAAAA", b"K3"]),
        (b"W" + b"x" * 254 + b"K2 rest\n", [b"K2"]),
        # CR LF at and around the 255th byte.
        (b"K " + v * 252 + b"\r\nK2 x\n", [b"K", b"K2"]),
        (b"K " + v * 253 + b"\r\nK2 x\n", [b"K", b"K2"]),
        (b"K " + v * 254 + b"\r\nK2 x\n", [b"K", b"K2"]),
        (b"K " + v * 507 + b"\r\nK2 x\n", [b"K", b"K2"]),
        (b"K " + v * 508 + b"\r\nK2 x\r\n", [b"K", b"K2"]),
        # Keys of 63 characters and longer (only 63 are kept).
        (b"k" * 63 + b"wert\n" + b"L" * 70 + b" tail\n", [b"K" * 63, b"L" * 63, b"L" * 64]),
        (many_keys(3000) + b"ZZ ende\n", [b"ZZ", b"K1234", b"K3000", b"k2999"]),
        # Lines across the 512-byte reads: a key line that starts 5 bytes
        # before a read boundary, and long lines whose pieces cross them.
        (b"x" * 1018 + b"\nKB grenze\n" + b"y" * 1021 + b"\n" + b"Z" * 300 + b"\nZC c\n", [b"KB", b"ZC", b"Z" * 63]),
        # No line end anywhere.
        (b"Q wert ohne Zeilenende", [b"Q"]),
        (b"", [b"Q"]),
    ]


KEYS = [b"K", b"k1", b"AMI:FC", b"D:8086:1237", b"V:8086", b"LEGACY:3", b"X" * 63, b"X" * 62, b"PNP0A03"]


def random_file(rng):
    parts = []
    for _ in range(rng.randrange(1, 120)):
        kind = rng.random()
        if kind < 0.1:
            parts.append(rng.choice([b"#", b";", b"  ;", b""]) + b" " + rng.choice(KEYS) + b" c")
        elif kind < 0.15:
            parts.append(bytes(rng.randrange(32, 127) for _ in range(rng.randrange(200, 700))))
        else:
            key = bytes(c ^ 0x20 if 65 <= (c & ~0x20) <= 90 and rng.random() < 0.3 else c for c in rng.choice(KEYS))
            if rng.random() < 0.05:
                key += b"Y" * rng.randrange(1, 4)  # past 63 characters
            lead = rng.choice([b"", b" ", b"\t", b" \t "])
            sep = rng.choice([b" ", b"\t", b"   ", b"", b"\r "])
            value = bytes(rng.choice(b"abcdef XYZ\x81\x94") for _ in range(rng.choice([0, 1, 5, 40, 240, 260, 520])))
            if rng.random() < 0.05:
                value = value[:3] + b"\0" + value[3:]
            parts.append(lead + key + sep + value)
        parts.append(rng.choice([b"\n", b"\n", b"\r\n", b"\r\n", b"\r\r\n", b"\n\n"]))
    data = b"".join(parts)
    if rng.random() < 0.2:
        data = data.rstrip(b"\r\n")
    return data


def run(harness, machine, exe, cwd):
    p = subprocess.run([harness, "--machine", machine, "--exe", exe, "--timeout", "300"], cwd=cwd,
                       stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=400)
    if p.returncode != 0:
        raise SystemExit("%s ended with status %d: %s" % (os.path.basename(exe), p.returncode,
                                                          p.stderr.decode(errors="replace").strip()))
    return open(os.path.join(cwd, "OUT.TXT"), "rb").read().split(b"\n")[:-1]


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--harness", default=os.path.join(ROOT, "build/orvscan-dos"))
    ap.add_argument("--programs", default=os.path.join(ROOT, "build-dos/test"))
    ap.add_argument("--machine", default=os.path.join(ROOT, "profiles/dosbox"))
    ap.add_argument("--random", type=int, default=60, help="random files")
    ap.add_argument("--seed", type=int, default=None)
    args = ap.parse_args()
    seed = args.seed if args.seed is not None else random.randrange(1 << 30)
    rng = random.Random(seed)
    cases = fixed_cases()
    for _ in range(args.random):
        cases.append((random_file(rng), KEYS + [k.lower() for k in KEYS[:4]] + [b"4|K", b"1|K"]))
    names = ["T%02d.DAT" % n for n in range(len(cases))]
    for name, data, keys in hostile_dbs.files():
        names.append(name)
        cases.append((data, keys))
    assert len(cases) <= 100
    work = tempfile.mkdtemp(prefix="dbindex-")
    try:
        old = 0
        for n, (data, keys) in enumerate(cases):
            dat = os.path.join(work, "T%02d.DAT" % n)
            with open(dat, "wb") as f:
                f.write(data)
            with open(os.path.join(work, "K%02d.TXT" % n), "wb") as f:
                f.write(b"".join(k + b"\n" for k in keys))
            old = os.path.getmtime(dat) - 7200
            os.utime(dat, (old, old))
        indexed = run(args.harness, args.machine, os.path.join(args.programs, "DBINDEX.EXE"), work)
        scanned = run(args.harness, args.machine, os.path.join(args.programs, "DBSCAN.EXE"), work)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    failures = 0
    if len(indexed) != len(scanned):
        print("MISMATCH: %d answers with the index, %d from the scan" % (len(indexed), len(scanned)))
        failures += 1
    for a, b in zip(indexed, scanned):
        answer_a, _, said = a.rpartition(b" index ")
        answer_b = b.rpartition(b" index ")[0]
        name = int(a[1:3])
        problem = None
        if answer_a != answer_b:
            problem = "index %r, scan %r" % (answer_a, answer_b)
        elif said == b"-1":
            problem = "the index declined a key it should answer: %r" % a
        elif said != b"-" and not answer_a.split(b" -> ")[1].startswith(said + b" "):
            problem = "the index said %r, the lookup %r" % (said, answer_a)
        if problem:
            failures += 1
            if failures <= 20:
                print("MISMATCH T%02d.DAT, %s (fuzz seed %d): %s" % (name, names[name], seed, problem))
    total = len(scanned)
    print("%d of %d lookups equal with the DOS index and with the scan (%d files, fuzz seed %d)"
          % (total - failures, total, len(cases), seed))
    return 1 if failures or total == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
