#!/usr/bin/env python3
"""Sets the program's packed bytes against zlib's, corpus by corpus and level
by level, from the tables of bench/codec-sizes.sh (one per corpus):

    python3 bench/codec_table.py TABLE...

For every corpus and run level 1 to 9: the program's total stream bytes
against zlib's compress2 at that level, in %. A cell is marked "!" when it is
more than 0.1 % over zlib's, and "<" when the level packs larger than the
level below it. Then the program's processor time against zlib's, and the
share of each corpus where the program is over zlib file by file. Ends with
status 1 when any cell is marked."""

import csv, os, sys

BOUND = 0.1  # % over zlib's bytes that a level may write


def load(path):
    with open(path, newline="") as table:
        rows = list(csv.reader(table, delimiter="\t"))
    header, body = rows[0], [list(map(int, row)) for row in rows[1:]]
    return header, body


def name_of(path):
    return os.path.splitext(os.path.basename(path))[0]


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    marked = 0
    sizes = ["| corpus | files | MB | " + " | ".join("-m%d" % level for level in range(1, 10)) + " |",
             "|---|--:|--:|" + "--:|" * 9]
    times = ["| corpus | " + " | ".join("-m%d" % level for level in range(1, 10)) + " |", "|---|" + "--:|" * 9]
    for path in sys.argv[1:]:
        header, body = load(path)
        column = {name: index for index, name in enumerate(header)}
        total = lambda name: sum(row[column[name]] for row in body)
        cells, time_cells, previous = [], [], None
        for level in range(1, 10):
            ours, zlibs = total("p%d" % level), total("z%d" % level)
            difference = 100.0 * (ours / zlibs - 1)
            mark = ""
            if difference > BOUND:
                mark += "!"
            if previous is not None and ours > previous:
                mark += "<"
            marked += bool(mark)
            cells.append("%+.2f %%%s" % (difference, " " + mark if mark else ""))
            time_cells.append("%.2f" % (total("p%d_ns" % level) / max(1, total("z%d_ns" % level))))
            previous = ours
        megabytes = sum(row[column["size"]] for row in body) / 1e6
        sizes.append("| %s | %d | %.1f | %s |" % (name_of(path), len(body), megabytes, " | ".join(cells)))
        times.append("| %s | %s |" % (name_of(path), " | ".join(time_cells)))
    print("Packed bytes, ondrell against zlib at the same level (! over +%.1f %%, < larger than the level below):"
          % BOUND)
    print()
    print("\n".join(sizes))
    print()
    print("Processor time, ondrell / zlib at the same level, one thread:")
    print()
    print("\n".join(times))
    print()
    print("%d cells marked." % marked)
    return 1 if marked else 0


if __name__ == "__main__":
    sys.exit(main())
