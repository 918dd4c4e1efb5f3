#!/usr/bin/env python3
"""Weighs rules for deflating from the tables of bench/codec-sizes.sh.

For each table (one corpus) and each run level it prints the stream bytes
and processor time of zlib at that level and of the program's rule, then the
candidate rules within 0.1 % of zlib's bytes on every corpus (with --all,
every candidate), cheapest first: the difference to zlib's bytes in %, and
the processor time against zlib's and against libdeflate's at the run level.
A candidate is

  dK            libdeflate at level K for every file
  dK z<=A       zlib at the run level for files of up to A bytes
  dK text<=T    zlib at the run level for files of text of up to T bytes

The program's own rule also asks zlib's fast matching for a second opinion
on some files, after packing a sample of each; the tables hold no samples,
so that part is not weighed here (the p columns show the rule as it is).

  python3 bench/codec_rules.py small.tsv big.tsv [--levels 6,9] [--all] [--top 8]
"""

import argparse
import bisect
import csv
import sys
from itertools import accumulate

ANY_UPTO = [0, 64]
TEXT_UPTO = [0, 512, 1024, 2048, 3072, 4096, 8192, 16384, 65536]
BOUND = 0.1  # % over zlib's bytes that a rule may write


class Files:
    """Columns over files sorted by size, as prefix sums, so that a rule
    that splits the files by size sums up at once."""

    def __init__(self, rows, header):
        rows = sorted(rows, key=lambda row: row[0])
        self.sizes = [row[0] for row in rows]
        self.prefix = {name: [0] + list(accumulate(row[i] for row in rows)) for i, name in enumerate(header)}

    def total(self, column, upto_exclusive_start, upto):
        """Sum of a column over the files of sizes start < size <= upto."""
        prefix = self.prefix[column]
        return prefix[bisect.bisect_right(self.sizes, upto)] - prefix[bisect.bisect_right(self.sizes, upto_exclusive_start)]


class Corpus:
    def __init__(self, path):
        self.path = path
        with open(path, newline="") as table:
            rows = list(csv.reader(table, delimiter="\t"))
        self.header = rows[0]
        body = [list(map(int, row)) for row in rows[1:]]
        text = self.header.index("text")
        self.text = Files([row for row in body if row[text]], self.header)
        self.other = Files([row for row in body if not row[text]], self.header)

    def sum(self, column):
        huge = 1 << 40
        return self.text.total(column, -1, huge) + self.other.total(column, -1, huge)

    def cost(self, run_level, level, any_upto, text_upto):
        """Bytes and nanoseconds of a rule."""
        huge = 1 << 40
        stream = ns = 0
        for files, upto in ((self.other, any_upto), (self.text, max(any_upto, text_upto))):
            stream += files.total(f"z{run_level}", -1, upto) + files.total(f"d{level}", upto, huge)
            ns += files.total(f"z{run_level}_ns", -1, upto) + files.total(f"d{level}_ns", upto, huge)
        return stream, ns


def rules():
    for level in range(1, 13):
        for any_upto in ANY_UPTO:
            for text_upto in TEXT_UPTO:
                name = f"d{level}" + (f" z<={any_upto}" if any_upto else "") + (
                    f" text<={text_upto}" if text_upto else "")
                yield name, (level, any_upto, text_upto)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("tables", nargs="+")
    parser.add_argument("--levels", default="1,2,3,4,5,6,7,8,9")
    parser.add_argument("--all", action="store_true")
    parser.add_argument("--top", type=int, default=8)
    parser.add_argument("--rule", action="append", default=[], help="show this candidate too")
    args = parser.parse_args()
    corpora = [Corpus(path) for path in args.tables]
    for run_level in (int(level) for level in args.levels.split(",")):
        print(f"## run level {run_level}")
        for corpus in corpora:
            zbytes, zns = corpus.sum(f"z{run_level}"), corpus.sum(f"z{run_level}_ns")
            dns = corpus.sum(f"d{run_level}_ns")
            line = f"{corpus.path}: zlib {zbytes} bytes {zns / 1e9:.3f} s; libdeflate {dns / 1e9:.3f} s"
            if f"p{run_level}" in corpus.header:
                pbytes, pns = corpus.sum(f"p{run_level}"), corpus.sum(f"p{run_level}_ns")
                line += (f"; program {pbytes} ({100 * (pbytes / zbytes - 1):+.3f} %) {pns / 1e9:.3f} s"
                         f" = {pns / zns:.2f}×z {pns / dns:.2f}×d")
            print(line)
        results = []
        for name, rule in rules():
            row, worst, weight = [], -100.0, 0.0
            for corpus in corpora:
                zbytes, zns = corpus.sum(f"z{run_level}"), corpus.sum(f"z{run_level}_ns")
                dns = corpus.sum(f"d{run_level}_ns")
                total_bytes, total_ns = corpus.cost(run_level, *rule)
                difference = 100 * (total_bytes / zbytes - 1)
                worst = max(worst, difference)
                weight += total_ns / zns
                row.append(f"{total_bytes} {difference:+.3f} % {total_ns / 1e9:.3f} s "
                           f"= {total_ns / zns:.2f}×z {total_ns / dns:.2f}×d")
            results.append((worst, weight, name, row))
        shown = results if args.all else [r for r in results if r[0] <= BOUND]
        shown.sort(key=lambda r: r[1])
        shown = shown[:args.top] + [r for r in results if r[2] in args.rule]
        for worst, weight, name, row in shown:
            print(f"  {name:22} " + " | ".join(row))
        print()


if __name__ == "__main__":
    sys.exit(main())
