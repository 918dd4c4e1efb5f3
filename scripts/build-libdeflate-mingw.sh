#!/usr/bin/env bash
# Builds a static libdeflate for the Windows program from Debian's own source
# package, at the version of the libdeflate-dev that the Linux build uses, so
# that both builds deflate alike and write the same archives.
#
#   scripts/build-libdeflate-mingw.sh OUTPUT_DIR
#
# Leaves OUTPUT_DIR/include/libdeflate.h, OUTPUT_DIR/lib/libdeflate.a and the
# library's licence, OUTPUT_DIR/COPYING (it travels with the program), and
# does nothing when they are there already for that version. The source is
# fetched by scripts/fetch-debian-source.sh, from the Debian archive that this
# machine's apt configuration names for the installed libdeflate-dev.
set -euo pipefail
. "$(dirname "$0")/fetch-debian-source.sh"

output=$(realpath -m "$1")
package=libdeflate-dev
source_package=libdeflate
compiler=x86_64-w64-mingw32-gcc

version=$(dpkg-query -W -f '${source:Version}' "$package" 2>/dev/null) ||
  { echo "$package is not installed (make deps installs it)" >&2; exit 1; }
stamp="$output/.built-$version"
if [[ -f "$stamp" && -f "$output/lib/libdeflate.a" && -f "$output/include/libdeflate.h" && -f "$output/COPYING" ]]; then
  exit 0
fi
command -v "$compiler" >/dev/null || { echo "$compiler is missing" >&2; exit 1; }
fetch_debian_source "$package" "$source_package" "$version" "$output"
source_dir="$output/source"

# Only the static library; the library's own makefile knows the MinGW target.
make -s -C "$source_dir/tree" -j"${JOBS:-2}" CC="$compiler" CFLAGS="-O2" libdeflatestatic.lib
mkdir -p "$output/include" "$output/lib"
cp "$source_dir/tree/libdeflate.h" "$output/include/"
cp "$source_dir/tree/libdeflatestatic.lib" "$output/lib/libdeflate.a"
cp "$source_dir/tree/COPYING" "$output/COPYING"
rm -rf "$output/apt"
touch "$stamp"
echo "Built $output/lib/libdeflate.a ($source_package $version for Windows)"
