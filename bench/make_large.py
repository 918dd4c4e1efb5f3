#!/usr/bin/env python3
"""Makes the large files of the benchmark:

    python3 bench/make_large.py DIRECTORY MEGABYTES
        DIRECTORY/pair/mixed.dat     MEGABYTES MiB that pack well
        DIRECTORY/pair/random.bin    MEGABYTES MiB of random bytes
        DIRECTORY/single/mixed.dat   twice MEGABYTES MiB that pack well
    python3 bench/make_large.py --one FILE MEGABYTES
        one file of MEGABYTES MiB that packs well

The data that packs well is not a repeated pattern: runs of 16 KiB to 512 KiB
taken at random places from a pool of prose-like text (words of a Zipf-like
vocabulary in sentences), a pool of binary table records (counters, small
codes, coordinates on a random walk, quantized amounts, names from a short
list) and, for one run in twenty, random bytes, as where an already packed
picture sits inside a game's data. Each pool is 8 MiB, far more than
deflate's 32 KiB window, so deflate sees no repetition it could not find in
real data; zlib packs it to 0.42 of its size at level 1 and 0.37 at level 6.
The same arguments always give the same bytes, in a few seconds per GiB.
DIRECTORY/.complete is written last and names the files."""

import math, os, random, struct, sys

MIB = 1 << 20
POOL = 8 * MIB


def text_pool(rng):
    syllables = ["ka", "ra", "mo", "ne", "li", "tor", "and", "the", "of", "in", "ship", "stone", "fire",
                 "ing", "ed", "s", "qu", "ex", "al", "um", "vor", "dash", "el", "ith", "gar", "wyn"]
    words = ["".join(rng.choice(syllables) for _ in range(rng.randint(1, 4))) for _ in range(8000)]
    cumulative, total = [], 0.0
    for rank in range(len(words)):
        total += 1.0 / (rank + 1)
        cumulative.append(total)
    lines, size = [], 0
    while size < POOL:
        line = (" ".join(rng.choices(words, cum_weights=cumulative, k=rng.randint(4, 18))).capitalize() +
                rng.choice([".", ".", ".", "!", "?", ";"]) + rng.choice(["\r\n", " "])).encode()
        lines.append(line)
        size += len(line)
    return b"".join(lines)[:POOL]


def table_pool(rng):
    names = [bytes(rng.choice(b"abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(3, 8))).ljust(8, b"\0")
             for _ in range(300)]
    kinds = list(range(40))
    kind_weights = [sum(1.0 / (k + 1) for k in range(kind + 1)) for kind in kinds]
    amounts = [round(rng.uniform(0, 5000) * 4) / 4 for _ in range(40)]
    record = struct.Struct("<IHHiifQI")  # 36 bytes
    identifier, x, y, stamp = rng.randrange(1 << 20), 0, 0, rng.randrange(1 << 30)
    out = bytearray()
    while len(out) < POOL:
        identifier += 1
        x += rng.choice((-1, 0, 0, 1, 16))
        y += rng.choice((-1, 0, 0, 1, -16))
        stamp += rng.choice((1, 1, 1, 2, 10, 60))
        kind = rng.choices(kinds, cum_weights=kind_weights)[0]
        out += record.pack(identifier, kind, rng.choice((0, 0, 1, 4, 5, 0x80)), x, y, rng.choice(amounts),
                           int.from_bytes(names[(kind * 37 + rng.randrange(3)) % len(names)], "little"), stamp)
    return bytes(out[:POOL])


def write_mixed(path, size, rng, pools):
    text, table = pools
    with open(path, "wb") as out:
        written, chunk = 0, bytearray()
        while written < size:
            length = min(int(math.exp(rng.uniform(math.log(16 * 1024), math.log(512 * 1024)))), size - written)
            choice = rng.random()
            if choice < 0.05:
                chunk += rng.randbytes(length)
            else:
                pool = text if choice < 0.62 else table
                start = rng.randrange(POOL)
                piece = pool[start:start + length]
                chunk += piece + pool[:length - len(piece)]
            written += length
            if len(chunk) >= 8 * MIB or written >= size:
                out.write(chunk)
                chunk = bytearray()


def write_random(path, size, rng):
    with open(path, "wb") as out:
        for start in range(0, size, 8 * MIB):
            out.write(rng.randbytes(min(8 * MIB, size - start)))


def main():
    rng = random.Random(512)
    pools = (text_pool(rng), table_pool(rng))
    if sys.argv[1] == "--one":
        path, megabytes = sys.argv[2], int(sys.argv[3])
        write_mixed(path, megabytes * MIB, random.Random(1900), pools)
        return
    root, megabytes = sys.argv[1], int(sys.argv[2])
    for directory in ("pair", "single"):
        os.makedirs(os.path.join(root, directory), exist_ok=True)
    write_mixed(os.path.join(root, "pair", "mixed.dat"), megabytes * MIB, random.Random(1), pools)
    write_random(os.path.join(root, "pair", "random.bin"), megabytes * MIB, random.Random(2))
    write_mixed(os.path.join(root, "single", "mixed.dat"), 2 * megabytes * MIB, random.Random(3), pools)
    with open(os.path.join(root, ".complete"), "w") as marker:
        marker.write("two files of %d MiB (one packs well, one random) and one of %d MiB that packs well\n"
                     % (megabytes, 2 * megabytes))


main()
