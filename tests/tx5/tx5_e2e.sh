#!/bin/sh
# TX5 end to end: headless with a key script, and in a real terminal.
# SUITE_BIN names the programs (build/bin by default); tmux for the terminal part.
set -u
here=$(cd "$(dirname "$0")" && pwd)
: "${SUITE_BIN:=$here/../../build/bin}"
. "$here/../e2e/tmux_harness.sh"

fail() { echo "FAIL: $*" >&2; tmux_stop; exit 1; }

work=$(mktemp -d)
trap 'tmux_stop; rm -rf "$work"' EXIT
mkdir -p "$work/a" "$work/c"
export PC98_DRIVES="A=$work/a B=fd: C=$work/c"
unset PC98_STATE TX5
cd "$work/a"
head -c 233 /dev/zero > TX.ENV  # all settings at their first choice

# Headless: the drive selection is drawn, f.10 ends TX5 with status 0.
printf '<RIGHT><DUMP><F10>' > keys
PC98_HEADLESS=1 PC98_KEYS=keys PC98_SCREEN=screen "$SUITE_BIN/tx5" 2> err || fail "tx5 /f10 exit status $?"
grep -q '一覧表示 ドライブ指定' screen || fail "no title row in the dump"
grep -q 'Typrex Ver 5.0' screen || fail "no product string"
grep -q 'ドライブ名 : A:  B:  C:' screen || fail "no drive line"
grep -q 'E設定  T対応表F初期化C複写  Mﾒﾆｭｰ' screen || fail "no function-key row"
grep -q 'Q終了' screen || fail "no quit label"

# Headless: key input that ends stops the program at once, non-zero, one line.
printf '<RIGHT>' > keys
PC98_HEADLESS=1 PC98_KEYS=keys PC98_SCREEN=screen "$SUITE_BIN/tx5" 2> err && fail "tx5 ran on past its keys"
[ "$(wc -l < err)" -eq 1 ] || fail "expected one line on stderr, got: $(cat err)"

# Headless: a stale machine-state file left by a killed session is ignored.
head -c 1000 /dev/urandom > stale
printf '<F10>' > keys
PC98_STATE="$work/a/stale" PC98_HEADLESS=1 PC98_KEYS=keys PC98_SCREEN=screen "$SUITE_BIN/tx5" 2> err \
  || fail "a stale state file stopped tx5: $(cat err)"

# ... and state files of killed sessions are cleared away.
mkdir -p "$work/run"
sh -c 'exit 0' & dead=$!; wait $dead
: > "$work/run/pc98-state-$dead"
XDG_RUNTIME_DIR="$work/run" PC98_HEADLESS=1 PC98_KEYS=keys PC98_SCREEN=screen "$SUITE_BIN/tx5" 2> err \
  || fail "tx5 with a stale state file beside it: $(cat err)"
[ ! -e "$work/run/pc98-state-$dead" ] || fail "the stale state file of process $dead is still there"
[ -z "$(ls "$work/run")" ] || fail "tx5 left its own state file: $(ls "$work/run")"

# A malformed drive map is named in one line.
PC98_DRIVES="A=$work/a C=$work/c" PC98_HEADLESS=1 PC98_KEYS=keys "$SUITE_BIN/tx5" 2> err && fail "bad map accepted"
grep -q 'C=' err || fail "the bad entry is not named: $(cat err)"

# A real terminal: title and function-key rows visible, f.10 gives the
# terminal back with the shell prompt.
tmux_start 90 24 env PS1='e2e-prompt% ' PC98_DRIVES="$PC98_DRIVES" sh || fail "tmux did not start"
tmux_wait_for 'e2e-prompt%' || fail "no shell prompt"
tmux_text "clear; '$SUITE_BIN/tx5'"
tmux_keys Enter
tmux_wait_for 'ドライブ指定' || fail "tx5 did not draw its title row"
tmux_wait_for 'Q終了' || fail "no function-key row"
tmux_keys F10
tmux_wait_gone 'ドライブ指定' || fail "tx5 did not end on f.10"
tmux_wait_for 'e2e-prompt%' || fail "no shell prompt after tx5"
tmux_text "echo back-\$((1+1))"
tmux_keys Enter
tmux_wait_for 'back-2' || fail "the shell does not echo: terminal not given back"

# A terminal smaller than 80x20 gets a clear message, then the screen once
# it is large enough.
tmux_text "clear; '$SUITE_BIN/tx5'"
tmux_keys Enter
tmux_wait_for 'ドライブ指定' || fail "tx5 did not start again"
tmux_resize 60 15
tmux_wait_gone 'ドライブ指定' || fail "a small terminal still shows the screen"
[ -n "$(tmux_capture | tr -d ' \n')" ] || fail "a small terminal shows nothing"
tmux_resize 90 24
tmux_wait_for 'ドライブ指定' || fail "no redraw after the resize"
tmux_keys q
tmux_wait_for 'e2e-prompt%' || fail "no prompt after q"
echo "tx5 end to end: ok"
