#!/usr/bin/env bash
# Times ondrell against zip/unzip and bsdtar (zip format) on one corpus:
# packing at levels 0, 6 and 9, then extracting, testing and listing.
#
#   bench/run.sh                  # about 300 MB in a few thousand files
#   BENCH_MB=30 bench/run.sh      # a quick run
#
# Environment:
#   ONDRELL     the program to time (default: build/ondrell of this tree)
#   BENCH_MB    corpus size in MB (default 300)
#   BENCH_RUNS  timed runs per command; the median is shown (default 3)
#   BENCH_DIR   scratch directory; the corpus is kept there and reused
#               (default /tmp/ondrell-bench)
#
# Needs bash, python3 (to make the corpus and the table), zip and unzip.
# bsdtar (Debian package libarchive-tools) is installed when missing and the
# script runs as root; otherwise its columns are left out. Every run is made
# with warm caches after one untimed run.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
ondrell="$(realpath "${ONDRELL:-$root/build/ondrell}")"
mb="${BENCH_MB:-300}"
runs="${BENCH_RUNS:-3}"
scratch="${BENCH_DIR:-/tmp/ondrell-bench}"

[[ -x "$ondrell" ]] || { echo "No program at $ondrell: build it first or set ONDRELL." >&2; exit 1; }
for tool in python3 zip unzip; do
    command -v "$tool" >/dev/null || { echo "$tool is needed." >&2; exit 1; }
done
[[ -x /usr/bin/time ]] || { echo "GNU time (Debian package time) is needed." >&2; exit 1; }
if ! command -v bsdtar >/dev/null && [[ $(id -u) -eq 0 ]] && command -v apt-get >/dev/null; then
    apt-get install -y -qq libarchive-tools >/dev/null 2>&1 || true
fi
have_bsdtar=0
command -v bsdtar >/dev/null && have_bsdtar=1

corpus="$scratch/corpus-${mb}mb"
work="$scratch/work"
results="$scratch/results.tsv"
mkdir -p "$scratch"

# ---- the corpus --------------------------------------------------------------
# Files from 1 KB to 20 MB in nested directories: most are small, a few are
# large. A third each: text-like (words with some structure), incompressible
# (random bytes) and half-compressible (random and text blocks interleaved).
if [[ ! -f "$corpus/.complete" ]]; then
    echo "Making a corpus of $mb MB in $corpus ..."
    rm -rf "$corpus"
    python3 "$(dirname "${BASH_SOURCE[0]}")/make_corpus.py" "$corpus" "$mb"
fi
echo "Corpus: $(cat "$corpus/.complete")"

# ---- timing -------------------------------------------------------------------
# time_command <operation> <tool> <prepare> <command>: one untimed run, then
# $runs timed runs, each after <prepare>. Appends the medians of the wall time
# and of the processor time (user + system) and the peak memory (KB) of the
# last run to the results. On a busy machine the processor time is the
# steadier figure.
time_command() {
    local operation="$1" tool="$2" prepare="$3" command="$4" walls=() cpus=() memory=0
    for ((run = 0; run <= runs; run++)); do
        (cd "$corpus" && eval "$prepare")
        local start end
        start=$(date +%s.%N)
        (cd "$corpus" && /usr/bin/time -f "%U %S %M" -o "$work/usage" bash -c "$command" >/dev/null 2>&1) ||
            { echo "failed: $command" >&2; exit 1; }
        end=$(date +%s.%N)
        read -r user system memory <"$work/usage"
        if ((run > 0)); then
            walls+=("$(python3 -c "print($end - $start)")")
            cpus+=("$(python3 -c "print($user + $system)")")
        fi
    done
    local wall cpu
    wall=$(printf '%s\n' "${walls[@]}" | python3 -c "import sys, statistics; print(statistics.median(float(x) for x in sys.stdin))")
    cpu=$(printf '%s\n' "${cpus[@]}" | python3 -c "import sys, statistics; print(statistics.median(float(x) for x in sys.stdin))")
    printf '%s\t%s\t%s\t%s\t%s\n' "$operation" "$tool" "$wall" "$cpu" "$memory" >>"$results"
    printf '  %-8s %-8s %8.2f s wall %8.2f s cpu %8d KB\n' "$operation" "$tool" "$wall" "$cpu" "$memory"
}

