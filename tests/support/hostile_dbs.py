#!/usr/bin/env python3
"""Name-database files made to be hard on an index, with the keys to look up
in each: keys that collide in an unkeyed FNV-1a hash of 32 bits (the DOS
index's hash before it was keyed) in their low 16 bits, one key repeated on
every line, 64 keys repeated in turn, 100,000 different keys, and more keys
than the largest DOS table takes. Both indexes must answer for these files
what the scan answers. `hostile_dbs.py DIR` writes NAME.DAT and NAME.KEY
(one key a line) into DIR; the DOS check imports files()."""
import os
import sys

FNV_OFFSET = 2166136261
FNV_PRIME = 16777619
# Bytes that are their own upper case and neither blank nor a line end.
PLAIN = [c for c in range(0x21, 0x7F) if not 0x61 <= c <= 0x7A]


def fnv16(data, h=FNV_OFFSET):
    for c in data:
        h = ((h ^ c) * FNV_PRIME) & 0xFFFF
    return h


def colliding_keys(count, target=0x1234):
    """count keys "C<n>" and three bytes whose FNV-1a hashes agree in their
    low 16 bits (which only the low 16 bits of the state decide)."""
    inverse = pow(FNV_PRIME, -1, 1 << 16)
    plain = set(PLAIN)
    # The states before the second suffix byte that lead to the target,
    # by their high byte (which that byte cannot change).
    before = {}
    for last in PLAIN:
        s2 = ((target * inverse) & 0xFFFF) ^ last  # the state before the last byte
        s1b = (s2 * inverse) & 0xFFFF              # that state before its multiplication
        before.setdefault(s1b >> 8, []).append((s1b, last))
    keys = []
    n = 0
    while len(keys) < count:
        prefix = b"C%d" % n
        n += 1
        s0 = fnv16(prefix)
        for a in PLAIN:
            s1 = ((s0 ^ a) * FNV_PRIME) & 0xFFFF
            found = [(s1 ^ x, last) for x, last in before.get(s1 >> 8, ()) if (s1 ^ x) in plain]
            if found:
                keys.append(prefix + bytes([a, found[0][0], found[0][1]]))
                break
    return keys


def many(count, fmt=b"K%d W%d\n"):
    return b"".join(fmt % (i, i) for i in range(count))


def files():
    """(name, file bytes, keys to look up)."""
    out = []
    coll = colliding_keys(4000)
    data = b"".join(k + b" V" + k[1:] + b"\n" for k in coll) + b"ZZ ende\n"
    out.append(("COLLIDE", data, [coll[0], coll[1999], coll[-1], b"ZZ", b"C0XYZ", coll[7].lower()]))
    # One key on every line, then others: the first entry wins.
    data = b"K erster\n" + b"K v\n" * 100000 + b"L zwei\n"
    out.append(("SAMEKEY", data, [b"K", b"L", b"M", b"k"]))
    # 64 keys in turn, 1,600 times each, each key's first value told apart.
    data = b"".join(b"R%d w%d\n" % (i % 64, i) for i in range(64 * 1600)) + b"S ende\n"
    out.append(("ROUNDS", data, [b"R0", b"R63", b"R17", b"S", b"R64"]))
    # 100,000 keys: more than the largest DOS table takes.
    data = many(100000)
    out.append(("MANY", data, [b"K0", b"K49151", b"K60000", b"K99999", b"K100000", b"k77777"]))
    # Short lines close to the size limit of 4 MB: still more keys.
    data = b"".join(b"%X %02X\n" % (i, i & 0xFF) for i in range(460000))
    assert len(data) <= 4 << 20
    out.append(("SHORT", data, [b"0", b"704DF", b"704E0", b"c350"]))
    return out


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: hostile_dbs.py DIR")
    for name, data, keys in files():
        with open(os.path.join(sys.argv[1], name + ".DAT"), "wb") as f:
            f.write(data)
        with open(os.path.join(sys.argv[1], name + ".KEY"), "wb") as f:
            f.write(b"".join(k + b"\n" for k in keys))


if __name__ == "__main__":
    main()
