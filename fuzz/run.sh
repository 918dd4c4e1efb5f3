#!/usr/bin/env bash
# Runs one fuzz target for a given time on its corpus.
#
#   fuzz/run.sh BUILD_DIR TARGET SECONDS [libFuzzer options...]
#
# BUILD_DIR is a build configured with -DONDRELL_FUZZ=ON (see the Makefile's
# fuzz targets); TARGET is "reader" or "command_line". The working corpus is
# BUILD_DIR/fuzz-corpus/TARGET, seeded from fuzz/corpus/TARGET; the inputs of
# fuzz/regressions/TARGET run as well. An input that makes the target fail is
# written to BUILD_DIR/fuzz-findings/TARGET/ and the script fails. The whole
# log is BUILD_DIR/fuzz-TARGET.log; the final statistics are printed.
set -euo pipefail

if [ $# -lt 3 ]; then
  echo "usage: $0 BUILD_DIR TARGET SECONDS [libFuzzer options...]" >&2
  exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
target=$2
seconds=$3
shift 3

program=$build/fuzz/fuzz_$target
corpus=$build/fuzz-corpus/$target
findings=$build/fuzz-findings/$target
log=$build/fuzz-$target.log
mkdir -p "$corpus" "$findings"
cp -n "$here/corpus/$target/"* "$corpus/" 2>/dev/null || true

status=0
"$program" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -print_final_stats=1 \
  -dict="$here/$target.dict" -artifact_prefix="$findings/" "$@" \
  "$corpus" "$here/regressions/$target" >"$log" 2>&1 || status=$?

echo "== fuzz target $target, ${seconds}s: $(grep -E '^#[0-9]+[[:space:]]+(DONE|INITED)' "$log" | tail -1)"
grep -E '^stat::(number_of_executed_units|average_exec_per_sec|new_units_added|peak_rss_mb)' "$log" || true
if [ $status -ne 0 ]; then
  echo "fuzz target $target failed (status $status); the input is in $findings/. Log: $log" >&2
  grep -E -A30 'ERROR|harness:|runtime error' "$log" | head -60 >&2 || true
fi
exit $status
