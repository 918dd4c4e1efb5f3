"""Writing archives byte by byte for the tests, and checking the ones the
program writes against every rule of the format."""

import struct
import zlib
from dataclasses import dataclass, field


@dataclass
class Entry:
    name: bytes            # as stored: OEM code page, backslashes
    data: bytes = b""
    flag: int = 0          # 0 stored, 1 deflated; any other value is written as is
    stream: bytes = None   # the block's bytes after the flag (and packed length) when given
    size: int = None       # the directory's size field when it should differ from len(data)
    offset: int = None     # the directory's offset field when it should differ


def deflate(data, level=6):
    return zlib.compress(data, level)


def damaged_stream(data):
    """A zlib stream of `data` whose Adler-32 value no longer matches."""
    stream = bytearray(zlib.compress(data))
    stream[-1] ^= 0xFF
    return bytes(stream)


def build(entries, count=None, magic=b"PAK ", reserved=0, first_offset=None, tail=b""):
    """Returns the bytes of an archive holding `entries` in order."""
    directory_size = sum(12 + len(e.name) for e in entries)
    offset = 12 + directory_size
    blocks = []
    offsets = []
    for e in entries:
        offsets.append(offset)
        if e.flag == 0:
            body = e.stream if e.stream is not None else e.data
            block = struct.pack("<I", 0) + body
        else:
            stream = e.stream if e.stream is not None else deflate(e.data)
            block = struct.pack("<II", e.flag, len(stream)) + stream
        blocks.append(block)
        offset += len(block)
    out = bytearray(magic + struct.pack("<Ii", reserved, len(entries) if count is None else count))
    for index, e in enumerate(entries):
        size = len(e.data) if e.size is None else e.size
        entry_offset = offsets[index] if e.offset is None else e.offset
        if index == 0 and first_offset is not None:
            entry_offset = first_offset
        out += struct.pack("<i", len(e.name)) + e.name + struct.pack("<iI", size, entry_offset & 0xFFFFFFFF)
    for block in blocks:
        out += block
    return bytes(out + tail)


@dataclass
class ParsedEntry:
    name: bytes
    size: int
    offset: int
    flag: int
    stored: bytes          # the block's bytes after its header
    data: bytes = field(default=None)  # the plain data


def parse(archive):
    """Parses an archive the program wrote and asserts every rule of the
    format; returns its entries."""
    assert archive[:4] == b"PAK ", "magic"
    reserved, count = struct.unpack_from("<Ii", archive, 4)
    assert reserved == 0, "reserved word"
    assert count >= 1, "an archive holds at least one entry"
    position = 12
    records = []
    for _ in range(count):
        (name_len,) = struct.unpack_from("<i", archive, position)
        assert 0 <= name_len <= 255, "name length"
        name = archive[position + 4:position + 4 + name_len]
        assert b"\0" not in name, "zero byte in a name"
        size, offset = struct.unpack_from("<iI", archive, position + 4 + name_len)
        records.append((name, size, offset))
        position += 12 + name_len
    assert records[0][2] == position, "the first block starts where the directory ends"
    entries = []
    for name, size, offset in records:
        assert offset == position, f"block of {name!r} at {offset}, expected {position}"
        (flag,) = struct.unpack_from("<I", archive, position)
        if flag == 0:
            stored = archive[position + 4:position + 4 + size]
            assert len(stored) == size, "stored block cut short"
            data = stored
            position += 4 + size
        else:
            (packed_len,) = struct.unpack_from("<I", archive, position + 4)
            stored = archive[position + 8:position + 8 + packed_len]
            assert len(stored) == packed_len, "deflated block cut short"
            data = zlib.decompress(stored) if flag == 1 else None
            if data is not None:
                assert len(data) == size, "a stream inflates to the entry's size"
            position += 8 + packed_len
        entries.append(ParsedEntry(name, size, offset, flag, stored, data))
    assert position == len(archive), "the file ends after the last block"
    return entries
