#!/bin/sh
# Guards speed work on the methods, the container and the record layer: the containers that
# vesk4 writes must stay the same byte for byte. Every corpus file and three generated
# inputs (fix, text and var records) are compressed with each method (adc with both ciphers,
# zstd at levels 3 and 19, in small segments and with AES) through a pipe; the SHA-256 of each
# container is compared with the list recorded before the work began
# (bench/output_digests.txt), and each container must also decompress back to its input.
#
# The time of compression, the segment sequence, the machine word and an AES container's
# random salt make every container unique. SOURCE_DATE_EPOCH fixes the first three, as it
# does for any user who wants reproducible containers; the preload library
# libvesk_fixed_random.so of the bench build makes the random generator repeat itself for
# these runs, so that the same input always gives the same bytes, AES containers included.
#
# usage: scripts/check_output_digests.sh [BUILD_DIR] [--record] [--threads=N]
#   BUILD_DIR  a build with -DBUILD_BENCH=ON (default: build); `make bench` makes one.
#   --threads=N  compresses and decompresses with threads=N (default: the site default, one
#              thread per core); the containers must be the same for every N.
#   --record   writes the list instead of checking it (only when the output format changes
#              on purpose; say so in the commit).
# Without the corpus (../shared/corpus) only the generated inputs are checked.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build=build
record=0
threads=""
for a in "$@"; do
  case "$a" in
    --record) record=1 ;;
    --threads=*) threads=",threads=${a#--threads=}" ;;
    *) build=$a ;;
  esac
done
case "$build" in /*) ;; *) build="$root/$build" ;; esac
vesk="$build/bin/vesk4"
suite="$build/bench/vesk_suite"
shim="$build/bench/libvesk_fixed_random.so"
list="$root/bench/output_digests.txt"
corpus="${VESK_CORPUS:-$root/../shared/corpus}"
for f in "$vesk" "$suite" "$shim"; do
  [ -e "$f" ] || { echo "missing $f: build with -DBUILD_BENCH=ON (make bench does)" >&2; exit 2; }
done

tmp=$(mktemp -d "${TMPDIR:-/tmp}/vesk-digests.XXXXXX")
trap 'rm -rf "$tmp"' EXIT INT TERM

# The inputs: "name<TAB>path<TAB>parameters<TAB>1 when a final line feed is added".
: > "$tmp/inputs"
for kind in fix text var; do
  "$suite" --generate "$kind" 3000000 > "$tmp/gen.$kind"
  case $kind in
    fix) p="inrecformat=fix,inrecsize=120" ;;
    text) p="inrecformat=text" ;;
    var) p="inrecformat=var_2b" ;;
  esac
  printf 'generated/%s\t%s\t%s\t0\n' "$kind" "$tmp/gen.$kind" "$p" >> "$tmp/inputs"
done
have_corpus=0
if [ -d "$corpus" ]; then
  have_corpus=1
  "$suite" --list-corpus --corpus "$corpus" |
    while IFS="$(printf '\t')" read -r rel p nl; do
      printf 'corpus/%s\t%s\t%s\t%s\n' "$rel" "$corpus/$rel" "$p" "$nl"
    done >> "$tmp/inputs"
else
  echo "no corpus at $corpus: generated inputs only" >&2
fi

password=digest-check
# zstd segments hold 16 MiB at level 3 and 64 MiB at 19, so that every input here is one segment; with maxrecords=500
# they are many, which the workers of --threads code apart.
methods="cx8:mode=cx8 cx7:mode=cx7 vr8:mode=vr8 adc:mode=adc ndc:mode=ndc dc8:mode=dc8
adc+vesk:mode=adc,cryptmode=vesk,password=$password adc+aes:mode=adc,cryptmode=aes,password=$password
zstd:mode=zstd zstd19:mode=zstd,level=19 zstd-r500:mode=zstd,maxrecords=500
zstd+aes:mode=zstd,cryptmode=aes,password=$password"
# 2024-01-02 03:04:05 UTC.
epoch=1704164645

failures=0
: > "$tmp/digests"
tab="$(printf '\t')"
while IFS="$tab" read -r name path params newline; do
  cp "$path" "$tmp/expected"
  [ "$newline" = 1 ] && printf '\n' >> "$tmp/expected"
  for m in $methods; do
    label=${m%%:*}
    mode=${m#*:}
    # Through a pipe: a file as standard input would put its times into the container.
    if ! cat "$path" | SOURCE_DATE_EPOCH=$epoch LD_PRELOAD="$shim" "$vesk" "compress,show=none$threads,$mode,$params" \
      > "$tmp/c" 2> "$tmp/err"; then
      echo "FAILED compress $label $name: $(head -n 1 "$tmp/err")" >&2
      failures=$((failures + 1))
      continue
    fi
    printf '%s  %s %s\n' "$(sha256sum < "$tmp/c" | cut -d' ' -f1)" "$label" "$name" >> "$tmp/digests"
    extra=""
    case "$mode" in *password=*) extra=",password=$password" ;; esac
    if ! "$vesk" "decompress,show=none$threads$extra" < "$tmp/c" > "$tmp/back" 2> "$tmp/err" ||
      ! cmp -s "$tmp/back" "$tmp/expected"; then
      echo "FAILED round trip $label $name: $(head -n 1 "$tmp/err")" >&2
      failures=$((failures + 1))
    fi
  done
done < "$tmp/inputs"

if [ "$record" = 1 ]; then
  [ "$failures" = 0 ] || { echo "$failures failures: nothing recorded" >&2; exit 1; }
  [ "$have_corpus" = 1 ] || { echo "record with the corpus present" >&2; exit 1; }
  sort -k2 "$tmp/digests" > "$list"
  echo "recorded $(wc -l < "$list") digests in $list"
  exit 0
fi

if [ "$have_corpus" = 1 ]; then
  sort -k2 "$list" > "$tmp/want"
else
  grep ' generated/' "$list" | sort -k2 > "$tmp/want"
fi
sort -k2 "$tmp/digests" > "$tmp/got"
if ! diff "$tmp/want" "$tmp/got" > "$tmp/diff"; then
  echo "containers differ from the recorded ones (< recorded, > now):" >&2
  cat "$tmp/diff" >&2
  failures=$((failures + 1))
fi
[ "$failures" = 0 ] || { echo "output digest check FAILED" >&2; exit 1; }
echo "output digests: $(wc -l < "$tmp/got") containers as recorded, all round trips identical"
