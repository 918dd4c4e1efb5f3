#!/usr/bin/env bash
# Times ondrell against bsdtar (zip format) and zip/unzip (and at -m9 against
# 7-Zip's deflate at -mx9), side by side in one run, on about 300 MB in a few
# thousand files and on 20,000 files of 0 to 4 KB in 250 directories: a at
# levels 0, 1, 6 and 9, then x, e, t and l of
# the level-6 archives, and u of one small file into the big level-6 archive.
# Prints the table (ratio ondrell / bsdtar beside the target), archive sizes,
# peak memory and the machine's load, and keeps it in BENCH_DIR/results.md.
#
#   bench/run.sh                                  # both corpora, about 15 minutes
#   BENCH_MB=30 BENCH_SMALL_FILES=2000 bench/run.sh   # a quick run
#
# Environment:
#   ONDRELL            the program to time (default: build/ondrell of this tree)
#   BENCH_MB           size of the big corpus in MB (default 300)
#   BENCH_SMALL_FILES  files of the small corpus (default 20000)
#   BENCH_CORPORA      big,small (default both)
#   BENCH_LEVELS       levels of "a" (default 0,1,6,9; reading uses 6)
#   BENCH_RUNS         timed runs per command; the median is shown (default 3;
#                      7-Zip at -mx9, which takes minutes, runs once)
#   BENCH_7Z           corpora where 7-Zip's deflate runs beside -m9 (default big)
#   BENCH_DIR          scratch directory; the corpora are kept there and
#                      reused (default /tmp/ondrell-bench)
#
# Needs python3, GNU time, zip, unzip, bsdtar (Debian package libarchive-tools)
# and 7z (p7zip-full), installed when missing and the script runs as root. Every timed run follows
# one untimed run, so the caches are warm.
set -euo pipefail
missing=()
command -v bsdtar >/dev/null || missing+=(libarchive-tools)
command -v zip >/dev/null || missing+=(zip)
command -v unzip >/dev/null || missing+=(unzip)
command -v 7z >/dev/null || missing+=(p7zip-full)
[[ -x /usr/bin/time ]] || missing+=(time)
if ((${#missing[@]})) && [[ $(id -u) -eq 0 ]]; then
    apt-get install -y -qq "${missing[@]}" >/dev/null
fi
exec python3 "$(dirname "${BASH_SOURCE[0]}")/run.py"
