#!/usr/bin/env bash
# Runs the command-line suite against the Windows program under Wine, with the
# cases that compare it with the Linux program.
#
#   scripts/test-windows.sh LINUX_BUILD WINDOWS_BUILD [JOBS]
#
# Both builds must exist (make build windows). The suite gets a ctest tree of
# its own, WINDOWS_BUILD/suite, configured on this machine with ondrell.exe as
# the program; Wine keeps its prefix in WINDOWS_BUILD/wine.
set -euo pipefail

linux_build=$(realpath "$1")
windows_build=$(realpath "$2")
jobs=${3:-2}
source_dir=$(cd "$(dirname "$0")/.." && pwd)
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver

for program in "$windows_build/ondrell.exe" "$windows_build/ondrell_code_page_dump.exe" \
               "$windows_build/ondrell_pieced_stream_dump.exe" \
               "$linux_build/ondrell" "$linux_build/ondrell_code_page_dump" "$linux_build/ondrell_pieced_stream_dump"; do
  [ -x "$program" ] || { echo "missing $program: run make build windows first" >&2; exit 1; }
done

# A Western system: ANSI 1252 and OEM 437. No messages, no menu entries, no
# offer to install .NET or a browser engine into the prefix.
export WINEPREFIX="$windows_build/wine" WINEDEBUG=-all LC_ALL=C.UTF-8
export WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree=d;mshtml=d"

# A new prefix takes some seconds to set up; afterwards this is quick.
"$wine" wineboot --init </dev/null >/dev/null 2>&1
# One server and one set of Wine's own processes (services, devices) for the
# whole run, started here and ended with it. A Wine process that a test's
# program started would hold the test's output pipes open until it ended:
# the test would wait for it. So the server, which setting up a prefix may
# have restarted, is made persistent, and a boot starts those processes with
# their output away from any pipe.
"$wineserver" -k >/dev/null 2>&1 || true
"$wineserver" -w
"$wineserver" -p </dev/null >/dev/null 2>&1
trap '"$wineserver" -k >/dev/null 2>&1 || true' EXIT
"$wine" wineboot </dev/null >/dev/null 2>&1

cmake -S "$source_dir" -B "$windows_build/suite" \
  -DONDRELL_PROGRAM="$windows_build/ondrell.exe" \
  -DONDRELL_LAUNCHER="$wine" \
  -DONDRELL_TARGET=windows \
  -DONDRELL_PEER_PROGRAM="$linux_build/ondrell" >/dev/null

status=0
ctest --test-dir "$windows_build/suite" -R '^cli\.' --output-on-failure -j"$jobs" || status=$?

echo
echo "Cases skipped for the Windows build:"
grep -h "\.\.\. skipped" "$windows_build/suite/Testing/Temporary/LastTest.log" | sed 's/^ */  /' || echo "  none"
exit $status
