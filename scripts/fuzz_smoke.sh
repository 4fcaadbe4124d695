#!/bin/sh
# The smoke run of `make fuzz`: every libFuzzer program of a fuzzing build runs a fixed number
# of inputs, with a fixed seed, starting from its corpus in fuzz/corpus/<target>/. New inputs
# go to <build>/fuzz-work/corpus/, findings to <build>/fuzz-work/artifacts/, each program's
# output to <build>/fuzz-work/logs/; fuzz/corpus/ is only read.
# Usage: fuzz_smoke.sh <build folder> <runs per target> <seed>
set -u
build=$1
runs=$2
seed=$3
root=$(cd "$(dirname "$0")/.." && pwd)
work=$build/fuzz-work
rm -rf "$work"
mkdir -p "$work/artifacts" "$work/logs"
failed=""
count=0
for program in "$build"/bin/fuzz_*; do
  [ -x "$program" ] || continue
  name=${program##*/fuzz_}
  mkdir -p "$work/corpus/$name"
  start=$(date +%s)
  if "$program" -runs="$runs" -seed="$seed" -timeout=20 -rss_limit_mb=2048 \
       -artifact_prefix="$work/artifacts/$name-" "$work/corpus/$name" "$root/fuzz/corpus/$name" \
       </dev/null >"$work/logs/$name.log" 2>&1; then
    echo "fuzz $name: $runs runs, $(($(date +%s) - start)) s"
  else
    echo "fuzz $name: FAILED (log $work/logs/$name.log)"
    tail -n 60 "$work/logs/$name.log"
    failed="$failed $name"
  fi
  count=$((count + 1))
done
if [ "$count" -eq 0 ]; then
  echo "no fuzz programs in $build/bin"
  exit 1
fi
if [ -n "$failed" ]; then
  echo "fuzz targets with findings:$failed"
  exit 1
fi
