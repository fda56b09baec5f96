#!/bin/sh
# The DOS side in a real terminal: open a DOS drive, walk its tree, open a
# file list and copy a file to another directory chosen in target mode;
# keys typed while the terminal is too small do nothing.
# SUITE_BIN names the programs (build/bin by default) and tmux.
set -u
here=$(cd "$(dirname "$0")" && pwd)
: "${SUITE_BIN:=$here/../../build/bin}"
. "$here/../e2e/tmux_harness.sh"

work=$(mktemp -d)
trap 'tmux_stop; rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; tmux_capture >&2; exit 1; }

mkdir -p "$work/a/DOCS/SUB" "$work/a/WORK"
head -c 233 /dev/zero > "$work/a/TX.ENV"
printf 'Hello world\r\nsecond line\r\n' > "$work/a/DOCS/NOTE.TXT"
printf 'other' > "$work/a/DOCS/OTHER.DOC"
touch -d '2003-04-05 06:07:08' "$work/a/DOCS/NOTE.TXT"

tmux_start 90 26 || fail "tmux did not start"
tmux_wait_for 'pc98-e2e$' || fail "no shell prompt"
tmux_text "cd '$work/a' && PC98_DRIVES='A=$work/a' TX5='A:\\' '$SUITE_BIN/tx5'"
tmux_keys Enter
tmux_wait_for 'ドライブ指定' || fail "drive selection"
tmux_keys Enter
tmux_wait_for 'ディレクトリ数 :     4' || fail "tree of A:"
tmux_wait_for '├─DOCS' || fail "connector of DOCS"
tmux_wait_for '│ └─SUB' || fail "vertical line and corner below DOCS"
tmux_keys Down
tmux_wait_for 'NOTE    .TXT  OTHER   .DOC' || fail "preview of DOCS"
tmux_keys Enter
tmux_wait_for 'ディレクトリ名 : A:\DOCS\*.*' || fail "file list of DOCS"
tmux_wait_for '03/04/05  6:07' || fail "a 2003 date"
tmux_wait_for '『Hello world↓second line↓' || fail "heading"
# Copy NOTE.TXT: target mode, drive A:, the tree down to WORK, its list.
tmux_keys F6
tmux_wait_for 'ファイル複写 ドライブ指定' || fail "target mode drive selection"
tmux_keys Enter
tmux_wait_for 'ファイル複写 ディレクトリ指定' || fail "destination tree"
tmux_wait_for '【ＤＯＳ→' && tmux_capture | grep -q 'ＤＯＳ】' || fail "direction header"
tmux_keys Down Down Down Enter
tmux_wait_for 'ディレクトリ名 : A:\WORK\*.*' || fail "destination list"
tmux_wait_for '受け側の内容を確認してリターンを押して下さい' || fail "destination guide"
tmux_keys Enter
tmux_wait_for 'ディレクトリ名 : A:\DOCS\*.*' || fail "back on the source list"
tmux_wait_for '+全選択' || fail "source guide back"
[ "$(cat "$work/a/WORK/NOTE.TXT")" = "$(cat "$work/a/DOCS/NOTE.TXT")" ] || fail "copy differs"
[ "$(stat -c %Y "$work/a/WORK/NOTE.TXT")" = "$(stat -c %Y "$work/a/DOCS/NOTE.TXT")" ] || fail "date not kept"
# A key typed while the terminal is too small to show the screen does not
# act: the blind RET does not confirm the delete; after the resize it waits.
tmux_keys d
tmux_wait_for '選択されたファイルを削除します' || fail "delete question"
tmux_resize 60 15
tmux_wait_for 'needs 80x20' || fail "too small note"
tmux_keys Enter
sleep 0.3
tmux_resize 90 26
tmux_wait_for '選択されたファイルを削除します' || fail "the question after the resize"
sleep 0.3
[ -f "$work/a/DOCS/NOTE.TXT" ] || fail "a key typed blind confirmed the delete"
tmux_capture | grep -q '選択されたファイルを削除します' || fail "the question went away"
tmux_keys Escape
tmux_wait_gone '選択されたファイルを削除します' || fail "ESC after the resize"
[ -f "$work/a/DOCS/NOTE.TXT" ] || fail "ESC deleted the file"
# Back to the tree, the drive selection and out.
tmux_keys Escape
tmux_wait_for 'ディレクトリ指定' || fail "tree again"
tmux_keys Escape
tmux_wait_for 'ドライブ指定' || fail "drive selection again"
tmux_keys F10
tmux_wait_for 'pc98-e2e$' || fail "shell after the end"
echo "1 passed, 0 failed"
