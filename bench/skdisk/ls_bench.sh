#!/bin/sh
# ls over many full floppy images (raw and D88), one skdisk run per image as
# a script would run it, beside cat of the same image files in the same run.
# Usage: bench/skdisk/ls_bench.sh BUILD_DIR [IMAGES]
# (BUILD_DIR configured with -DSUITE_BENCH=ON and built in Release).
# OTHER_SKDISK=PATH times another skdisk binary in the same run, beside it.
set -eu
build=${1:?usage: ls_bench.sh BUILD_DIR [IMAGES]}
count=${2:-1000}
other=${OTHER_SKDISK:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/bench/skdisk_full_image" "$work/full.img"
"$build/bin/skdisk" convert "$work/full.img" "$work/full.d88"
mkdir "$work/images"
i=0
while [ "$i" -lt "$count" ]; do
  if [ $((i % 2)) -eq 0 ]; then cp "$work/full.img" "$work/images/vol$i.img"
  else cp "$work/full.d88" "$work/images/vol$i.d88"; fi
  i=$((i + 1))
done
now() { date +%s.%N; }
# Warm the page cache once, then time each.
cat "$work"/images/* > /dev/null
t0=$(now)
for f in "$work"/images/*; do cat "$f"; done > /dev/null
t1=$(now)
for f in "$work"/images/*; do "$build/bin/skdisk" ls -l "$f"; done > "$work/listing"
t2=$(now)
t3=$(now)
for f in "$work"/images/*; do "$build/bin/skdisk" info "$f"; done > /dev/null
t4=$(now)
echo "$(wc -l < "$work/listing") names listed"
if [ -n "$other" ]; then
  t5=$(now)
  for f in "$work"/images/*; do "$other" ls -l "$f"; done > "$work/other-listing"
  t6=$(now)
  cmp -s "$work/listing" "$work/other-listing" || echo "the other skdisk lists otherwise"
  echo "$(echo "$t6 - $t5" | bc)" | awk -v n="$count" -v o="$other" '{ printf "%s ls -l, one each:  %.3f s (%.2f ms per image)\n", o, $1, 1000 * $1 / n }'
fi
awk -v cat="$(echo "$t1 - $t0" | bc)" -v ls="$(echo "$t2 - $t1" | bc)" -v info="$(echo "$t4 - $t3" | bc)" -v n="$count" 'BEGIN {
  printf "cat of %d images, one run each:      %.3f s (%.2f ms per image)\n", n, cat, 1000 * cat / n
  printf "skdisk ls -l of %d images, one each:  %.3f s (%.2f ms per image)\n", n, ls, 1000 * ls / n
  printf "skdisk info of %d images, one each:   %.3f s (%.2f ms per image)\n", n, info, 1000 * info / n
  printf "ls / cat:                             %.2fx\n", ls / cat
}'
