#!/bin/sh
# Compares the speed of two or more builds of vesk4 in the same run: for every generated
# input kind and every method, each build compresses the input file and decompresses the
# container, the builds taking turns round after round, and the best time of each is kept:
# the CPU time of the process (perf stat's task-clock, user and system) where perf is
# installed, else the wall-clock time. Taking turns puts every build under the same load,
# and CPU time does not count the waits for a busy machine's cores, so the ratios hold on
# a busy machine even where wall-clock times do not.
#
# usage: scripts/compare_speed.sh [--size MB] [--rounds N] [--kinds "fix text var"]
#                                 [--methods "cx8 cx7 ..."] BUILD_DIR BUILD_DIR...
#   BUILD_DIR  a build directory holding bin/vesk4; the first is the reference.
#   The inputs come from the generator of the bench program (build/bench/vesk_suite, or
#   VESK_SUITE), default 20 MB of each kind, 3 rounds.
# Prints one line per input kind, method and direction: the best seconds of each build and
# each later build's speed-up over the first (reference seconds / its seconds).
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
size=20
rounds=3
kinds="fix text var"
methods="cx8 cx7 vr8 adc ndc dc8"
builds=""
while [ $# -gt 0 ]; do
  case "$1" in
    --size) size=$2; shift 2 ;;
    --rounds) rounds=$2; shift 2 ;;
    --kinds) kinds=$2; shift 2 ;;
    --methods) methods=$2; shift 2 ;;
    *) builds="$builds $1"; shift ;;
  esac
done
[ -n "$builds" ] || { echo "usage: $0 [--size MB] [--rounds N] BUILD_DIR BUILD_DIR..." >&2; exit 2; }
suite=${VESK_SUITE:-$root/build/bench/vesk_suite}
[ -x "$suite" ] || { echo "missing $suite: build with -DBUILD_BENCH=ON or set VESK_SUITE" >&2; exit 2; }
for b in $builds; do
  [ -x "$b/bin/vesk4" ] || { echo "missing $b/bin/vesk4" >&2; exit 2; }
done

tmp=$(mktemp -d "${TMPDIR:-/tmp}/vesk-speed.XXXXXX")
trap 'rm -rf "$tmp"' EXIT INT TERM

# Runs a command with standard input and output redirected; prints its seconds.
if command -v perf > /dev/null 2>&1 && perf stat -x, -e task-clock true 2> /dev/null; then
  clock="CPU seconds (task-clock)"
  timed() {
    src=$1 dst=$2
    shift 2
    perf stat -x, -e task-clock -o "$tmp/stat" "$@" < "$src" > "$dst"
    awk -F, '$3 == "task-clock" { printf "%.6f\n", $1 / 1000 }' "$tmp/stat"
  }
else
  clock="wall-clock seconds"
  timed() {
    src=$1 dst=$2
    shift 2
    t0=$(date +%s.%N)
    "$@" < "$src" > "$dst"
    t1=$(date +%s.%N)
    echo "$t1 - $t0" | bc
  }
fi

echo "inputs of $size MB, best $clock of $rounds rounds; load: $(cut -d' ' -f1-3 /proc/loadavg)"
for kind in $kinds; do
  case $kind in
    fix) params="inrecformat=fix,inrecsize=120" ;;
    text) params="inrecformat=text" ;;
    var) params="inrecformat=var_2b" ;;
    *) echo "unknown kind $kind" >&2; exit 2 ;;
  esac
  "$suite" --generate "$kind" $((size * 1000000)) > "$tmp/in"
  for m in $methods; do
    : > "$tmp/times"
    r=0
    while [ $r -lt $rounds ]; do
      i=0
      for b in $builds; do
        c=$(timed "$tmp/in" "$tmp/c.$i" "$b/bin/vesk4" "compress,show=none,mode=$m,$params")
        d=$(timed "$tmp/c.$i" "$tmp/out" "$b/bin/vesk4" "decompress,show=none")
        cmp -s "$tmp/out" "$tmp/in" || { echo "round trip differs: $b $m $kind" >&2; exit 1; }
        echo "$i $c $d" >> "$tmp/times"
        i=$((i + 1))
      done
      r=$((r + 1))
    done
    awk -v kind="$kind" -v m="$m" '
      { c = $2; d = $3
        if (!($1 in bc) || c < bc[$1]) bc[$1] = c
        if (!($1 in bd) || d < bd[$1]) bd[$1] = d
        if ($1 + 1 > n) n = $1 + 1 }
      END {
        line = sprintf("%-5s %-4s compress  ", kind, m)
        for (i = 0; i < n; i++) line = line sprintf(" %7.3fs", bc[i])
        for (i = 1; i < n; i++) line = line sprintf("  x%.2f", bc[0] / bc[i])
        print line
        line = sprintf("%-5s %-4s decompress", kind, m)
        for (i = 0; i < n; i++) line = line sprintf(" %7.3fs", bd[i])
        for (i = 1; i < n; i++) line = line sprintf("  x%.2f", bd[0] / bd[i])
        print line
      }' "$tmp/times"
  done
done
