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
# fetched as scripts/build-libdeflate-mingw.sh fetches libdeflate's: from the
# Debian archive that this machine's apt configuration names for the installed
# package, with a sources list, index and cache of its own under OUTPUT_DIR.
set -euo pipefail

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
command -v dpkg-source >/dev/null || { echo "dpkg-source (dpkg-dev) is missing" >&2; exit 1; }

# Where this machine gets that version: "URI SUITE/COMPONENT ARCH Packages".
archive_of_version() {
  apt-cache madison "$package" |
    awk -F'|' -v version="$version" '
      { gsub(/^ +| +$/, "", $2); gsub(/^ +| +$/, "", $3) }
      $2 == version && $3 ~ / Packages$/ { print $3; exit }'
}
entry=$(archive_of_version)
if [[ -z "$entry" && $(id -u) -eq 0 ]]; then
  apt-get update -q >/dev/null
  entry=$(archive_of_version)
fi
[[ -n "$entry" ]] || { echo "No archive in the apt configuration offers $package $version" >&2; exit 1; }
read -r uri suite_component _ <<<"$entry"
suite=${suite_component%%/*}
component=${suite_component#*/}

apt_dir="$output/apt"
source_dir="$output/source"
rm -rf "$apt_dir" "$source_dir" "$output/include" "$output/lib" "$output"/.built-*
mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/sources.list.d" "$source_dir"
keyring=/usr/share/keyrings/debian-archive-keyring.gpg
options=""
[[ -f "$keyring" ]] && options="[signed-by=$keyring] "
echo "deb-src ${options}$uri $suite $component" >"$apt_dir/sources.list"
apt_options=(
  -q
  -o "Dir::Etc::sourcelist=$apt_dir/sources.list"
  -o "Dir::Etc::sourceparts=$apt_dir/sources.list.d"
  -o "Dir::State::lists=$apt_dir/lists"
  -o "Dir::State::status=/dev/null"
  -o "Dir::Cache=$apt_dir/cache"
  -o "APT::Sandbox::User=$(id -un)"
)
echo "Fetching the source of $source_package $version ($uri $suite $component)"
apt-get "${apt_options[@]}" update >/dev/null
(cd "$source_dir" && apt-get "${apt_options[@]}" --download-only source "$source_package=$version" >/dev/null)
# apt has checked the files against the archive's signed index; dpkg-source
# checks them once more and may only warn that it has no key of the uploader.
dpkg-source -x "$source_dir/${source_package}_${version#*:}.dsc" "$source_dir/tree" >"$source_dir/unpack.log" 2>&1 ||
  { cat "$source_dir/unpack.log" >&2; exit 1; }

# Only the static library, and of it only what inflating and deflating
# need (the checksums come with it).
make -s -C "$source_dir/tree" -f Makefile.unx -j"${JOBS:-2}" arch=mingw AS=nasm units=igzip lib >"$source_dir/build.log" 2>&1 ||
  { tail -40 "$source_dir/build.log" >&2; exit 1; }
mkdir -p "$output/include/isa-l" "$output/lib"
cp "$source_dir/tree/include/"*.h "$output/include/isa-l/"
cp "$source_dir/tree/bin/isa-l.a" "$output/lib/libisal.a"
cp "$source_dir/tree/LICENSE" "$output/LICENSE"
rm -rf "$apt_dir"
touch "$stamp"
echo "Built $output/lib/libisal.a ($source_package $version for Windows)"
