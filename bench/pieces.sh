#!/usr/bin/env bash
# Builds bench/pieces.cpp against the program's library (the build in
# PIECES_BUILD, default build/, made first) and runs it; with ISA-L's headers
# installed (libisal-dev) it measures that inflater too.
#
#   bench/pieces.sh pack FILE...      size and time, whole against in pieces
#   bench/pieces.sh inflate FILE...   inflating whole against as a stream
#   bench/pieces.sh join FILE...      the walk that joins pieces against packing them
#   bench/pieces.sh cost FILE...      what pieces cost files above one piece, in total
#   bench/pieces.sh rooms FILE...     the rooms guessed for pieces at -m9 against their streams
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${PIECES_BUILD:-$root/build}"
cmake --build "$build" --target ondrell_core -j"${JOBS:-2}" >/dev/null
tool="$build/bench_pieces"
extra=()
if [[ -f /usr/include/isa-l/igzip_lib.h ]]; then extra=(-DPIECES_WITH_ISAL -lisal); fi
g++ -std=c++20 -O2 -Wall -Wextra -I"$root/src" "$root/bench/pieces.cpp" -o "$tool" \
  "$build/libondrell_core.a" -ldeflate -lz -lpthread "${extra[@]}"
exec "$tool" "$@"