rm -rf "$work" "$results"
mkdir -p "$work"
fresh="rm -rf '$work/out' && mkdir -p '$work/out'"

echo "Timing, median of $runs runs ($ondrell):"
for level in 0 6 9; do
    time_command "a -m$level" ondrell "rm -f '$work/o$level.pak'" "'$ondrell' a -m$level -r '$work/o$level.pak'"
    time_command "a -m$level" zip "rm -f '$work/z$level.zip'" "zip -q -r -$level '$work/z$level.zip' ."
    if ((have_bsdtar)); then
        if ((level == 0)); then options="zip:compression=store"; else options="zip:compression-level=$level"; fi
        time_command "a -m$level" bsdtar "rm -f '$work/b$level.zip'" \
            "bsdtar -c -f '$work/b$level.zip' --format zip --options $options ."
    fi
done

# Reading: each tool reads the archive it made at level 6.
time_command "x" ondrell "$fresh" "'$ondrell' x '$work/o6.pak' '$work/out/'"
time_command "x" unzip "$fresh" "unzip -q -o '$work/z6.zip' -d '$work/out'"
((have_bsdtar)) && time_command "x" bsdtar "$fresh" "bsdtar -x -f '$work/b6.zip' -C '$work/out'"
time_command "t" ondrell ":" "'$ondrell' t '$work/o6.pak'"
time_command "t" unzip ":" "unzip -t -q '$work/z6.zip'"
((have_bsdtar)) && time_command "t" bsdtar ":" "bsdtar -x -O -f '$work/b6.zip' >/dev/null"
time_command "l" ondrell ":" "'$ondrell' l '$work/o6.pak'"
time_command "l" unzip ":" "unzip -l '$work/z6.zip'"
((have_bsdtar)) && time_command "l" bsdtar ":" "bsdtar -t -v -f '$work/b6.zip'"

# ---- summary ---------------------------------------------------------------------
echo
python3 - "$results" "$work" <<'PYTHON'
import collections, os, sys

rows = collections.OrderedDict()
for line in open(sys.argv[1]):
    operation, tool, wall, cpu, memory = line.rstrip("\n").split("\t")
    rows.setdefault(operation, {})["zip" if tool == "unzip" else tool] = (float(wall), float(cpu), int(memory))
sizes = {}
for name in os.listdir(sys.argv[2]):
    if name[:2] in ("o0", "o6", "o9", "z0", "z6", "z9", "b0", "b6", "b9"):
        sizes[name[:2]] = os.path.getsize(os.path.join(sys.argv[2], name))

def ratio(ours, best):
    return "%7.2fx" % (ours / best) if best > 0 else "%8s" % "-"

print("%-8s %-8s %9s %9s %9s" % ("", "", "wall s", "cpu s", "peak MB"))
for operation, by_tool in rows.items():
    label = operation
    for tool, (wall, cpu, memory) in by_tool.items():
        if tool == "zip" and not operation.startswith("a"):
            tool = "unzip"
        print("%-8s %-8s %9.2f %9.2f %9d" % (label, tool, wall, cpu, memory // 1024))
        label = ""
    others = [v for t, v in by_tool.items() if t != "ondrell"]
    ours = by_tool["ondrell"]
    print("%-8s %-8s %9s %9s" % ("", "ratio", ratio(ours[0], min(v[0] for v in others)),
                                 ratio(ours[1], min(v[1] for v in others))))
print("\nratio: ondrell's median / the best other tool's median (below 1: ondrell is faster)")
for level in "069":
    line = ["archive size at -m%s:" % level]
    for prefix, tool in (("o", "ondrell"), ("z", "zip"), ("b", "bsdtar")):
        if prefix + level in sizes:
            line.append("%s %.1f MB" % (tool, sizes[prefix + level] / 1e6))
    print("  ".join(line))
PYTHON
