#!/usr/bin/env bash
# Where the processor time of one `a` goes: builds the program with debugging
# information (Release, -g, in PROFILE_BUILD, default build-profile/), runs
# `a -mLEVEL -r` of DIRECTORY under `perf record` with call graphs, and
# prints the share of the samples of each part of the work: the compressor,
# the weighing of each input, zlib's streams, the walk that joins the pieces
# of a large file, reading the sources, writing the archive, and the pages
# taken and given back. Needs perf (Debian: linux-perf) and root or
# kernel.perf_event_paranoid <= 1. Shares are of the run's samples, on every
# core; the machine's load changes them little.
#
#   bench/profile-add.sh DIRECTORY [LEVEL]        # LEVEL 6 unless given
#   bench/profile-add.sh -files 'A B' DIRECTORY [LEVEL]  # those files of it, no -r
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${PROFILE_BUILD:-$root/build-profile}"
files=""
if [[ "${1:-}" == "-files" ]]; then files="$2"; shift 2; fi
directory="$(cd "$1" && pwd)"
level="${2:-6}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS=-g -DONDRELL_WERROR=OFF >/dev/null
cmake --build "$build" --target ondrell -j"${JOBS:-2}" >/dev/null
if [[ -n "$files" ]]; then
  # shellcheck disable=SC2086
  arguments=(a -m"$level" "$work/profiled.pak" $files)
else
  arguments=(a -m"$level" -r "$work/profiled.pak")
fi
(cd "$directory" && perf record -q -F "${PROFILE_HZ:-1000}" --call-graph dwarf,16384 -o "$work/perf.data" \
  "$build/ondrell" "${arguments[@]}" >/dev/null)
echo "a -m$level of $directory${files:+ ($files)}; load $(cut -d' ' -f1-3 /proc/loadavg)"
perf script -i "$work/perf.data" -F ip,sym,dso --inline 2>/dev/null | python3 "$root/bench/profile_costs.py"
