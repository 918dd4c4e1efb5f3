"""Deflate streams that break a rule of the deflate format in a way that the
program's deflate library tolerates while zlib rejects them. No compressor
writes them; each is crafted here bit by bit and wrapped with the Adler-32
value of what it decodes to. "t" reports such an entry "Ok.": what it checks
is that the stream decodes to exactly the entry's size with a matching
checksum. The same stream with a wrong checksum is a "CRC error!"."""

import struct
import unittest
import zlib

from ondrell_cli import CliTestCase
from pak_format import Entry, build


class Bits:
    """Deflate's bit order: fields from the lowest bit, Huffman codes from
    their highest."""

    def __init__(self):
        self.bits = []

    def field(self, value, count):
        self.bits += [(value >> index) & 1 for index in range(count)]

    def code(self, code, length):
        self.bits += [(code >> index) & 1 for index in reversed(range(length))]

    def bytes(self):
        return bytes(sum(bit << index for index, bit in enumerate(self.bits[start:start + 8]))
                     for start in range(0, len(self.bits), 8))


def canonical_codes(lengths):
    """The codes of a canonical Huffman code: symbol -> (code, length)."""
    longest = max(lengths)
    counts = [0] * (longest + 1)
    for length in lengths:
        if length:
            counts[length] += 1
    next_code, code = [0] * (longest + 1), 0
    for length in range(1, longest + 1):
        code = (code + counts[length - 1]) << 1 if length > 1 else 0
        next_code[length] = code
    codes = {}
    for symbol, length in enumerate(lengths):
        if length:
            codes[symbol] = (next_code[length], length)
            next_code[length] += 1
    return codes


def fixed_symbol(bits, symbol):
    if symbol < 144:
        bits.code(0x30 + symbol, 8)
    elif symbol < 256:
        bits.code(0x190 + symbol - 144, 9)
    elif symbol < 280:
        bits.code(symbol - 256, 7)
    else:
        bits.code(0xC0 + symbol - 280, 8)


# The code-length code: a complete code over all 19 symbols.
LENGTH_ORDER = [16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15]
LENGTH_CODE_LENGTHS = [4] * 14 + [5, 5, 6, 6, 5]
LENGTH_CODES = canonical_codes(LENGTH_CODE_LENGTHS)


def dynamic_header(bits, literal_count, distance_count, length_symbols):
    """A final dynamic block's header; `length_symbols` are (symbol, extra
    value, extra bits) of the code-length code."""
    bits.field(1, 1)
    bits.field(2, 2)
    bits.field(literal_count - 257, 5)
    bits.field(distance_count - 1, 5)
    bits.field(19 - 4, 4)
    for symbol in LENGTH_ORDER:
        bits.field(LENGTH_CODE_LENGTHS[symbol], 3)
    for symbol, extra, extra_bits in length_symbols:
        bits.code(*LENGTH_CODES[symbol])
        bits.field(extra, extra_bits)


def plain_lengths(lengths):
    return [(length, 0, 0) for length in lengths]


def literal_lengths(count):
    """'a' 1 bit, 'b' and the end of the block 2 bits each: a complete code."""
    lengths = [0] * count
    lengths[ord("a")], lengths[ord("b")], lengths[256] = 1, 2, 2
    return lengths


def dynamic_abab(literal_count, distance_count, length_symbols=None):
    """A dynamic block with the literals "abab"."""
    bits = Bits()
    literals = literal_lengths(literal_count)
    distances = [1] + [0] * (distance_count - 1)
    dynamic_header(bits, literal_count, distance_count,
                   length_symbols or plain_lengths(literals + distances))
    codes = canonical_codes(literals)
    for symbol in b"abab":
        bits.code(*codes[symbol])
    bits.code(*codes[256])
    return bits.bytes(), b"abab"


def too_many_literal_codes():
    return dynamic_abab(288, 1)


def too_many_distance_codes():
    return dynamic_abab(257, 32)


def repeat_past_the_counts():
    # 257 literal/length lengths and one distance length, the last ten of
    # them zeros written as one repeat of ten that reaches nine past the end.
    lengths = literal_lengths(257)
    symbols = plain_lengths(lengths) + [(17, 10 - 3, 3)]
    return dynamic_abab(257, 1, symbols)


def fixed_length_symbol_286():
    bits = Bits()
    bits.field(1, 1)
    bits.field(1, 2)
    fixed_symbol(bits, ord("a"))
    fixed_symbol(bits, 286)  # a length symbol that does not exist
    bits.code(0, 5)          # distance 1
    fixed_symbol(bits, 256)
    return bits.bytes(), b"a" * 259  # the library takes it for length 258


def fixed_distance_symbol_30():
    bits = Bits()
    bits.field(1, 1)
    bits.field(1, 2)
    fixed_symbol(bits, ord("a"))
    for _ in range(200):     # 51,600 copies of "a" first, so any distance lies within
        fixed_symbol(bits, 285)
        bits.code(0, 5)
    fixed_symbol(bits, 257)  # length 3
    bits.code(30, 5)         # a distance symbol that does not exist
    bits.field(0, 13)
    fixed_symbol(bits, 256)
    return bits.bytes(), b"a" * (1 + 200 * 258 + 3)


def unused_code_word():
    # A distance code with one symbol of one bit: the word 1 is unused, and
    # the block uses it.
    bits = Bits()
    literals = [0] * 258
    literals[ord("a")], literals[256], literals[257] = 1, 2, 2
    dynamic_header(bits, 258, 1, plain_lengths(literals + [1]))
    codes = canonical_codes(literals)
    bits.code(*codes[ord("a")])
    bits.code(*codes[257])   # length 3
    bits.code(1, 1)          # the unused word
    bits.code(*codes[256])
    return bits.bytes(), b"aaaa"


CRAFTED = {
    "more than 286 literal/length codes": too_many_literal_codes,
    "more than 30 distance codes": too_many_distance_codes,
    "a code-length repeat past the counts": repeat_past_the_counts,
    "fixed-code length symbol 286": fixed_length_symbol_286,
    "fixed-code distance symbol 30": fixed_distance_symbol_30,
    "a one-symbol code's unused word": unused_code_word,
}


def zlib_stream(deflate_data, decoded, checksum_matches=True):
    adler = zlib.adler32(decoded) ^ (0 if checksum_matches else 1)
    return b"\x78\x9c" + deflate_data + struct.pack(">I", adler)


class CraftedStreams(CliTestCase):
    def test_streams_zlib_rejects_pass_the_test_when_their_checksum_matches(self):
        for label, craft in CRAFTED.items():
            deflate_data, decoded = craft()
            with self.subTest(label):
                with self.assertRaises(zlib.error):
                    zlib.decompress(zlib_stream(deflate_data, decoded))
                for matches, outcome in ((True, " Ok.\n"), (False, " CRC error!\n")):
                    stream = zlib_stream(deflate_data, decoded, matches)
                    self.write("game.pak", build([Entry(b"crafted", decoded, flag=1, stream=stream)]))
                    result = self.run_program("t", "game.pak")
                    self.assertEqual(result.status, 0)
                    self.assertIn("..." + outcome, result.body)


if __name__ == "__main__":
    unittest.main()
