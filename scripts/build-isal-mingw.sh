#!/usr/bin/env bash
# Builds a static ISA-L for the Windows program from Debian's own source
# package, at the version of the libisal-dev that the Linux build uses: its
# own makefile knows the MinGW-w64 target, with nasm for the assembly.
#
#   scripts/build-isal-mingw.sh OUTPUT_DIR
#
# Leaves OUTPUT_DIR/include/isa-l/*.h, OUTPUT_DIR/lib/libisal.a and the
# library's licence, OUTPUT_DIR/LICENSE (it travels with the program), and
# does nothing when they are there already for that version. The source is
# fetched by scripts/fetch-debian-source.sh, from the Debian archive that this
# machine's apt configuration names for the installed package.
set -euo pipefail
. "$(dirname "$0")/fetch-debian-source.sh"

output=$(realpath -m "$1")
package=libisal-dev
source_package=libisal
compiler=x86_64-w64-mingw32-gcc

version=$(dpkg-query -W -f '${source:Version}' "$package" 2>/dev/null) ||
  { echo "$package is not installed (make deps installs it)" >&2; exit 1; }
stamp="$output/.built-$version"
if [[ -f "$stamp" && -f "$output/lib/libisal.a" && -f "$output/include/isa-l/igzip_lib.h" && -f "$output/LICENSE" ]]; then
  exit 0
fi
command -v "$compiler" >/dev/null || { echo "$compiler is missing" >&2; exit 1; }
command -v nasm >/dev/null || { echo "nasm is missing" >&2; exit 1; }
fetch_debian_source "$package" "$source_package" "$version" "$output"
source_dir="$output/source"

# Only the static library, and of it only what inflating and deflating
# need (the checksums come with it).
make -s -C "$source_dir/tree" -f Makefile.unx -j"${JOBS:-2}" arch=mingw AS=nasm units=igzip lib >"$source_dir/build.log" 2>&1 ||
  { tail -40 "$source_dir/build.log" >&2; exit 1; }
mkdir -p "$output/include/isa-l" "$output/lib"
cp "$source_dir/tree/include/"*.h "$output/include/isa-l/"
cp "$source_dir/tree/bin/isa-l.a" "$output/lib/libisal.a"
cp "$source_dir/tree/LICENSE" "$output/LICENSE"
rm -rf "$output/apt"
touch "$stamp"
echo "Built $output/lib/libisal.a ($source_package $version for Windows)"
