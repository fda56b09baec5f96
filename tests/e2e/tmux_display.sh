#!/bin/sh
# The demo program in a real terminal: the screen appears with its frame and
# kanji, keys arrive as PC-98 key codes, a child program draws on the same
# screen, a resize below 80x20 is told (keys typed then are dropped) and
# undone, and f･10 gives the terminal back to the shell.
# Usage: tmux_display.sh PC98DEMO
set -u
demo=$1
here=$(dirname "$0")
. "$here/tmux_harness.sh"
trap tmux_stop EXIT
fail() { echo "FAIL: $1" >&2; tmux_capture >&2; exit 1; }

tmux_start 90 26 || fail "tmux did not start"
tmux_wait_for 'pc98-e2e$' || fail "no shell prompt"
tmux_text "cd /tmp && '$demo'"
tmux_keys Enter
tmux_wait_for 'Typrex Ver 5.0' || fail "title row"
tmux_wait_for 'T文頭  B文末' || fail "function-key row"
tmux_capture | grep -q '┌────' || fail "frame top"
tmux_capture | grep -q '│漢字とｶﾅの表示' || fail "kanji and kana inside the frame"

tmux_keys F1;       tmux_wait_for 'KEY 6200' || fail "f1"
tmux_keys S-F2;     tmux_wait_for 'KEY 8300' || fail "shift+f2"
tmux_keys C-F3;     tmux_wait_for 'KEY 9400' || fail "ctrl+f3"
tmux_keys PageDown; tmux_wait_for 'KEY 3600' || fail "roll up"
tmux_keys Home;     tmux_wait_for 'KEY 3E00' || fail "home/clr"
tmux_keys End;      tmux_wait_for 'KEY 3F00' || fail "help"
tmux_keys C-c;      tmux_wait_for 'KEY 2B03' || fail "ctrl+c is a key, not a signal"
tmux_text 'あ';     tmux_wait_for 'KEY 00A0' || fail "typed kana as Shift-JIS bytes"
tmux_keys M-s;      sleep 0.2
tmux_keys F1;       tmux_wait_for 'KEY 8200' || fail "latched shift"

tmux_keys c;        tmux_wait_for '子プログラム' || fail "child screen"
tmux_keys x;        tmux_wait_for 'CHILD 2A78' || fail "child key"
tmux_keys y;        tmux_wait_for 'KEY 1579' || fail "parent after the child"
tmux_capture | grep -q 'Typrex Ver 5.0' || fail "parent screen after the child"
# Typed ahead in one go: the child takes what the parent read ahead.
tmux_text 'czn';    tmux_wait_for 'CHILD 297A' || fail "child key typed ahead"
tmux_wait_for 'KEY 2E6E' || fail "parent key typed ahead after the child"

tmux_keys s;        tmux_wait_for 'outside:' || fail "terminal handed to another program"
tmux_text 'hello'; tmux_keys Enter
tmux_wait_for 'Typrex Ver 5.0' || fail "screen back after the other program"
tmux_keys F2;       tmux_wait_for 'KEY 6300' || fail "keys after the other program"

tmux_keys o;        tmux_wait_gone 'KEY 6300' || fail "overlay: a fresh copy"
tmux_wait_for 'Typrex Ver 5.0' || fail "overlay: the new screen"
tmux_keys F3;       tmux_wait_for 'KEY 6400' || fail "overlay: keys"

tmux_resize 60 15;  tmux_wait_for 'needs 80x20' || fail "too small note"
tmux_capture | grep -q 'keys typed now do nothing' || fail "the note says keys do nothing"
tmux_keys F4;       sleep 0.3   # typed blind: dropped
tmux_resize 90 26;  tmux_wait_for 'Typrex Ver 5.0' || fail "redraw after the resize"
sleep 0.3
tmux_capture | grep -q 'KEY 6500' && fail "the key typed while too small acted after the resize"
tmux_keys F4;       tmux_wait_for 'KEY 6500' || fail "keys act again after the resize"

tmux_keys F10
tmux_wait_gone 'Typrex' || fail "end of the program"
tmux_wait_for "pc98-e2e$ cd /tmp" || fail "shell screen back"
tmux_text 'echo back-$((40+2))'; tmux_keys Enter
tmux_wait_for 'back-42' || fail "the shell reads lines again (terminal mode restored)"
# Stopped from outside: the shell gets its terminal, fg brings the screen back.
tmux_text "sh -c 'echo \$\$ > /tmp/pc98demo-$$.pid; exec $demo'"
tmux_keys Enter
tmux_wait_for 'Typrex Ver 5.0' || fail "start for SIGTSTP"
kill -s TSTP "$(cat /tmp/pc98demo-$$.pid)"
tmux_wait_gone 'Typrex' || fail "SIGTSTP gives the terminal back"
tmux_text 'fg'; tmux_keys Enter
tmux_wait_for 'Typrex Ver 5.0' || fail "the screen after fg"
tmux_keys F5;       tmux_wait_for 'KEY 6600' || fail "keys after fg"
tmux_keys F10;      tmux_wait_gone 'Typrex' || fail "end after fg"

# Killed or crashed: the terminal is given back all the same.
for sig in TERM SEGV; do
  tmux_text "sh -c 'echo \$\$ > /tmp/pc98demo-$$.pid; exec $demo'"
  tmux_keys Enter
  tmux_wait_for 'Typrex Ver 5.0' || fail "start for SIG$sig"
  kill -s $sig "$(cat /tmp/pc98demo-$$.pid)"
  tmux_wait_gone 'Typrex' || fail "SIG$sig ends the program"
  tmux_keys Enter
  tmux_text "echo after-$sig-\$((1+1))"; tmux_keys Enter
  tmux_wait_for "after-$sig-2" || fail "the shell reads lines after SIG$sig"
done
rm -f /tmp/pc98demo-$$.pid
echo "ok"
