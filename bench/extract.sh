#!/usr/bin/env bash
# Times extraction: ondrell's "x" (with paths) and "e" (without) against
# unzip and bsdtar on a zip of the same corpus, deflated by the same zlib at
# the same level, so that the figures compare the extracting programs and not
# the compressors.
#
#   bench/extract.sh                  # the 300 MB corpus of bench/run.sh
#   BENCH_MB=30 bench/extract.sh      # a quick run
#
# Environment: ONDRELL, BENCH_MB, BENCH_RUNS, BENCH_DIR as for bench/run.sh;
# BENCH_LEVEL the compression level of both archives (default 6). The corpus
# is the one bench/run.sh makes (bench/make_corpus.py, run when the
# corpus is not in BENCH_DIR yet). Every timed run extracts into an empty
# directory, after one untimed run with warm caches and with nothing left to
# write back from the run before.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
ondrell="$(realpath "${ONDRELL:-$root/build/ondrell}")"
mb="${BENCH_MB:-300}"
runs="${BENCH_RUNS:-3}"
level="${BENCH_LEVEL:-6}"
scratch="${BENCH_DIR:-/tmp/ondrell-bench}"
corpus="$scratch/corpus-${mb}mb"
work="$scratch/extract"

[[ -x "$ondrell" ]] || { echo "No program at $ondrell: build it first or set ONDRELL." >&2; exit 1; }
for tool in python3 unzip bsdtar /usr/bin/time; do
    command -v "$tool" >/dev/null || { echo "$tool is needed." >&2; exit 1; }
done

# ---- the corpus, made by the generator bench/run.sh uses ----------------------
if [[ ! -f "$corpus/.complete" ]]; then
    echo "Making a corpus of $mb MB in $corpus ..."
    rm -rf "$corpus"
    mkdir -p "$scratch"
    python3 "$root/bench/make_corpus.py" "$corpus" "$mb"
fi
echo "Corpus: $(cat "$corpus/.complete")"

# ---- the archives ----------------------------------------------------------------
rm -rf "$work"
mkdir -p "$work"
# The corpus's files lie in its directories d00 to d22; its marker file stays out.
(cd "$corpus" && "$ondrell" a -m"$level" -r "$work/corpus.pak" 'd*' >/dev/null)
# Python's zipfile deflates through zlib, as ondrell does.
python3 - "$corpus" "$work/corpus.zip" "$level" <<'PYTHON'
import os, sys, zipfile
corpus, target, level = sys.argv[1], sys.argv[2], int(sys.argv[3])
method = zipfile.ZIP_DEFLATED if level > 0 else zipfile.ZIP_STORED
with zipfile.ZipFile(target, "w", method, compresslevel=level or None) as archive:
    for directory, subdirectories, files in os.walk(corpus):
        subdirectories.sort()
        for name in sorted(files):
            if name.startswith(".complete"):
                continue
            path = os.path.join(directory, name)
            archive.write(path, os.path.relpath(path, corpus))
PYTHON
echo "Archives at level $level: ondrell $(stat -c %s "$work/corpus.pak") bytes, zip $(stat -c %s "$work/corpus.zip") bytes"

# ---- timing ------------------------------------------------------------------------
# time_command <label> <command>: one untimed run, then $runs timed runs, each
# into an empty $work/out. Prints the median elapsed seconds, the median CPU
# seconds (user and system: steadier than the elapsed time, which write-back
# to the disk makes vary) and the peak memory.
time_command() {
    local label="$1" command="$2" times=() cpu=() memory=0
    for ((run = 0; run <= runs; run++)); do
        # The previous run's files are written back first, so that no run
        # pays for another's write-back.
        rm -rf "$work/out" && mkdir -p "$work/out" && sync
        local start end
        start=$(date +%s.%N)
        (cd "$work" && /usr/bin/time -f '%M %U %S' -o "$work/memory" bash -c "$command" >/dev/null 2>&1) ||
            { echo "failed: $command" >&2; exit 1; }
        end=$(date +%s.%N)
        local used
        read -r memory used < <(awk '{ print $1, $2 + $3 }' "$work/memory")
        if ((run > 0)); then
            times+=("$(python3 -c "print($end - $start)")")
            cpu+=("$used")
        fi
    done
    printf '  %-22s %8.2f s  %8.2f s  %8d KB\n' "$label" "$(median "${times[@]}")" "$(median "${cpu[@]}")" "$memory"
}

median() {
    printf '%s\n' "$@" | sort -g | python3 -c "import sys; t=[float(x) for x in sys.stdin]; print(t[len(t)//2])"
}

# Every tool must leave the same tree: checked once, outside the timing.
check_output() {
    local label="$1" flat="$2"
    if [[ "$flat" == flat ]]; then
        diff <(cd "$corpus" && find . -type f ! -name '.complete*' -printf '%f %s\n' | sort) \
             <(cd "$work/out" && find . -type f -printf '%f %s\n' | sort) >/dev/null ||
            { echo "$label: the flat output differs from the corpus" >&2; exit 1; }
    else
        diff -r -x '.complete*' "$corpus" "$work/out" >/dev/null ||
            { echo "$label: the output differs from the corpus" >&2; exit 1; }
    fi
}

echo "Timing, median of $runs runs ($ondrell):"
printf '  %-22s %10s  %10s  %11s\n' "" elapsed cpu "peak memory"
time_command "ondrell x" "'$ondrell' x corpus.pak out/"
check_output "ondrell x" paths
time_command "unzip" "unzip -q -o corpus.zip -d out"
check_output "unzip" paths
time_command "bsdtar -x" "bsdtar -x -f corpus.zip -C out"
check_output "bsdtar -x" paths
time_command "ondrell e" "'$ondrell' e corpus.pak out/"
check_output "ondrell e" flat
time_command "unzip -j" "unzip -q -o -j corpus.zip -d out"
check_output "unzip -j" flat
time_command "bsdtar -x -s (flat)" "bsdtar -x -f corpus.zip -C out -s ',.*/,,'"
check_output "bsdtar -x -s (flat)" flat
