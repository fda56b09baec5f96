#!/bin/sh
# The catalogue over many full floppy images, beside extract and sha256sum
# of the same images in the same run: a first catalog run, a second one over
# the unchanged images, searches of 1, 2, 3 and 8 characters with hits and
# without, and the database's size per image; beside them Groonga (the
# groonga package) loading the same distinct texts into a bigram index
# (built after the load, its fastest way) and answering the same queries.
# Every process's resident size is reported; searches as median (min-max)
# of five runs.  The IMAGES paths are hard
# links to DISTINCT generated images of varied text (71 files each), so that
# the texts differ as in an archive without the disk space of IMAGES floppies;
# DISTINCT 0 links them all to extract's full image (skdisk_full_image: one
# text in all 71 files) instead.
# Needs groonga, sqlite3 and bc; GROONGA=0 leaves Groonga out (its load of
# 10,000 floppies' texts takes more than an hour).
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
/usr/bin/time -f %M -o "$work/first.rss" "$skdisk" catalog -j "$jobs" --files-from "$work/list" "$work/cat.db"
t1=$(now)
first=$(elapsed "$t0" "$t1")
text_bytes=$(sqlite3 "$work/cat.db" "SELECT sum(length(CAST(body AS BLOB))) FROM texts")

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

# The median (min-max) of five runs of a command, in ms (the process,
# opening the database and printing included).
median_ms() {
  for k in 1 2 3 4 5; do
    t0=$(now)
    "$@" > /dev/null 2>&1 || [ $? -eq 1 ]  # 1: nothing matches
    t1=$(now)
    echo "($t1 - $t0) * 1000" | bc
  done | sort -n | awk '{ v[NR] = $1 } END { printf "%.1f (%.1f-%.1f)", v[3], v[1], v[5] }'
}
if [ "$distinct" -eq 0 ]; then
  sample=$("$skdisk" cat --utf8 "$work/distinct/v00000.img" FILE0005-01 | sed -n 40p)
else
  sample=$("$skdisk" cat --utf8 "$work/distinct/v0000$((distinct > 7 ? 7 : 0)).img" V00$((distinct > 7 ? 7 : 0))F05-01 | sed -n 40p)
fi
one=$(printf %s "$sample" | cut -c 1-3)      # characters of three bytes
two=$(printf %s "$sample" | cut -c 1-6)
three=$(printf %s "$sample" | cut -c 1-9)
eight=$(printf %s "$sample" | cut -c 1-24)

# Groonga: the same distinct texts, loaded in one run of groonga, then
# indexed (TokenBigram, positions, no normaliser: exact as search is).
groonga_search() {
  groonga "$work/groonga/db" select Texts --match_columns body --query "\"$1\"" --output_columns _id --limit 100
}
if [ "${GROONGA:-1}" != 0 ]; then
  mkdir "$work/groonga"
  {
    echo 'table_create Texts TABLE_NO_KEY'
    echo 'column_create Texts body COLUMN_SCALAR LongText'
    echo 'load --table Texts'
    sqlite3 -json "$work/cat.db" "SELECT body FROM texts"
    echo 'table_create Terms TABLE_PAT_KEY ShortText --default_tokenizer TokenBigram'
    echo 'column_create Terms texts_body COLUMN_INDEX|WITH_POSITION Texts body'
  } > "$work/groonga.load"
  t0=$(now)
  /usr/bin/time -f %M -o "$work/groonga.rss" groonga -n "$work/groonga/db" < "$work/groonga.load" > /dev/null
  t1=$(now)
  groonga_load=$(elapsed "$t0" "$t1")
  rm "$work/groonga.load"
  groonga_bytes=$(du -sb "$work/groonga" | cut -f 1)
  groonga_blocks=$(du -s --block-size=1 "$work/groonga" | cut -f 1)
  /usr/bin/time -f %M -o "$work/groonga_search.rss" groonga "$work/groonga/db" select Texts --match_columns body \
    --query "\"$one\"" --output_columns _id --limit 100 > /dev/null
else
  groonga_load=0 groonga_bytes=0 groonga_blocks=0
  echo 0 > "$work/groonga.rss"
  echo 0 > "$work/groonga_search.rss"
fi
hits() { "$skdisk" search --limit 0 "$work/cat.db" "$1" | wc -l; }
printf '%-26s %8s  %-22s %-22s\n' query files "search ms" "groonga ms"
for q in "$one" "$two" "$three" "$eight" 鬱 ぬぬ ぬぬぬ ぬぬぬぬぬぬぬぬ; do
  printf '%-26s %8d  %-22s %-22s\n' "$q" "$(hits "$q")" "$(median_ms "$skdisk" search "$work/cat.db" "$q")" \
    "$(if [ "${GROONGA:-1}" != 0 ]; then median_ms groonga_search "$q"; else echo -; fi)"
done
/usr/bin/time -f %M -o "$work/search.rss" "$skdisk" search "$work/cat.db" "$one" > /dev/null

awk -v ex="$extract" -v first="$first" -v sums="$sums" -v second="$second" -v n="$count" -v d="$distinct" \
    -v b="$bytes" -v j="$jobs" -v tb="$text_bytes" -v gl="$groonga_load" -v gb="$groonga_bytes" \
    -v gk="$groonga_blocks" -v frss="$(cat "$work/first.rss")" -v grss="$(cat "$work/groonga.rss")" \
    -v srss="$(cat "$work/search.rss")" -v gsrss="$(cat "$work/groonga_search.rss")" 'BEGIN {
  printf "%d images (%d distinct), -j %d; distinct texts %.1f MB of UTF-8\n", n, d, j, tb / 1e6
  printf "extract:                %8.2f s (%.0f images/s)\n", ex, n / ex
  printf "catalog, first run:     %8.2f s (%.0f images/s)  catalog / extract:   %.2fx  / groonga load: %.2fx\n", first, n / first, first / ex, gl ? first / gl : 0
  printf "groonga load + index:   %8.2f s\n", gl
  printf "sha256sum of the files: %8.2f s\n", sums
  printf "catalog, unchanged:     %8.2f s (%.0f images/s)  unchanged / sha256sum: %.2fx\n", second, n / second, second / sums
  printf "database:               %8.1f MB (%.1f KB per image, %.2fx the texts, %.2fx groonga)\n", b / 1e6, b / n / 1e3, b / tb, gb ? b / gb : 0
  printf "groonga database:       %8.1f MB (%.1f MB allocated, %.2fx the texts)\n", gb / 1e6, gk / 1e6, gb / tb
  printf "resident: catalog %.0f MB, groonga load %.0f MB; search %.0f MB, groonga select %.0f MB\n", frss / 1e3, grss / 1e3, srss / 1e3, gsrss / 1e3
}'
