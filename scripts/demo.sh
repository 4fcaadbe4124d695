#!/bin/sh
# The demo: the program starts, shows its banner and a numbered message.
set -u
BIN="$1"
echo "== vesk4 without arguments: the version banner (exit code 1) =="
"$BIN/vesk4"
echo "exit code: $?"
echo
echo "== a job: this build has no job driver yet, so the job is refused =="
"$BIN/vesk4" compress,veskin=README.md,veskfile=/tmp/demo.vsk
echo "exit code: $?"
