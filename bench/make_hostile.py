#!/usr/bin/env python3
"""Makes the hostile archives of the memory benchmark:

    python3 bench/make_hostile.py DIRECTORY MEGABYTES

DIRECTORY/bombs.pak   four entries whose streams of about MEGABYTES KiB each
                      inflate to MEGABYTES MiB of zero bytes (deflate's largest
                      ratio, near 1032 to 1; zlib at level 9 reaches 1029), each
                      claiming exactly that size, and a short text after them
DIRECTORY/lies.pak    entries whose claimed sizes lie, between good ones:
    claims-more.bin     claims MEGABYTES MiB, its stream (long enough for that
                        claim) inflates to 1/1000 of it
    claims-less.bin     claims 1 MiB, its stream inflates to MEGABYTES MiB
    bad-check.bin       claims MEGABYTES MiB and inflates to it, but the
                        stream's Adler-32 is wrong: found after the last byte
    largest-claim.bin   claims 2 GiB - 1, the largest size, with a stream long
                        enough for it that inflates to 2 MB
    beyond-ratio.bin    claims 2 GiB - 1 with a stream of a few bytes
    size-ffffffff.bin   the size field 0xFFFFFFFF over a short stream
    stored-past-end.bin a stored entry, last in the file, that claims
                        MEGABYTES MiB where the file ends after 100 bytes

The same arguments always give the same bytes. DIRECTORY/.complete is
written last."""

import os, random, struct, sys, zlib

MIB = 1 << 20
LARGEST = 0x7FFFFFFF


def zeros_stream(size):
    packer = zlib.compressobj(9)
    chunk = bytes(16 * MIB)
    parts = [packer.compress(chunk[:min(len(chunk), size - start)]) for start in range(0, size, len(chunk))]
    return b"".join(parts) + packer.flush()


def stored_stream(rng, size):
    """A valid zlib stream of `size` random bytes in stored deflate blocks."""
    return zlib.compress(rng.randbytes(size), 0)


def write_archive(path, entries):
    """entries: (name, flag, size field, bytes of the block after its header)."""
    directory_size = sum(12 + len(name) for name, _, _, _ in entries)
    offset, records, blocks = 12 + directory_size, [], []
    for name, flag, size, body in entries:
        records.append(struct.pack("<i", len(name)) + name + struct.pack("<II", size & 0xFFFFFFFF, offset))
        block = struct.pack("<I", flag) + (body if flag == 0 else struct.pack("<I", len(body)) + body)
        blocks.append(block)
        offset += len(block)
    with open(path, "wb") as out:
        out.write(b"PAK " + struct.pack("<Ii", 0, len(entries)))
        for part in records + blocks:
            out.write(part)


def main():
    root, megabytes = sys.argv[1], int(sys.argv[2])
    size = megabytes * MIB
    rng = random.Random(1032)
    os.makedirs(root, exist_ok=True)
    bomb = zeros_stream(size)
    text = b"A short text that follows the large entries.\r\n" * 20
    write_archive(os.path.join(root, "bombs.pak"),
                  [(b"bomb%d.bin" % index, 1, size, bomb) for index in range(1, 5)] +
                  [(b"after.txt", 1, len(text), zlib.compress(text))])
    bad_check = bytearray(bomb)
    bad_check[-1] ^= 0xFF
    write_archive(os.path.join(root, "lies.pak"), [
        (b"first.txt", 1, len(text), zlib.compress(text)),
        (b"claims-more.bin", 1, size, stored_stream(rng, max(size // 1000, size // 1032 + 4096))),
        (b"claims-less.bin", 1, MIB, bomb),
        (b"bad-check.bin", 1, size, bytes(bad_check)),
        (b"largest-claim.bin", 1, LARGEST, stored_stream(rng, LARGEST // 1032 + 4096)),
        (b"beyond-ratio.bin", 1, LARGEST, zlib.compress(b"few bytes")),
        (b"size-ffffffff.bin", 1, 0xFFFFFFFF, zlib.compress(text)),
        (b"last-good.txt", 1, len(text), zlib.compress(text)),
        (b"stored-past-end.bin", 0, size, rng.randbytes(100)),
    ])
    with open(os.path.join(root, ".complete"), "w") as marker:
        marker.write("bombs.pak: 4 entries of %d MiB from streams of %d bytes; lies.pak: 7 lies among 2 good entries\n"
                     % (megabytes, len(bomb)))


main()
