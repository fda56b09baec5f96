#!/bin/sh
# Whole-process benchmarks of txsk2pc, each side by side with its yardstick
# in the same run:
#   1. converting the largest SK file a floppy holds (3,848 sectors) against
#      iconv -f SHIFT_JIS -t UTF-8 on a Shift-JIS text of the same size;
#   2. the quiet-mode start-up of a 31-byte preview (table load, cylinder 0,
#      one track) against spawning /bin/true.
# Usage: bench/sk2pc/whole_process.sh BUILD-DIR [RUNS]
set -eu
build=${1:?usage: whole_process.sh BUILD-DIR [RUNS]}
runs=${2:-20}
bin=$build/bin/txsk2pc
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. "$(dirname "$0")/full_floppy.sh"

now() { date +%s%N; }
time_runs() {  # command... : average milliseconds per run
  start=$(now)
  i=0
  while [ $i -lt "$runs" ]; do "$@" </dev/null >/dev/null 2>&1 || true; i=$((i + 1)); done
  echo $(( ($(now) - start) / runs / 1000 ))
}

"$bin" B MANU0001-01 'A:\OUT.TXT' 99999999 </dev/null
size=$(wc -c <"$work/dos/OUT.TXT")
head -c $((size - 1)) "$work/dos/OUT.TXT" >"$work/same.txt"   # without the 0x1A
iconv -f SHIFT_JIS -t UTF-8 "$work/same.txt" >/dev/null

conv=$(time_runs "$bin" B MANU0001-01 'A:\OUT.TXT' 99999999)
ref=$(time_runs iconv -f SHIFT_JIS -t UTF-8 -o "$work/utf8.txt" "$work/same.txt")
echo "whole file ($size bytes out): txsk2pc ${conv} us, iconv ${ref} us, ratio $(python3 -c "print(round($conv/$ref, 2))")"

runs=$((runs * 5))
prev=$(time_runs "$bin" B MANU0001-01 'A:\SKTEMP.' 31)  # TX5's work file, as the SK list runs it
true_us=$(time_runs /bin/true)
echo "quiet preview (31 bytes): txsk2pc ${prev} us, /bin/true ${true_us} us, ratio $(python3 -c "print(round($prev/$true_us, 2))")"
