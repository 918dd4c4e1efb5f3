#!/usr/bin/env bash
# Checks the Windows zip of the program: it holds one folder with ondrell.exe,
# the README, its licence and that of the libdeflate linked into it; the
# program needs no DLL beyond those of Windows itself, and, where Wine is
# installed, the unpacked program tests the sample archive.
# Usage: check_zip.sh <package.zip> <sample archive>
# ONDRELL_WINE names the Wine loader (default: /usr/lib/wine/wine64 or wine).
set -euo pipefail
zip=$(realpath "$1")
sample=$(realpath "$2")
scratch=$(mktemp -d)
wine_prefix=
cleanup() {
  if [ -n "$wine_prefix" ]; then WINEPREFIX=$wine_prefix "$(dirname "$wine")/wineserver" -k 2>/dev/null || true; fi
  rm -rf "$scratch"
}
trap cleanup EXIT
fail() { echo "$*"; exit 1; }

folder=$(basename "$zip" .zip)
listing=$(python3 -m zipfile -l "$zip" | awk 'NR > 1 {print $1}' | sort)
expected=$(printf '%s\n' "$folder/LICENSE" "$folder/LICENSE.isa-l" "$folder/LICENSE.libdeflate" "$folder/README.md" "$folder/ondrell.exe")
[ "$listing" = "$expected" ] || fail "$(printf 'the zip holds:\n%s\nexpected:\n%s' "$listing" "$expected")"

python3 -m zipfile -e "$zip" "$scratch"
program=$scratch/$folder/ondrell.exe

# A DLL that is not part of Windows would have to travel in the zip.
objdump=$(command -v x86_64-w64-mingw32-objdump || command -v objdump)
dlls=$("$objdump" -p "$program" | awk '/DLL Name:/ {print tolower($3)}')
[ -n "$dlls" ] || fail "found no imported DLL in ondrell.exe: is it a Windows program?"
while read -r dll; do
  case "$dll" in
    kernel32.dll|user32.dll|advapi32.dll|shell32.dll|msvcrt.dll|ucrtbase.dll|ntdll.dll|bcrypt.dll|api-ms-win-*) ;;
    *) fail "ondrell.exe needs $dll, which Windows does not bring and the zip does not hold" ;;
  esac
done <<<"$dlls"

wine=${ONDRELL_WINE:-}
if [ -z "$wine" ]; then
  if [ -x /usr/lib/wine/wine64 ]; then wine=/usr/lib/wine/wine64; else wine=$(command -v wine || true); fi
fi
if [ -z "$wine" ]; then
  echo "zip contents and imports are right; Wine is not installed, so the program was not run"
  exit 0
fi
if [ -z "${WINEPREFIX:-}" ]; then
  wine_prefix=$scratch/wine-prefix
  export WINEPREFIX=$wine_prefix
fi
cp "$sample" "$scratch/$folder/demo.pak"
# A Western system (ANSI 1252, OEM 437); no menu entries, no offer to install
# .NET or a browser engine into a new prefix.
output=$(cd "$scratch/$folder" && WINEDEBUG=-all LC_ALL=C.UTF-8 WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree=d;mshtml=d" \
  "$wine" ondrell.exe t demo.pak 2>/dev/null | tr -d '\r') ||
  { echo "$output"; fail "the unpacked program failed under Wine"; }
grep -q "^Total files: 3$" <<<"$output" || { echo "$output"; fail "unexpected output of the unpacked program under Wine"; }
if grep -q "CRC error" <<<"$output"; then echo "$output"; fail "the unpacked program finds errors in the sample"; fi
echo "zip $(basename "$zip") holds the program, the README and the licences, and the program runs under Wine"
