#!/bin/sh
# The catalogue over many full floppy images, beside extract and sha256sum
# of the same images in the same run: a first catalog run, a second one over
# the unchanged images, searches of a three-character phrase and of one
# character, and the database's size per image.  The IMAGES paths are hard
# links to DISTINCT generated images of varied text (71 files each), so that
# the texts differ as in an archive without the disk space of IMAGES floppies;
# DISTINCT 0 links them all to extract's full image (skdisk_full_image: one
# text in all 71 files) instead.
# Usage: bench/catalog/catalog_bench.sh BUILD_DIR [JOBS] [IMAGES] [DISTINCT]
# (BUILD_DIR configured with -DSUITE_BENCH=ON and built in Release; JOBS
# defaults to the number of processors, as extract and catalog do.)
set -eu
build=${1:?usage: catalog_bench.sh BUILD_DIR [JOBS] [IMAGES] [DISTINCT]}
jobs=${2:-$(nproc)}
count=${3:-10000}
distinct=${4:-200}
skdisk=$build/bin/skdisk
work=$(mktemp -d "${TMPDIR:-/tmp}/catalog-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/distinct" "$work/images"
if [ "$distinct" -eq 0 ]; then
  "$build/bench/skdisk_full_image" "$work/distinct/v00000.img"
else
  "$build/bench/catalog_varied_images" "$work/distinct" "$distinct"
fi
i=0
while [ "$i" -lt "$count" ]; do
  n=$(printf %05d $((distinct ? i % distinct : 0)))
  ln "$work/distinct/v$n.img" "$work/images/i$(printf %05d "$i").img"
  echo "$work/images/i$(printf %05d "$i").img"
  i=$((i + 1))
done > "$work/list"
now() { date +%s.%N; }
elapsed() { echo "$2 - $1" | bc; }
# Warm the page cache once, then time each.
cat "$work"/distinct/*.img > /dev/null

t0=$(now)
"$skdisk" extract -o "$work/out" -j "$jobs" --files-from "$work/list" > "$work/extract.txt"
t1=$(now)
extract=$(elapsed "$t0" "$t1")
cat "$work/extract.txt"
rm -rf "$work/out"

t0=$(now)
"$skdisk" catalog -j "$jobs" --files-from "$work/list" "$work/cat.db"
t1=$(now)
first=$(elapsed "$t0" "$t1")

t0=$(now)
xargs -a "$work/list" sha256sum > /dev/null
t1=$(now)
sums=$(elapsed "$t0" "$t1")

t0=$(now)
"$skdisk" catalog -j "$jobs" --files-from "$work/list" "$work/cat.db"
t1=$(now)
second=$(elapsed "$t0" "$t1")
"$skdisk" catalog --stats "$work/cat.db"
bytes=$(stat -c %s "$work/cat.db")

# The median of five runs of a search (the process, opening the catalogue
# and printing included).
search_ms() {
  for k in 1 2 3 4 5; do
    t0=$(now)
    "$skdisk" search "$work/cat.db" "$1" > /dev/null 2>&1 || [ $? -eq 1 ]  # 1: nothing matches
    t1=$(now)
    echo "($t1 - $t0) * 1000" | bc
  done | sort -n | sed -n 3p
}
# A phrase out of one text, a character every text holds, one none holds,
# and two characters.
if [ "$distinct" -eq 0 ]; then
  sample=$("$skdisk" cat --utf8 "$work/distinct/v00000.img" FILE0005-01 | sed -n 40p)
else
  sample=$("$skdisk" cat --utf8 "$work/distinct/v0000$((distinct > 7 ? 7 : 0)).img" V00$((distinct > 7 ? 7 : 0))F05-01 | sed -n 40p)
fi
phrase=$(printf %s "$sample" | cut -c 1-9)  # three characters of three bytes
pair=$(printf %s "$sample" | cut -c 1-6)
hits() { "$skdisk" search --limit 0 "$work/cat.db" "$1" | wc -l; }
for q in "$phrase" の 鬱 "$pair"; do
  printf 'search %-12s %8.1f ms (%d matching files; default limit 100)\n' "$q" "$(search_ms "$q")" "$(hits "$q")"
done

awk -v ex="$extract" -v first="$first" -v sums="$sums" -v second="$second" -v n="$count" -v d="$distinct" \
    -v b="$bytes" -v j="$jobs" 'BEGIN {
  printf "%d images (%d distinct), -j %d\n", n, d, j
  printf "extract:                %8.2f s (%.0f images/s)\n", ex, n / ex
  printf "catalog, first run:     %8.2f s (%.0f images/s)  catalog / extract:   %.2fx\n", first, n / first, first / ex
  printf "sha256sum of the files: %8.2f s\n", sums
  printf "catalog, unchanged:     %8.2f s (%.0f images/s)  unchanged / sha256sum: %.2fx\n", second, n / second, second / sums
  printf "database:               %8.1f MB (%.1f KB per image)\n", b / 1e6, b / n / 1e3
}'
