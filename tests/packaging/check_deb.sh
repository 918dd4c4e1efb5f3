#!/usr/bin/env bash
# Checks a Debian package of the program: its metadata and contents, then
# installs it with dpkg into a scratch root whose package database is a copy
# of this system's (so that its dependencies must be met here), runs the
# installed program on the sample archive, and removes the package again.
# Usage: check_deb.sh <package.deb> <sample archive>
set -euo pipefail
deb=$(realpath "$1")
sample=$(realpath "$2")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "$*"; exit 1; }

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = ondrell ] || fail "package name is '$(field Package)', not ondrell"
[ -n "$(field Version)" ] || fail "the package has no version"
for library in libdeflate0 zlib1g; do
  grep -Eq "(^|, )$library( |,|\$)" <<<"$(field Depends)" || fail "the package does not depend on $library: $(field Depends)"
done

contents=$(dpkg-deb -c "$deb" | awk '{print $NF}')
for file in ./usr/bin/ondrell ./usr/share/man/man1/ondrell.1.gz ./usr/share/doc/ondrell/README.md \
  ./usr/share/doc/ondrell/copyright ./usr/share/doc/ondrell/changelog.gz; do
  grep -qx -- "$file" <<<"$contents" || fail "the package lacks $file"
done

root=$scratch/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/triggers"
cp /var/lib/dpkg/status "$root/var/lib/dpkg/status"
dpkg_options=(--root="$root" --log=/dev/null)
[ "$(id -u)" -eq 0 ] || dpkg_options+=(--force-not-root)
dpkg "${dpkg_options[@]}" -i "$deb" >"$scratch/dpkg.out" 2>&1 || { cat "$scratch/dpkg.out"; fail "dpkg -i failed"; }
dpkg "${dpkg_options[@]}" -s ondrell | grep -qx "Status: install ok installed" || fail "dpkg does not list ondrell as installed"

mkdir "$scratch/work"
cp "$sample" "$scratch/work/demo.pak"
output=$(cd "$scratch/work" && "$root/usr/bin/ondrell" t demo.pak) || { echo "$output"; fail "the installed program failed"; }
grep -q "^Total files: 3$" <<<"$output" || { echo "$output"; fail "unexpected output of the installed program"; }
if grep -q "CRC error" <<<"$output"; then echo "$output"; fail "the installed program finds errors in the sample"; fi

dpkg "${dpkg_options[@]}" -r ondrell >"$scratch/dpkg.out" 2>&1 || { cat "$scratch/dpkg.out"; fail "dpkg -r failed"; }
[ ! -e "$root/usr/bin/ondrell" ] || fail "dpkg -r left /usr/bin/ondrell behind"
echo "package $(basename "$deb") installs, runs and removes cleanly"
