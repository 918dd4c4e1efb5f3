#!/usr/bin/env bash
# Line coverage of the sources that the fuzz targets reach, from one replay of
# the corpora (clang 14's source-based coverage).
#
#   fuzz/coverage.sh BUILD_DIR [CORPUS_ROOT]
#
# BUILD_DIR is made (or reused) as a fuzzing build with coverage mapping;
# CORPUS_ROOT holds reader/ and command_line/ (fuzz/corpus by default; a
# working corpus of fuzz/run.sh is BUILD/fuzz-corpus). Prints the report of
# each target for the files it is meant to exercise.
set -euo pipefail

if [ $# -lt 1 ]; then
  echo "usage: $0 BUILD_DIR [CORPUS_ROOT]" >&2
  exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(dirname "$here")
mkdir -p "$1"
build=$(cd "$1" && pwd)
corpora=$(cd "${2:-$here/corpus}" && pwd)

cmake -S "$source_dir" -B "$build" -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DONDRELL_FUZZ=ON -DONDRELL_FUZZ_SANITIZERS=undefined -DONDRELL_TESTS=OFF \
  -DCMAKE_CXX_FLAGS="-fprofile-instr-generate -fcoverage-mapping" >/dev/null
cmake --build "$build" -j2 --target fuzz_reader fuzz_command_line >/dev/null

report() {
  local target=$1
  shift
  rm -f "$build/$target.profraw"
  LLVM_PROFILE_FILE="$build/$target.profraw" "$build/fuzz/fuzz_$target" -runs=0 \
    "$corpora/$target" "$here/regressions/$target" >/dev/null 2>&1
  llvm-profdata-14 merge -o "$build/$target.profdata" "$build/$target.profraw"
  echo "== $target"
  (cd "$source_dir" && llvm-cov-14 report "$build/fuzz/fuzz_$target" -instr-profile="$build/$target.profdata" "$@" \
    | sed "s|$source_dir/||")
}

report reader src/pak src/read src/update/prepare_update.cpp src/update/rebuild_archive.cpp \
  src/update/block_copy.cpp src/update/archive_directory.cpp src/update/stored_names.cpp
report command_line src/cli src/core src/read/entry_matching.cpp src/read/archive_visit.cpp
