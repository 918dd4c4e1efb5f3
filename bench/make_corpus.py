#!/usr/bin/env python3
"""Makes a benchmark corpus:

    python3 bench/make_corpus.py DIRECTORY MEGABYTES
        files from 1 KB to 20 MB in nested directories: most are small, a
        few are large
    python3 bench/make_corpus.py --small DIRECTORY COUNT
        COUNT files of 0 to 4 KB in 250 directories

A third each: text-like (words with some structure), incompressible (random
bytes) and half-compressible (random and text blocks interleaved). The same
arguments always give the same files. DIRECTORY/.complete is written last and
names the count and size."""

import math, os, random, sys

small = sys.argv[1] == "--small"
if small:
    root, count = sys.argv[2], int(sys.argv[3])
else:
    root, megabytes = sys.argv[1], int(sys.argv[2])
    target = megabytes * 1024 * 1024
rng = random.Random(1)
syllables = ["ka", "ra", "mo", "ne", "li", "tor", "and", "the", "of", "in", "ship", "stone", "fire",
             "ing", "ed", "s", "qu", "ex", "al", "um", "vor", "dash", "el", "ith"]
words = ["".join(rng.choice(syllables) for _ in range(rng.randint(1, 4))) for _ in range(5000)]
weights = [1.0 / (rank + 1) for rank in range(len(words))]  # Zipf-like, as in prose
lines, pool_size = [], 0
while pool_size < 8 * 1024 * 1024:
    chosen = rng.choices(words, weights, k=rng.randint(4, 16))
    lines.append((" ".join(chosen).capitalize() + ".\n").encode())
    pool_size += len(lines[-1])
text_pool = b"".join(lines)

def text(size):
    if size == 0:
        return b""
    start = rng.randrange(0, len(text_pool) - size) if size < len(text_pool) else 0
    data = text_pool[start:start + size]
    return (data * (size // len(data) + 1))[:size]

def half(size):
    out, block = bytearray(), 256 if small else 4096
    while len(out) < size:
        out += rng.randbytes(block) if rng.random() < 0.5 else text(block)
    return bytes(out[:size])

def log_uniform(low, high):
    return int(math.exp(rng.uniform(math.log(low), math.log(high))))

makers = [text, rng.randbytes, half]
total = index = 0

def write(directory, index, size):
    os.makedirs(directory, exist_ok=True)
    with open(os.path.join(directory, "f%05d.%s" % (index, ["txt", "bin", "dat"][index % 3])), "wb") as f:
        f.write(makers[index % 3](size))

if small:
    for index in range(count):
        size = rng.randint(0, 4096)
        write(os.path.join(root, "d%02d" % (index % 25), "s%d" % (index // 25 % 10)), index, size)
        total += size
    open(os.path.join(root, ".complete"), "w").write("%d files, %d bytes\n" % (count, total))
    sys.exit(0)

while total < target:
    if index == 0:  # one file of the largest size, unless the corpus is small
        size = min(20 * 1024 * 1024, target // 10)
    elif rng.random() < 0.99:
        size = log_uniform(1024, 256 * 1024)
    else:
        size = log_uniform(1024 * 1024, 20 * 1024 * 1024)
    size = max(1024, min(size, target - total))
    write(os.path.join(root, "d%02d" % (index % 23), "s%d" % (index % 7)), index, size)
    total += size
    index += 1
open(os.path.join(root, ".complete"), "w").write("%d files, %d bytes\n" % (index, total))
