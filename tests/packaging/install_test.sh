#!/usr/bin/env bash
# Installs a build into a scratch DESTDIR and runs the installed program on
# the sample archive.
# Usage: install_test.sh <build directory> <sample archive>
set -euo pipefail
build=$1
sample=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

DESTDIR="$scratch/root" cmake --install "$build" --prefix /usr >/dev/null

for file in usr/bin/ondrell usr/share/man/man1/ondrell.1.gz usr/share/doc/ondrell/README.md \
  usr/share/doc/ondrell/copyright usr/share/doc/ondrell/changelog.gz; do
  [ -f "$scratch/root/$file" ] || { echo "not installed: /$file"; exit 1; }
done
[ -x "$scratch/root/usr/bin/ondrell" ] || { echo "/usr/bin/ondrell is not executable"; exit 1; }

# Run from a directory of its own, as a user would, on a copy of the sample.
mkdir "$scratch/work"
cp "$sample" "$scratch/work/demo.pak"
cd "$scratch/work"
for command in l t; do
  output=$("$scratch/root/usr/bin/ondrell" "$command" demo) || {
    echo "ondrell $command demo failed with status $?"; echo "$output"; exit 1; }
  grep -q "^Total files: 3$" <<<"$output" || { echo "unexpected output of ondrell $command:"; echo "$output"; exit 1; }
done
grep -q " Ok\.$" <<<"$output" || { echo "the test of the sample reported no entry as Ok"; exit 1; }
if grep -q "CRC error" <<<"$output"; then echo "the installed program finds errors in the sample:"; echo "$output"; exit 1; fi
echo "installed program works"
