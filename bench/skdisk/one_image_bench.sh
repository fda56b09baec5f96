#!/bin/sh
# extract of one full floppy image (71 files) beside mcopy -s of the same
# 71 files out of a FAT image, in one hyperfine run (RUNS, default 40, each
# into a fresh folder, nothing waiting to be written before it).  With
# SKDISK_BASELINE set to another skdisk binary, its extract runs too.
# Needs hyperfine, mtools and dosfstools (mkfs.fat).
# Usage: bench/skdisk/one_image_bench.sh BUILD_DIR
set -eu
build=${1:?usage: one_image_bench.sh BUILD_DIR}
sk="$build/bin/skdisk"
baseline=${SKDISK_BASELINE:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/bench/skdisk_full_image" "$work/vol.img"
"$sk" extract -o "$work/files" "$work/vol.img" > /dev/null
mkfs.fat -C "$work/fat.img" 2048 > /dev/null
mcopy -i "$work/fat.img" "$work"/files/vol/* ::/
set -- -N --warmup 3 --runs "${RUNS:-40}" --prepare "sh -c 'rm -rf $work/out && sync'" \
  -n "mcopy -s" "mcopy -s -i $work/fat.img :: $work/out" \
  -n "skdisk extract" "$sk extract -o $work/out $work/vol.img"
if [ -n "$baseline" ]; then set -- "$@" -n "baseline extract" "$baseline extract -o $work/out $work/vol.img"; fi
hyperfine "$@"
