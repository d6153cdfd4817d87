#!/bin/sh
# A long answer line is read in one pass: reading a line of 2N bytes costs about twice the instructions of
# a line of N bytes, not four times. Instructions are counted by callgrind, so the figures repeat on any
# machine. Guards against the reader searching its whole buffer again after every block it reads.
#   long_line_linear.sh PROGRAM   (exit 77, skipped, when valgrind is missing)
set -eu
exe=$1
command -v valgrind >/dev/null || { echo "valgrind not found: skipped"; exit 77; }
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir"

# Instructions of a run whose only answer, the output file's name, is a line of $1 bytes without a
# line end (the run then ends with diagnostic 24).
instructions() {
  head -c "$1" /dev/zero | tr '\0' x |
    valgrind --tool=callgrind --callgrind-out-file=/dev/null "$exe" 2>&1 >/dev/null |
    sed -n 's/.*Collected : *//p'
}

base=$(instructions 1000)
one=$(instructions 4000000)
two=$(instructions 8000000)
d1=$((one - base))
d2=$((two - base))
echo "instructions beyond a 1000-byte line: 4 MB $d1, 8 MB $d2"
if [ "$d2" -ge $((3 * d1)) ]; then
  echo "FAIL: doubling the line more than triples the reading cost"
  exit 1
fi
