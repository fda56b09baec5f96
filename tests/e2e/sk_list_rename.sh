#!/bin/sh
# TX5 in a real terminal: an SK floppy image in drive B: is listed, a file
# is renamed through the rename prompt, TX5 is left and started again, and
# the list shows the new name read back from the image.
# Usage: sk_list_rename.sh BIN_DIR TOOLS_DIR SHARE_DIR SOURCE_DIR
set -u
bin=$1 tools=$2 share=$3 src=$4
here=$(dirname "$0")
. "$here/tmux_harness.sh"
work=$(mktemp -d)
trap 'tmux_stop; rm -rf "$work"' EXIT
fail() { echo "FAIL: $1" >&2; tmux_capture >&2; exit 1; }

mkdir -p "$work/TX5"
"$src/demo/make-env" "$work/TX5/TX.ENV" || fail "TX.ENV"
cp "$share/SK78A.TBL" "$work/TX5/" || fail "code table"
"$tools/make_sk_image" "$work/vol.img" "$work/TX5/SK78A.TBL" "$src/demo/texts/GENKO1.TXT" MANU0001-01 \
  || fail "SK image"

start_tx5() {
  tmux_text "cd '$work/TX5' && PC98_DRIVES='A=$work/TX5 B=fd:$work/vol.img' TX5='A:\\' '$bin/tx5' /d"
  tmux_keys Enter
  tmux_wait_for 'ドライブ指定' || fail "drive selection"
}

tmux_start 90 26 || fail "tmux did not start"
tmux_wait_for 'pc98-e2e$' || fail "no shell prompt"
start_tx5
tmux_keys Right Enter
tmux_wait_for 'MANU0001-01 (00)' || fail "the SK list"
tmux_capture | grep -q 'ボリューム名 : SAMPLE' || fail "volume name in the header"
tmux_capture | grep -q '【ＳＫモード】' || fail "medium header"
tmux_keys F8
tmux_wait_for 'ファイル名を入力して下さい' || fail "rename prompt"
tmux_keys C-y
tmux_text 'renamed-2'
tmux_keys Enter
tmux_wait_for 'RENAMED - 2 (00)' || fail "new name in the list"
tmux_keys Escape
tmux_wait_for 'ドライブ指定' || fail "back to the drive selection"
tmux_keys F10
tmux_wait_for 'pc98-e2e$' || fail "TX5 did not end"

start_tx5
tmux_keys Right Enter
tmux_wait_for 'RENAMED - 2 (00)' || fail "the new name read back from the floppy"
tmux_capture | grep -q 'MANU0001' && fail "the old name is still listed"
tmux_keys Escape F10
tmux_wait_for 'pc98-e2e$' || fail "TX5 did not end the second time"
echo "sk_list_rename: ok"
