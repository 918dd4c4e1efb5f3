#!/usr/bin/env bash
# Makes the Debian package of a build into a scratch directory and checks it.
# Usage: deb_test.sh <build directory> <sample archive>
set -euo pipefail
build=$(realpath "$1")
sample=$(realpath "$2")
here=$(dirname "$(realpath "$0")")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$scratch" >"$scratch/cpack.out" 2>&1 || {
  cat "$scratch/cpack.out"; echo "cpack failed"; exit 1; }
packages=("$scratch"/*.deb)
[ ${#packages[@]} -eq 1 ] && [ -f "${packages[0]}" ] || { echo "cpack made no single .deb"; ls "$scratch"; exit 1; }
"$here/check_deb.sh" "${packages[0]}" "$sample"
