#!/bin/sh
# install_layout.sh CMAKE BUILD_DIR SOURCE_DIR
# Installs the build into a temporary prefix, checks what lands where, then
# moves the prefix and runs a program from its new place, away from the build.
set -eu
cmake=$1 build=$2 source=$3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "install_layout: $*" >&2; exit 1; }

"$cmake" --install "$build" --prefix "$tmp/prefix" >"$tmp/install.log" || {
  cat "$tmp/install.log" >&2; fail "cmake --install failed"; }
prefix=$tmp/prefix

# bin/ holds every program and nothing else (no test tools, no benchmarks).
programs="skdisk tx5 txcnt txcolset txenv txformat txinst txmenu txpc2sk txsk2pc txsk2sk txtbl txundel txvcopy"
for p in $programs; do
  [ -f "$prefix/bin/$p" ] && [ -x "$prefix/bin/$p" ] || fail "bin/$p is missing"
done
expected=$(printf '%s\n' $programs | LC_ALL=C sort)
found=$(ls "$prefix/bin" | LC_ALL=C sort)
[ "$found" = "$expected" ] || fail "bin/ holds more than the programs: $(echo $found)"

cmp -s "$build/share/SK78A.TBL" "$prefix/share/typrex5/SK78A.TBL" || fail "share/typrex5/SK78A.TBL is missing or differs"
cmp -s "$source/README.md" "$prefix/share/doc/typrex5/README.md" || fail "share/doc/typrex5/README.md is missing or differs"
# The README's pictures beside it, where its links lead.
for picture in $(grep -o 'docs/screens/[A-Za-z0-9_]*\.png' "$source/README.md"); do
  cmp -s "$source/$picture" "$prefix/share/doc/typrex5/$picture" || fail "share/doc/typrex5/$picture is missing or differs"
done
cmp -s "$source/LICENSE" "$prefix/share/doc/typrex5/LICENSE" || fail "share/doc/typrex5/LICENSE is missing or differs"
grep -q '^License: Expat' "$prefix/share/doc/typrex5/copyright" || fail "share/doc/typrex5/copyright names no licence"
# The manual pages compressed, as Debian has them, and nothing else there.
for page in "$build"/man/*.1; do
  [ -e "$page" ] || continue
  gzip -dc "$prefix/share/man/man1/$(basename "$page").gz" 2>/dev/null | cmp -s "$page" - ||
    fail "manual page $(basename "$page").gz not installed"
done
if [ -d "$prefix/share/man" ]; then
  stray=$(find "$prefix/share/man" -mindepth 1 ! -path "$prefix/share/man/man1" ! -name '*.1.gz')
  [ -z "$stray" ] || fail "share/man holds more than the pages: $stray"
fi
for dir in "$prefix"/share/*/; do
  case $(basename "$dir") in typrex5|doc|man) ;; *) fail "unexpected share/$(basename "$dir")" ;; esac
done

# A relocated prefix: moved after the install, run from an empty directory
# with nothing of the build on PATH.
mv "$prefix" "$tmp/moved"
mkdir "$tmp/empty"
cd "$tmp/empty"
env -i PATH=/usr/bin:/bin HOME="$tmp/empty" "$tmp/moved/bin/skdisk" --help >"$tmp/help.txt" 2>&1 ||
  { cat "$tmp/help.txt" >&2; fail "skdisk --help from the moved prefix failed"; }
grep -q skdisk "$tmp/help.txt" || fail "skdisk --help printed no usage"
[ -z "$(ls -A "$tmp/empty")" ] || fail "skdisk --help left files in the current directory"

# A new user's first steps with the moved prefix: an empty directory, an
# empty home, nothing of the build on PATH, no code table copied by hand.
mkdir "$tmp/home"
user() { env -i PATH="$tmp/moved/bin:/usr/bin:/bin" HOME="$tmp/home" "$@"; }
printf '\202\240\202\242\202\244 MEMO\r\nline 2\r\n' >"$tmp/empty/memo.txt"
user skdisk mkfs -V DEMO "$tmp/empty/vol.img" || fail "skdisk mkfs failed"
user skdisk put "$tmp/empty/vol.img" "$tmp/empty/memo.txt" MEMO.01 || fail "skdisk put failed"
user skdisk cat "$tmp/empty/vol.img" MEMO.01 >"$tmp/cat.txt" || fail "skdisk cat failed"
cmp -s "$tmp/cat.txt" "$tmp/empty/memo.txt" || fail "skdisk cat does not give back the text put"
user PC98_DRIVES="A=$tmp/empty B=fd:$tmp/empty/vol.img" txsk2pc B: MEMO-01 'A:\OUT.TXT' 100000 >"$tmp/conv.txt" 2>&1 ||
  { cat "$tmp/conv.txt" >&2; fail "txsk2pc failed"; }
grep -q 'テーブルファイル' "$tmp/conv.txt" && fail "txsk2pc did not find the installed code table"
printf '\032' | cat "$tmp/empty/memo.txt" - | cmp -s - "$tmp/empty/OUT.TXT" || fail "txsk2pc's text differs from the one put"
rm "$tmp/empty/OUT.TXT"
# The script ends after the dump: status 3, the end of the keys.
status=0
printf '<DUMP>' | user PC98_HEADLESS=1 PC98_SCREEN="$tmp/screen.txt" tx5 >/dev/null 2>"$tmp/tx5.txt" || status=$?
[ "$status" -eq 3 ] || { cat "$tmp/tx5.txt" >&2; fail "tx5 ended with status $status"; }
grep -q 'ドライブ指定' "$tmp/screen.txt" || { cat "$tmp/tx5.txt" >&2; fail "tx5 did not reach its drive selection"; }
grep -q '環境ファイルが読み込めません' "$tmp/screen.txt" && fail "tx5 could not read its settings on the first run"
[ -f "$tmp/home/.config/typrex5/TX.ENV" ] || fail "the first run made no TX.ENV in the per-user directory"
echo "install_layout: ok"
