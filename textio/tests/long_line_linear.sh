#!/bin/sh
# A long answer line is read in one pass: reading a line of 4N bytes costs about four times the
# instructions of a line of N bytes (a reader that searches its whole buffer again after every block
# spends ten times as many). Instructions are counted by callgrind, so the figures repeat on any
# machine. Guards against the reader searching its whole buffer again after every block it reads.
#   long_line_linear.sh PROGRAM   (exit 77, skipped, when valgrind is missing)
set -eu
exe=$(realpath "$1")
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
four=$(instructions 16000000)
d1=$((one - base))
d4=$((four - base))
echo "instructions beyond a 1000-byte line: 4 MB $d1, 16 MB $d4"
if [ "$d1" -le 0 ] || [ "$d4" -ge $((6 * d1)) ]; then
  echo "FAIL: a line four times as long costs more than six times as much to read"
  exit 1
fi
