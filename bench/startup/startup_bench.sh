#!/bin/sh
# Start-up and small jobs, each side by side with its yardstick in one
# hyperfine run (Debian: hyperfine):
#   1. skdisk --version                         against /bin/true
#   2. txsk2pc's quiet 31-byte preview            against /bin/true
#      (into TX5's work file A:\SKTEMP., as the SK list runs it)
#   3. skdisk put of a small text into an image   against cp of image and text
#   4. txsk2pc of a 900 KB text                   against iconv -f UTF-8 -t CP932
#      of the same text, beside dd flushing the same bytes (the floor of
#      an output that is flushed before it is named)
# Usage: bench/startup/startup_bench.sh BUILD-DIR [OTHER-BUILD-DIR]
# (the bench preset: build-bench).  With OTHER-BUILD-DIR its programs are
# timed in the same runs too, beside these (for a before and after).  Each
# line: the median, the fastest and slowest run, and the median's ratio to
# the yardstick's.
set -eu
build=$(cd "${1:?usage: startup_bench.sh BUILD-DIR [OTHER-BUILD-DIR]}" && pwd)
other=${2:+$(cd "$2" && pwd)}
command -v hyperfine >/dev/null || { echo "startup_bench: hyperfine is not installed" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/out"
. "$(dirname "$0")/../sk2pc/full_floppy.sh"
# A small text for put: a heading and 20 of the lines.
{ printf '%s\r\n' "$(echo 'メモ 1' | iconv -f UTF-8 -t CP932)"; for i in $(seq 20); do cat "$work/line.txt"; done; } >"$work/memo.txt"
"$build/bin/txsk2pc" B MANU0001-01 'A:\OUT.TXT' 99999999 </dev/null
size=$(wc -c <"$work/dos/OUT.TXT")
head -c $((size - 1)) "$work/dos/OUT.TXT" | iconv -f CP932 -t UTF-8 >"$work/same.utf8"   # without the 0x1A
echo "text: $size bytes of Shift-JIS out, $(wc -c <"$work/same.utf8") bytes of UTF-8 for iconv"
"$build/bin/skdisk" mkfs -V SMALL "$work/small.img"

run() {  # hyperfine options then pairs of name and command; the first is the yardstick
  hyperfine -N --warmup 20 --style none --export-json "$work/run.json" "$@" >/dev/null 2>&1
  python3 - "$work/run.json" <<'PY'
import json, sys
results = json.load(open(sys.argv[1]))["results"]
base = results[0]["median"]
for r in results:
    print("  %-28s median %6.2f ms (min %5.2f, max %6.2f)  %5.2fx" % (
        r["command"], 1000 * r["median"], 1000 * r["min"], 1000 * r["max"], r["median"] / base))
PY
}

echo "== 1. skdisk --version against /bin/true"
run --runs 500 -n /bin/true /bin/true -n "skdisk --version" "$build/bin/skdisk --version" \
  ${other:+-n "other skdisk --version" "$other/bin/skdisk --version"}

# As TX5 runs it for the SK list: into its work file, deleted before each run.
echo "== 2. txsk2pc quiet 31-byte preview against /bin/true"
run --runs 500 --prepare "rm -f $work/dos/SKTEMP" -n /bin/true /bin/true \
  -n "txsk2pc preview 31" "$build/bin/txsk2pc B MANU0001-01 A:\\SKTEMP. 31" \
  ${other:+-n "other txsk2pc preview 31" "$other/bin/txsk2pc B MANU0001-01 A:\\SKTEMP. 31"}

# The fresh copy each put starts from is flushed before the timing, as an
# image on the disk is: else the put's flush pays for writing out the copy.
echo "== 3. a small put against cp of image and text"
run --runs 300 --prepare "dd if=$work/small.img of=$work/put.img conv=fsync status=none" \
  -n "cp image and text" "cp $work/put.img $work/memo.txt $work/out/" \
  -n "skdisk put" "$build/bin/skdisk put $work/put.img $work/memo.txt MEMO.01" \
  ${other:+-n "other skdisk put" "$other/bin/skdisk put $work/put.img $work/memo.txt MEMO.01"}

# The output is a text the user keeps: it is flushed before it is named.
# The floor of that alone: dd writing the same Shift-JIS bytes and
# flushing them (conv=fsync), with no conversion at all.
echo "== 4. txsk2pc of the whole text against iconv -f UTF-8 -t CP932"
run --runs 100 -n "iconv -f UTF-8 -t CP932" "iconv -f UTF-8 -t CP932 -o $work/out/iconv.txt $work/same.utf8" \
  -n "dd conv=fsync (the flush)" "dd if=$work/dos/OUT.TXT of=$work/out/flushed.txt bs=1M conv=fsync status=none" \
  -n "txsk2pc whole" "$build/bin/txsk2pc B MANU0001-01 A:\\OUT.TXT 99999999" \
  ${other:+-n "other txsk2pc whole" "$other/bin/txsk2pc B MANU0001-01 A:\\OUT.TXT 99999999"}
