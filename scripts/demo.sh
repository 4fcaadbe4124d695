#!/bin/sh
# The demo: compresses the sample record file with the listing shown, restores it and
# compares; then a second member, a member selected by name, and the records converted to
# EBCDIC text lines. Runs in a temporary directory; argument: the directory of the programs.
set -eu
BIN=$(cd "$1" && pwd)
HERE=$(cd "$(dirname "$0")/.." && pwd)
VESK4="$BIN/vesk4"
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
cp "$HERE/examples/orders.dat" "$HERE/examples/customers.txt" "$WORK/"
cd "$WORK"

step() { printf '\n== %s ==\n' "$*"; }
run() {
  printf '$ vesk4 %s\n' "$*"
  rc=0
  "$VESK4" "$@" || rc=$?
  echo "exit code: $rc"
}

step "the sample: 300 fixed records of 64 bytes (examples/orders.dat)"
head -c 128 orders.dat
echo

step "compress it, with the whole listing (show=all)"
run compress,veskin=orders.dat,inrecformat=fix,inrecsize=64,veskfile=orders.vsk,show=all
ls -l orders.dat orders.vsk

step "restore it: the record format comes from the compressed file"
run decompress,veskfile=orders.vsk,veskout=orders.back
cmp orders.dat orders.back && echo "orders.back is identical to orders.dat"

step "a second member: text lines added to the compressed file, then the members listed"
run compress,veskin=customers.txt,veskfile=orders.vsk,add,show=none
run decompress,veskfile=orders.vsk,show=attributes

step "select a member by name: it is written under its own name into out/"
mkdir out
run 'decompress,veskfile=orders.vsk,veskout=[\*customers.txt],opath=out,show=error'
cmp customers.txt out/customers.txt && echo "out/customers.txt is identical to customers.txt"

step "convert: member 1 as EBCDIC text lines (translate=ascii_ebcdic, line end 25)"
run 'decompress,veskfile=orders.vsk,veskout=[#1=orders.ebc],orecformat=text,ordelim=25,translate=ascii_ebcdic,show=error'
od -A d -t x1 orders.ebc | head -3

step "exit codes: an input that does not exist ends the job with status 31"
run compress,veskin=missing.dat,veskfile=missing.vsk,show=error
