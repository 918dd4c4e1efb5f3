#!/usr/bin/env python3
"""Makes the archives with the largest directory, for the memory benchmark:

    python3 bench/make_big_directory.py DIRECTORY

DIRECTORY/longest-names.pak  65,600 entries (the most an archive holds), each
                             named with 255 bytes (the most the writer
                             stores) in 256 directories, empty and stored
DIRECTORY/longest-read.pak   65,600 entries named with 259 bytes (the most a
                             reader accepts): in front, 8 pairs of entries of
                             random data, 1.4 MiB and just under 4 MiB, with
                             streams a little longer, and 64 streams of a few
                             KiB that inflate to 4 MiB of zero bytes; the rest
                             empty
DIRECTORY/far-first-block.pak  the records of longest-read.pak's empty entries,
                             but the blocks begin 2 GiB - 1 MiB into a sparse
                             file: the first record's offset puts the end of
                             the directory there, far past the records
DIRECTORY/count-lies.pak     a header counting 65,600 entries over a directory
                             of 1,000 records of 259 bytes, then 512 MiB of
                             zero bytes (a sparse gap) before the first block
DIRECTORY/beyond-limit.pak   a header counting 1,000,000 entries with empty
                             names over as many records and empty blocks

The same arguments always give the same bytes. DIRECTORY/.complete is
written last."""

import os, random, struct, sys, zlib

MIB = 1 << 20
ENTRY_LIMIT = 65600
WHOLE_ENTRY_BYTES = 4 * MIB


def long_name(index, length):
    """A name of `length` bytes in one of 256 directories, unique by index."""
    directory = b"d%03d\\" % (index % 256)
    tail = b"%05d.bin" % index
    return directory + b"n" * (length - len(directory) - len(tail)) + tail


def record(name, size, offset):
    return struct.pack("<i", len(name)) + name + struct.pack("<II", size & 0xFFFFFFFF, offset)


def block(flag, body):
    return struct.pack("<I", flag) + (body if flag == 0 else struct.pack("<I", len(body)) + body)


def write_archive(path, entries, count=None, blocks_at=None, file_length=None):
    """entries: (name, size field, block bytes). The blocks follow the
    records, or begin at `blocks_at` (a sparse gap between); the header
    counts `count` (default: the entries); the file is extended to
    `file_length` when given."""
    directory_end = 12 + sum(12 + len(name) for name, _, _ in entries)
    offset = directory_end if blocks_at is None else blocks_at
    with open(path, "wb") as out:
        out.write(b"PAK " + struct.pack("<Ii", 0, len(entries) if count is None else count))
        for name, size, body in entries:
            out.write(record(name, size, offset))
            offset += len(body)
        out.seek(directory_end if blocks_at is None else blocks_at)
        for _, _, body in entries:
            out.write(body)
        if file_length is not None:
            out.truncate(file_length)


def main():
    root = sys.argv[1]
    os.makedirs(root, exist_ok=True)
    rng = random.Random(65600)
    empty = block(0, b"")

    write_archive(os.path.join(root, "longest-names.pak"),
                  [(long_name(index, 255), 0, empty) for index in range(ENTRY_LIMIT)])

    # Random bytes in stored deflate blocks, so that each stream is a little
    # longer than its data: pairs of an entry of 1.4 MiB (unpacked whole
    # beside the largest directory, a job that fills the read-ahead's budget
    # alone) and one just under 4 MiB (unpacked whole beside a small
    # directory, a stream beside this one), then streams of a few KiB that
    # inflate to 4 MiB of zero bytes.
    front = []
    for pair in range(8):
        for size in (1400 * 1024, WHOLE_ENTRY_BYTES - 64 * 1024):
            front.append((long_name(len(front), 259), size, block(1, zlib.compress(rng.randbytes(size), 0))))
    packer = zlib.compressobj(9)
    zeros = packer.compress(bytes(WHOLE_ENTRY_BYTES)) + packer.flush()
    front += [(long_name(len(front) + index, 259), WHOLE_ENTRY_BYTES, block(1, zeros)) for index in range(64)]
    rest = [(long_name(index, 259), 0, empty) for index in range(len(front), ENTRY_LIMIT)]
    write_archive(os.path.join(root, "longest-read.pak"), front + rest)

    far = [(long_name(index, 259), 0, empty) for index in range(ENTRY_LIMIT)]
    write_archive(os.path.join(root, "far-first-block.pak"), far, blocks_at=0x7FFFFFFF - MIB,
                  file_length=0x7FFFFFFF)

    write_archive(os.path.join(root, "count-lies.pak"), far[:1000], count=ENTRY_LIMIT, blocks_at=512 * MIB)

    write_archive(os.path.join(root, "beyond-limit.pak"), [(b"", 0, empty)] * 1000000)

    with open(os.path.join(root, ".complete"), "w") as marker:
        marker.write("65,600 entries with names of 255 and of 259 bytes (the latter with 80 entries of "
                     "1.4 to 4 MiB in front); hostile: a first block 2 GiB in, a count of 65,600 over 1,000 "
                     "records, a count of 1,000,000\n")


main()
