# Sourced by the scripts that build a library for the Windows program from
# Debian's own source package.
#
#   fetch_debian_source PACKAGE SOURCE_PACKAGE VERSION OUTPUT_DIR
#
# Finds the Debian archive that this machine's apt configuration names for
# PACKAGE at VERSION, downloads SOURCE_PACKAGE at that version from it and
# unpacks it into OUTPUT_DIR/source/tree. apt runs with a sources list, index
# and cache of its own under OUTPUT_DIR/apt, so the system's configuration and
# lists stay as they are. Before downloading it clears what an earlier build
# left in OUTPUT_DIR (source, include, lib and the version stamps). Ends the
# script with a message on any failure.
fetch_debian_source() {
  local package=$1 source_package=$2 version=$3 output=$4
  command -v dpkg-source >/dev/null || { echo "dpkg-source (dpkg-dev) is missing" >&2; exit 1; }

  # Where this machine gets that version: "URI SUITE/COMPONENT ARCH Packages".
  local entry
  entry=$(_archive_of_version "$package" "$version")
  if [[ -z "$entry" && $(id -u) -eq 0 ]]; then
    apt-get update -q >/dev/null
    entry=$(_archive_of_version "$package" "$version")
  fi
  [[ -n "$entry" ]] || { echo "No archive in the apt configuration offers $package $version" >&2; exit 1; }
  local uri suite_component suite component
  read -r uri suite_component _ <<<"$entry"
  suite=${suite_component%%/*}
  component=${suite_component#*/}

  local apt_dir="$output/apt"
  local source_dir="$output/source"
  rm -rf "$apt_dir" "$source_dir" "$output/include" "$output/lib" "$output"/.built-*
  mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/sources.list.d" "$source_dir"
  local keyring=/usr/share/keyrings/debian-archive-keyring.gpg
  local options=""
  [[ -f "$keyring" ]] && options="[signed-by=$keyring] "
  echo "deb-src ${options}$uri $suite $component" >"$apt_dir/sources.list"
  local apt_options=(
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
}

_archive_of_version() {
  apt-cache madison "$1" |
    awk -F'|' -v version="$2" '
      { gsub(/^ +| +$/, "", $2); gsub(/^ +| +$/, "", $3) }
      $2 == version && $3 ~ / Packages$/ { print $3; exit }'
}
