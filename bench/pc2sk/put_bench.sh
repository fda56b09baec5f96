#!/bin/sh
# skdisk put of an 800 KB text and of a small text, each beside cp of the
# image plus the text, in the same run (a put reads the text and rewrites
# the image, so cp of both is its yardstick).
# Usage: bench/pc2sk/put_bench.sh BUILD-DIR [RUNS]
set -eu
build=${1:?usage: put_bench.sh BUILD-DIR [RUNS]}
runs=${2:-10}
skdisk=$build/bin/skdisk
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 - "$work" <<'PY'
import sys
work = sys.argv[1]
line = "写研の電算写植は原稿をフロッピーに保存します。漢字かな" + "\r\n"
line = line.encode("cp932")
big = line * (800 * 1024 // len(line))
open(work + "/big.txt", "wb").write(big)
open(work + "/small.txt", "wb").write(line * 20)
PY
"$skdisk" mkfs -V BENCH -t TEXT "$work/fresh.img" >/dev/null
unset PC98_STATE PC98_HEADLESS PC98_KEYS PC98_DRIVES

now() { date +%s%N; }
# text: average microseconds of one put of TEXT into a fresh copy of the
# image, and of cp of the image and TEXT; the copy of the fresh image that
# each put needs is made and flushed outside the timing (else the put's
# flush would pay for writing out the copy).
measure() {
  text=$1
  put_ns=0
  cp_ns=0
  i=0
  while [ "$i" -lt "$runs" ]; do
    cp "$work/fresh.img" "$work/vol.img"
    sync "$work/vol.img"
    t0=$(now)
    "$skdisk" put "$work/vol.img" "$text" MANU0001-01 </dev/null >/dev/null
    t1=$(now)
    cp "$work/fresh.img" "$work/copy.img"
    cp "$text" "$work/copy.txt"
    t2=$(now)
    rm -f "$work/copy.img" "$work/copy.txt"
    put_ns=$((put_ns + t1 - t0))
    cp_ns=$((cp_ns + t2 - t1))
    i=$((i + 1))
  done
  put_us=$((put_ns / runs / 1000))
  cp_us=$((cp_ns / runs / 1000))
  size=$(wc -c <"$text")
  echo "$2 ($size bytes): put ${put_us} us, cp ${cp_us} us, ratio $(python3 -c "print(round($put_us/$cp_us, 2))")"
}
# Check once that the big text lands whole before timing it.
cp "$work/fresh.img" "$work/vol.img"
"$skdisk" put "$work/vol.img" "$work/big.txt" MANU0001-01 >/dev/null
"$skdisk" get "$work/vol.img" MANU0001-01 "$work/back.txt" >/dev/null
head -c "$(wc -c <"$work/big.txt")" "$work/back.txt" | cmp -s - "$work/big.txt" || { echo "big text did not come back" >&2; exit 1; }
measure "$work/small.txt" "small text"
measure "$work/big.txt" "800 KB text"
