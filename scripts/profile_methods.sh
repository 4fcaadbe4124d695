#!/bin/sh
# Profiles whole vesk4 jobs with perf: one method of each family (and the byte-plane method
# that stores its data) compresses a generated input from a file and decompresses the
# container, each under `perf record -g`; prints the functions with the most samples of
# their own (self time), the top entries of each job.
#
# usage: scripts/profile_methods.sh [--size MB] [--top N] [--jobs "method:kind ..."] BUILD_DIR
#   BUILD_DIR  a build directory holding bin/vesk4.
#   --jobs     default "cx8:fix vr8:var adc:text ndc:fix dc8:text"; kinds fix, text, var.
#   The inputs come from the generator of the bench program (build/bench/vesk_suite, or
#   VESK_SUITE), default 20 MB.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
size=20
top=8
jobs="cx8:fix vr8:var adc:text ndc:fix dc8:text"
build=""
while [ $# -gt 0 ]; do
  case "$1" in
    --size) size=$2; shift 2 ;;
    --top) top=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    *) build=$1; shift ;;
  esac
done
[ -n "$build" ] || { echo "usage: $0 [--size MB] [--top N] [--jobs \"method:kind ...\"] BUILD_DIR" >&2; exit 2; }
vesk="$build/bin/vesk4"
suite=${VESK_SUITE:-$root/build/bench/vesk_suite}
[ -x "$vesk" ] || { echo "missing $vesk" >&2; exit 2; }
[ -x "$suite" ] || { echo "missing $suite: build with -DBUILD_BENCH=ON or set VESK_SUITE" >&2; exit 2; }
command -v perf > /dev/null 2>&1 || { echo "perf is not installed" >&2; exit 2; }

tmp=$(mktemp -d "${TMPDIR:-/tmp}/vesk-profile.XXXXXX")
trap 'rm -rf "$tmp"' EXIT INT TERM

# The top entries of a recording: self share and function, library paths left out.
report() {
  perf report -i "$1" --stdio --no-children --sort symbol -g none 2> /dev/null |
    grep -v '^#' | grep -v '^ *$' | head -n "$top" |
    sed -e 's/ *- *- *$//' -e 's/\[\.\] //' -e 's/\[k\] /(kernel) /' -e 's/(anonymous namespace):://g'
}

echo "perf record -g, $size MB generated inputs, load: $(cut -d' ' -f1-3 /proc/loadavg)"
for job in $jobs; do
  m=${job%%:*}
  kind=${job#*:}
  case $kind in
    fix) params="inrecformat=fix,inrecsize=120" ;;
    text) params="inrecformat=text" ;;
    var) params="inrecformat=var_2b" ;;
    *) echo "unknown kind $kind" >&2; exit 2 ;;
  esac
  [ -e "$tmp/in.$kind" ] || "$suite" --generate "$kind" $((size * 1000000)) > "$tmp/in.$kind"
  perf record -q -g -o "$tmp/c.data" "$vesk" "compress,show=none,mode=$m,$params" < "$tmp/in.$kind" > "$tmp/c" 2> /dev/null
  perf record -q -g -o "$tmp/d.data" "$vesk" "decompress,show=none" < "$tmp/c" > "$tmp/out" 2> /dev/null
  cmp -s "$tmp/out" "$tmp/in.$kind" || { echo "round trip differs: $m $kind" >&2; exit 1; }
  echo
  echo "$m compress ($kind records)"
  report "$tmp/c.data"
  echo "$m decompress"
  report "$tmp/d.data"
done
