#!/usr/bin/env bash
# Builds bench/codec_sizes.cpp with the program's deflate library file and
# runs it over the directories named; the table goes to standard output.
#
#   bench/codec-sizes.sh /tmp/ondrell-bench/small-20000 > small.tsv
#   python3 bench/codec_rules.py small.tsv big.tsv
#
# Environment: CODEC_SIZES_BUILD, where the tool is built (default
# /tmp/ondrell-codec-sizes).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${CODEC_SIZES_BUILD:-/tmp/ondrell-codec-sizes}"
mkdir -p "$build"
tool="$build/codec_sizes"
sources=("$root/bench/codec_sizes.cpp" "$root/src/pak/deflate_library.cpp" "$root/src/pak/stored_stretches.cpp")
needs_build=0
[[ -x "$tool" ]] || needs_build=1
for source in "${sources[@]}"; do [[ "$source" -nt "$tool" ]] && needs_build=1; done
if ((needs_build)); then
    g++ -std=c++20 -O2 -Wall -Wextra -I"$root/src" "${sources[@]}" -o "$tool" -ldeflate -lz
fi
exec "$tool" "$@"
