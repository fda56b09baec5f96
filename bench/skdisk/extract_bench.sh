#!/bin/sh
# extract -j over 200 full floppy images, beside cp of the same image files
# in the same run: a fresh extract, a second extract into the directory the
# first filled, and a fresh extract that writes a manifest.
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
# Warm the page cache once, then time each.
cat "$work"/images/*.img > /dev/null
t0=$(now)
mkdir "$work/cp"
cp "$work"/images/*.img "$work/cp/"
t1=$(now)
"$build/bin/skdisk" extract -o "$work/out" -j "$jobs" "$work"/images/*.img > "$work/summary"
t2=$(now)
"$build/bin/skdisk" extract -o "$work/out" -j "$jobs" "$work"/images/*.img > /dev/null
t3=$(now)
manifest=no
if "$build/bin/skdisk" --help | grep -q -- --manifest; then
  "$build/bin/skdisk" extract -o "$work/out2" -j "$jobs" --manifest "$work/manifest.jsonl" "$work"/images/*.img \
    > /dev/null
  manifest=yes
fi
t4=$(now)
cat "$work/summary"
files=$(find "$work/out" -type f | wc -l)
bytes=$(du -sb "$work/out" | cut -f1)
awk -v cp="$(echo "$t1 - $t0" | bc)" -v ex="$(echo "$t2 - $t1" | bc)" -v again="$(echo "$t3 - $t2" | bc)" \
  -v mf="$(echo "$t4 - $t3" | bc)" -v manifest="$manifest" -v n="$count" -v f="$files" -v b="$bytes" \
  -v j="$jobs" 'BEGIN {
  printf "cp of %d images:        %.3f s (%.0f images/s)\n", n, cp, n / cp
  printf "extract -j %d:           %.3f s (%.0f images/s, %d files, %.1f MB of text)\n", j, ex, n / ex, f, b / 1e6
  printf "extract / cp:           %.2fx\n", ex / cp
  printf "extract again:          %.3f s (%.2fx cp, %.2fx the fresh extract)\n", again, again / cp, again / ex
  if (manifest == "yes")
    printf "extract --manifest:     %.3f s (%.2fx cp, +%.0f%% on the fresh extract)\n", mf, mf / cp, (mf / ex - 1) * 100
}'
