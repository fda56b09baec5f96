#!/bin/sh
# extract -j over 200 full floppy images, beside cp of the same image files
# in the same run: a fresh extract, a second extract into the directory the
# first filled, and a fresh extract that writes a manifest; each the best
# of five runs.
# Usage: bench/skdisk/extract_bench.sh BUILD_DIR [JOBS] [IMAGES]
# (BUILD_DIR configured with -DSUITE_BENCH=ON and built in Release; JOBS
# defaults to the number of processors, as extract itself does).
set -eu
build=${1:?usage: extract_bench.sh BUILD_DIR [JOBS] [IMAGES]}
jobs=${2:-$(nproc)}
count=${3:-200}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/bench/skdisk_full_image" "$work/full.img"
mkdir "$work/images"
i=0
while [ "$i" -lt "$count" ]; do
  cp "$work/full.img" "$work/images/vol$i.img"
  i=$((i + 1))
done
now() { date +%s.%N; }
# Seconds "$@" takes, into the variable $1 when less than what it holds.
timed() {
  what=$1
  shift
  s=$(now)
  "$@" > /dev/null
  t=$(echo "$(now) - $s" | bc)
  eval "old=\${$what:-}"
  if [ -z "$old" ] || [ "$(echo "$t < $old" | bc)" = 1 ]; then eval "$what=$t"; fi
}
# Warm the page cache once, then time each.
cat "$work"/images/*.img > /dev/null
copy() { mkdir "$work/cp" && cp "$work"/images/*.img "$work/cp/"; }
extract() { "$build/bin/skdisk" extract -o "$work/out" -j "$jobs" "$@" "$work"/images/*.img; }
manifest=no
if "$build/bin/skdisk" --help | grep -q -- --manifest; then manifest=yes; fi
cp= ex= again= mf=
# The runs take turns, five rounds, and each keeps its best time: a
# machine busy with something else slows them all alike.
for _ in 1 2 3 4 5; do
  rm -rf "$work/cp" "$work/out"
  timed cp copy
  timed ex extract
  timed again extract
  if [ "$manifest" = yes ]; then
    rm -rf "$work/out"
    timed mf extract --manifest "$work/manifest.jsonl"
  fi
done
extract > "$work/summary"
cat "$work/summary"
files=$(find "$work/out" -type f | wc -l)
bytes=$(du -sb "$work/out" | cut -f1)
awk -v cp="$cp" -v ex="$ex" -v again="$again" -v mf="${mf:-0}" -v manifest="$manifest" -v n="$count" -v f="$files" -v b="$bytes" \
  -v j="$jobs" 'BEGIN {
  printf "cp of %d images:        %.3f s (%.0f images/s)\n", n, cp, n / cp
  printf "extract -j %d:           %.3f s (%.0f images/s, %d files, %.1f MB of text)\n", j, ex, n / ex, f, b / 1e6
  printf "extract / cp:           %.2fx\n", ex / cp
  printf "extract again:          %.3f s (%.2fx cp, %.2fx the fresh extract)\n", again, again / cp, again / ex
  if (manifest == "yes")
    printf "extract --manifest:     %.3f s (%.2fx cp, %+.0f%% on the fresh extract)\n", mf, mf / cp, (mf / ex - 1) * 100
}'
