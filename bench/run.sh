#!/usr/bin/env bash
# Times ondrell against bsdtar (zip format) and zip/unzip (and at -m9 against
# 7-Zip's deflate at -mx9), side by side in one run, on about 300 MB in a few
# thousand files and on 20,000 files of 0 to 4 KB in 250 directories: a at
# levels 0, 1, 6 and 9, then x, e, t and l of
# the level-6 archives, and u of one small file into the big level-6 archive;
# x of the small files once more under strace, counting openat and close per
# file and the directory opens beside the corpus's directories.
# Then large files against bsdtar: a -m6 of two files of 512 MiB (one packs
# well, one random) and of one of 1 GiB, t and x of both archives, one timed
# run each; and l, t, x of hostile archives (four streams of 1 MiB that
# inflate to 1 GiB each; entries whose claimed sizes lie), ondrell alone;
# then the archives with the largest directory (65,600 entries with the
# longest names, directories that lie about their extent or count): l, l -v,
# t, x, e, and updates of one entry or file beside them and of 65,600 files.
# With BENCH_HUGE=1, a -m6 and a -m0 of one file of 1900 MiB, and l, t, x of
# both archives.
# Prints the tables (ratio ondrell / bsdtar beside the target), archive sizes,
# peak memory beside every time, whether every ondrell run stayed within
# 32 MiB, and the machine's load, and keeps them in BENCH_DIR/results.md.
#
#   bench/run.sh          # every section but the huge one: about 20 minutes
#                         # on two idle cores, of which about 4 for the large
#                         # files (6 under a load of 8, most of it bsdtar's
#                         # a -m6) and 50 s for the hostile archives (30 of
#                         # them beside the largest directory); making the
#                         # large files and archives (once) takes 20 s, the
#                         # 65,600 small files of the updates 5 s
#   BENCH_CORPORA=large,hostile bench/run.sh         # large files alone
#   BENCH_HUGE=1 BENCH_CORPORA=huge bench/run.sh     # the 1900 MiB file alone
#   BENCH_MB=30 BENCH_SMALL_FILES=2000 BENCH_LARGE_MB=32 bench/run.sh   # quick
#
# Environment:
#   ONDRELL            the program to time (default: build/ondrell of this tree)
#   BENCH_MB           size of the big corpus in MB (default 300)
#   BENCH_SMALL_FILES  files of the small corpus (default 20000)
#   BENCH_CORPORA      some of big,small,large,hostile,huge (default the
#                      first four)
#   BENCH_LARGE_MB     size of the two large files in MiB; the single file
#                      and the hostile entries are twice that (default 512)
#   BENCH_LARGE_RUNS   timed runs of the large files (default 1, no untimed
#                      run: the files are read into the page cache first)
#   BENCH_LARGE_PEERS  bsdtar, or bsdtar,zip (default bsdtar: zip adds
#                      about 2 minutes)
#   BENCH_HUGE         1 adds the huge section: about a minute at 1900 MiB
#                      (65 s under a load of 6; making the file takes 12 s
#                      once), and 7 GB of disk
#   BENCH_HUGE_MB      size of that file in MiB (default 1900)
#   BENCH_LEVELS       levels of "a" (default 0,1,6,9; reading uses 6)
#   BENCH_RUNS         timed runs per command; the median is shown (default 3;
#                      7-Zip at -mx9, which takes minutes, runs once)
#   BENCH_7Z           corpora where 7-Zip's deflate runs beside -m9 (default big)
#   BENCH_DIR          scratch directory; the corpora are kept there and
#                      reused (default /tmp/ondrell-bench); the large files
#                      take 2 GiB, their archives and output 4 GB more
#
# Needs python3, GNU time, zip, unzip, bsdtar (Debian package libarchive-tools),
# 7z (p7zip-full) and strace, installed when missing and the script runs as
# root. Every timed run of the first two corpora follows one untimed run, so
# the caches are warm.
set -euo pipefail
missing=()
command -v bsdtar >/dev/null || missing+=(libarchive-tools)
command -v zip >/dev/null || missing+=(zip)
command -v unzip >/dev/null || missing+=(unzip)
command -v 7z >/dev/null || missing+=(p7zip-full)
command -v strace >/dev/null || missing+=(strace)
[[ -x /usr/bin/time ]] || missing+=(time)
if ((${#missing[@]})) && [[ $(id -u) -eq 0 ]]; then
    apt-get install -y -qq "${missing[@]}" >/dev/null
fi
exec python3 "$(dirname "${BASH_SOURCE[0]}")/run.py"
