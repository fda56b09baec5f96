#!/bin/sh
# skdisk mount beside skdisk's own verbs on one full floppy image, in one
# run: cat of every file and cp -r of the mounted folder against extract of
# the image; ls -l of the mounted folder; a small file written through the
# mount against put of it.  Each the best of nine runs, taking turns.
# Usage: bench/skdisk/mount_bench.sh BUILD_DIR   (needs /dev/fuse)
set -eu
build=${1:?usage: mount_bench.sh BUILD_DIR}
sk="$build/bin/skdisk"
work=$(mktemp -d)
trap 'fusermount3 -u "$work/m" 2>/dev/null || true; rm -rf "$work"' EXIT
"$build/bench/skdisk_full_image" "$work/full.img"
mkdir "$work/m"
printf 'テストの原稿\r\n' > "$work/small.txt"
. "$(dirname "$0")/timing.sh"
cp "$work/full.img" "$work/vol.img"
# Room for the small text: the last two files (the highest end of data) removed.
"$sk" rm "$work/vol.img" $("$sk" ls "$work/vol.img" | tail -2)
"$sk" mount "$work/vol.img" "$work/m"
extract() { rm -rf "$work/out" && "$sk" extract --utf8 -o "$work/out" "$work/vol.img"; }
cat_all() { cat "$work"/m/* > /dev/null; }
copy_dir() { rm -rf "$work/copy" && cp -r "$work/m" "$work/copy"; }
list() { ls -l "$work/m"; }
put_small() { "$sk" put --utf8 --force "$work/vol.img" "$work/small.txt" SMALL-01; }
write_small() { cp "$work/small.txt" "$work/m/SMALL.02"; }
for _ in 1 2 3 4 5 6 7 8 9; do
  timed ex extract
  timed ca cat_all
  timed cr copy_dir
  timed ls list
  timed pu put_small
  timed wr write_small
done
files=$(ls "$work/m" | wc -l)
awk -v ex="$ex_min" -v ca="$ca_min" -v cr="$cr_min" -v ls="$ls_min" -v pu="$pu_min" -v wr="$wr_min" -v f="$files" 'BEGIN {
  printf "extract of the image:        %.2f ms (%d files)\n", ex * 1000, f
  printf "cat of every mounted file:   %.2f ms (%.2fx extract)\n", ca * 1000, ca / ex
  printf "cp -r of the mounted folder: %.2f ms (%.2fx extract)\n", cr * 1000, cr / ex
  printf "ls -l of the mounted folder: %.2f ms\n", ls * 1000
  printf "put of a small text:         %.2f ms\n", pu * 1000
  printf "the same through the mount:  %.2f ms (%.2fx put)\n", wr * 1000, wr / pu
}'
