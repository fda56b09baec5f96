#!/bin/sh
# extract -j over 200 full floppy images, beside cp of the same image files
# in the same run: a fresh extract (with JOBS threads and with 4), a second
# extract into the directory the first filled, and a fresh extract that
# writes a manifest; five rounds (ROUNDS), each run's best and worst
# (min-max) and the CPU it used (user + system).  With SKDISK_BASELINE set
# to another skdisk binary, its fresh extract runs in the same rounds.
# Every run starts with nothing of the runs before it waiting to be written
# (a sync first, untimed): extract flushes what it writes, and would
# otherwise pay for writing out the copy made just before.
# Usage: bench/skdisk/extract_bench.sh BUILD_DIR [JOBS] [IMAGES]
# (BUILD_DIR configured with -DSUITE_BENCH=ON and built in Release; JOBS
# defaults to the number of processors, as extract itself does).
set -eu
build=${1:?usage: extract_bench.sh BUILD_DIR [JOBS] [IMAGES]}
jobs=${2:-$(nproc)}
count=${3:-200}
baseline=${SKDISK_BASELINE:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/bench/skdisk_full_image" "$work/full.img"
mkdir "$work/images"
i=0
while [ "$i" -lt "$count" ]; do
  cp "$work/full.img" "$work/images/vol$i.img"
  i=$((i + 1))
done
. "$(dirname "$0")/timing.sh"
# Warm the page cache once, then time each.
cat "$work"/images/*.img > /dev/null
copy() { mkdir "$work/cp" && cp -r "$work"/images/*.img "$work/cp/"; }
extract() { "$build/bin/skdisk" extract -o "$work/out" "$@" "$work"/images/*.img; }
old_extract() { "$baseline" extract -o "$work/old" -j "$jobs" "$work"/images/*.img; }
manifest=no
if "$build/bin/skdisk" --help | grep -q -- --manifest; then manifest=yes; fi
settled() {
  sync
  timed "$@"
}
# The runs take turns, five rounds: a machine busy with something else
# slows them all alike.
for _ in $(seq "${ROUNDS:-5}"); do
  rm -rf "$work/cp" "$work/out" "$work/old"
  settled cp copy
  settled ex extract -j "$jobs"
  settled again extract -j "$jobs"
  rm -rf "$work/out"
  settled ex4 extract -j 4
  if [ -n "$baseline" ]; then settled old old_extract; fi
  if [ "$manifest" = yes ]; then
    rm -rf "$work/out"
    settled mf extract -j "$jobs" --manifest "$work/manifest.jsonl"
  fi
done
extract -j "$jobs" > "$work/summary"
cat "$work/summary"
files=$(find "$work/out" -type f | wc -l)
bytes=$(du -sb "$work/out" | cut -f1)
awk -v cp="$cp_min" -v cpx="$cp_max" -v ex="$ex_min" -v exx="$ex_max" -v again="$again_min" \
  -v ex4="$ex4_min" -v ex4x="$ex4_max" -v mf="${mf_min:-0}" -v manifest="$manifest" \
  -v old="${old_min:-0}" -v oldx="${old_max:-0}" \
  -v cpc="$cp_cpu_min" -v exc="$ex_cpu_min" -v excx="$ex_cpu_max" -v ex4c="$ex4_cpu_min" -v ex4cx="$ex4_cpu_max" \
  -v oldc="${old_cpu_min:-0}" -v oldcx="${old_cpu_max:-0}" \
  -v n="$count" -v f="$files" -v b="$bytes" -v j="$jobs" 'BEGIN {
  printf "cp -r of %d images:     %.3f-%.3f s, CPU %.2f s\n", n, cp, cpx, cpc
  printf "extract -j %d:           %.3f-%.3f s (%.0f images/s, %d files, %.1f MB of text), CPU %.2f-%.2f s\n", j, ex, exx, n / ex, f, b / 1e6, exc, excx
  printf "extract / cp:           %.2fx (best/best; %.2f-%.2fx)\n", ex / cp, ex / cpx, exx / cp
  printf "extract -j 4:           %.3f-%.3f s (%.2fx cp), CPU %.2f-%.2f s; -j %d uses %.2fx its CPU\n", ex4, ex4x, ex4 / cp, ex4c, ex4cx, j, exc / ex4c
  if (old > 0)
    printf "baseline extract:       %.3f-%.3f s (%.2fx cp), CPU %.2f-%.2f s; this one %.2fx the baseline\n", old, oldx, old / cp, oldc, oldcx, ex / old
  printf "extract again:          %.3f s (%.2fx cp, %.2fx the fresh extract)\n", again, again / cp, again / ex
  if (manifest == "yes")
    printf "extract --manifest:     %.3f s (%.2fx cp, %+.0f%% on the fresh extract)\n", mf, mf / cp, (mf / ex - 1) * 100
}'
